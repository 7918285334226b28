#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "line_reader.h"

// A source that hands out input at most chunk bytes at a time, as a pipe or a slow disk may.
// input must outlive the reader that uses it.
inline LineReader::Source chunks_of(std::string_view input, std::size_t chunk)
{
    return [input, chunk, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
        const std::size_t count = std::min({size, chunk, input.size() - at});
        std::memcpy(buffer, input.data() + at, count);
        at += count;
        return count;
    };
}
