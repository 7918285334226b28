#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "row_encoding.h"

inline constexpr char kCtrlZ = 0x1A;

// The first LF or Ctrl-Z in [first, last), or last. Where the processor has 16-byte vectors
// (x86-64 and 64-bit ARM always do), it looks at 64 bytes in a step: a C library's memchr may
// look at one word at a time (musl's does), which made a long line several times slower to
// read than to copy.
inline const char* find_line_end(const char* first, const char* last)
{
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
    using Bytes = signed char __attribute__((vector_size(16)));
    using Words = std::uint64_t __attribute__((vector_size(16)));
    constexpr std::size_t kStep = 4 * sizeof(Bytes);
    // LF (0x0A) and Ctrl-Z (0x1A) differ in one bit: one comparison finds either.
    static_assert((('\n' | 0x10) == kCtrlZ) && ((kCtrlZ | 0x10) == kCtrlZ));
    const auto stops_in = [](const char* bytes) {
        Bytes part;
        std::memcpy(&part, bytes, sizeof part);
        return (part | 0x10) == kCtrlZ;
    };
    for (; static_cast<std::size_t>(last - first) >= kStep; first += kStep) {
        const Bytes stops = stops_in(first) | stops_in(first + sizeof(Bytes)) |
                            stops_in(first + 2 * sizeof(Bytes)) |
                            stops_in(first + 3 * sizeof(Bytes));
        Words any;
        std::memcpy(&any, &stops, sizeof any);
        if ((any[0] | any[1]) != 0) {
            break;
        }
    }
    while (first != last && *first != '\n' && *first != kCtrlZ) {
        ++first;
    }
    return first;
#else
    const auto* const lf =
        static_cast<const char*>(std::memchr(first, '\n', static_cast<std::size_t>(last - first)));
    const char* const end = lf != nullptr ? lf : last;
    const auto* const ctrl_z =
        static_cast<const char*>(std::memchr(first, kCtrlZ, static_cast<std::size_t>(end - first)));
    return ctrl_z != nullptr ? ctrl_z : end;
#endif
}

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
            const char* const stop = find_line_end(next_, end_);
            append(next_, stop);
            next_ = stop;
            if (stop == end_) {
                continue;
            }
            if (*stop == kCtrlZ) {
                // The picture ends here, and so does this line: nothing after it is read.
                ended_ = true;
                end_ = stop;
                break;
            }
            ++next_;
            drop_final_cr();
            break;
        }
        return {std::string_view(row_, row_size_), length_};
    }

private:
    // Reads the next block. False once the input has ended.
    bool refill()
    {
        if (ended_) {
            return false;
        }
        const std::size_t count = std::min(source_.read(block_, block_size_), block_size_);
        next_ = block_;
        end_ = block_ + count;
        ended_ = count == 0;
        return count != 0;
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
