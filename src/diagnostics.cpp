#include "diagnostics.h"

#include <cstddef>
#include <initializer_list>

#include "system_io.h"
#include "text.h"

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

int fail(const char* what, int error)
{
    char reason[128];
    describe_error(error, reason, sizeof reason);
    print_line({"logo2dat: ", what, ": ", reason});
    return 1;
}

void warn(const char* what, std::string_view text)
{
    print_line({"logo2dat: ", what, ": warning: ", text});
}
