// What a caller's signals and a stuck error stream do to a run on Linux: signals the caller
// blocked and left pending, which the run must neither take nor unblock, and an interrupt that
// must not wait on standard error that nobody reads once there is no file left to name.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "logo2dat_process.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "skips.h"
#include "system_edges.h"

namespace fs = std::filesystem;

namespace {

struct PendingSignal : NamedCase {
    int signal;
};

class PendingAtExec : public SystemEdges, public testing::WithParamInterface<PendingSignal> {};

// A caller may start the tool with a signal blocked and already pending, which exec keeps. The
// run must complete without ever unblocking it, whatever its C library makes of the signals it
// keeps for itself (glibc 32 and 33, musl 32 to 34), and end with the caller's mask, the signal
// still pending. The process's status is read once it has ended, before it is reaped. Not built
// under an emulator, where trap_system_call, which blocks the signal, is not built, and whose
// own signals are the ones the status shows.
#ifndef LOGO2DAT_EMULATOR
TEST_P(PendingAtExec, StaysBlockedAndPendingThroughTheRun)
{
    const int signal = GetParam().signal;
    const std::string number = std::to_string(signal);
    const pid_t run =
        start_process(then_logo2dat({TRAP_SYSTEM_CALL_PATH, "-b", number, "-r", number, "--"}),
                      work(), captured_out(), captured_err());
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(run), &ended, WEXITED | WNOWAIT), 0);
    const SignalMasks masks = signal_masks(run);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ": " << read_file(captured_err());
    EXPECT_EQ(masks.blocked, bit_of(signal)) << "the caller's mask is not back";
    EXPECT_NE(masks.pending & bit_of(signal), 0U) << "the pending signal was taken";
    EXPECT_EQ(read_file(work() / "logo.dat"), new_data());
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

INSTANTIATE_TEST_SUITE_P(Signals, PendingAtExec,
                         testing::Values(PendingSignal{"signal_32", 32},
                                         PendingSignal{"signal_33", 33},
                                         PendingSignal{"signal_34", 34},
                                         PendingSignal{"abort", SIGABRT},
                                         PendingSignal{"segmentation_fault", SIGSEGV}));
#endif

struct WaitingSignal : NamedCase {
    int signal;
};

