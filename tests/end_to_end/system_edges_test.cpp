// Runs at the edges of what Linux does to a process: faults sent from outside while logo.dat is
// being replaced, temporary names left by killed runs that had the same process id, and an
// error the C library has no text for, under a tight data limit. strace holds the run at the
// moment that matters or makes a call fail; unshare gives runs the same process id.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "logo2dat_process.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "sanitizers.h"
#include "skips.h"
#include "system_edges.h"

namespace fs = std::filesystem;

namespace {

struct Fault : NamedCase {
    int signal;
};

class FaultSignals : public SystemEdges, public testing::WithParamInterface<Fault> {
protected:
    void SetUp() override
    {
        SystemEdges::SetUp();
        if (!can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
    }

    // The fault, sent by this process to the held run, changes nothing: the run completes.
    // Sent by kill, or queued as another process may queue one, naming the run as its sender.
    void expect_completed_when_sent(HeldRun& run, int fault, bool in_the_runs_name = false)
    {
        ASSERT_GT(run.logo2dat, 0);
        if (in_the_runs_name) {
            siginfo_t info{};
            info.si_signo = fault;
            info.si_code = SI_QUEUE;
            info.si_pid = run.logo2dat;
            info.si_uid = getuid();
            ASSERT_EQ(syscall(SYS_rt_sigqueueinfo, run.logo2dat, fault, &info), 0);
        } else {
            ASSERT_EQ(kill(run.logo2dat, fault), 0);
        }
        const int status = wait_for_tracer(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << ": " << read_file(captured_err());
        EXPECT_EQ(read_file(work() / "logo.dat"), new_data());
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }
};

const std::string kSlowFlush = "fsync:delay_enter=1000000";

// A fault cannot wait for the replace to end as an interrupt does, but it must not leave the
// new file behind: the run ends by the signal, with logo.dat as it was and nothing beside it.
TEST_P(FaultSignals, SentDuringTheReplaceLeaveNoTemporaryFile)
{
    const Fault& fault = GetParam();
    HeldRun run = start_held({kSlowFlush});
    ASSERT_GT(run.logo2dat, 0);
    ASSERT_EQ(kill(run.logo2dat, fault.signal), 0);
    const int status = wait_for_tracer(run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == fault.signal)
        << "status " << status << ": " << read_file(captured_err());
    expect_untouched();
}

// A caller may start the tool with a fault ignored, which exec keeps: the replace must not
// catch it and end the run by it.
TEST_P(FaultSignals, IgnoredByTheCallerStayIgnoredDuringTheReplace)
{
    const Fault& fault = GetParam();
    HeldRun run = start_held({kSlowFlush}, "trap '' " + std::to_string(fault.signal) + " && ");
    expect_completed_when_sent(run, fault.signal);
}

// Once the new file has taken logo.dat's place, its old name may be another file's: a fault
// then must leave that file alone.
TEST_P(FaultSignals, SentAfterTheRenameLeaveAFileOfTheOldNameAlone)
{
    const Fault& fault = GetParam();
    // The rename is held after it has happened, until the fault has been sent.
    HeldRun run = start_held({kSlowFlush, "rename,renameat,renameat2:delay_exit=1000000"});
    ASSERT_GT(run.logo2dat, 0);
    for (int wait = 0; wait < 1000 && fs::exists(work() / run.temporary); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(read_file(work() / "logo.dat"), new_data()) << "the rename never happened";
    write_file(work() / run.temporary, "another program's");
    ASSERT_EQ(kill(run.logo2dat, fault.signal), 0);
    const int status = wait_for_tracer(run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == fault.signal)
        << "status " << status << ": " << read_file(captured_err());
    EXPECT_EQ(read_file(work() / "logo.dat"), new_data());
    EXPECT_EQ(read_file(work() / run.temporary), "another program's");
}

// A caller may start the tool with a fault blocked, which exec keeps. The replace unblocks the
// faults, so that one the kernel raises reaches the handler that removes the new file; one that
// another process sends must wait all the same, as the caller asked. Not built under an
// emulator, where trap_system_call, which blocks it, is not built.
#ifndef LOGO2DAT_EMULATOR
TEST_P(FaultSignals, BlockedByTheCallerStayBlockedDuringTheReplace)
{
    const Fault& fault = GetParam();
    HeldRun run = start_held({kSlowFlush}, "", {},
                             {TRAP_SYSTEM_CALL_PATH, "-b", std::to_string(fault.signal), "--"});
    expect_completed_when_sent(run, fault.signal);
}
#endif

// A fault that another process queues, naming the run itself as its sender, is not the run's
// own, which would end it whatever the caller set: it stays ignored, or blocked, as one sent by
// kill does. Only the kernel raises a fault for the run, or the run sends one to itself.
TEST_P(FaultSignals, QueuedInTheRunsNameStayAsTheCallerSetThem)
{
    const Fault& fault = GetParam();
    HeldRun ignored = start_held({kSlowFlush}, "trap '' " + std::to_string(fault.signal) + " && ");
    expect_completed_when_sent(ignored, fault.signal, true);
#ifndef LOGO2DAT_EMULATOR
    write_file(work() / "logo.dat", kOldData);
    fs::remove(pid_file());
    HeldRun blocked = start_held({kSlowFlush}, "", {},
                                 {TRAP_SYSTEM_CALL_PATH, "-b", std::to_string(fault.signal), "--"});
    expect_completed_when_sent(blocked, fault.signal, true);
#endif
}

// The caller's actions are read before the handler goes in: a fault the caller ignores, sent
// between the two, would otherwise find a handler that does not know it is ignored. Each change
// of an action is held a while, and the fault is sent again and again all through the run. Not
// built under an emulator, whose own changes of actions are the ones traced.
#ifndef LOGO2DAT_EMULATOR
TEST_P(FaultSignals, IgnoredByTheCallerStayIgnoredWhileTheHandlersGoIn)
{
    const Fault& fault = GetParam();
    HeldRun run = start_traced({"rt_sigaction:delay_exit=100000"},
                               "trap '' " + std::to_string(fault.signal) + " && ");
    expect_completed_while_sent_again_and_again(run, fault.signal);
}
#endif

// Under an emulator, which takes SIGFPE, SIGILL and SIGSEGV for faults of its own translated
// code, those cannot be sent to the program: the cases are not built there.
const Fault kFaults[] = {
    {"abort", SIGABRT},
    {"bus_error", SIGBUS},
#ifndef LOGO2DAT_EMULATOR
    {"arithmetic", SIGFPE},
    {"illegal_instruction", SIGILL},
    {"segmentation_fault", SIGSEGV},
#endif
    {"bad_system_call", SIGSYS},
    {"trap", SIGTRAP},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultSignals, testing::ValuesIn(kFaults));

// With the stack all but used up, the kernel has no room for a handler's frame on it: a fault
// during the replace must still remove the new file, one sent (SIGABRT) as one that the kernel
// raises for the run itself (SIGSEGV, as for a stack grown past its limit, which strace raises
// as the kernel does; the replace itself never grows the stack past what the run used before
// it, so a real one comes before there is a file). Under a 12 KiB stack limit, runs with
// environments of growing size reach the replace with less and less stack left, or never get
// there: few do, so the steps are small, and each that does is run again with the fault raised.
// Each run that gets there waits half a second at the flush, so the steps are dealt out to cases
// that run side by side: case k takes every kLittleStackCases-th step from the k-th, each the
// whole range of sizes, since the stack's random start spreads the runs that get there over all
// of it. Not built under AddressSanitizer, nor under an emulator, which runs in the process:
// both need far more stack than this limit.
#if !defined(UNDER_ADDRESS_SANITIZER) && !defined(LOGO2DAT_EMULATOR)
constexpr int kLittleStackCases = 8;
constexpr std::size_t kPaddingStep = 32;
constexpr std::size_t kMostPadding = 8192;

class LittleStackLeft : public SystemEdges, public testing::WithParamInterface<int> {};

TEST_P(LittleStackLeft, FaultLeavesNoTemporaryFile)
{
    if (!can_trace()) {
        LOGO2DAT_SKIP("strace is missing or may not trace here");
    }
    int faulted_in_the_replace = 0;
    for (std::size_t padding = kPaddingStep * static_cast<std::size_t>(GetParam());
         padding <= kMostPadding; padding += kPaddingStep * kLittleStackCases) {
        write_file(work() / "logo.dat", kOldData);
        const std::string shell_first = "ulimit -s 12 && ";
        const std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                                      "PADDING=" + std::string(padding, 'x')};
        const std::string context = std::to_string(padding) + " bytes of environment";
        HeldRun run = start_held({"fsync:delay_enter=500000"}, shell_first, environment);
        const bool in_the_replace = run.logo2dat > 0;
        if (in_the_replace) {
            ++faulted_in_the_replace;
            EXPECT_EQ(kill(run.logo2dat, SIGABRT), 0) << context;
        }
        const int status = wait_for_tracer(run);
        // Short of stack before the replace, a run ends by SIGSEGV with nothing written.
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << context << ": status " << status;
        ASSERT_TRUE(holds_only(work(), kRunFiles)) << context;
        const std::string data = read_file(work() / "logo.dat");
        EXPECT_TRUE(data == kOldData || data == new_data()) << context;
        if (in_the_replace) {
            fs::remove(pid_file());
            HeldRun raised = start_traced({"fsync:signal=SIGSEGV"}, shell_first, environment);
            const int raised_status = wait_for_tracer(raised);
            EXPECT_TRUE(WIFSIGNALED(raised_status) && WTERMSIG(raised_status) == SIGSEGV)
                << context << ", SIGSEGV raised at the flush: status " << raised_status;
            ASSERT_TRUE(holds_only(work(), kRunFiles)) << context << ", SIGSEGV raised";
            EXPECT_EQ(read_file(work() / "logo.dat"), kOldData) << context << ", SIGSEGV raised";
        }
        fs::remove(pid_file());
    }
    EXPECT_GT(faulted_in_the_replace, 0) << "no run got as far as the replace";
}

INSTANTIATE_TEST_SUITE_P(EnvironmentSizes, LittleStackLeft, testing::Range(0, kLittleStackCases));
#endif

// A failed replace whose new file cannot be removed either names it, so that the user can.
TEST_F(SystemEdges, TemporaryFileThatCannotBeRemovedIsNamed)
{
    if (!can_trace()) {
        LOGO2DAT_SKIP("strace is missing or may not trace here");
    }
    // Errors whose texts glibc (the test's) and musl (the release program's) word alike.
    const pid_t tracer = start_process(
        then_logo2dat({"strace", "-f", "-o", "/dev/null", "-e", "inject=fsync:error=ENOSPC", "-e",
                       "inject=unlink,unlinkat:error=EACCES"}),
        work(), captured_out(), captured_err());
    int status = 0;
    ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
    const std::set<std::string> left = temporary_names();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(read_file(captured_err()),
              error_line("logo.dat", ENOSPC) + error_line(*left.begin() + ": left behind", EACCES));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
}

// An interrupt that comes meanwhile waits until the run has named what it left behind: ended
// before, it would leave the file unnamed.
TEST_F(SystemEdges, InterruptDuringAFailedReplaceWaitsForTheLeftBehindFileToBeNamed)
{
    if (!can_trace()) {
        LOGO2DAT_SKIP("strace is missing or may not trace here");
    }
    HeldRun run =
        start_held({"fsync:error=ENOSPC:delay_enter=500000", "unlink,unlinkat:error=EACCES"});
    ASSERT_GT(run.logo2dat, 0);
    ASSERT_EQ(kill(run.logo2dat, SIGTERM), 0);
    const int status = wait_for_tracer(run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(read_file(captured_err()),
              error_line("logo.dat", ENOSPC) + error_line(run.temporary + ": left behind", EACCES));
    EXPECT_TRUE(fs::exists(work() / run.temporary));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
}

struct Displacement : NamedCase {
    enum class How { kRemoved, kMovedAway, kReplacedByAFile, kReplacedByALink };
    How how;
    const char* reason;  // what the run's message says became of the new file
};

class DisplacedNewFile : public SystemEdges, public testing::WithParamInterface<Displacement> {
protected:
    void SetUp() override
    {
        SystemEdges::SetUp();
        if (!can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
    }
};

// Another program that may write to the directory changes the new file's name while the run
// flushes the file: a scanner that quarantines it, a watcher that puts a file or a link of its
// own in its place as soon as it appears. The run puts in place only the file it wrote: it
// fails, says what became of the new file, leaves whatever is in its place as it is, and
// logo.dat as it was, never a link.
TEST_P(DisplacedNewFile, IsNotPutInPlace)
{
    using How = Displacement::How;
    const Displacement& d = GetParam();
    const fs::path target = root_ / "target";
    write_file(target, "another program's");
    HeldRun run = start_held({kSlowFlush});
    ASSERT_GT(run.logo2dat, 0);
    const fs::path name = work() / run.temporary;
    const fs::path theirs = root_ / "theirs";
    std::set<std::string> expected_names = kRunFiles;
    if (d.how == How::kRemoved) {
        fs::remove(name);
    } else if (d.how == How::kMovedAway) {
        fs::rename(name, theirs);
    } else {
        if (d.how == How::kReplacedByAFile) {
            write_file(theirs, "another program's");
        } else {
            fs::create_symlink(target, theirs);
        }
        fs::rename(theirs, name);
        expected_names.insert(run.temporary);
    }
    const int status = wait_for_tracer(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(read_file(captured_err()),
              "logo2dat: " + run.temporary + ": not renamed over logo.dat: " + d.reason + "\n");
    EXPECT_FALSE(fs::is_symlink(work() / "logo.dat"));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_EQ(names_in(work()), expected_names);
    EXPECT_EQ(read_file(target), "another program's");
    if (d.how == How::kReplacedByAFile) {
        EXPECT_EQ(read_file(name), "another program's");
    } else if (d.how == How::kReplacedByALink) {
        EXPECT_EQ(fs::read_symlink(name), target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByAnotherProgram, DisplacedNewFile,
    testing::Values(Displacement{"removed", Displacement::How::kRemoved,
                                 "another program removed or moved it"},
                    Displacement{"moved_away", Displacement::How::kMovedAway,
                                 "another program removed or moved it"},
                    Displacement{"replaced_by_a_file", Displacement::How::kReplacedByAFile,
                                 "another program put a file of its own in its place"},
                    Displacement{"replaced_by_a_link", Displacement::How::kReplacedByALink,
                                 "another program put a file of its own in its place"}));

// A name that another file already has, as one left by a run killed before, or a link that
// another program made, is passed over: the run makes its file under another name, and leaves
// that one as it was, never writing through it. The link goes in at the very name the run is
// about to create, while strace holds the create.
TEST_F(SystemEdges, NameTakenAtTheCreateIsPassedOver)
{
    if (!can_trace()) {
        LOGO2DAT_SKIP("strace is missing or may not trace here");
    }
    const CallAt create = first_call_after("Line length", {"open", "openat"}, "O_CREAT");
    ASSERT_FALSE(create.name.empty()) << "the run never creates a file";
    const fs::path trace = root_ / "captured" / "trace";
    const fs::path target = root_ / "target";
    write_file(target, "another program's");
    Logo2dat process(work(), captured_out(), captured_err(), -1,
                     then_logo2dat({"strace", "-o", trace.string(), "-e", "trace=open,openat", "-e",
                                    "inject=" + create.name + ":delay_enter=1000000:when=" +
                                        std::to_string(create.number)}));
    // strace writes the call's start, with the name, before it holds it.
    std::string taken;
    for (int wait = 0; wait < 1000 && taken.empty(); ++wait) {
        const std::string lines = read_if_there(trace);
        const std::size_t at = lines.find("O_CREAT");
        const std::size_t start = lines.rfind('"', lines.rfind('"', at) - 1);
        if (at != std::string::npos && start != std::string::npos) {
            taken = lines.substr(start + 1, lines.find('"', start + 1) - start - 1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(is_drawn_name(taken)) << "the run never came to its create: " << taken;
    fs::create_symlink(target, work() / taken);
    const Outcome outcome = wait_for(process);

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read_file(work() / "logo.dat"), new_data());
    EXPECT_EQ(read_file(target), "another program's");
    EXPECT_EQ(fs::read_symlink(work() / taken), target);
    std::set<std::string> expected_names = kRunFiles;
    expected_names.insert(taken);
    EXPECT_EQ(names_in(work()), expected_names);
    const std::vector<std::string> made = created_names(read_file(trace));
    ASSERT_EQ(made.size(), 1U) << read_file(trace);
    EXPECT_NE(made.front(), taken);
    EXPECT_TRUE(is_drawn_name(made.front())) << made.front();
}

// Each run draws its new file's name anew, from a number that no other run shares, whatever
// its process id: no name left behind, nor one a run at the same moment has, can be the next
// run's, and no other program can know it beforehand.
TEST_F(SystemEdges, EachRunDrawsANameOfItsOwn)
{
    if (!can_trace()) {
        LOGO2DAT_SKIP("strace is missing or may not trace here");
    }
    const fs::path trace = root_ / "captured" / "trace";
    constexpr int kRuns = 4;
    std::set<std::string> names;
    for (int run = 0; run < kRuns; ++run) {
        Logo2dat process(
            work(), captured_out(), captured_err(), -1,
            then_logo2dat({"strace", "-o", trace.string(), "-e", "trace=open,openat"}));
        EXPECT_EQ(wait_for(process).status, 0) << "run " << run;
        const std::vector<std::string> made = created_names(read_file(trace));
        ASSERT_EQ(made.size(), 1U) << "run " << run;
        EXPECT_TRUE(is_drawn_name(made.front())) << made.front();
        names.insert(made.front());
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kRuns)) << testing::PrintToString(names);
}

#ifndef LOGO2DAT_EMULATOR
struct KernelFault : NamedCase {
    const char* caller;  // how the caller set the fault: "" at its default, "-b" blocked, "-i"
                         // ignored
    const char* calls;   // strace's names of the call at which the kernel raises it
    int signal;
    bool replaced;  // whether logo.dat is the new one by then
};

class KernelFaults : public SystemEdges, public testing::WithParamInterface<KernelFault> {
protected:
    void SetUp() override
    {
        SystemEdges::SetUp();
        if (!can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
    }
};

// A fault that the kernel raises for the run itself (a stack grown past its limit, a bad
// instruction, an abort of its own) during the replace ends the run whatever the caller set,
// with no new file left. strace's injection raises it at a call as the kernel does, not as a
// process sends one (SI_KERNEL). Not built under an emulator, which takes these faults for its
// own translated code.
TEST_P(KernelFaults, AtACallOfTheReplaceLeaveNoTemporaryFile)
{
    const KernelFault& f = GetParam();
    std::vector<std::string> command = {
        "strace", "-f",
        "-o",     "/dev/null",
        "-e",     std::string("inject=") + f.calls + ":signal=" + std::to_string(f.signal)};
    if (*f.caller != '\0') {
        command.insert(command.end(),
                       {TRAP_SYSTEM_CALL_PATH, f.caller, std::to_string(f.signal), "--"});
    }
    const pid_t run = start_process(then_logo2dat(command), work(), captured_out(), captured_err());
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == f.signal)
        << "status " << status << ": " << read_file(captured_err());
    EXPECT_EQ(read_file(work() / "logo.dat"), f.replaced ? new_data() : kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

INSTANTIATE_TEST_SUITE_P(
    Raised, KernelFaults,
    testing::Values(KernelFault{"segmentation_fault_at_the_flush", "", "fsync", SIGSEGV, false},
                    KernelFault{"segmentation_fault_at_the_flush_though_blocked", "-b", "fsync",
                                SIGSEGV, false},
                    KernelFault{"bus_error_at_the_flush_though_ignored", "-i", "fsync", SIGBUS,
                                false},
                    KernelFault{"abort_at_the_rename_though_blocked", "-b",
                                "rename,renameat,renameat2", SIGABRT, true}));

struct RaisedFault : NamedCase {
    const char* caller;  // how the caller set SIGSYS: "" at its default, "-i" ignored, "-b" blocked
    const char* calls;   // the system calls that raise it, as trap_system_call names them
};

class RaisedFaults : public SystemEdges, public testing::WithParamInterface<RaisedFault> {
protected:
    // The run, started as the caller sets SIGSYS, with the calls trapped, under before.
    pid_t start_trapped(std::vector<std::string> before = {}) const
    {
        const RaisedFault& fault = GetParam();
        before.emplace_back(TRAP_SYSTEM_CALL_PATH);
        if (*fault.caller != '\0') {
            before.insert(before.end(), {fault.caller, "SYS"});
        }
        before.insert(before.end(), {"-t", fault.calls, "--"});
        return start_process(then_logo2dat(before), work(), captured_out(), captured_err());
    }
};

// A fault that the kernel raises, for an instruction or (here, by seccomp) a system call, ends
// the process at the default action whatever the caller set, and even while the fault is
// blocked: it must still find the new file removed. SIGSYS from seccomp is the one such fault a
// test can raise at a chosen system call. Not built under an emulator, whose own system calls
// the filter would trap.
TEST_P(RaisedFaults, DuringTheReplaceLeaveNoTemporaryFile)
{
    const pid_t run = start_trapped();
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        << "status " << status << ": " << read_file(captured_err());
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Seccomp, RaisedFaults,
                         testing::Values(RaisedFault{"at_the_flush", "", "fsync"},
                                         RaisedFault{"at_the_flush_though_ignored", "-i", "fsync"},
                                         RaisedFault{"at_the_rename", "", "rename"},
                                         RaisedFault{"at_the_rename_though_ignored", "-i",
                                                     "rename"}));

// The calls around the making of the new file, which could once come between its making and
// the handler's knowing it: the create itself, a stat (of the new file: glibc's newfstatat,
// musl's fstat or lstat) and a change of the signal mask. A dynamically linked program's
// loader makes a stat call first, which the trap ends there, before anything is made. And the
// stat of the new file's name alone (not of the open file), which the handler makes itself
// once the file is known by its identity: a trap of it in the handler would end the run with
// the file left behind, so the run makes it first while it has no file.
static_assert(SIG_SETMASK == 2, "rt_sigprocmask=2 traps SIG_SETMASK");
INSTANTIATE_TEST_SUITE_P(Trapped, RaisedFaults,
                         testing::Values(RaisedFault{"at_the_create", "", "create"},
                                         RaisedFault{"at_a_stat", "", "stat"},
                                         RaisedFault{"at_a_stat_of_a_name", "", "lstat"},
                                         RaisedFault{"at_a_change_of_the_signal_mask", "",
                                                     "rt_sigprocmask=2"}));

// SIGSYS blocked by the caller, which the kernel unblocks for a fault it raises, ending the
// process at the default action: the replace must have unblocked it for its handler first.
INSTANTIATE_TEST_SUITE_P(Blocked, RaisedFaults,
                         testing::Values(RaisedFault{"at_the_create", "-b", "create"},
                                         RaisedFault{"at_a_stat", "-b", "stat"},
                                         RaisedFault{"at_the_flush", "-b", "fsync"},
                                         RaisedFault{"at_the_rename", "-b", "rename"}));

class RaisedFaultsInAPidNamespace : public RaisedFaults {};

// As the first process of a PID namespace (a container's entry point), which the kernel does
// not end by a signal that it sends itself at the default action: the handler's own raise of
// the fault, after the removal, returns. The run must end all the same, with the status a
// shell gives for the signal, and say nothing of a file it removed.
TEST_P(RaisedFaultsInAPidNamespace, EndTheRunAllTheSame)
{
    if (!can_make_pid_namespaces()) {
        LOGO2DAT_SKIP("needs root and unshare for a PID namespace");
    }
    const pid_t run = start_trapped({"unshare", "--pid", "--fork"});
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    // unshare ends by the signal that ended its child, or exits with its child's status.
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSYS) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS))
        << "status " << status << ": " << read_file(captured_err());
    EXPECT_EQ(read_file(captured_err()), "");
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Seccomp, RaisedFaultsInAPidNamespace,
                         testing::Values(RaisedFault{"at_the_flush", "", "fsync"},
                                         RaisedFault{"at_the_flush_though_ignored", "-i", "fsync"},
                                         RaisedFault{"at_the_flush_though_blocked", "-b", "fsync"},
                                         RaisedFault{"at_the_rename", "", "rename"},
                                         RaisedFault{"at_a_stat", "", "stat"}));
#endif

// In a container the tool may always run as process 1. Files left by killed runs, and other
// runs at the same time with the same process id, must never make a run fail.
TEST_F(SystemEdges, RunsWithOneProcessIdNeverBlockEachOther)
{
    if (geteuid() != 0 || !have("unshare") ||
        std::system("unshare --pid --fork true >/dev/null 2>&1") != 0) {
        LOGO2DAT_SKIP("needs root and unshare for a PID namespace");
    }
    // New files left by a hundred killed runs, named as runs name them, twelve letters and
    // digits at random: a run must pass them over and leave them be, and the 32 runs below,
    // all process 1, must not take one name between them.
    std::set<std::string> stale;
    std::mt19937_64 random(static_cast<std::uint64_t>(getpid()));
    constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    while (stale.size() < 100) {
        std::string name = ".logo.dat.";
        for (int letter = 0; letter < 12; ++letter) {
            name += kAlphabet[random() % kAlphabet.size()];
        }
        write_file(work() / name, "left by a run that was killed");
        stale.insert(name);
    }
    constexpr int kRunsAtOnce = 32;
    std::vector<pid_t> runs;
    for (int run = 0; run < kRunsAtOnce; ++run) {
        const std::string name = std::to_string(run);
        runs.push_back(start_process(then_logo2dat({"unshare", "--pid", "--fork"}), work(),
                                     root_ / "captured" / ("out" + name),
                                     root_ / "captured" / ("err" + name)));
    }
    for (int run = 0; run < kRunsAtOnce; ++run) {
        int status = 0;
        ASSERT_EQ(waitpid(runs[run], &status, 0), runs[run]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << ": "
            << read_file(root_ / "captured" / ("err" + std::to_string(run)));
    }
    EXPECT_EQ(read_file(work() / "logo.dat"), new_data());
    EXPECT_EQ(temporary_names(), stale) << "a run took or left a temporary file";
}

// An error number the C library has no text for, under a data limit so tight that nothing
// could be allocated to describe it: the run still says what failed, in its one line. Not built
// under AddressSanitizer, nor under an emulator, which runs in the process: both need far more
// memory than these limits.
#if !defined(UNDER_ADDRESS_SANITIZER) && !defined(LOGO2DAT_EMULATOR)
TEST_F(SystemEdges, ErrorWithoutATextIsReportedUnderATightDataLimit)
{
    if (!can_trace()) {
        LOGO2DAT_SKIP("strace is missing or may not trace here");
    }
    constexpr int kStepKiB = 8;
    const fs::path trace = root_ / "captured" / "trace";
    int reported = 0;
    for (int kib = 0; kib <= 1024; kib += kStepKiB) {
        const std::string limited = "ulimit -d " + std::to_string(kib) + " && exec \"$@\"";
        // 524 is a number the kernel uses but no C library describes. The new file's flush
        // alone: the sync of the directory after its removal must not fail too.
        const pid_t tracer = start_process(
            then_logo2dat({"strace", "-f", "-o", trace.string(), "-e", "trace=fsync", "-e",
                           "inject=fsync:error=524:when=1", "sh", "-c", limited, "sh"}),
            work(), captured_out(), captured_err());
        int status = 0;
        ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
        const std::string err = read_file(captured_err());
        const std::string context = "ulimit -d " + std::to_string(kib) + ": " + err;
        ASSERT_EQ(read_file(work() / "logo.dat"), kOldData) << context;
        ASSERT_TRUE(holds_only(work(), kRunFiles)) << context;
        // Below some limit the program cannot even be loaded and started; that is allowed.
        // A run that got as far as the flush must say why it failed, and end by itself.
        if (read_file(trace).find("(INJECTED)") == std::string::npos) {
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << context << "status " << status;
        EXPECT_EQ(err, "logo2dat: logo.dat: Unknown error 524\n") << context;
        ++reported;
    }
    EXPECT_GT(reported, 0) << "no run got as far as the flush";
}
#endif

}  // namespace
