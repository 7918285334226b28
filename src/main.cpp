#include "conversion.h"
#include "usage.h"

// The tool always converts logo.txt in the current directory. Only a lone request for help or
// the version is answered; every other argument is ignored.
int main(int argc, char* argv[])
{
    if (argc == 2) {
        if (const int status = answer_request(argv[1]); status >= 0) {
            return status;
        }
    }
    return convert_logo();
}