class WaitingSignals : public SystemEdges, public testing::WithParamInterface<WaitingSignal> {
protected:
    void SetUp() override
    {
        SystemEdges::SetUp();
        if (!can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
    }
};

// A signal that can wait, sent while the new file is flushed, waits for the replace and then
// ends the run as it would have: logo.dat is the new one, nothing beside it. The C library's own
// too (glibc 32 and 33, musl 32 to 34), which its mask calls leave out.
TEST_P(WaitingSignals, SentDuringTheReplaceEndTheRunOnceItIsDone)
{
    const int signal = GetParam().signal;
    HeldRun run = start_held({"fsync:delay_enter=1000000"});
    ASSERT_GT(run.logo2dat, 0);
    ASSERT_EQ(kill(run.logo2dat, signal), 0);
    const int status = wait_for_tracer(run);
    // strace, a glibc program, cannot end itself by the C library's own signals, and passes on
    // such an end as the status a shell gives it.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal))
        << "status " << status << ": " << read_file(captured_err());
    EXPECT_EQ(read_file(work() / "logo.dat"), new_data());
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

// One that the caller blocked stays blocked through the whole run, the C library's own too,
// which musl unblocks as a program installs its first handler: sent again and again while the
// hold starts, each of its changes of an action held a while, it never ends the run. Not built
// under an emulator, where trap_system_call, which blocks it, is not built, and whose own
// changes of actions are the ones traced.
#ifndef LOGO2DAT_EMULATOR
TEST_P(WaitingSignals, BlockedByTheCallerStayBlockedWhileTheHandlersGoIn)
{
    const int signal = GetParam().signal;
    HeldRun run = start_traced({"rt_sigaction:delay_exit=100000"}, "", {},
                               {TRAP_SYSTEM_CALL_PATH, "-b", std::to_string(signal), "--"});
    expect_completed_while_sent_again_and_again(run, signal);
}
#endif

// Under an emulator, which keeps some real-time signals for itself and gives the program others
// in their place, the C library's signals cannot be sent to it as such.
const WaitingSignal kWaitingSignals[] = {
    {"interrupt", SIGINT}, {"hang_up", SIGHUP}, {"terminate", SIGTERM},
#ifndef LOGO2DAT_EMULATOR
    {"signal_32", 32},     {"signal_33", 33},   {"signal_34", 34},
#endif
};

INSTANTIATE_TEST_SUITE_P(Signals, WaitingSignals, testing::ValuesIn(kWaitingSignals));

// Standard error as a pipe that nobody reads, full: a message written to it waits.
class FullStandardError : public SystemEdges {
protected:
    void SetUp() override
    {
        SystemEdges::SetUp();
        // Filled while it cannot wait, then made to wait as the run finds it.
        ASSERT_EQ(pipe2(pipe_ends_, O_NONBLOCK), 0);
        for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
            const std::string bytes(size, 'x');
            while (write(pipe_ends_[1], bytes.data(), size) > 0) {
            }
        }
        ASSERT_EQ(fcntl(pipe_ends_[1], F_SETFL, 0), 0);
    }
    void TearDown() override
    {
        for (const int end : pipe_ends_) {
            if (end >= 0) {
                close(end);
            }
        }
        SystemEdges::TearDown();
    }

    // A run whose flush fails, and whose new file's removal fails too: always, or only the
    // first time. Its standard error is the full pipe.
    HeldRun start_leaving_its_file(bool removal_fails_once) const
    {
        HeldRun run =
            start_traced({"fsync:error=ENOSPC:when=1", std::string("unlink,unlinkat:error=EACCES") +
                                                           (removal_fails_once ? ":when=1" : "")},
                         "", {}, {}, pipe_ends_[1]);
        EXPECT_GT(wait_for_pid(run), 0);
        return run;
    }

    // Waits until the run has made its reports and sleeps, in the write of its message or in
    // the wait for standard error to take it, with files_left new files beside logo.dat.
    bool asleep_at_its_message(const HeldRun& run, std::size_t files_left) const
    {
        const std::string reports = read_file(example_files() / "stdout.txt");
        for (int wait = 0; wait < 1000; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (read_file(captured_out()) == reports && process_state(run.logo2dat) == 'S' &&
                temporary_names().size() == files_left) {
                return true;
            }
        }
        return false;
    }

    int pipe_ends_[2] = {-1, -1};
};

// The longest that the trace shows the run to have asked poll (or ppoll) to wait for standard
// error to take a write, in milliseconds; -1 where it never asked.
long long longest_wait_for_standard_error(const std::string& trace)
{
    long long longest = -1;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::string call = "poll([{fd=2, events=POLLOUT}], 1, ";
        const std::size_t at = line.find(call);
        if (at == std::string::npos) {
            continue;
        }
        const std::string timeout = line.substr(at + call.size());
        long long milliseconds = 0;
        if (timeout.rfind("{tv_sec=", 0) == 0) {
            const std::size_t nanoseconds = timeout.find("tv_nsec=");
            milliseconds = std::stoll(timeout.substr(8)) * 1000 +
                           std::stoll(timeout.substr(nanoseconds + 8)) / 1000000;
        } else {
            milliseconds = std::stoll(timeout);
        }
        longest = std::max(longest, milliseconds);
    }
    return longest;
}

struct StuckStream : NamedCase {
    bool file_left;  // whether the failure leaves its new file behind, to be named
};

