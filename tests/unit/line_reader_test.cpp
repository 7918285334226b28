/*
 * Checks how a LineReader cuts a byte source into lines: where a line ends, which bytes its row
 * keeps and what length it reports. Most tests go through read_lines, which builds source, block
 * and reader anew and copies the lines out, so no state passes between checks. Others drive the
 * reader over a local struct with the same read function, to watch its reads or to make up a huge
 * input.
 */
#include "line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chunked_source.h"
#include "named_case.h"

namespace {

// Owns its row, so it outlives the block and reader in read_lines. A row keeps at most 40 bytes,
// so length can exceed row.size().
struct Line {
    std::string row;
    std::uint64_t length;
    bool operator==(const Line& other) const { return row == other.row && length == other.length; }
};

// GoogleTest prints failed comparisons through this; PrintToString escapes control bytes, so a
// kept CR shows.
std::ostream& operator<<(std::ostream& out, const Line& line)
{
    return out << testing::PrintToString(line.row) << " (" << line.length << ")";
}

// Calls next_line exactly count times, even past the end of the input, where it must yield empty
// lines.
std::vector<Line> read_lines(const std::string& input, std::size_t count, std::size_t chunk)
{
    ChunkedSource source(input, chunk);
    std::vector<char> block(kBlockSize);
    LineReader reader(source, block.data(), block.size());
    std::vector<Line> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const PictureLine line = reader.next_line();
        lines.push_back({std::string(line.row), line.length});
    }
    return lines;
}

struct ReadCase : NamedCase {
    std::string input;
    std::vector<Line> lines;  // then empty lines
};

class TextModeLines : public testing::TestWithParam<ReadCase> {};

TEST_P(TextModeLines, AreTheSameWhateverTheChunkSize)
{
    const ReadCase& c = GetParam();
    std::vector<Line> expected = c.lines;
    // Three calls past the last line check that the end lasts: "ab\ncd\n" gives ab, cd and three
    // empty lines.
    expected.resize(expected.size() + 3, Line{"", 0});
    // Chunks of 3 cut "ab\r\ncd\r\n" after the first CR, so the reader must await the next read to
    // know whether an LF follows.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 20}) {
        EXPECT_EQ(read_lines(c.input, expected.size(), chunk), expected) << "chunks of " << chunk;
    }
}

// A CR is dropped only directly before an LF: 45 CRs and an LF give length 44, while a CR before
// Ctrl-Z or the end of input counts. Literals are split after \x1a because the hex escape would
// otherwise take in the letters that follow.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TextModeLines,
    testing::Values(ReadCase{"lf", "ab\ncd\n", {{"ab", 2}, {"cd", 2}}},
                    ReadCase{"crlf", "ab\r\ncd\r\n", {{"ab", 2}, {"cd", 2}}},
                    ReadCase{"lone_cr_is_kept", "a\rb\n\r", {{"a\rb", 3}, {"\r", 1}}},
                    ReadCase{"cr_cr_lf_keeps_one", "a\r\r\nb\n", {{"a\r", 2}, {"b", 1}}},
                    ReadCase{"cr_at_end_of_input_is_kept", "a\r", {{"a\r", 2}}},
                    ReadCase{
                        "line_of_crs_keeps_all_but_the_last",
                        std::string(45, '\r') + "\n" + std::string(40, '\r') + "\n\r\r",
                        {{std::string(40, '\r'), 44}, {std::string(39, '\r'), 39}, {"\r\r", 2}}},
                    ReadCase{"crs_between_bytes_are_kept", "\rx\rx\r\r\n", {{"\rx\rx\r", 5}}},
                    ReadCase{"ctrl_z_mid_line_ends_input",
                             "ab\x1a"
                             "cd\nef\n",
                             {{"ab", 2}}},
                    ReadCase{"ctrl_z_at_start",
                             "\x1a"
                             "ab\n",
                             {}},
                    ReadCase{"cr_before_ctrl_z_is_kept", "a\r\x1a\n", {{"a\r", 2}}},
                    ReadCase{"no_final_newline_is_not_repeated", "a\nbc", {{"a", 1}, {"bc", 2}}},
                    ReadCase{"final_newline", "a\nbc\n", {{"a", 1}, {"bc", 2}}},
                    ReadCase{"empty_file", "", {}},
                    ReadCase{"empty_lines", "\n\r\n\n", {{"", 0}, {"", 0}, {"", 0}}},
                    ReadCase{"nul_and_high_bytes_are_kept",
                             std::string("\0\xff\t", 3) + "\n",
                             {{std::string("\0\xff\t", 3), 3}}},
                    ReadCase{"row_keeps_forty_bytes",
                             std::string(45, 'x') + "\n" + std::string(40, 'y'),
                             {{std::string(40, 'x'), 45}, {std::string(40, 'y'), 40}}},
                    ReadCase{"twelve_lines",
                             "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
                             {{"1", 1},
                              {"2", 1},
                              {"3", 1},
                              {"4", 1},
                              {"5", 1},
                              {"6", 1},
                              {"7", 1},
                              {"8", 1},
                              {"9", 1},
                              {"10", 2},
                              {"11", 2},
                              {"12", 2}}}));

