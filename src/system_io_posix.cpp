#include "system_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "messages.h"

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
    // Linux closes the file whatever close returns, and the run flushes a file it wrote before
    // it closes it: EINTR loses nothing. musl already reports it as success, glibc does not.
    return status_of(close(file) == 0 || errno == EINTR);
}

int rename_over(const char* from, const char* to)
{
    return status_of(std::rename(from, to) == 0);
}

int remove_file(const char* name)
{
    return status_of(unlink(name) == 0);
}

int open_directory(int& directory)
{
    directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    return status_of(directory >= 0);
}

int sync_directory(int directory)
{
    // A file system that has no way to sync a directory says so with EINVAL (Linux: it has no
    // fsync for directories) or ENOTSUP. Its renames are then as durable as it makes them, for
    // every program; failing each run there would make no run safer, and leave the tool
    // unusable on it.
    return status_of(fsync(directory) == 0 || errno == EINVAL || errno == ENOTSUP);
}

void close_directory(int directory)
{
    (void)close(directory);  // opened to read, and nothing was written through it
}

namespace {

long long milliseconds_now()
{
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);  // cannot fail: Linux always has this clock
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool wait_until_writable(int file, int milliseconds)
{
    // A pipe reports POLLOUT while it has room for a write of PIPE_BUF bytes; an error or a
    // hang-up, for a write that will fail at once, comes back as ready too.
    pollfd request{file, POLLOUT, 0};
    const long long deadline = milliseconds_now() + milliseconds;
    for (long long left = milliseconds; left > 0; left = deadline - milliseconds_now()) {
        const int ready = poll(&request, 1, static_cast<int>(left));
        // EINTR: a signal was caught and the run goes on, for the rest of the time.
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
    return false;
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

// A signal mask as the kernel keeps it: a bit for each signal, in words. The C library's mask
// calls leave out the signals it keeps for itself (glibc 32 and 33, musl 32 to 34): glibc drops
// them from a mask it sets, musl from one it returns, so that putting back the caller's mask
// through them could unblock one that the caller blocked. The run asks the kernel itself.
struct SignalMask {
    unsigned long words[_NSIG / 8 / sizeof(unsigned long)];
};
static_assert(sizeof(SignalMask) == _NSIG / 8, "the kernel's mask has _NSIG - 1 bits");
constexpr unsigned kWordBits = 8 * sizeof(unsigned long);

unsigned long bit_of(int signal)
{
    return 1UL << (static_cast<unsigned>(signal - 1) % kWordBits);
}

unsigned long& word_of(SignalMask& mask, int signal)
{
    return mask.words[static_cast<unsigned>(signal - 1) / kWordBits];
}

bool holds(const SignalMask& mask, int signal)
{
    return (mask.words[static_cast<unsigned>(signal - 1) / kWordBits] & bit_of(signal)) != 0;
}

SignalMask every_signal()
{
    SignalMask mask{};
    for (unsigned long& word : mask.words) {
        word = ~0UL;  // SIGKILL and SIGSTOP too, which the kernel leaves unblocked all the same
    }
    return mask;
}

// Every signal that can wait: all but the faults.
SignalMask all_but_faults()
{
    SignalMask mask = every_signal();
    for (const int fault : kFaults) {
        word_of(mask, fault) &= ~bit_of(fault);
    }
    return mask;
}

int set_mask(int how, const SignalMask* mask, SignalMask* old)
{
    return status_of(syscall(SYS_rt_sigprocmask, how, mask, old, sizeof(SignalMask)) == 0);
}

// The caller's mask, put back when the hold ends. Set before anything else of the hold.
SignalMask mask_before_hold;

// The signals from 32 up to SIGRTMIN, which the C library keeps for itself. One of them that the
// caller blocked stays blocked through the run, which takes two steps: musl unblocks 33 and 34
// as a program installs its first handler, and its sigaction, as glibc's, refuses them.
// - One that is pending when the hold starts would end the run there: it is taken off while the
//   hold starts and sent again once the caller's mask is back, as many of each as there were.
// - One sent while the handlers go in would end the run too: meanwhile it is ignored, by the
//   kernel's own call, and its action put back once the hold blocks it again. One that comes
//   just then is lost instead, as a blocked one would have been at the run's end.
constexpr int kFirstLibrarySignal = 32;
constexpr int kMostLibrarySignals = 8;  // more than any C library keeps
unsigned library_signals_taken[kMostLibrarySignals];

// The kernel's own sigaction: the handler first, on every processor Linux runs on but MIPS and
// Alpha, then the flags, a restorer where the processor has one, and the mask. The run only reads
// one, ignores the signal, and writes back what it read, whatever the fields after the handler.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    SignalMask mask;
};
KernelAction library_actions_before_hold[kMostLibrarySignals];
bool library_signal_ignored[kMostLibrarySignals];

int kernel_action(int signal, const KernelAction* action, KernelAction* old)
{
    return status_of(syscall(SYS_rt_sigaction, signal, action, old, sizeof(SignalMask)) == 0);
}

int end_of_library_signals()
{
    return std::min(SIGRTMIN, kFirstLibrarySignal + kMostLibrarySignals);
}

void take_library_signals()
{
    const timespec no_wait{};
    for (int signal = kFirstLibrarySignal; signal < end_of_library_signals(); ++signal) {
        SignalMask only{};
        word_of(only, signal) = bit_of(signal);
        unsigned& taken = library_signals_taken[signal - kFirstLibrarySignal];
        taken = 0;
        while (syscall(SYS_rt_sigtimedwait, &only, nullptr, &no_wait, sizeof only) == signal) {
            ++taken;
        }
    }
}

// The C library's signals that the caller blocked, at their default action, which would end the
// run, are ignored. Called once they are taken off.
int ignore_blocked_library_signals()
{
    KernelAction ignore{};
    ignore.handler = SIG_IGN;
    for (int signal = kFirstLibrarySignal; signal < end_of_library_signals(); ++signal) {
        const int index = signal - kFirstLibrarySignal;
        KernelAction& before = library_actions_before_hold[index];
        if (!holds(mask_before_hold, signal)) {
            continue;
        }
        if (const int error = kernel_action(signal, nullptr, &before)) {
            return error;
        }
        if (before.handler != SIG_DFL) {
            continue;
        }
        if (const int error = kernel_action(signal, &ignore, nullptr)) {
            return error;
        }
        library_signal_ignored[index] = true;
    }
    return 0;
}

// Once they are blocked again: each undoes a call that worked moments before.
void put_back_library_actions()
{
    for (int index = 0; index < kMostLibrarySignals; ++index) {
        if (library_signal_ignored[index]) {
            (void)kernel_action(kFirstLibrarySignal + index, &library_actions_before_hold[index],
                                nullptr);
            library_signal_ignored[index] = false;
        }
    }
}

void send_library_signals_again()
{
    for (int signal = kFirstLibrarySignal; signal < kFirstLibrarySignal + kMostLibrarySignals;
         ++signal) {
        for (unsigned& taken = library_signals_taken[signal - kFirstLibrarySignal]; taken > 0;
             --taken) {
            (void)kill(getpid(), signal);
        }
    }
}

// What the handler knows of the new file, which it must remove before a fault ends the run.
enum Phase : int {
    kNoFile,
    // From just before the create until the file's device and inode are known: a file of the
    // name is this run's, made a moment ago, or there is none yet.
    kNameIsTheRuns,
    // From then on: the name may be another file's, put there by another program, and only the
    // file made, known by its device and inode, is removed.
    kFileKnown,
    // While the start of the hold unblocks the faults: one that comes then was pending before,
    // and was blocked by the caller.
    kStarting,
};
std::atomic<int> phase{kNoFile};
// Lock-free, so that the handler may read them whenever it interrupts the run: the file made
// (its name, in the guard, which is on only while it lives), its device and inode, in words,
// since on a 32-bit processor dev_t is wider than one, and an atomic of it need not be
// lock-free.
std::atomic<const char*> created_name{nullptr};
constexpr std::size_t kIdentityWords =
    (sizeof(dev_t) + sizeof(ino_t) + sizeof(unsigned long) - 1) / sizeof(unsigned long);
std::atomic<unsigned long> created_identity[kIdentityWords];
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<unsigned long>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free);

struct Identity {
    unsigned long words[kIdentityWords];
};

Identity identity_of(const struct stat& status)
{
    Identity identity{};
    unsigned char bytes[sizeof identity.words] = {};
    std::memcpy(bytes, &status.st_dev, sizeof status.st_dev);
    std::memcpy(bytes + sizeof status.st_dev, &status.st_ino, sizeof status.st_ino);
    std::memcpy(identity.words, bytes, sizeof bytes);
    return identity;
}

bool is_created_file(const struct stat& status)
{
    const Identity identity = identity_of(status);
    for (std::size_t word = 0; word < kIdentityWords; ++word) {
        if (identity.words[word] != created_identity[word]) {
            return false;
        }
    }
    return true;
}

// What the name of the new file holds now: 0 where it is the file made, else ENOENT where it
// holds nothing, EEXIST where it holds another file, or the errno value of a failed lstat.
int check_created(const char* name)
{
    struct stat status {};
    if (lstat(name, &status) != 0) {
        return errno;
    }
    return is_created_file(status) ? 0 : EEXIST;
}

// Puts a removal made in the current directory on the disk.
void sync_current_directory()
{
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (directory >= 0) {
        (void)fsync(directory);
        (void)close(directory);
    }
}

// The caller's, put back when the hold ends. Set before the handler is installed.
struct sigaction actions_before_hold[kFaultCount];
bool ignored_before_hold[kFaultCount];
stack_t stack_before_hold;
// The faults that another process sent, while the caller blocked them, during the hold: raised
// again once the caller's mask is back, so that they are pending as they would have been.
std::atomic<unsigned> sent_while_blocked{0};
// The handler's own stack: a fault may come when the run has all but used up its own, and
// without room for the handler's frame the kernel would end the process with the new file
// left behind. Static, so that it is there however tight the limits are; larger than any
// processor's signal frame.
alignas(16) char fault_stack[64 * 1024];

std::size_t index_of(int fault)
{
    std::size_t index = 0;
    while (index + 1 < kFaultCount && kFaults[index] != fault) {
        ++index;
    }
    return index;
}

// Every call that the removal needs is one the run has made, in the same form, before the phase
// that needs it: a seccomp policy that would trap it has ended the run there. The sync comes
// once the file is gone.
void remove_created_file()
{
    const char* const name = created_name;
    const int now = phase;
    if ((now == kNameIsTheRuns || (now == kFileKnown && check_created(name) == 0)) &&
        unlink(name) == 0) {
        // Else a power cut soon after could bring back the file, whose making is on the disk.
        sync_current_directory();
    }
}

// Ends the process by fault at its default action, as it would have ended.
[[noreturn]] void end_by(int fault)
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    (void)sigaction(fault, &default_action, nullptr);
    SignalMask only_fault{};
    word_of(only_fault, fault) = bit_of(fault);
    (void)set_mask(SIG_UNBLOCK, &only_fault, nullptr);
    (void)raise(fault);
    // Still running: the process is the first of a PID namespace (a container's entry point),
    // which the kernel does not end by a signal that it sends itself at the default action.
    // The status is the one a shell gives a process that the signal ended.
    _exit(128 + fault);
}

