#include "unicode_picture.h"

#include <cstddef>

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

// How many bytes a UTF-8 character that starts with lead has, and the range its second byte
// must fall in, so that no character is written longer than it needs nor is a surrogate; 0 for
// a byte that starts none.
struct Lead {
    std::size_t size;
    unsigned second_low;
    unsigned second_high;
};

Lead lead_of(unsigned char lead)
{
    if (lead >= 0xC2U && lead <= 0xDFU) {
        return {2, 0x80U, 0xBFU};
    }
    if (lead >= 0xE0U && lead <= 0xEFU) {
        return {3, lead == 0xE0U ? 0xA0U : 0x80U, lead == 0xEDU ? 0x9FU : 0xBFU};
    }
    if (lead >= 0xF0U && lead <= 0xF4U) {
        return {4, lead == 0xF0U ? 0x90U : 0x80U, lead == 0xF4U ? 0x8FU : 0xBFU};
    }
    return {0, 0, 0};
}

}  // namespace

void UnicodePicture::add_row(std::string_view row, bool cut)
{
    if (first_) {
        first_ = false;
        if (row.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ||
            row.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) {
            mark_ = Mark::kUtf32;
        } else if (row.substr(0, 2) == "\xFF\xFE" || row.substr(0, 2) == "\xFE\xFF") {
            mark_ = Mark::kUtf16;
        } else if (row.substr(0, 3) == "\xEF\xBB\xBF") {
            mark_ = Mark::kUtf8;
        }
    }
    for (std::size_t at = 0; valid_utf8_ && at < row.size();) {
        const auto byte = static_cast<unsigned char>(row[at]);
        if (byte < 0x80U) {
            ++at;
            continue;
        }
        const Lead lead = lead_of(byte);
        valid_utf8_ = lead.size != 0;
        for (std::size_t next = 1; valid_utf8_ && next < lead.size; ++next) {
            if (at + next == row.size()) {
                // Cut off by the row's end: the rest was on the line, past the picture.
                valid_utf8_ = cut;
                return;
            }
            const auto following = static_cast<unsigned char>(row[at + next]);
            valid_utf8_ = next == 1 ? following >= lead.second_low && following <= lead.second_high
                                    : is_continuation(following);
        }
        long_character_ = long_character_ || (valid_utf8_ && lead.size >= 3);
        at += lead.size;
    }
}

std::optional<messages::Warning> UnicodePicture::warning() const
{
    switch (mark_) {
    case Mark::kUtf32:
        return messages::Warning::kUtf32;
    case Mark::kUtf16:
        return messages::Warning::kUtf16;
    case Mark::kUtf8:
        return messages::Warning::kUtf8WithMark;
    case Mark::kNone:
        break;
    }
    if (valid_utf8_ && long_character_) {
        return messages::Warning::kUtf8;
    }
    return std::nullopt;
}
