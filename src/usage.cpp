/*
 * Answers a lone help or version argument on standard output, and otherwise lets the run go on,
 * with a warning first if there were arguments.
 */
#include "usage.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "diagnostics.h"
#include "messages.h"
#include "system_io.h"

namespace {

// Writes parts to standard output, one after another; a failure is reported as the run's are.
int print(std::initializer_list<std::string_view> parts)
{
    for (const std::string_view part : parts) {
        // A nonzero result is the error, and it ends the loop, so the parts after the failed one
        // are not written.
        if (const int error = write_all(kStandardOutput, part.data(), part.size())) {
            return fail(messages::kStandardOutput, error);
        }
    }
    return 0;
}

}  // namespace

int answer_command_line(int argc, const char* const argv[])
{
    // argc counts the program's name too: "--help x" makes it 3, so it gets the warning below, not
    // the help.
    if (argc == 2) {
        for (const char* help : {"--help", "-h", "/?"}) {
            if (std::strcmp(argv[1], help) == 0) {
                const messages::SystemTexts& texts = messages::system_texts();
                return print({messages::kHelpStart, texts.forced_end, messages::kHelpMiddle,
                              texts.manual, "\n"});
            }
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            return print({"logo2dat " LOGO2DAT_VERSION "\n", messages::kLicence});
        }
    }
    if (argc > 1) {
        warn(nullptr, messages::Warning::kArgumentsIgnored);
    }
    return -1;
}
