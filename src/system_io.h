#pragma once

// The few system services the run needs, with one implementation per platform:
// system_io_posix.cpp and system_io_windows.cpp. Files are small integers, as in POSIX. A call
// returns 0, or the errno value of the reason it failed. None of them allocates memory.

#include <cerrno>
#include <cstddef>
#include <cstdint>

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Makes a write to a pipe nobody reads, or past the file size limit, fail with EPIPE or EFBIG
// instead of ending the process by a signal, so that it is reported like any other failure.
void report_write_errors_instead_of_signals();

// Opens an existing file for reading, in binary: the reader applies the line rules itself.
int open_for_reading(const char* name, int& file);

// Reads at most size bytes into buffer and sets count to how many, 0 at the end of the input.
// It takes what is there, without waiting for size bytes, so that a pipe is read no further
// than needed.
int read_some(int file, char* buffer, std::size_t size, std::size_t& count);

// Writes all of bytes, in as many writes as it takes. Standard output and error end lines as
// the platform's console does.
int write_all(int file, const char* bytes, std::size_t size);

// Creates a file for writing that must not exist yet, not even as a dangling link, so that
// nothing already in the directory is ever written through. Its permissions are those of any
// new file.
int create_new(const char* name, int& file);

// Puts what was written to file on the disk, so that it survives a power cut.
int flush_to_disk(int file);

// Closes file. On Linux a close interrupted by a signal has closed it all the same, and a file
// this run wrote was flushed to the disk first: that is no failure.
int close_file(int file);

// Puts the file from in the place of the file to, in one step: at every moment to is either the
// old file or the new one.
int rename_over(const char* from, const char* to);

int remove_file(const char* name);

// Opens the current directory, so that the renames made in it can be put on the disk by
// sync_directory. Opened before the new file is made, so that after its rename nothing is left
// that could fail but the sync itself.
int open_directory(int& directory);

// Puts the renames made in directory on the disk, so that they survive a power cut.
int sync_directory(int directory);

// Closes what open_directory opened; nothing was written through it.
void close_directory(int directory);

// Waits until a short write to file (a line or two) would not wait, for milliseconds at most;
// whether it would not. A write that would fail at once counts as not waiting.
bool wait_until_writable(int file, int milliseconds);

// A number that another process, run at the same moment or with the same process id, does not
// share: for names that must not collide with those of other runs.
std::uint64_t unpredictable_number();

// The system's text for error, which it may put into buffer, of size bytes; nullptr for a
// number it has no text of its own for.
const char* error_text(int error, char* buffer, std::size_t size);

// The longest name of a new file that the guard takes, its terminating NUL included.
inline constexpr std::size_t kMaxTemporaryNameSize = 64;

// The guard of a replace's new file, which it creates, renames and removes. While it is on, the
// requests that would end the run from outside (Ctrl-C, a hang-up, a polite kill, a console's
// Ctrl-C, Ctrl-Break or closing) wait, and take effect with their usual result once it ends,
// and a fault removes the new file before it ends the process. It is on while there is a new
// file to remove or name: the run ends it at the file's rename or removal, or, where it could
// not be removed, after the line that names it, for which a request waits about a second at
// most (a standard error that nobody reads could hold it up for good). Not nested.
class ReplaceGuard {
public:
    ReplaceGuard() = default;
    ~ReplaceGuard() { end(); }
    ReplaceGuard(const ReplaceGuard&) = delete;
    ReplaceGuard& operator=(const ReplaceGuard&) = delete;

    // Puts the guard on: 0, or the errno value of the reason it could not, when nothing has
    // changed.
    int start();

    // Takes the guard off, if it is on: whatever waited takes effect now.
    void end();

    // Creates name as create_new does, while the guard is on. A signal that cannot wait (a fault,
    // or one sent as if it were) removes it before it ends the process, from the moment the
    // create starts until the guard is off; a fault that the caller had set to be ignored or
    // blocked, sent by another process, is left as the caller set it. The guard keeps its own
    // copy of name, of fewer than kMaxTemporaryNameSize bytes. Where the file was not made, file
    // is -1; where it was, but what the guard must know of it could not be read, it is open, and
    // the caller closes and removes it as after any failure.
    int create_removed_on_fault(const char* name, int& file);

    // Puts the file made by create_removed_on_fault in the place of to, as rename_over does, but
    // only while its name is still that file: ENOENT where another program removed or moved it,
    // EEXIST where it put another file in its place, which stays as it is (Linux's rename never
    // says EEXIST of a file). From the moment it is done a fault leaves its name alone: by then
    // the name may be another file's.
    int rename_created_over(const char* to);

    // Removes the file made, where its name is still that file (another one in its place stays),
    // and then syncs directory (open_directory's), so that a power cut cannot bring it back, as
    // a fault's removal does too: 0 once no name holds the file, else the errno value of the
    // reason it is still there. unsynced is then the errno value of a failed sync, or 0.
    int remove_created(int directory, int& unsynced);

private:
    char created_[kMaxTemporaryNameSize] = {};
    bool on_ = false;
};