// Lines longer than the reader's block, with the CR LF split across blocks.
TEST(LongLines, AreCountedInFullAndSplitCrLfIsDropped)
{
    // Filled with CR, the line is a run of length + 1 CRs, of which only the last is dropped.
    for (const char fill : {'x', '\r'}) {
        // At 65535 the CR is the last byte before a 64 KiB boundary and the LF the first after it.
        for (const std::size_t length :
             {std::size_t{65535}, std::size_t{65536}, std::size_t{200001}}) {
            const std::string input = std::string(length, fill) + "\r\nnext\r\n";
            EXPECT_EQ(read_lines(input, 3, std::size_t{1} << 20),
                      (std::vector<Line>{{std::string(40, fill), length}, {"next", 4}, {"", 0}}))
                << "length " << length << " of byte " << int{fill};
        }
    }
}

// The end of a line is found wherever it falls in the reader's steps through the block, and
// bytes one bit away from LF or Ctrl-Z (0x0B, 0x1B, 0x08, 0x18) are picture bytes.
TEST(LineEnds, AreFoundAtEveryOffset)
{
    for (const char near_miss : {'\x0b', '\x1b', '\x08', '\x18'}) {
        for (const char end : {'\n', '\x1a'}) {
            for (std::size_t offset = 0; offset < 300; ++offset) {
                const std::string input = std::string(offset, near_miss) + end + "next\n";
                const std::vector<Line> lines = read_lines(input, 2, input.size());
                // The length is compared because a row stops at 40 bytes and could not tell longer
                // offsets apart.
                EXPECT_EQ(lines[0].length, offset)
                    << "end " << int{end} << " after " << offset << " of " << int{near_miss};
                // An LF leaves the next line to be read, but Ctrl-Z ends the input, so nothing
                // follows it.
                EXPECT_EQ(lines[1].row, end == '\n' ? "next" : "") << "offset " << offset;
            }
        }
    }
}

// A pipe whose writer stays open: a read past what was written would wait for good.
TEST(Reading, AsksForNothingPastTheLineItReturns)
{
    const std::string written = "1\r\n2\n\n4\n";
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, written.size()}) {
        struct Pipe {
            ChunkedSource written;
            bool waited = false;
            std::size_t read(char* buffer, std::size_t size)
            {
                const std::size_t count = written.read(buffer, size);
                // A count of 0 means the reader asked again after everything was handed over,
                // where an open pipe would block.
                waited = waited || count == 0;
                return count;
            }
        } pipe{ChunkedSource(written, chunk)};
        std::vector<char> block(kBlockSize);
        LineReader reader(pipe, block.data(), block.size());
        // Only the four complete lines are asked for; a fifth call would have to read on.
        for (const char* line : {"1", "2", "", "4"}) {
            EXPECT_EQ(reader.next_line().row, line) << "chunks of " << chunk;
        }
        EXPECT_FALSE(pipe.waited) << "chunks of " << chunk;
    }
}

TEST(LongLines, LengthIsCountedPastFourGibibytes)
{
    // A 32-bit counter would wrap and report 5.
    constexpr std::uint64_t length = (std::uint64_t{1} << 32) + 5;
    // Makes its bytes on demand, so only one block is held in memory. Once left is 0, read returns
    // 0, which ends the line without an LF.
    struct Endless {
        std::uint64_t left;
        std::size_t read(char* buffer, std::size_t size)
        {
            // Compared in 64 bits because left may not fit a 32-bit size_t; the result never
            // exceeds size.
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
            std::memset(buffer, 'x', count);
            left -= count;
            return count;
        }
    } source{length};
    std::vector<char> block(kBlockSize);
    LineReader reader(source, block.data(), block.size());
    const PictureLine line = reader.next_line();
    EXPECT_EQ(line.length, length);
    EXPECT_EQ(line.row, std::string(40, 'x'));
}

}  // namespace
