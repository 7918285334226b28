#include "usage.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "diagnostics.h"
#include "system_io.h"

namespace {

// The manual, and an end that no program can put off (TerminateProcess, SIGKILL).
#ifdef _WIN32
#define LOGO2DAT_MANUAL "README.txt, beside logo2dat.exe"
#define LOGO2DAT_FORCED_END "taskkill /F"
#else
#define LOGO2DAT_MANUAL "man logo2dat"
#define LOGO2DAT_FORCED_END "kill -9"
#endif

constexpr std::string_view kHelp =
    "Usage: logo2dat\n"
    "\n"
    "Reads logo.txt from the current directory: a picture of ten lines of forty\n"
    "characters in code page 437. Writes logo.dat beside it: ten db lines of\n"
    "text-mode screen cells for NASM, YASM or FASM. '~' becomes an invisible cell,\n"
    "'&' a solid one, and any other byte itself, white on black. For each line it\n"
    "prints \"Line length: N\", N being the line's length in bytes.\n"
    "\n"
    "Arguments are ignored, with a warning, but for a lone --help, -h, /? or\n"
    "--version, which are answered without touching any file.\n"
    "\n"
    "Exit status: 0 when logo.dat was replaced or a request answered; 1 after a\n"
    "message on standard error. Every file is then as it was, unless the message\n"
    "names a file left behind, or says that logo.dat was replaced but is not yet\n"
    "safe on the disk. An interrupt ends the run as it ends any program, with\n"
    "logo.dat old or new, whole; a forced end (" LOGO2DAT_FORCED_END ") or a power cut may\n"
    "leave a .logo.dat.* file.\n"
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

int answer_command_line(int argc, const char* const argv[])
{
    if (argc == 2) {
        for (const char* help : {"--help", "-h", "/?"}) {
            if (std::strcmp(argv[1], help) == 0) {
                return print(kHelp);
            }
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            return print(kVersion);
        }
    }
    if (argc > 1) {
        warn(nullptr, "arguments are ignored: it always converts logo.txt in the current "
                      "directory (see logo2dat --help)");
    }
    return -1;
}
