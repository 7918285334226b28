#pragma once

#include <cstring>
#include <string_view>

// Copies text to out, which has room for it, and returns the end of the copy: every text the
// run writes is put together this way, in buffers whose size the formats bound.
inline char* append(char* out, std::string_view text)
{
    // An empty view may have no data at all, which memcpy must not be given, even for 0 bytes.
    if (!text.empty()) {
        std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
}
