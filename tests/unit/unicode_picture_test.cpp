// Which pictures are Unicode text, by their byte-order mark or by their rows being UTF-8 with a
// character of three bytes or more: every kind of character and of broken one, and code page
// 437's drawing bytes, which are not, even where they pair up as two-byte UTF-8.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "named_case.h"
#include "unicode_picture.h"

namespace {

// The warnings as names, so that a case says which it expects.
constexpr messages::SystemTexts kNames{"", "", "utf8_with_mark", "utf16", "utf32", "utf8"};

struct Row {
    std::string bytes;
    bool cut = false;  // the line went on past the row
};

struct Picture : NamedCase {
    std::vector<Row> rows;
    const char* warning;  // "" for none
};

class Pictures : public testing::TestWithParam<Picture> {};

TEST_P(Pictures, AreToldByTheirBytes)
{
    UnicodePicture picture;
    for (const Row& row : GetParam().rows) {
        picture.add_row(row.bytes, row.cut);
    }
    const std::optional<messages::Warning> warning = picture.warning();
    EXPECT_EQ(warning ? messages::text_of(*warning, kNames) : "", GetParam().warning);
}

// "\xE2\x96\x88", the full block in UTF-8, goes before a broken character where the picture
// would be UTF-8 but for it.
INSTANTIATE_TEST_SUITE_P(
    Unicode, Pictures,
    testing::Values(
        Picture{"ascii_alone", {{"&&&~~~ hello"}, {"world"}}, ""},
        Picture{"empty", {{""}, {""}}, ""},
        Picture{"utf8_of_two_three_and_four_bytes",
                {{"caf\xC3\xA9"}, {"\xE2\x96\x91 shade"}, {"\xF0\x9F\x98\x80"}},
                "utf8"},
        Picture{"utf8_on_a_later_row", {{"plain"}, {"\xE2\x96\x88"}}, "utf8"},
        Picture{"smallest_character_of_three_bytes", {{"\xE0\xA0\x80"}}, "utf8"},
        Picture{"character_of_four_bytes_alone", {{"\xF0\x9F\x98\x80"}}, "utf8"},
        Picture{"box_line_among_pairs", {{"\xC3\xB4\xE2\x94\x80\xC2\xB0"}}, "utf8"},
        Picture{"utf8_of_two_bytes_alone", {{"caf\xC3\xA9"}, {"\xC2\xB0"}}, ""},
        Picture{"code_page_437_t_pieces", {{"&\xC3\xB4\xC3\xB4&"}}, ""},
        Picture{"code_page_437_corner_before_a_shade", {{"\xC2\xB0\xC2\xB0"}}, ""},
        Picture{"code_page_437_blocks_before_shades", {{"\xDB\xB2"}, {"\xDC\xB1"}}, ""},
        Picture{"code_page_437_infinity_before_two_shades_by_chance", {{"\xEC\xB0\xB0"}}, "utf8"},
        Picture{"cut_by_the_row_end_of_a_longer_line_after_a_block",
                {{"\xE2\x96\x88\xE2\x96", true}},
                "utf8"},
        Picture{"cut_by_the_row_end_of_a_longer_line_alone", {{"ab\xE2\x96", true}}, ""},
        Picture{"cut_where_the_line_ends", {{"\xE2\x96\x88\xE2\x96"}}, ""},
        Picture{"continuation_without_a_lead", {{"\xE2\x96\x88"}, {"\x88"}}, ""},
        Picture{"lead_without_its_continuation", {{"\xE2\x96\x88\xC3x"}}, ""},
        Picture{"overlong_two_bytes", {{"\xE2\x96\x88\xC0\xAF"}}, ""},
        Picture{"overlong_three_bytes", {{"\xE0\x80\xAF"}}, ""},
        Picture{"surrogate", {{"\xED\xA0\x80"}}, ""},
        Picture{"past_u_10ffff", {{"\xF4\x90\x80\x80"}}, ""},
        Picture{"code_page_437_frame",
                {{"\xC9\xCD\xCD\xBB"}, {"\xBA  \xBA"}, {"\xC8\xCD\xCD\xBC"}},
                ""},
        Picture{"code_page_437_shades", {{"\xB0\xB1\xB2\xDB"}}, ""},
        Picture{"mark_of_utf8", {{"\xEF\xBB\xBFhi"}}, "utf8_with_mark"},
        Picture{"mark_of_utf8_on_a_later_row_is_no_mark", {{"hi"}, {"\xEF\xBB\xBFhi"}}, "utf8"},
        Picture{"mark_of_utf16_little_endian", {{std::string("\xFF\xFEh\0", 4)}}, "utf16"},
        Picture{"mark_of_utf16_big_endian", {{std::string("\xFE\xFF\0h", 4)}}, "utf16"},
        Picture{"mark_of_utf32_little_endian", {{std::string("\xFF\xFE\0\0", 4)}}, "utf32"},
        Picture{"mark_of_utf32_big_endian", {{std::string("\0\0\xFE\xFF", 4)}}, "utf32"}));

}  // namespace
