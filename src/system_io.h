#pragma once

// The few system services the run needs, with one implementation per platform:
// system_io_posix.cpp and system_io_windows.cpp. Files are small integers, as in POSIX. A call
// that fails returns -1 or false and leaves the reason in errno. None of them allocates memory.

#include <cerrno>
#include <cstddef>

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The reason errno gives for the last failure, or EIO where a call failed without setting it.
inline int last_error()
{
    return errno != 0 ? errno : EIO;
}

// Makes a write to a pipe nobody reads, or past the file size limit, fail with EPIPE or EFBIG
// instead of ending the process by a signal, so that it is reported like any other failure.
void report_write_errors_instead_of_signals();

// Opens an existing file for reading, in binary: the reader applies the line rules itself.
int open_for_reading(const char* name);

// Reads at most size bytes; returns how many, 0 at the end of the input or -1. It returns what
// is there, without waiting for size bytes, so that a pipe is read no further than needed.
long read_some(int file, char* buffer, std::size_t size);

// Writes at most size bytes; returns how many, or -1. Standard output and error end lines as
// the platform's console does.
long write_some(int file, const char* bytes, std::size_t size);

// Writes all of bytes, in as many writes as it takes.
inline bool write_all(int file, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const long count = write_some(file, bytes, size);
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Creates a file for writing that must not exist yet, not even as a dangling link, so that
// nothing already in the directory is ever written through. Its permissions are those of any
// new file.
int create_new(const char* name);

// Puts what was written to file on the disk, so that it survives a power cut.
bool flush_to_disk(int file);

bool close_file(int file);

// Puts the file from in the place of the file to, in one step: at every moment to is either the
// old file or the new one.
bool rename_over(const char* from, const char* to);

bool remove_file(const char* name);

unsigned process_id();

// While one lives, the requests that would end the run from outside (Ctrl-C, a hang-up, a
// polite kill) wait, and take effect with their usual result once it ends. Not nested.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};
