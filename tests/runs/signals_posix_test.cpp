// What a caller's signals do to a run on Linux: signals the caller blocked and left pending,
// which the run must neither take nor unblock.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "logo2dat_process.h"
#include "named_case.h"
#include "run_fixtures.h"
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

}  // namespace
