// Calls that Windows 8 brought (and Vista and 7 before it), which the mingw-w64 headers declare
// even for XP: the import check must refuse this program, naming each of them.

#include <windows.h>

int main()
{
    FILETIME now;
    DWORD mode = 0;
    GetSystemTimePreciseAsFileTime(&now);
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &mode);
    return static_cast<int>(GetCurrentProcessorNumber() + now.dwLowDateTime);
}
