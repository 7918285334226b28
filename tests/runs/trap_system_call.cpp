// Starts a program with every call of the system calls named made to fail by a real SIGSYS,
// raised by the kernel (seccomp's SECCOMP_RET_TRAP), as an instruction's fault is: not one that
// another process sends. With --ignored, SIGSYS is set to be ignored first, which exec keeps.
//
// Usage: trap_system_call [--ignored] CALL[,CALL...] PROGRAM [ARGUMENT...]
// CALL is fsync, rename or unlink; each stands for all its forms (renameat, unlinkat, ...).

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this processor"
#endif

// The numbers of a call's forms on this processor (aarch64 has only the *at ones).
std::vector<long> numbers_of(const std::string& call)
{
    if (call == "fsync") {
        return {SYS_fsync};
    }
    if (call == "rename") {
        return {
#ifdef SYS_rename
            SYS_rename,
#endif
            SYS_renameat, SYS_renameat2};
    }
    if (call == "unlink") {
        return {
#ifdef SYS_unlink
            SYS_unlink,
#endif
            SYS_unlinkat};
    }
    return {};
}

}  // namespace

int main(int argc, char* argv[])
{
    int next = 1;
    const bool ignored = next < argc && std::strcmp(argv[next], "--ignored") == 0;
    next += ignored ? 1 : 0;
    if (argc - next < 2) {
        std::fprintf(stderr, "usage: trap_system_call [--ignored] CALL[,CALL...] PROGRAM...\n");
        return 2;
    }
    std::vector<long> trapped;
    const std::string calls = argv[next++];
    for (std::size_t start = 0; start <= calls.size();) {
        const std::size_t end = std::min(calls.find(',', start), calls.size());
        const std::vector<long> numbers = numbers_of(calls.substr(start, end - start));
        if (numbers.empty()) {
            std::fprintf(stderr, "trap_system_call: unknown call in %s\n", calls.c_str());
            return 2;
        }
        trapped.insert(trapped.end(), numbers.begin(), numbers.end());
        start = end + 1;
    }

    // Load the architecture (and kill on another), then the number: trap it if listed.
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long number : trapped) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};

    if (ignored && std::signal(SIGSYS, SIG_IGN) == SIG_ERR) {
        std::perror("trap_system_call: signal");
        return 2;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        std::perror("trap_system_call: seccomp");
        return 2;
    }
    execvp(argv[next], argv + next);
    std::fprintf(stderr, "trap_system_call: %s: %s\n", argv[next], std::strerror(errno));
    return 127;
}
