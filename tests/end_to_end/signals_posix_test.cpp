// What a caller's signals and a stuck error stream do to a run on Linux: signals the caller
// blocked and left pending, which the run must neither take nor unblock, and an interrupt that
// must not wait on standard error that nobody reads once there is no file left to name.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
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

struct StuckStream : NamedCase {
    bool file_left;  // whether the failure leaves its new file behind, to be named
};

class StuckStandardError : public SystemEdges, public testing::WithParamInterface<StuckStream> {
protected:
    void SetUp() override
    {
        SystemEdges::SetUp();
        if (GetParam().file_left && !can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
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

    int pipe_ends_[2] = {-1, -1};
};

// Standard error that nobody reads fills up, and a failure's message then waits for it. An
// interrupt must not: with no file left it ends the run at once, and with one left behind it
// waits a moment for the file to be named, no longer. The run is interrupted once it has made
// its reports and is asleep, in the write of its message or in that moment's wait.
TEST_P(StuckStandardError, DoesNotHoldOffAnInterrupt)
{
    const bool file_left = GetParam().file_left;
    HeldRun run;
    if (file_left) {
        run = start_traced({"fsync:error=ENOSPC", "unlink,unlinkat:error=EACCES"}, "", {}, {},
                           pipe_ends_[1]);
        ASSERT_GT(wait_for_pid(run), 0);
    } else {
        fs::remove(work() / "logo.dat");
        fs::create_directory(work() / "logo.dat");  // which no file can be renamed over
        run.tracer = run.logo2dat = start_process(then_logo2dat(), work(), captured_out(),
                                                  captured_err(), -1, pipe_ends_[1]);
    }
    const std::string reports = read_file(example_files() / "stdout.txt");
    bool asleep = false;
    for (int wait = 0; wait < 1000 && !asleep; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        asleep = read_file(captured_out()) == reports && process_state(run.logo2dat) == 'S' &&
                 temporary_names().size() == (file_left ? 1U : 0U);
    }
    ASSERT_TRUE(asleep) << "the run never came to its message";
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
    } else {
        EXPECT_TRUE(fs::is_directory(work() / "logo.dat"));
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, StuckStandardError,
                         testing::Values(StuckStream{"nothing_left_behind", false},
                                         StuckStream{"file_left_behind", true}));

}  // namespace
