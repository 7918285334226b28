#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One line of the picture: at most its first kRowWidth bytes, and its full length.
struct PictureLine {
    std::string_view row;
    std::uint64_t length;
};

// Splits bytes into lines under the DOS text-mode rules, applied the same way on every host:
// LF ends a line and a CR right before it is dropped, while any other CR is kept; the first
// Ctrl-Z ends the input for good. Past the end of the input every line is empty. Memory does
// not grow with the length of a line.
class LineReader {
public:
    // Fills buffer with at most size bytes and returns how many; 0 means the input has ended.
    using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

    explicit LineReader(Source source);

    // Reads the next line. The row it returns stays valid until the next call.
    PictureLine next_line();

private:
    bool refill();
    void append(const char* bytes, std::size_t count);

    Source source_;
    std::vector<char> block_;
    std::size_t next_ = 0;  // first unread byte of block_
    std::size_t end_ = 0;   // end of the bytes in block_
    bool ended_ = false;
    std::string row_;
    std::uint64_t length_ = 0;
};