// Whether the fault is the run's own: raised by the kernel, for an instruction, a system call
// or a stack grown past its limit (si_code above 0), or sent by the process to itself (kill,
// raise, abort: SI_USER or SI_TKILL, whose sender the kernel sets). Any other was sent by another
// process: one queued (SI_QUEUE, rt_sigqueueinfo) names whatever sender it likes, this
// process's own too, and the kernel lets no other process send SI_USER or SI_TKILL as such.
bool is_own(const siginfo_t& info)
{
    return info.si_code > 0 ||
           ((info.si_code == SI_USER || info.si_code == SI_TKILL) && info.si_pid == getpid());
}

// A fault cannot wait: the process ends now, as it would have, but without the new file.
void remove_and_end(int fault, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    const std::size_t index = index_of(fault);
    // Sent by another process: left as the caller set it, blocked or ignored. The run's own ends
    // the process whatever the action, and is cleaned up after.
    const bool sent = !is_own(*info);
    if (holds(mask_before_hold, fault) && (sent || phase == kStarting)) {
        sent_while_blocked.fetch_or(1U << index);
        errno = saved_errno;
        return;
    }
    if (ignored_before_hold[index] && sent) {
        errno = saved_errno;
        return;
    }
    remove_created_file();
    end_by(fault);
}

