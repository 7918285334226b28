#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// A source for the line reader that hands out input at most chunk bytes at a time, as a pipe
// or a slow disk may. input must outlive it.
class ChunkedSource {
public:
    ChunkedSource(std::string_view input, std::size_t chunk) : input_(input), chunk_(chunk) {}

    std::size_t read(char* buffer, std::size_t size)
    {
        const std::size_t count = std::min({size, chunk_, input_.size() - at_});
        std::memcpy(buffer, input_.data() + at_, count);
        at_ += count;
        return count;
    }

private:
    std::string_view input_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};
