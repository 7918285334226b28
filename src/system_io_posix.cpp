#include "system_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A call that failed returns -1 and leaves the reason in errno.
int status_of(bool succeeded)
{
    return succeeded ? 0 : errno;
}

}  // namespace

void report_write_errors_instead_of_signals()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

int open_for_reading(const char* name, int& file)
{
    file = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return status_of(file >= 0);
}

int read_some(int file, char* buffer, std::size_t size, std::size_t& count)
{
    ssize_t result = 0;
    do {
        result = read(file, buffer, size);
    } while (result < 0 && errno == EINTR);
    count = result > 0 ? static_cast<std::size_t>(result) : 0;
    return status_of(result >= 0);
}

int write_all(int file, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = write(file, bytes, size);
        if (count < 0 && errno != EINTR) {
            return errno;
        }
        if (count == 0) {
            return EIO;  // a device that takes nothing and says no more: retrying would spin
        }
        if (count > 0) {
            bytes += count;
            size -= static_cast<std::size_t>(count);
        }
    }
    return 0;
}

int create_new(const char* name, int& file)
{
    file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    return status_of(file >= 0);
}

int flush_to_disk(int file)
{
    return status_of(fsync(file) == 0);
}

int close_file(int file)
{
    return status_of(close(file) == 0);
}

int rename_over(const char* from, const char* to)
{
    return status_of(std::rename(from, to) == 0);
}

int remove_file(const char* name)
{
    return status_of(unlink(name) == 0);
}

std::uint64_t unpredictable_number()
{
    std::uint64_t number = 0;
    if (getrandom(&number, sizeof number, GRND_NONBLOCK) == sizeof number) {
        return number;
    }
    // A kernel without getrandom, or before its pool is ready: the time to the nanosecond and
    // the process id, which no two runs share at once.
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
            static_cast<std::uint64_t>(now.tv_nsec)) ^
           (static_cast<std::uint64_t>(getpid()) << 40U);
}

namespace {

// strerror_r comes in two kinds: the POSIX one fills the buffer and returns 0, the GNU one
// returns the text, which may be a constant of its own.
[[maybe_unused]] const char* text_of(int status, const char* buffer)
{
    return status == 0 ? buffer : nullptr;
}

[[maybe_unused]] const char* text_of(const char* text, const char*)
{
    return text;
}

}  // namespace

const char* error_text(int error, char* buffer, std::size_t size)
{
    buffer[0] = '\0';
    const char* const text = text_of(strerror_r(error, buffer, size), buffer);
    // For a number it does not know, glibc says "Unknown error N" and musl "No error
    // information": neither is a text of the system's own.
    if (text == nullptr || text[0] == '\0' || std::strncmp(text, "Unknown error", 13) == 0 ||
        std::strcmp(text, "No error information") == 0) {
        return nullptr;
    }
    return text;
}

namespace {

constexpr int kFaults[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};
constexpr std::size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];

sigset_t mask_before_hold;
struct sigaction fault_actions_before_hold[kFaultCount];
bool ignored_before_hold[kFaultCount];
stack_t stack_before_hold;
// The handler's own stack: a fault may come when the run has all but used up its own, and
// without room for the handler's frame the kernel would end the process with the new file
// left behind. Static, so that it is there however tight the limits are; larger than any
// processor's signal frame.
alignas(16) char fault_stack[64 * 1024];
// The new file: its name, and the file it was made as, which the name may no longer be once
// it has been renamed or removed. Set before the name, which the handler reads first.
dev_t created_device;
ino_t created_inode;
// Lock-free, so that the handler may read it whenever it interrupts the run.
std::atomic<const char*> removed_on_fault{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

bool was_ignored(int fault)
{
    for (std::size_t index = 0; index < kFaultCount; ++index) {
        if (kFaults[index] == fault) {
            return ignored_before_hold[index];
        }
    }
    return false;
}

// A fault cannot wait: the process ends now, as it would have, but without the new file.
void remove_and_end(int fault, siginfo_t* info, void*)
{
    // One that another process sent (si_code SI_USER, SI_TKILL, SI_QUEUE) stays ignored where
    // the caller ignored it. One the kernel raises for an instruction, or the process for
    // itself (abort), ends the process whatever the action, and is cleaned up after.
    if (was_ignored(fault) && info->si_code <= 0 && info->si_pid != getpid()) {
        return;
    }
    if (const char* const name = removed_on_fault) {
        struct stat status {};
        if (lstat(name, &status) == 0 && status.st_dev == created_device &&
            status.st_ino == created_inode) {
            (void)unlink(name);
        }
    }
    // The fault is blocked until this returns: then the fault raised here, or the one the
    // instruction makes again, ends the process by the default action.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    (void)sigaction(fault, &default_action, nullptr);
    (void)raise(fault);
}

sigset_t faults()
{
    sigset_t set;
    (void)sigemptyset(&set);
    for (const int fault : kFaults) {
        (void)sigaddset(&set, fault);
    }
    return set;
}

}  // namespace

