// Feeds arbitrary bytes, as the content of logo.txt, through the line reader and the row
// encoding, and checks the result against a plain model of the picture: ten row lines that
// decode to the cells the input puts at each column, and each line's length.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cell_decoder.h"
#include "chunked_source.h"
#include "line_reader.h"
#include "row_encoding.h"

namespace {

constexpr std::size_t kRows = 10;

// The picture lines as DOS text mode defines them, computed the slow, obvious way.
std::vector<std::string> model_lines(std::string_view input)
{
    input = input.substr(0, input.find('\x1a'));
    std::vector<std::string> lines;
    while (!input.empty() && lines.size() < kRows) {
        const std::size_t end = input.find('\n');
        std::string line(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    lines.resize(kRows);
    return lines;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void convert_and_check(std::string_view input, std::size_t chunk,
                       const std::vector<std::string>& expected)
{
    ChunkedSource source(input, chunk);
    std::vector<char> block(kBlockSize);
    LineReader lines(source, block.data(), block.size());
    std::string text(kRows * kMaxRowLineSize, '\0');
    char* end = text.data();
    for (std::size_t row = 0; row < kRows; ++row) {
        const PictureLine line = lines.next_line();
        check(line.length == expected[row].size(), "reported length is the line's length");
        end = write_row_line(line.row, end);
    }
    text.resize(static_cast<std::size_t>(end - text.data()));

    std::size_t start = 0;
    for (std::size_t row = 0; row < kRows; ++row) {
        const std::size_t end = text.find("\r\n", start);
        check(end != std::string::npos, "ten lines, each ending with CR LF");
        const auto cells = decode_row_line(std::string_view(text).substr(start, end + 2 - start));
        check(cells.has_value(), "a line is \"db \" and forty cells");
        for (std::size_t column = 0; column < kRowWidth; ++column) {
            const std::string& line = expected[row];
            const auto byte = column < line.size() ? static_cast<unsigned char>(line[column]) : 0;
            check((*cells)[column] == cell_for(byte), "a cell stands for its picture byte");
        }
        start = end + 2;
    }
    check(start == text.size(), "nothing after the tenth line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> expected = model_lines(input);
    // Whole, and in small pieces that put line ends across the reader's refills.
    convert_and_check(input, size + 1, expected);
    convert_and_check(input, 1 + size % 7, expected);
    return 0;
}
