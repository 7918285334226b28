#include "replace_file.h"

#include <cerrno>
#include <cstring>

#include "system_io.h"

namespace {

constexpr std::size_t kMaxNameSize = 64;
constexpr int kAttempts = 100;

// Writes ".name.XXXXXXXX", the hexadecimal digits from number, into temporary.
bool temporary_name(const char* name, unsigned number, char (&temporary)[kMaxNameSize])
{
    constexpr int kDigits = 8;
    const std::size_t size = std::strlen(name);
    if (size + kDigits + 3 > kMaxNameSize) {
        return false;
    }
    char* out = temporary;
    *out++ = '.';
    out = static_cast<char*>(std::memcpy(out, name, size)) + size;
    *out++ = '.';
    for (int digit = kDigits - 1; digit >= 0; --digit) {
        *out++ = "0123456789abcdef"[(number >> (4 * digit)) & 0xFU];
    }
    *out = '\0';
    return true;
}

}  // namespace

int replace_file(const char* name, std::string_view content)
{
    const InterruptsHeld held;
    char temporary[kMaxNameSize];
    int file = -1;
    for (int attempt = 0; file < 0; ++attempt) {
        if (!temporary_name(name, process_id() + static_cast<unsigned>(attempt), temporary)) {
            return ENAMETOOLONG;
        }
        errno = 0;
        file = create_new(temporary);
        // A name left by an earlier run that was killed is passed over.
        if (file < 0 && (errno != EEXIST || attempt + 1 == kAttempts)) {
            return last_error();
        }
    }
    // Until the rename, the old file is untouched: a failure only has the new one to undo.
    int error = 0;
    errno = 0;
    if (!write_all(file, content.data(), content.size()) || !flush_to_disk(file)) {
        error = last_error();
    }
    if (!close_file(file) && error == 0) {
        error = last_error();
    }
    if (error == 0 && !rename_over(temporary, name)) {
        error = last_error();
    }
    if (error != 0) {
        (void)remove_file(temporary);
    }
    return error;
}