InterruptsHeld::InterruptsHeld()
{
    // Every signal that can come from outside waits; faults, which cannot, are caught instead.
    sigset_t held;
    (void)sigfillset(&held);
    for (const int fault : kFaults) {
        (void)sigdelset(&held, fault);
    }
    (void)sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
    stack_t stack{};
    stack.ss_sp = fault_stack;
    stack.ss_size = sizeof fault_stack;
    (void)sigaltstack(&stack, &stack_before_hold);
    struct sigaction action {};
    action.sa_sigaction = remove_and_end;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    (void)sigfillset(&action.sa_mask);
    for (std::size_t index = 0; index < kFaultCount; ++index) {
        // A fault the caller set to be ignored (which exec keeps) is ignored still, when sent.
        struct sigaction& before = fault_actions_before_hold[index];
        (void)sigaction(kFaults[index], &action, &before);
        ignored_before_hold[index] =
            (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN;
    }
}

namespace {

// Touches the stack below the caller's frame, so that the calls made while faults are held
// find it there: a fault the kernel raised for a stack grown past its limit then would end the
// run at once, with the new file left behind. Short of this much stack, the run ends here,
// before there is a file.
[[gnu::noinline]] void reserve_stack()
{
    volatile char reserve[8 * 1024];
    for (std::size_t at = 0; at < sizeof reserve; at += 512) {
        reserve[at] = 0;
    }
}

}  // namespace

int InterruptsHeld::create_removed_on_fault(const char* name, int& file)
{
    reserve_stack();
    // A fault sent while the file is being created waits until the handler knows it.
    const sigset_t fault_set = faults();
    sigset_t held;
    (void)sigprocmask(SIG_BLOCK, &fault_set, &held);
    int error = create_new(name, file);
    struct stat status {};
    if (error == 0 && fstat(file, &status) != 0) {
        error = errno;
        (void)close_file(file);
        (void)remove_file(name);
    }
    if (error == 0) {
        created_ = name;
        created_device = status.st_dev;
        created_inode = status.st_ino;
        removed_on_fault = name;
    }
    (void)sigprocmask(SIG_SETMASK, &held, nullptr);
    return error;
}

// Faults are not held here, as the kernel ends a process at once for one it raises while it is
// held: the handler tells the new file from whatever file may have its name by then.
int InterruptsHeld::rename_created_over(const char* to)
{
    const int error = rename_over(created_, to);
    if (error == 0) {
        removed_on_fault = nullptr;
    }
    return error;
}

int InterruptsHeld::remove_created()
{
    const int error = remove_file(created_);
    if (error == 0) {
        removed_on_fault = nullptr;
    }
    return error;
}

InterruptsHeld::~InterruptsHeld()
{
    removed_on_fault = nullptr;
    for (std::size_t index = 0; index < kFaultCount; ++index) {
        (void)sigaction(kFaults[index], &fault_actions_before_hold[index], nullptr);
    }
    (void)sigaltstack(&stack_before_hold, nullptr);
    // A signal that came meanwhile is delivered here, and ends the process as it would have.
    (void)sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