class StuckStandardError : public FullStandardError,
                           public testing::WithParamInterface<StuckStream> {
protected:
    void SetUp() override
    {
        FullStandardError::SetUp();
        if (GetParam().file_left && !can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
    }
};

// Standard error that nobody reads fills up, and a failure's message then waits for it. An
// interrupt must not: with no file left it ends the run at once, and with one left behind it
// waits a moment for the file to be named, a second at most (the longest the run asks the
// system to wait for it), no longer. The run is interrupted once it has made its reports and is
// asleep, in the write of its message or in that moment's wait.
TEST_P(StuckStandardError, DoesNotHoldOffAnInterrupt)
{
    const bool file_left = GetParam().file_left;
    HeldRun run;
    if (file_left) {
        trace_file_ = root_ / "captured" / "trace";
        run = start_leaving_its_file(false);
    } else {
        fs::remove(work() / "logo.dat");
        fs::create_directory(work() / "logo.dat");  // which no file can be renamed over
        run.tracer = run.logo2dat = start_process(then_logo2dat(), work(), captured_out(),
                                                  captured_err(), -1, pipe_ends_[1]);
    }
    ASSERT_TRUE(asleep_at_its_message(run, file_left ? 1U : 0U))
        << "the run never came to its message";
    ASSERT_EQ(kill(run.logo2dat, SIGTERM), 0);
    bool ended = false;
    for (int wait = 0; wait < 1000 && !ended; ++wait) {
        ended = waitpid(run.tracer, &run.status, WNOHANG) == run.tracer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(run.logo2dat, SIGKILL);
        wait_for_tracer(run);
    }
    run.ended = true;
    ASSERT_TRUE(ended) << "still running 10 s after the interrupt";
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM)
        << "status " << run.status;
    EXPECT_EQ(temporary_names().size(), file_left ? 1U : 0U);
    if (file_left) {
        EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
        const long long longest = longest_wait_for_standard_error(read_file(trace_file_));
        EXPECT_GT(longest, 0) << "the run never waited for standard error";
        EXPECT_LE(longest, 1000) << "milliseconds";
    } else {
        EXPECT_TRUE(fs::is_directory(work() / "logo.dat"));
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, StuckStandardError,
                         testing::Values(StuckStream{"nothing_left_behind", false},
                                         StuckStream{"file_left_behind", true}));

struct WaitingFault : NamedCase {
    int signal;
};

class FaultWhileNaming : public FullStandardError,
                         public testing::WithParamInterface<WaitingFault> {
protected:
    void SetUp() override
    {
        FullStandardError::SetUp();
        if (!can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
    }
};

// A fault while the run waits to name a new file that it could not remove (the removal failed
// once, and standard error takes nothing) removes the file and ends the run: what the handler
// knows of the file lives as long as the handler may run, not in a call that has returned.
TEST_P(FaultWhileNaming, RemovesTheFileLeftBehind)
{
    const int fault = GetParam().signal;
    HeldRun run = start_leaving_its_file(true);
    ASSERT_TRUE(asleep_at_its_message(run, 1U)) << "the run never came to its message";
    ASSERT_EQ(kill(run.logo2dat, fault), 0);
    // The file goes first, while standard error still takes nothing; then the pipe is read, for
    // what an emulator writes of a program that a signal ended ("uncaught target signal"),
    // which would wait on it for good.
    bool removed = false;
    for (int wait = 0; wait < 1000 && !removed; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        removed = temporary_names().empty();
    }
    ASSERT_EQ(fcntl(pipe_ends_[0], F_SETFL, O_NONBLOCK), 0);
    for (int wait = 0; wait < 1000 && !run.ended; ++wait) {
        char bytes[4096];
        while (read(pipe_ends_[0], bytes, sizeof bytes) > 0) {
        }
        run.ended = waitpid(run.tracer, &run.status, WNOHANG) == run.tracer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!run.ended) {
        kill(run.logo2dat, SIGKILL);
        run.ended = false;
        wait_for_tracer(run);
    }
    EXPECT_TRUE(removed) << "the new file was still there 10 s after the fault";
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == fault)
        << "status " << run.status;
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

// Under an emulator, which takes SIGSEGV for a fault of its own translated code, only SIGABRT.
const WaitingFault kWaitingFaults[] = {
#ifndef LOGO2DAT_EMULATOR
    {"segmentation_fault", SIGSEGV},
#endif
    {"abort", SIGABRT},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultWhileNaming, testing::ValuesIn(kWaitingFaults));

}  // namespace
