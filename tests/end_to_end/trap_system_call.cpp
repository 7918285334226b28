// Starts a program as a caller may: with signals blocked (by the kernel's own call, so that the
// C library's signals can be blocked too), pending, or ignored, all of which exec keeps; and
// with system calls that raise a real SIGSYS, by the kernel (seccomp's SECCOMP_RET_TRAP), as an
// instruction's fault is: not one that another process sends.
//
// Usage: trap_system_call [-b SIG]... [-r SIG]... [-i SIG]... [-t CALL[,CALL...]]... [--]
//                         PROGRAM [ARGUMENT...]
//
//   -b SIG   blocks SIG                -r SIG   raises SIG, after the blocks: pending at exec
//   -i SIG   ignores SIG               -t CALL  traps every call of CALL
//
// SIG is a number or a name without SIG (ABRT, SYS, TERM, ...). CALL stands for all its forms:
// fsync, rename (renameat, renameat2), unlink (unlinkat), stat (fstat, lstat, newfstatat,
// statx), lstat (the stats of a name in the current directory: stat, lstat, and newfstatat and
// statx given AT_FDCWD; not those of an open file), create (open and openat with O_CREAT: not
// those that only read), rt_sigprocmask, rt_sigaction and sigaltstack. CALL=N traps only the
// calls whose first argument is N, as rt_sigprocmask=2 traps SIG_SETMASK alone.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The name seccomp gives this program's processor, as linux/audit.h makes AUDIT_ARCH_X86_64
// and the others: the ELF machine, and whether the program is 64-bit and little-endian. Read
// from the program's own ELF header, which its compiler wrote for its target, so that no list
// of processors needs a line for a new one. 0 where it cannot be read.
unsigned own_architecture()
{
    unsigned char header[EI_NIDENT + 4] = {};  // e_ident, e_type and e_machine
    const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    const bool read_all = read(file, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    (void)close(file);
    if (!read_all || std::memcmp(header, ELFMAG, SELFMAG) != 0) {
        return 0;
    }
    std::uint16_t machine = 0;  // in the program's byte order, which is this processor's
    std::memcpy(&machine, header + EI_NIDENT + 2, sizeof machine);
    unsigned architecture = machine;
    if (header[EI_CLASS] == ELFCLASS64) {
        architecture |= __AUDIT_ARCH_64BIT;
    }
    if (header[EI_DATA] == ELFDATA2LSB) {
        architecture |= __AUDIT_ARCH_LE;
    }
    return architecture;
}

// One system call to trap, where its argument argument (-1: any) is value, or has the bits of
// mask.
struct Trap {
    long number;
    int argument = -1;
    unsigned value = 0;
    unsigned mask = 0;
};

// The calls that stat a file by its name, on this processor (the 32-bit ones have the *64
// forms, some processors none but those of stats_in_directories).
std::vector<long> stats_of_names()
{
    return {
#ifdef SYS_stat
        SYS_stat,
#endif
#ifdef SYS_lstat
        SYS_lstat,
#endif
#ifdef SYS_stat64
        SYS_stat64,
#endif
#ifdef SYS_lstat64
        SYS_lstat64,
#endif
    };
}

// The calls that stat an open file, on this processor.
std::vector<long> stats_of_open_files()
{
    return {
#ifdef SYS_fstat
        SYS_fstat,
#endif
#ifdef SYS_fstat64
        SYS_fstat64,
#endif
    };
}

// The calls that stat a file by a directory and a name, on this processor.
std::vector<long> stats_in_directories()
{
    return {
#ifdef SYS_newfstatat
        SYS_newfstatat,
#endif
#ifdef SYS_fstatat64
        SYS_fstatat64,
#endif
        SYS_statx};
}

// The forms of a call on this processor (some have only the *at ones), first_argument, where
// not negative, being the value the first argument must have.
std::vector<Trap> traps_of(const std::string& call, long first_argument)
{
    std::vector<long> numbers;
    if (call == "create") {
        std::vector<Trap> creates = {{SYS_openat, 2, 0, O_CREAT}};
#ifdef SYS_open
        creates.push_back({SYS_open, 1, 0, O_CREAT});
#endif
        return creates;
    }
    if (call == "lstat") {
        std::vector<Trap> by_name;
        for (const long number : stats_of_names()) {
            by_name.push_back({number});
        }
        for (const long number : stats_in_directories()) {
            by_name.push_back({number, 0, static_cast<unsigned>(AT_FDCWD)});
        }
        return by_name;
    }
    if (call == "fsync") {
        numbers = {SYS_fsync};
    } else if (call == "rename") {
        numbers = {
#ifdef SYS_rename
            SYS_rename,
#endif
            SYS_renameat, SYS_renameat2};
    } else if (call == "unlink") {
        numbers = {
#ifdef SYS_unlink
            SYS_unlink,
#endif
            SYS_unlinkat};
    } else if (call == "stat") {
        for (const std::vector<long>& stats :
             {stats_of_names(), stats_of_open_files(), stats_in_directories()}) {
            numbers.insert(numbers.end(), stats.begin(), stats.end());
        }
    } else if (call == "rt_sigprocmask") {
        numbers = {SYS_rt_sigprocmask};
    } else if (call == "rt_sigaction") {
        numbers = {SYS_rt_sigaction};
    } else if (call == "sigaltstack") {
        numbers = {SYS_sigaltstack};
    }
    std::vector<Trap> traps;
    for (const long number : numbers) {
        Trap trap{number};
        if (first_argument >= 0) {
            trap.argument = 0;
            trap.value = static_cast<unsigned>(first_argument);
        }
        traps.push_back(trap);
    }
    return traps;
}

int signal_of(const std::string& name)
{
    static const struct {
        const char* name;
        int signal;
    } kNames[] = {{"ABRT", SIGABRT}, {"BUS", SIGBUS},   {"FPE", SIGFPE},   {"ILL", SIGILL},
                  {"SEGV", SIGSEGV}, {"SYS", SIGSYS},   {"TRAP", SIGTRAP}, {"HUP", SIGHUP},
                  {"INT", SIGINT},   {"TERM", SIGTERM}, {"USR1", SIGUSR1}, {"PIPE", SIGPIPE}};
    const std::string bare = name.rfind("SIG", 0) == 0 ? name.substr(3) : name;
    for (const auto& entry : kNames) {
        if (bare == entry.name) {
            return entry.signal;
        }
    }
    char* end = nullptr;
    const long number = std::strtol(bare.c_str(), &end, 10);
    return !bare.empty() && *end == '\0' && number > 0 && number < _NSIG ? static_cast<int>(number)
                                                                         : 0;
}

// The low 32 bits of a system call's argument, where the filter loads them.
constexpr unsigned argument_offset(int argument)
{
    return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * argument) +
           (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
}

// Each trap in turn: load the number, and, where it matches, the argument, trapping where it
// matches too; every other call is allowed.
std::vector<sock_filter> filter_of(const std::vector<Trap>& traps, unsigned architecture)
{
    // Load the architecture (and kill on another).
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    for (const Trap& trap : traps) {
        const bool has_argument = trap.argument >= 0;
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        // Past the rest of this trap on a mismatch: the return, and the argument's test.
        const unsigned char rest = has_argument ? 3 : 1;
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(trap.number), 0, rest));
        if (has_argument) {
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument_offset(trap.argument)));
            const unsigned short test = trap.mask != 0 ? BPF_JSET : BPF_JEQ;
            program.push_back(
                BPF_JUMP(BPF_JMP | test | BPF_K, trap.mask != 0 ? trap.mask : trap.value, 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// The kernel's mask: a bit for each signal, in words, with the C library's own signals, which
// its sigprocmask would not block.
struct SignalMask {
    unsigned long words[_NSIG / 8 / sizeof(unsigned long)];
};

int usage()
{
    std::fprintf(stderr, "usage: trap_system_call [-b SIG]... [-r SIG]... [-i SIG]... "
                         "[-t CALL[,CALL...]]... [--] PROGRAM [ARGUMENT...]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    SignalMask blocked{};
    std::vector<int> raised;
    std::vector<int> ignored;
    std::vector<Trap> traps;
    int next = 1;
    for (; next + 1 < argc && argv[next][0] == '-'; next += 2) {
        const std::string option = argv[next];
        const std::string value = argv[next + 1];
        if (option == "--") {
            break;
        }
        if (option == "-t") {
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t end = std::min(value.find(',', start), value.size());
                const std::string call = value.substr(start, end - start);
                const std::size_t equals = call.find('=');
                const long first = equals == std::string::npos
                                       ? -1
                                       : std::strtol(call.c_str() + equals + 1, nullptr, 10);
                const std::vector<Trap> more = traps_of(call.substr(0, equals), first);
                if (more.empty()) {
                    std::fprintf(stderr, "trap_system_call: unknown call %s\n", call.c_str());
                    return 2;
                }
                traps.insert(traps.end(), more.begin(), more.end());
                start = end + 1;
            }
            continue;
        }
        const int signal = signal_of(value);
        if (signal == 0) {
            std::fprintf(stderr, "trap_system_call: unknown signal %s\n", value.c_str());
            return 2;
        }
        if (option == "-b") {
            const unsigned bit = static_cast<unsigned>(signal - 1);
            blocked.words[bit / (8 * sizeof(unsigned long))] |=
                1UL << (bit % (8 * sizeof(unsigned long)));
        } else if (option == "-r") {
            raised.push_back(signal);
        } else if (option == "-i") {
            ignored.push_back(signal);
        } else {
            return usage();
        }
    }
    next += next < argc && std::strcmp(argv[next], "--") == 0 ? 1 : 0;
    if (next >= argc) {
        return usage();
    }

    if (syscall(SYS_rt_sigprocmask, SIG_BLOCK, &blocked, nullptr, sizeof blocked) != 0) {
        std::perror("trap_system_call: rt_sigprocmask");
        return 2;
    }
    for (const int signal : ignored) {
        if (std::signal(signal, SIG_IGN) == SIG_ERR) {
            std::perror("trap_system_call: signal");
            return 2;
        }
    }
    // Sent to the process itself, which exec keeps, blocked, as pending.
    for (const int signal : raised) {
        if (kill(getpid(), signal) != 0) {
            std::perror("trap_system_call: kill");
            return 2;
        }
    }
    if (!traps.empty()) {
        const unsigned architecture = own_architecture();
        if (architecture == 0) {
            std::fprintf(stderr, "trap_system_call: cannot read its own ELF header\n");
            return 2;
        }
        std::vector<sock_filter> program = filter_of(traps, architecture);
        const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
            std::perror("trap_system_call: seccomp");
            return 2;
        }
    }
    execvp(argv[next], argv + next);
    std::fprintf(stderr, "trap_system_call: %s: %s\n", argv[next], std::strerror(errno));
    return 127;
}
