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
char* add_failure(char* out, const Failure& line)
{
    std::string_view reason = line.reason;
    char text[128];
    char unknown[32];
    if (reason.empty()) {
        if (const char* const system_text = error_text(line.error, text, sizeof text)) {
            reason = system_text;
        } else {
            char* const start = unknown;
            char* const digits = append(start, "Unknown error ");
            const char* const end = std::to_chars(digits, unknown + sizeof unknown, line.error).ptr;
            reason = std::string_view(start, static_cast<std::size_t>(end - start));
        }
    }
    const std::string_view separator = line.state.empty() ? "" : ": ";
    return add_line(out, {"logo2dat: ", line.what, ": ", line.state, separator, reason});
}

// The lines from begin to end, in one write so that they are never split up.
void print(const char* begin, const char* end)
{
    (void)write_all(kStandardError, begin, static_cast<std::size_t>(end - begin));
}

constexpr std::size_t kMaxFailureLines = 2;

}  // namespace

int fail(std::initializer_list<Failure> lines)
{
    char message[kMaxFailureLines * kMaxLineSize];
    char* end = message;
    for (const Failure& line : lines) {
        if (end + kMaxLineSize <= message + sizeof message) {
            end = add_failure(end, line);
        }
    }
    print(message, end);
    return 1;
}

int fail(const char* what, int error)
{
    return fail({{what, {}, error}});
}

void warn(const char* what, messages::Warning warning)
{
    const std::string_view text = messages::text_of(warning, messages::system_texts());
    char message[kMaxLineSize];
    print(message, what == nullptr ? add_line(message, {"logo2dat: warning: ", text})
                                   : add_line(message, {"logo2dat: ", what, ": warning: ", text}));
}
