#include "line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "row_encoding.h"

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 16;
constexpr char kCtrlZ = 0x1A;

// The first LF, CR or Ctrl-Z in [first, last), or last. memchr keeps a long line as fast to
// skip as the system's own line counters.
const char* find_break(const char* first, const char* last)
{
    for (const char byte : {'\n', '\r', kCtrlZ}) {
        if (const void* hit = std::memchr(first, byte, static_cast<std::size_t>(last - first))) {
            last = static_cast<const char*>(hit);
        }
    }
    return last;
}

}  // namespace

LineReader::LineReader(Source source) : source_(std::move(source)), block_(kBlockSize)
{
    row_.reserve(kRowWidth);
}

PictureLine LineReader::next_line()
{
    row_.clear();
    length_ = 0;
    // A CR waits for the byte after it, which may be in the next block: dropped before LF,
    // kept before anything else or at the end of the input.
    bool cr_pending = false;
    while (!ended_ && (next_ < end_ || refill())) {
        const char* const first = block_.data() + next_;
        const char* const last = block_.data() + end_;
        if (cr_pending) {
            cr_pending = false;
            if (*first == '\n') {
                ++next_;
                return {row_, length_};
            }
            append("\r", 1);
        }
        const char* const stop = find_break(first, last);
        append(first, static_cast<std::size_t>(stop - first));
        next_ = static_cast<std::size_t>(stop - block_.data());
        if (stop == last) {
            continue;
        }
        ++next_;
        if (*stop == '\n') {
            return {row_, length_};
        }
        if (*stop == kCtrlZ) {
            ended_ = true;
        } else {
            cr_pending = true;
        }
    }
    if (cr_pending) {
        append("\r", 1);
    }
    return {row_, length_};
}

bool LineReader::refill()
{
    next_ = 0;
    end_ = std::min(source_(block_.data(), block_.size()), block_.size());
    ended_ = end_ == 0;
    return !ended_;
}

void LineReader::append(const char* bytes, std::size_t count)
{
    length_ += count;
    if (row_.size() < kRowWidth) {
        row_.append(bytes, std::min(count, kRowWidth - row_.size()));
    }
}
