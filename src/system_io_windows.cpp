#include "system_io.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include "messages.h"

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

// Windows takes a name of MAX_PATH characters at most, with the current directory before it and
// its terminating NUL, from a program that is not long-path aware, and through its ANSI calls,
// which this one makes, from any program (CreateFile's documentation). A longer one is refused
// as too long (ERROR_FILENAME_EXCED_RANGE), or as a path not found, and the C runtime calls both
// ENOENT, as if the file were missing: the run says instead that the name is too long. Its
// names are all in the current directory.
int errno_for_name(unsigned long error, int otherwise, const char* name)
{
    const DWORD directory = GetCurrentDirectoryA(0, nullptr);  // its length with the NUL
    const bool past_max_path =
        directory != 0 && directory + 1 + std::strlen(name) > static_cast<std::size_t>(MAX_PATH);
    if (error == ERROR_FILENAME_EXCED_RANGE || (error == ERROR_PATH_NOT_FOUND && past_max_path)) {
        return ENAMETOOLONG;
    }
    return otherwise;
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
// its deletion, or to open one it holds without sharing reading, and virus scanners, indexers,
// sync clients and editors hold files for a moment: an attempt refused so is made again, for a
// second. By the clock, not by a count of pauses: a Sleep lasts a tick of the system's timer
// at least, 15.6 ms by default, so 20 ms may be 31.
constexpr DWORD kPatienceMilliseconds = 1000;
constexpr DWORD kPauseMilliseconds = 20;

template <typename MakeAttempt> int retried_while_held_open(MakeAttempt attempt)
{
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

int open_for_reading(const char* name, int& file)
{
    return retried_while_held_open([&] {
        _doserrno = 0;  // left alone by a failure of the runtime's own, such as a bad name
        file = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        if (file >= 0) {
            return Attempt{0, false};
        }
        if (errno == EACCES && is_directory(name)) {
            return Attempt{EISDIR, false};  // Windows only says that access is denied
        }
        // Held by another process that shares no reading, as an editor or a scanner may: of
        // the refusals, only this one can pass.
        return Attempt{errno_for_name(_doserrno, errno, name),
                       _doserrno == ERROR_SHARING_VIOLATION};
    });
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
    _doserrno = 0;  // left alone by a failure of the runtime's own, such as a bad name
    file = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    return file >= 0 ? 0 : errno_for_name(_doserrno, errno, name);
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

bool is_read_only_file(const char* name)
{
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

namespace {

// One attempt at putting from in the place of to.
Attempt rename_attempt(const char* from, const char* to)
{
    // Windows refuses to replace a read-only file, for good; wine replaces it. Refused here at
    // every attempt, so that the run is the same on both, however long it has waited for
    // another process that may make the file read-only meanwhile.
    if (is_read_only_file(to)) {
        return Attempt{EACCES, false};
    }
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE) {
        return Attempt{0, false};
    }
    const DWORD error = GetLastError();
    // A directory in the way is refused for good, whatever else is refused meanwhile: with
    // the new file held by a scanner, the refusal says it is held, not that it is in vain.
    if (is_directory(to)) {
        return Attempt{EISDIR, false};
    }
    // So is a file made read-only since the check: Windows calls that access denied, as it
    // calls some holds.
    if (error == ERROR_ACCESS_DENIED && is_read_only_file(to)) {
        return Attempt{EACCES, false};
    }
    // The new file's name is the longer of the two.
    return Attempt{errno_for_name(error, errno_for(error), from), is_held_open(error)};
}

}  // namespace

int rename_over(const char* from, const char* to)
{
    return retried_while_held_open([&] { return rename_attempt(from, to); });
}

namespace {

// Whether nothing goes by name any more. A file whose removal Windows reported as done keeps
// its name until every process that has it open, sharing its deletion, has closed it
// (DeleteFile's documentation): meanwhile it is found, or refused as being deleted. Under wine
// a removal reported as done may also leave the file for good, in a directory whose entries
// the Linux side cannot remove (append-only).
bool is_gone(const char* name)
{
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

// Done only once the name is gone: until then the file is still there to be named.
int remove_file(const char* name)
{
    bool removed = false;
    return retried_while_held_open([&] {
        if (!removed) {
            _doserrno = 0;  // left alone by a failure of the runtime's own, such as a bad name
            if (_unlink(name) != 0) {
                // The runtime calls every refusal EACCES: the Windows error tells a hold from
                // the rest.
                return Attempt{errno, is_held_open(_doserrno)};
            }
            removed = true;
        }
        // Still there, for another process that holds it: as good as a refused removal.
        return is_gone(name) ? Attempt{0, false} : Attempt{EACCES, true};
    });
}

// A rename within a volume changes only the directory: MoveFileEx's MOVEFILE_WRITE_THROUGH
// waits for the disk only where the move is a copy and a delete, between volumes. A flush of
// the directory's handle writes its data and metadata, its entries, and has the disk write its
// cache (NtFlushBuffersFileEx's documentation: its normal flush, FlushFileBuffers's, is valid
// on a directory; SMB2 servers take one from a handle open to add files). So, on NTFS, the new
// logo.dat is on the disk once sync_directory returns. A file system that has no such flush
// says so, and there is nothing more to do; Microsoft's FAT driver, for one, flushes only the
// disk's cache for a directory other than the root.
int open_directory(int& directory)
{
    directory = -1;
    // Held for a moment by another process, as under wine by one that starts in it.
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const int error = retried_while_held_open([&] {
            handle = CreateFileA(".", FILE_ADD_FILE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                return Attempt{0, false};
            }
            const DWORD reason = GetLastError();
            return Attempt{errno_for(reason), reason == ERROR_SHARING_VIOLATION};
        })) {
        return error;
    }
    // A file of the runtime's, as every other file of the run is; closing it closes the handle.
    directory = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (directory < 0) {
        const int error = errno;
        (void)CloseHandle(handle);
        return error;
    }
    return 0;
}

int sync_directory(int directory)
{
    // The runtime gives a file's handle as an integer, by its own declaration.
    const HANDLE handle =
        reinterpret_cast<HANDLE>(_get_osfhandle(directory));  // NOLINT(performance-no-int-to-ptr)
    if (FlushFileBuffers(handle) == FALSE) {
        const DWORD reason = GetLastError();
        if (reason != ERROR_INVALID_FUNCTION && reason != ERROR_NOT_SUPPORTED) {
            return errno_for(reason);
        }
    }
    return 0;
}

void close_directory(int directory)
{
    if (directory >= 0) {
        (void)_close(directory);
    }
}

// A console or pipe gives no sign that a write would wait: the interrupt's own handler bounds
// the wait instead (note_interrupt).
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

// The hold, in one state that both threads move atomically, so that each interrupt is seen by
// exactly one of them: by the handler while the run holds, else by the default.
enum HoldState : int { kNotHolding, kHolding, kInterruptedWhileHolding };
std::atomic<int> hold_state{kNotHolding};
// Set once the new file could not be removed: all that is left to wait for is the line that
// names it, which a standard error that nobody reads can hold up for good.
std::atomic<bool> naming_left_behind{false};

// The result the default handler gives. Every file is closed, and nothing is left to flush:
// ended at once, with no library's clean-up, which a lock held by another thread could stop.
void end_as_interrupted()
{
    (void)TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
}

void start_hold()
{
    naming_left_behind = false;
    hold_state = kHolding;
}

// An interrupt that came during the hold takes effect now.
void end_hold()
{
    if (hold_state.exchange(kNotHolding) == kInterruptedWhileHolding) {
        end_as_interrupted();
    }
}

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the closing of the console comes.
BOOL WINAPI note_interrupt(DWORD)
{
    int state = kHolding;
    if (!hold_state.compare_exchange_strong(state, kInterruptedWhileHolding) &&
        state != kInterruptedWhileHolding) {
        return FALSE;  // no hold: on to the default handler, which ends the process
    }
    // The end of the hold ends the process: it has seen this interrupt, whichever thread came
    // first. Until then this thread waits and does not return, since Windows ends the process
    // as soon as the handler of a close, logoff or shutdown returns. The rename or removal ends
    // the hold by itself, within its second of patience; the line that names a file left behind
    // may never be written, and is waited for that long at most.
    bool naming = false;
    DWORD naming_since = 0;
    for (;;) {
        if (!naming && naming_left_behind) {
            naming = true;
            naming_since = GetTickCount();
        }
        if (naming && GetTickCount() - naming_since >= kPatienceMilliseconds) {
            end_as_interrupted();
        }
        Sleep(kPauseMilliseconds);
    }
}

}  // namespace

int ReplaceGuard::start()
{
    // Installed once and never removed: removing would wait for a handler that is running.
    static bool installed = false;
    if (!installed) {
        if (SetConsoleCtrlHandler(note_interrupt, TRUE) == FALSE) {
            return errno_for(GetLastError());
        }
        installed = true;
    }
    start_hold();
    on_ = true;
    return 0;
}

namespace {

// A file as Windows knows it, whatever its name: the serial number of its volume and its index
// there, which together tell it from every other file (GetFileInformationByHandle's
// documentation).
struct FileIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;

    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && index_high == other.index_high &&
               index_low == other.index_low;
    }
};

bool identity_of(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == FALSE) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                information.nFileIndexLow};
    return true;
}

