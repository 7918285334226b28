#include "system_io.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// A C runtime call that failed returns -1 and leaves the reason in errno.
int status_of(bool succeeded)
{
    return succeeded ? 0 : errno;
}

}  // namespace

// Windows raises no signal for a broken pipe or a file size limit: a write just fails.
void report_write_errors_instead_of_signals() {}

namespace {

bool is_directory(const char* name)
{
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int open_for_reading(const char* name, int& file)
{
    file = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (file < 0 && errno == EACCES && is_directory(name)) {
        return EISDIR;  // Windows only says that access is denied
    }
    return status_of(file >= 0);
}

int read_some(int file, char* buffer, std::size_t size, std::size_t& count)
{
    const int result = _read(file, buffer, static_cast<unsigned>(size));
    count = result > 0 ? static_cast<std::size_t>(result) : 0;
    return status_of(result >= 0);
}

namespace {

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA, and under wine, to a Unix
// pipe, with ERROR_PIPE_NOT_CONNECTED, which the runtime calls EINVAL: it is the broken pipe of
// POSIX.
bool is_broken_pipe(unsigned long error)
{
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

// Standard output and error are in text mode, so _write ends their lines with CR LF.
int write_all(int file, const char* bytes, std::size_t size)
{
    while (size > 0) {
        _doserrno = 0;  // left alone by a failure of the runtime's own, such as a bad file
        const int count = _write(file, bytes, static_cast<unsigned>(size));
        if (count < 0) {
            return is_broken_pipe(_doserrno) ? EPIPE : errno;
        }
        if (count == 0) {
            return EIO;  // a device that takes nothing and says no more: retrying would spin
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return 0;
}

int create_new(const char* name, int& file)
{
    file = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    return status_of(file >= 0);
}

int flush_to_disk(int file)
{
    return status_of(_commit(file) == 0);  // FlushFileBuffers
}

int close_file(int file)
{
    return status_of(_close(file) == 0);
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

// What one attempt on a file came to: 0 or the errno of its failure, and whether the failure
// was a refusal by another process that holds the file open, which may end at any moment.
struct Attempt {
    int error;
    bool held_open;
};

// Windows refuses to rename or remove a file that another process holds open without sharing
// its deletion, and virus scanners, indexers and sync clients open new files for a moment: an
// attempt refused so is made again, for a second. By the clock, not by a count of pauses: a
// Sleep lasts a tick of the system's timer at least, 15.6 ms by default, so 20 ms may be 31.
template <typename MakeAttempt> int retried_while_held_open(MakeAttempt attempt)
{
    constexpr DWORD kPatienceMilliseconds = 1000;
    constexpr DWORD kPauseMilliseconds = 20;
    const DWORD start = GetTickCount();
    for (;;) {
        const Attempt made = attempt();
        // Unsigned, so that the difference is right across the counter's wrap.
        if (!made.held_open || GetTickCount() - start >= kPatienceMilliseconds) {
            return made.error;
        }
        Sleep(kPauseMilliseconds);
    }
}

}  // namespace

int rename_over(const char* from, const char* to)
{
    return retried_while_held_open([&] {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE) {
            return Attempt{0, false};
        }
        const DWORD error = GetLastError();
        // A directory in the way is refused as a file held open is, but for good.
        if (error == ERROR_ACCESS_DENIED && is_directory(to)) {
            return Attempt{EISDIR, false};
        }
        return Attempt{errno_for(error), is_held_open(error)};
    });
}

int remove_file(const char* name)
{
    return retried_while_held_open([&] {
        _doserrno = 0;  // left alone by a failure of the runtime's own, such as a bad name
        if (_unlink(name) == 0) {
            return Attempt{0, false};
        }
        // The runtime calls every refusal EACCES: the Windows error tells a hold from the rest.
        return Attempt{errno, is_held_open(_doserrno)};
    });
}

// Nothing to open: rename_over asks Windows to write the rename through.
int open_directory(int& directory)
{
    directory = -1;
    return 0;
}

int sync_directory(int)
{
    return 0;
}

void close_directory(int) {}

// No wait: the line is written as soon as the stream takes it.
bool wait_until_writable(int, int)
{
    return true;
}

std::uint64_t unpredictable_number()
{
    // What XP has without another DLL: the performance counter, which ticks faster than any
    // two runs can start, the time of day, and the ids of the process and the thread.
    LARGE_INTEGER counter{};
    (void)QueryPerformanceCounter(&counter);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::uint64_t>(counter.QuadPart) ^
           ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32U) | now.dwLowDateTime) ^
           (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32U) ^ GetCurrentThreadId();
}

const char* error_text(int error, char*, std::size_t)
{
    // The runtime's own table: its strerror would allocate a buffer for the copy.
    if (error < 0 || error >= _sys_nerr || _sys_errlist[error] == nullptr ||
        std::strcmp(_sys_errlist[error], "Unknown error") == 0) {
        return nullptr;
    }
    return _sys_errlist[error];
}

namespace {

// The hold, in one state that both threads move with compare_exchange, so that each interrupt
// is seen by exactly one of them: by the handler while the run holds, else by the default.
enum HoldState : int { kIdle, kHolding, kInterruptedWhileHolding, kReleased };
std::atomic<int> hold_state{kIdle};

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the closing of the console comes.
BOOL WINAPI note_interrupt(DWORD event)
{
    int state = kHolding;
    if (!hold_state.compare_exchange_strong(state, kInterruptedWhileHolding) &&
        state != kInterruptedWhileHolding) {
        return FALSE;  // no hold: on to the default handler, which ends the process
    }
    // The release ends the process: it has seen this interrupt, whichever thread came first.
    // Windows ends the process as soon as the handler of a close, logoff or shutdown returns:
    // for those, this thread waits for that end, which the release brings.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

int InterruptsHeld::start()
{
    // Installed once and never removed: removing would wait for a handler that is running.
    if (hold_state.exchange(kHolding) == kIdle) {
        (void)SetConsoleCtrlHandler(note_interrupt, TRUE);
    }
    on_ = true;
    return 0;
}

// No signal from outside can end a Windows process without a console event, which waits.
int InterruptsHeld::create_removed_on_fault(const char* name, int& file)
{
    const int error = create_new(name, file);
    if (error == 0) {
        created_ = name;
    }
    return error;
}

int InterruptsHeld::rename_created_over(const char* to)
{
    return rename_over(created_, to);
}

int InterruptsHeld::remove_created()
{
    return remove_file(created_);
}

void InterruptsHeld::end()
{
    if (!on_) {
        return;
    }
    on_ = false;
    int state = kHolding;
    if (!hold_state.compare_exchange_strong(state, kReleased)) {
        // The result the default handler gives. Every file is closed, and nothing is left to
        // flush: ended at once, with no library's clean-up, which a lock held by the handler's
        // thread could stop.
        (void)TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
}
