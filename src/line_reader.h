#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "row_encoding.h"

// One line of the picture: at most its first kRowWidth bytes, and its full length.
struct PictureLine {
    std::string_view row;
    std::uint64_t length;
};

// The size of the block a reader is given to read into.
inline constexpr std::size_t kBlockSize = std::size_t{1} << 16;

// Splits bytes into lines under the DOS text-mode rules, applied the same way on every host:
// LF ends a line and a CR right before it is dropped, while any other CR is kept; the first
// Ctrl-Z ends the input for good. Past the end of the input every line is empty.
//
// Source has `std::size_t read(char* buffer, std::size_t size)`, which fills buffer with at
// most size bytes and returns how many; 0 means the input has ended. The reader asks for bytes
// only while a line is unfinished, so it never waits for input past the line it returns. It
// allocates nothing: memory does not grow with the length of a line, and time grows with it
// linearly, whatever the bytes are.
template <class Source> class LineReader {
public:
    // block, of block_size bytes, is where the reader reads into; both must outlive it.
    LineReader(Source& source, char* block, std::size_t block_size)
        : source_(source), block_(block), block_size_(block_size)
    {
    }

    // Reads the next line. The row it returns stays valid until the next call.
    PictureLine next_line()
    {
        row_size_ = 0;
        length_ = 0;
        last_is_cr_ = false;
        while (next_ != end_ || refill()) {
            const auto* const lf = static_cast<const char*>(
                std::memchr(next_, '\n', static_cast<std::size_t>(end_ - next_)));
            append(next_, lf != nullptr ? lf : end_);
            if (lf != nullptr) {
                next_ = lf + 1;
                drop_final_cr();
                break;
            }
            next_ = end_;
        }
        return {std::string_view(row_, row_size_), length_};
    }

private:
    // Reads the next block, cut short at the first Ctrl-Z. False once the input has ended.
    bool refill()
    {
        if (ended_) {
            return false;
        }
        const std::size_t count = std::min(source_.read(block_, block_size_), block_size_);
        const void* const ctrl_z = std::memchr(block_, kCtrlZ, count);
        next_ = block_;
        end_ = ctrl_z != nullptr ? static_cast<const char*>(ctrl_z) : block_ + count;
        ended_ = count == 0 || ctrl_z != nullptr;
        return next_ != end_;
    }

    void append(const char* first, const char* last)
    {
        if (first == last) {
            return;
        }
        const auto count = static_cast<std::size_t>(last - first);
        length_ += count;
        const std::size_t kept = std::min(count, kRowWidth - row_size_);
        std::memcpy(row_ + row_size_, first, kept);
        row_size_ += kept;
        last_is_cr_ = last[-1] == '\r';
    }

    // A CR before LF is part of the line end, not of the line. It was appended like any
    // other byte, since the LF after it may have been in the next block.
    void drop_final_cr()
    {
        if (last_is_cr_) {
            if (length_ <= kRowWidth) {
                --row_size_;
            }
            --length_;
        }
    }

    static constexpr char kCtrlZ = 0x1A;

    Source& source_;
    char* const block_;
    const std::size_t block_size_;
    const char* next_ = nullptr;  // the unread bytes of the block: [next_, end_)
    const char* end_ = nullptr;
    bool ended_ = false;  // no more blocks: the source ran dry or a Ctrl-Z came
    char row_[kRowWidth] = {};
    std::size_t row_size_ = 0;
    std::uint64_t length_ = 0;
    bool last_is_cr_ = false;  // whether the line's last byte so far is a CR
};
