#include "system_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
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
bool caught_during_hold[kFaultCount];
stack_t stack_before_hold;
// The handler's own stack: a fault may come when the run has all but used up its own, and
// without room for the handler's frame the kernel would end the process with the new file
// left behind. Static, so that it is there however tight the limits are; larger than any
// processor's signal frame.
alignas(16) char fault_stack[64 * 1024];
// Lock-free, so that the handler may read it whenever it interrupts the run.
std::atomic<const char*> removed_on_fault{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// A fault cannot wait: the process ends now, as it would have, but without the new file.
void remove_and_end(int fault)
{
    if (const char* const name = removed_on_fault) {
        (void)unlink(name);
    }
    // The action is back to the default (SA_RESETHAND) and the fault is blocked until this
    // returns: then the fault raised here, or the one the instruction makes again, ends it.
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

// Runs step with the faults waiting, so that the handler sees the name either before step or
// after it, never in between.
template <class Step> int with_faults_held(Step step)
{
    const sigset_t fault_set = faults();
    sigset_t held;
    (void)sigprocmask(SIG_BLOCK, &fault_set, &held);
    const int error = step();
    (void)sigprocmask(SIG_SETMASK, &held, nullptr);
    return error;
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
    action.sa_handler = remove_and_end;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    (void)sigfillset(&action.sa_mask);
    for (std::size_t index = 0; index < kFaultCount; ++index) {
        // A fault the caller set to be ignored (which exec keeps) would not have ended the run.
        struct sigaction& before = fault_actions_before_hold[index];
        caught_during_hold[index] = sigaction(kFaults[index], nullptr, &before) == 0 &&
                                    (before.sa_flags & SA_SIGINFO) == 0 &&
                                    before.sa_handler == SIG_DFL &&
                                    sigaction(kFaults[index], &action, nullptr) == 0;
    }
}

int InterruptsHeld::create_removed_on_fault(const char* name, int& file)
{
    return with_faults_held([&] {
        const int error = create_new(name, file);
        if (error == 0) {
            created_ = name;
            removed_on_fault = name;
        }
        return error;
    });
}

int InterruptsHeld::rename_created_over(const char* to)
{
    return with_faults_held([&] {
        const int error = rename_over(created_, to);
        if (error == 0) {
            removed_on_fault = nullptr;
        }
        return error;
    });
}

int InterruptsHeld::remove_created()
{
    return with_faults_held([&] {
        const int error = remove_file(created_);
        if (error == 0) {
            removed_on_fault = nullptr;
        }
        return error;
    });
}

InterruptsHeld::~InterruptsHeld()
{
    removed_on_fault = nullptr;
    for (std::size_t index = 0; index < kFaultCount; ++index) {
        if (caught_during_hold[index]) {
            (void)sigaction(kFaults[index], &fault_actions_before_hold[index], nullptr);
        }
    }
    (void)sigaltstack(&stack_before_hold, nullptr);
    // A signal that came meanwhile is delivered here, and ends the process as it would have.
    (void)sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}
