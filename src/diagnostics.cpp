#include "diagnostics.h"

#include <charconv>
#include <cstddef>
#include <initializer_list>

#include "append.h"
#include "system_io.h"

namespace {

constexpr std::size_t kMaxMessageSize = 512;

// One line, cut to kMaxMessageSize, written in one go so that it is never split up.
void print_line(std::initializer_list<std::string_view> parts)
{
    char message[kMaxMessageSize];
    char* const last = message + sizeof message - 1;
    char* out = message;
    for (const std::string_view part : parts) {
        out = append(out, part.substr(0, static_cast<std::size_t>(last - out)));
    }
    *out++ = '\n';
    (void)write_all(kStandardError, message, static_cast<std::size_t>(out - message));
}

}  // namespace

int fail(const char* what, std::string_view state, int error)
{
    const std::string_view separator = state.empty() ? "" : ": ";
    char buffer[128];
    if (const char* const text = error_text(error, buffer, sizeof buffer)) {
        print_line({"logo2dat: ", what, ": ", state, separator, text});
    } else {
        char digits[16];
        const char* const end = std::to_chars(digits, digits + sizeof digits, error).ptr;
        print_line({"logo2dat: ", what, ": ", state, separator, "Unknown error ",
                    std::string_view(digits, static_cast<std::size_t>(end - digits))});
    }
    return 1;
}

int fail(const char* what, int error)
{
    return fail(what, {}, error);
}

void warn(const char* what, std::string_view text)
{
    if (what == nullptr) {
        print_line({"logo2dat: warning: ", text});
    } else {
        print_line({"logo2dat: ", what, ": warning: ", text});
    }
}
