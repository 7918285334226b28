/*
 * Checks the assembler "db" line that write_row_line makes from a picture row: the text of each
 * cell, the column order, the padding or cutting to forty columns, and the size. Expected lines
 * are built here from cell texts, apart from one test that decodes the line again and compares it
 * with cell_for. Most tests get their line through row_line; the last calls write_row_line
 * directly to chain two lines in one buffer.
 */
#include "row_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cell_decoder.h"
#include "named_case.h"

namespace {

std::string row_line(std::string_view row)
{
    char line[kMaxRowLineSize];
    // The returned pointer is one past the last byte written, so the two pointers bound the string
    // and no terminator is needed.
    return {line, write_row_line(row, line)};
}

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// "db " and the same cell text forty times.
std::string uniform_line(const std::string& cell)
{
    // Each comma comes before a cell, so 39 repeats make forty cells with none trailing.
    return "db " + cell + repeated("," + cell, 39) + "\r\n";
}

struct CellCase : NamedCase {
    char byte;
    // Can be a plain C string because a NUL byte is written as the digit 0, never as itself.
    const char* text;
};

class CellText : public testing::TestWithParam<CellCase> {};

TEST_P(CellText, IsWrittenAsTheAssemblersReadIt)
{
    const CellCase& c = GetParam();
    EXPECT_EQ(row_line(std::string(40, c.byte)), uniform_line(c.text));
}

// The two markers become blanks with 0 or 240 as second number; the rest get 15. An apostrophe
// would close the quotes and a CR or LF would break the line, so these are written as numbers.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CellText,
    testing::Values(
        CellCase{"blank_marker", '~', "' ',0"}, CellCase{"solid_marker", '&', "' ',240"},
        CellCase{"space_is_no_marker", ' ', "' ',15"}, CellCase{"letter", 'A', "'A',15"},
        CellCase{"comma", ',', "',',15"}, CellCase{"semicolon", ';', "';',15"},
        CellCase{"double_quote", '"', "'\"',15"}, CellCase{"backslash", '\\', "'\\',15"},
        CellCase{"percent", '%', "'%',15"}, CellCase{"tab", '\t', "'\t',15"},
        CellCase{"high_byte", '\xe9', "'\xe9',15"}, CellCase{"byte_255", '\xff', "'\xff',15"},
        CellCase{"control_byte", '\x01', "'\x01',15"}, CellCase{"nul", '\0', "0,15"},
        CellCase{"line_feed", '\n', "10,15"}, CellCase{"carriage_return", '\r', "13,15"},
        CellCase{"ctrl_z", '\x1a', "26,15"}, CellCase{"apostrophe", '\'', "39,15"}));

TEST(RowLine, EveryByteValueDecodesToItsScreenCell)
{
    for (int value = 0; value < 256; ++value) {
        // The loop counts in int, since an unsigned char would wrap to 0 and never reach 256.
        const auto byte = static_cast<unsigned char>(value);
        const auto cells = decode_row_line(row_line(std::string(40, static_cast<char>(byte))));
        // Must stop the test on failure, because the next line dereferences cells.
        ASSERT_TRUE(cells) << "byte " << value;
        EXPECT_EQ(*cells, std::vector<Cell>(40, cell_for(byte))) << "byte " << value;
    }
}

TEST(RowLine, MixedRowKeepsColumnOrder)
{
    EXPECT_EQ(row_line("~& 'x" + std::string(35, '.')),
              "db ' ',0,' ',240,' ',15,39,15,'x',15" + repeated(",'.',15", 35) + "\r\n");
}

struct LengthCase {
    std::size_t length;
    std::string expected;
};

// Names the case in test names and failure messages.
void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << "length_" << c.length;
}

class RowLength : public testing::TestWithParam<LengthCase> {};

TEST_P(RowLength, UsesFortyColumnsPaddedWithNul)
{
    const LengthCase& c = GetParam();
    std::string row;
    for (std::size_t i = 0; i < c.length; ++i) {
        // Neighbouring columns get different letters, so a shifted or swapped column shows.
        row += static_cast<char>('A' + i % 26);
    }
    EXPECT_EQ(row_line(row), c.expected);
}

std::string letters_line(std::size_t letters)
{
    std::string line = "db ";
    for (std::size_t i = 0; i < 40; ++i) {
        line += i == 0 ? "" : ",";
        line += i < letters ? std::string("'") + static_cast<char>('A' + i % 26) + "',15" : "0,15";
    }
    return line + "\r\n";
}

// Rows of 41 and 60 bytes expect the same line as 40: the excess is dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowLength,
    testing::Values(LengthCase{0, uniform_line("0,15")}, LengthCase{1, letters_line(1)},
                    LengthCase{39, letters_line(39)}, LengthCase{40, letters_line(40)},
                    LengthCase{41, letters_line(40)}, LengthCase{60, letters_line(40)}));

TEST(RowLine, HasTheDocumentedLengths)
{
    // 3 for "db ", 40 cells of 6, 39 commas and 2 for CR LF make 284.
    EXPECT_EQ(row_line(std::string(40, 'x')).size(), 284U);  // 283 characters, CR LF as two bytes
    // Cells of 5 characters: 3 + 200 + 39 + 2.
    EXPECT_EQ(row_line(std::string(40, '~')).size(), 244U);
    // The longest line there is fills the room a caller keeps for one, exactly.
    EXPECT_EQ(row_line(std::string(40, '&')).size(), kMaxRowLineSize);
}

TEST(RowLine, AppendsToWhatTheBufferHolds)
{
    const std::string before = "before\r\n";
    std::string buffer(before.size() + 3 * kMaxRowLineSize, '#');
    char* end = buffer.data() + before.size();
    before.copy(buffer.data(), before.size());
    // Each call starts where the previous one ended; passing the start again would overwrite it.
    end = write_row_line("~", end);
    end = write_row_line("&", end);
    // Cuts off the unused '#' filler, leaving just what was written.
    buffer.resize(static_cast<std::size_t>(end - buffer.data()));
    EXPECT_EQ(buffer, before + row_line("~") + row_line("&"));
}

}  // namespace
