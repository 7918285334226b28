#include "diagnostics.h"

#include <charconv>
#include <cstddef>
#include <initializer_list>

#include "append.h"
#include "messages.h"
#include "system_io.h"

namespace {

constexpr std::size_t kMaxLineSize = 512;

// Puts one line of parts, cut to kMaxLineSize, at out, and returns its end.
char* add_line(char* out, std::initializer_list<std::string_view> parts)
{
    char* const last = out + kMaxLineSize - 1;
    for (const std::string_view part : parts) {
        out = append(out, part.substr(0, static_cast<std::size_t>(last - out)));
    }
    *out++ = '\n';
    return out;
}

// "logo2dat: what: state: reason", or without the state where it is empty.
char* add_failure(char* out, const char* what, std::string_view state, int error)
{
    const std::string_view separator = state.empty() ? "" : ": ";
    char buffer[128];
    if (const char* const text = error_text(error, buffer, sizeof buffer)) {
        return add_line(out, {"logo2dat: ", what, ": ", state, separator, text});
    }
    char digits[16];
    const char* const end = std::to_chars(digits, digits + sizeof digits, error).ptr;
    return add_line(out, {"logo2dat: ", what, ": ", state, separator, "Unknown error ",
                          std::string_view(digits, static_cast<std::size_t>(end - digits))});
}

// The lines from begin to end, in one write so that they are never split up.
void print(const char* begin, const char* end)
{
    (void)write_all(kStandardError, begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

int fail(const char* what, std::string_view state, int error)
{
    char message[kMaxLineSize];
    print(message, add_failure(message, what, state, error));
    return 1;
}

int fail(const char* what, int error)
{
    return fail(what, {}, error);
}

int fail_leaving(const char* what, int error, const char* left, int kept)
{
    char message[2 * kMaxLineSize];
    char* const end = add_failure(message, what, {}, error);
    print(message, add_failure(end, left, messages::kLeftBehind, kept));
    return 1;
}

void warn(const char* what, messages::Warning warning)
{
    const std::string_view text = messages::text_of(warning, messages::system_texts());
    char message[kMaxLineSize];
    print(message, what == nullptr ? add_line(message, {"logo2dat: warning: ", text})
                                   : add_line(message, {"logo2dat: ", what, ": warning: ", text}));
}