// Puts back the caller's actions of the first count faults, its signal stack where the hold
// set one, and its mask, which lets whatever waited take effect; then sends again what the hold
// took or kept from the caller's blocked signals, pending again as they were. Each call undoes
// one of the same kind that worked moments before: should one fail, nothing more could be done.
void put_back(std::size_t count, bool stack)
{
    for (std::size_t index = 0; index < count; ++index) {
        (void)sigaction(kFaults[index], &actions_before_hold[index], nullptr);
    }
    if (stack) {
        (void)sigaltstack(&stack_before_hold, nullptr);
    }
    (void)set_mask(SIG_SETMASK, &mask_before_hold, nullptr);
    put_back_library_actions();
    send_library_signals_again();
    for (std::size_t index = 0; index < kFaultCount; ++index) {
        if ((sent_while_blocked & (1U << index)) != 0) {
            (void)kill(getpid(), kFaults[index]);
        }
    }
    sent_while_blocked = 0;
}

}  // namespace

int ReplaceGuard::start()
{
    // Read before any is changed: a fault that the caller ignores, sent between the install of
    // the handler and a later read, would find the handler not knowing it.
    for (std::size_t index = 0; index < kFaultCount; ++index) {
        struct sigaction& before = actions_before_hold[index];
        if (sigaction(kFaults[index], nullptr, &before) != 0) {
            return errno;
        }
        ignored_before_hold[index] =
            (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN;
    }
    // Every signal waits while the handlers go in.
    const SignalMask every = every_signal();
    if (const int error = set_mask(SIG_SETMASK, &every, &mask_before_hold)) {
        return error;
    }
    take_library_signals();
    int error = ignore_blocked_library_signals();
    stack_t stack{};
    stack.ss_sp = fault_stack;
    stack.ss_size = sizeof fault_stack;
    if (error == 0) {
        error = status_of(sigaltstack(&stack, &stack_before_hold) == 0);
    }
    const bool stack_set = error == 0;
    struct sigaction action {};
    action.sa_sigaction = remove_and_end;
    // SA_RESTART: a fault left to the caller's choice lets the interrupted call go on.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    (void)sigfillset(&action.sa_mask);  // cannot fail for a valid set
    std::size_t installed = 0;
    while (error == 0 && installed < kFaultCount) {
        error = status_of(sigaction(kFaults[installed], &action, nullptr) == 0);
        installed += error == 0 ? 1 : 0;
    }
    if (error == 0) {
        // Faults are unblocked, whatever the caller set, so that one the kernel raises reaches
        // the handler: for a blocked one it would end the process at the default action at
        // once, with the new file left behind.
        phase = kStarting;
        const SignalMask held = all_but_faults();
        error = set_mask(SIG_SETMASK, &held, nullptr);
        phase = kNoFile;
    }
    if (error != 0) {
        put_back(installed, stack_set);
        return error;
    }
    put_back_library_actions();
    on_ = true;
    return 0;
}

void ReplaceGuard::end()
{
    if (!on_) {
        return;
    }
    on_ = false;
    // Nothing is delivered while the caller's actions go back in.
    const SignalMask every = every_signal();
    (void)set_mask(SIG_SETMASK, &every, nullptr);
    phase = kNoFile;
    created_name = nullptr;
    put_back(kFaultCount, true);
}

int ReplaceGuard::create_removed_on_fault(const char* name, int& file)
{
    const std::size_t size = std::strlen(name) + 1;
    if (size > sizeof created_) {
        return ENAMETOOLONG;
    }
    std::memcpy(created_, name, size);
    created_name = created_;
    // The handler's stat of the name, made while there is no file to leave: a seccomp policy
    // that traps it ends the run here, not in the handler, which could then remove nothing.
    struct stat status {};
    (void)lstat(created_, &status);
    // Known to the handler before the create, so that no call that a seccomp policy could make
    // raise a fault comes between the file's making and the handler's knowing it.
    phase = kNameIsTheRuns;
    if (const int error = create_new(created_, file)) {
        file = -1;
        phase = kNoFile;  // not made: a file of the name is another's
        return error;
    }
    // The file made, known by the open file itself: by its name, it could be another's by now.
    if (fstat(file, &status) != 0) {
        return errno;
    }
    const Identity identity = identity_of(status);
    for (std::size_t word = 0; word < kIdentityWords; ++word) {
        created_identity[word] = identity.words[word];
    }
    phase = kFileKnown;
    return 0;
}

int ReplaceGuard::rename_created_over(const char* to)
{
    // At the last moment: the name is checked, and then renamed, with nothing in between.
    int error = check_created(created_);
    if (error == 0) {
        error = rename_over(created_, to);
    }
    if (error == 0) {
        phase = kNoFile;
    }
    return error;
}

int ReplaceGuard::remove_created(int directory, int& unsynced)
{
    unsynced = 0;
    // Not yet known by its device and inode: the name is the run's, as for the handler.
    int error = phase == kNameIsTheRuns ? 0 : check_created(created_);
    if (error == 0) {
        error = remove_file(created_);
    }
    // Gone (ENOENT), or another file in its place (EEXIST), which stays: none of the run's.
    if (error != 0 && error != ENOENT && error != EEXIST) {
        return error;
    }
    phase = kNoFile;
    unsynced = sync_directory(directory);
    return 0;
}

const messages::SystemTexts& messages::system_texts()
{
    return kPosix;
}
