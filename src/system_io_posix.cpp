#include "system_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

void report_write_errors_instead_of_signals()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

int open_for_reading(const char* name)
{
    return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

long read_some(int file, char* buffer, std::size_t size)
{
    ssize_t count = 0;
    do {
        count = read(file, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

long write_some(int file, const char* bytes, std::size_t size)
{
    ssize_t count = 0;
    do {
        count = write(file, bytes, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

int create_new(const char* name)
{
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

bool flush_to_disk(int file)
{
    return fsync(file) == 0;
}

bool close_file(int file)
{
    return close(file) == 0;
}

bool rename_over(const char* from, const char* to)
{
    return std::rename(from, to) == 0;
}

bool remove_file(const char* name)
{
    return unlink(name) == 0;
}

unsigned process_id()
{
    return static_cast<unsigned>(getpid());
}

namespace {

sigset_t mask_before_hold;

}  // namespace

InterruptsHeld::InterruptsHeld()
{
    // Every signal that can come from outside; faults in this process itself are never held.
    sigset_t held;
    (void)sigfillset(&held);
    for (const int fault : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP}) {
        (void)sigdelset(&held, fault);
    }
    (void)sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

InterruptsHeld::~InterruptsHeld()
{
    // A signal that came meanwhile is delivered here, and ends the process as it would have.
    (void)sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