// The file the guard made, known by its open file: by its name, it could be another's by now.
FileIdentity created_identity;

// Whether name is still the file the guard made: 0; ENOENT where no file has the name any more,
// EEXIST where another program put a file of its own there; or a refusal, which a process that
// holds the file (a scanner, as it deletes it) may lift.
Attempt check_created(const char* name)
{
    // Opened for no access, which any sharing of another process's lets through, and as itself
    // where it is a link or a directory.
    const HANDLE handle = CreateFileA(
        name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return Attempt{errno_for(error), is_held_open(error)};
    }
    FileIdentity found;
    if (!identity_of(handle, found)) {
        const DWORD error = GetLastError();
        (void)CloseHandle(handle);  // opened for nothing, and nothing done through it
        return Attempt{errno_for(error), false};
    }
    (void)CloseHandle(handle);
    return Attempt{found == created_identity ? 0 : EEXIST, false};
}

}  // namespace

// No signal from outside can end a Windows process without a console event, which waits.
int ReplaceGuard::create_removed_on_fault(const char* name, int& file)
{
    const std::size_t size = std::strlen(name) + 1;
    if (size > sizeof created_) {
        return ENAMETOOLONG;
    }
    std::memcpy(created_, name, size);
    if (const int error = create_new(created_, file)) {
        file = -1;
        return error;
    }
    // The runtime gives a file's handle as an integer, by its own declaration.
    const HANDLE handle =
        reinterpret_cast<HANDLE>(_get_osfhandle(file));  // NOLINT(performance-no-int-to-ptr)
    return identity_of(handle, created_identity) ? 0 : errno_for(GetLastError());
}

// Only while the name is still the file made, at every attempt: ENOENT where another program
// removed or moved it, EEXIST where it put a file of its own in its place, which stays. (A rename
// that checks what it renames takes the file's handle, from Vista on.)
int ReplaceGuard::rename_created_over(const char* to)
{
    return retried_while_held_open([&] {
        const Attempt checked = check_created(created_);
        return checked.error != 0 ? checked : rename_attempt(created_, to);
    });
}

// Only while the name is still the file made: another's in its place stays. Where the file
// stays, or its removal may not be on the disk, all that is left to wait for is the line that
// says so.
int ReplaceGuard::remove_created(int directory, int& unsynced)
{
    unsynced = 0;
    int error = retried_while_held_open([&] { return check_created(created_); });
    if (error == 0) {
        error = remove_file(created_);
    }
    if (error == 0 || error == ENOENT || error == EEXIST) {
        unsynced = sync_directory(directory);
        error = 0;
    }
    if (error != 0 || unsynced != 0) {
        naming_left_behind = true;
    }
    return error;
}

void ReplaceGuard::end()
{
    if (!on_) {
        return;
    }
    on_ = false;
    end_hold();
}

const messages::SystemTexts& messages::system_texts()
{
    return kWindows;
}
