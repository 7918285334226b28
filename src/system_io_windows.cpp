#include "system_io.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

// Windows raises no signal for a broken pipe or a file size limit: a write just fails.
void report_write_errors_instead_of_signals() {}

int open_for_reading(const char* name)
{
    return _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

long read_some(int file, char* buffer, std::size_t size)
{
    return _read(file, buffer, static_cast<unsigned>(size));
}

// Standard output and error are in text mode, so _write ends their lines with CR LF.
long write_some(int file, const char* bytes, std::size_t size)
{
    return _write(file, bytes, static_cast<unsigned>(size));
}

int create_new(const char* name)
{
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

bool flush_to_disk(int file)
{
    return _commit(file) == 0;  // FlushFileBuffers
}

bool close_file(int file)
{
    return _close(file) == 0;
}

namespace {

// The errno for a Windows error, as the C runtime's own calls report it.
int errno_for(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

bool is_held_open(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION;
}

}  // namespace

bool rename_over(const char* from, const char* to)
{
    // Windows refuses to replace a file that a process holds open, and virus scanners and
    // indexers open new files for a moment: such a refusal is tried again for about a second.
    constexpr int kRetries = 50;
    constexpr DWORD kPauseMilliseconds = 20;
    for (int retry = 0;; ++retry) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE) {
            return true;
        }
        const DWORD error = GetLastError();
        if (!is_held_open(error) || retry == kRetries) {
            errno = errno_for(error);
            return false;
        }
        Sleep(kPauseMilliseconds);
    }
}

bool remove_file(const char* name)
{
    return _unlink(name) == 0;
}

unsigned process_id()
{
    return static_cast<unsigned>(_getpid());
}

namespace {

std::atomic<bool> holding{false};
std::atomic<bool> interrupted{false};

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the closing of the console comes.
BOOL WINAPI wait_for_release(DWORD)
{
    if (!holding) {
        return FALSE;  // on to the default handler, which ends the process
    }
    interrupted = true;
    while (holding) {
        Sleep(1);
    }
    return TRUE;
}

}  // namespace

InterruptsHeld::InterruptsHeld()
{
    (void)SetConsoleCtrlHandler(wait_for_release, TRUE);
    holding = true;
}

InterruptsHeld::~InterruptsHeld()
{
    holding = false;
    if (interrupted) {
        ExitProcess(STATUS_CONTROL_C_EXIT);  // what the default handler would have done
    }
    (void)SetConsoleCtrlHandler(wait_for_release, FALSE);
}
