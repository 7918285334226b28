#include "usage.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "diagnostics.h"
#include "system_io.h"

namespace {

#ifdef _WIN32
#define LOGO2DAT_MANUAL "README.txt, beside logo2dat.exe"
#else
#define LOGO2DAT_MANUAL "man logo2dat"
#endif

constexpr std::string_view kHelp =
    "Usage: logo2dat\n"
    "\n"
    "Reads logo.txt, a picture of ten lines of forty characters in code page 437, from the\n"
    "current directory and writes logo.dat beside it: ten db lines of text-mode screen cells\n"
    "for NASM, YASM or FASM. '~' becomes an invisible cell, '&' a solid one, and any other\n"
    "byte itself, white on black. For each of the ten lines it prints \"Line length: N\",\n"
    "N being the line's length in bytes.\n"
    "\n"
    "Exit status: 0 when logo.dat was replaced; 1 after a message on standard error, with\n"
    "every file left as it was. Arguments are ignored, but for a lone --help, -h, /? or\n"
    "--version.\n"
    "\n"
    "Manual: " LOGO2DAT_MANUAL "\n";

constexpr std::string_view kVersion =
    "logo2dat " LOGO2DAT_VERSION "\n"
    "MIT licence: free to use, change and pass on, with no warranty.\n";

int print(std::string_view text)
{
    if (const int error = write_all(kStandardOutput, text.data(), text.size())) {
        return fail(kOutputName, error);
    }
    return 0;
}

}  // namespace

int answer_request(const char* argument)
{
    for (const char* help : {"--help", "-h", "/?"}) {
        if (std::strcmp(argument, help) == 0) {
            return print(kHelp);
        }
    }
    if (std::strcmp(argument, "--version") == 0) {
        return print(kVersion);
    }
    return -1;
}
