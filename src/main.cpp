#include "conversion.h"
#include "system_io.h"
#include "usage.h"

// The tool always converts logo.txt in the current directory. Only a lone request for help or
// the version is answered; every other argument is ignored.
int main(int argc, char* argv[])
{
    // Before anything is written, so that the help's output fails as a run's would.
    report_write_errors_instead_of_signals();
    if (const int status = answer_command_line(argc, argv); status >= 0) {
        return status;
    }
    return convert_logo();
}
