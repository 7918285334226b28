// A run on Linux completes or leaves every file as it was, however it ends: interrupting
// signals at any moment, a pipe with no reader, limits on file size and memory, a slow pipe as
// logo.txt.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "interrupt_moments.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "sanitizers.h"
#include "skips.h"

namespace fs = std::filesystem;

namespace {

TEST_F(Reliability, InterruptsNeverLeaveATemporaryFileOrAPartialLogoDat)
{
    InterruptMoments moments(typical_run_length());
    constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    int interrupted = 0;
    for (int run = 0; run < InterruptMoments::kRuns; ++run) {
        write_file(work() / "logo.dat", kOldData);
        const int signal = kSignals[run % 3];
        Logo2dat process = start_logo2dat();
        std::this_thread::sleep_for(moments.next());
        kill(process.pid_, signal);
        const auto [status, ended_by] = process.wait();
        const std::string data = read_file(work() / "logo.dat");
        const std::string context = moments.context(run) + ", signal " + std::to_string(signal);
        if (ended_by != 0) {
            ++interrupted;
            EXPECT_EQ(ended_by, signal) << context;
            EXPECT_TRUE(data == kOldData || data == new_data()) << context << ": " << data;
        } else {
            EXPECT_EQ(status, 0) << context;
            EXPECT_EQ(data, new_data()) << context;
        }
        ASSERT_TRUE(holds_only(work(), kRunFiles)) << context;
    }
    EXPECT_GT(interrupted, 0) << "no run was interrupted: the test tried nothing";
}

TEST_F(Reliability, PipeWithNoReaderIsReported)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    Logo2dat process = start_logo2dat(pipe_ends[1]);
    close(pipe_ends[1]);
    const Outcome outcome = wait_for(process);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, error_line("standard output", EPIPE));
    expect_untouched();
}

TEST_F(Reliability, FileSizeLimitIsReported)
{
    const Outcome outcome = run_logo2dat("", "", "ulimit -f 1");  // 1 KiB in dash and bash
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, error_line("logo.dat", EFBIG));
    expect_untouched();
}

// A writer that keeps the pipe open after the picture: the run must not wait for its end.
TEST_F(Reliability, PipeAsLogoTxtIsReadNoFurtherThanTenLines)
{
    fs::remove(work() / "logo.txt");
    ASSERT_EQ(mkfifo((work() / "logo.txt").c_str(), 0600), 0);
    Logo2dat process = start_logo2dat();
    int writer = -1;
    for (int attempt = 0; writer < 0 && attempt < 1000; ++attempt) {
        // Without a reader yet, a non-blocking open fails with ENXIO instead of waiting.
        writer = open((work() / "logo.txt").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GE(writer, 0) << "logo2dat never opened logo.txt";
    const std::string picture = read_file(EXAMPLES_DIR "/logo.txt");
    ASSERT_EQ(write(writer, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
    const bool ended = process.ends_within(std::chrono::seconds(10));
    close(writer);
    ASSERT_TRUE(ended) << "still waiting for input after ten lines";
    expect_converted(wait_for(process), example_files());
}

// Not built under AddressSanitizer, which needs far more address space than these limits, nor
// under an emulator, which runs in the process and under its limit, and needs more than these
// limits for itself (qemu-user's code buffer alone is 128 MiB).
#if !defined(UNDER_ADDRESS_SANITIZER) && !defined(LOGO2DAT_EMULATOR)
struct MemoryLimit : NamedCase {
    const char* ulimit;  // the shell's option, its value in KiB
};

class TightMemory : public Reliability, public testing::WithParamInterface<MemoryLimit> {
protected:
    // A run of logo2dat under the limit, traced: the shell sets the limit and becomes logo2dat.
    struct TracedRun {
        Outcome outcome;
        bool refused;  // the kernel (or the loader of a dynamic build) never started it
    };

    TracedRun run_traced(int kib) const
    {
        const fs::path trace = root_ / "captured" / "trace";
        // Only the shell is traced (no -f), which becomes logo2dat by exec; strace passes on its
        // status, and a signal that ends it.
        const std::string limited = std::string("ulimit ") + GetParam().ulimit + " " +
                                    std::to_string(kib) + " && exec \"$@\"";
        Logo2dat process(
            work(), captured_out(), captured_err(), -1,
            then_logo2dat({"strace", "-o", trace.string(), "sh", "-c", limited, "sh"}));
        TracedRun run{wait_for(process), false};

        // Refused: the exec of logo2dat failed (past the point where the kernel can return to
        // the shell, it ends the process by SIGSEGV or SIGKILL instead), or it succeeded and the
        // process died before a single system call. Any system call after a successful exec is
        // the program's own, its C library's start-up included: from there on it has started.
        const std::string exec_line = "execve(\"" + logo2dat_program() + "\"";
        const std::string lines = read_file(trace);
        const std::size_t exec_at = lines.find(exec_line);
        EXPECT_NE(exec_at, std::string::npos)
            << "the shell never ran logo2dat: " << run.outcome.err;
        if (exec_at != std::string::npos) {
            const std::size_t line_end = lines.find('\n', exec_at);
            const std::string exec = lines.substr(exec_at, line_end - exec_at);
            bool made_a_system_call = false;
            for (std::size_t at = line_end; at != std::string::npos && at + 1 < lines.size();
                 at = lines.find('\n', at + 1)) {
                // Other lines are strace's own: a signal (---) or the end of the process (+++).
                const char first = lines[at + 1];
                made_a_system_call = made_a_system_call || (first != '-' && first != '+');
            }
            const bool exec_succeeded =
                exec.size() >= 4 && exec.compare(exec.size() - 4, 4, " = 0") == 0;
            run.refused = !exec_succeeded || !made_a_system_call;
        }
        // Every build but the release's (linked statically against musl, whose start-up
        // allocates nothing) has glibc set itself up first: a dynamic one's loader maps the
        // libraries, a static one's start-up its TLS and heap, and either may fail or die as
        // the kernel might. An end by a signal, or by status 127 and a message that is not the
        // tool's, before the run has opened logo.txt, is that start-up refusing it.
        constexpr bool library_starts_first = !LOGO2DAT_LINKED_WITH_MUSL;
        const bool opened_picture = exec_at != std::string::npos &&
                                    lines.find("\"logo.txt\"", exec_at) != std::string::npos;
        const bool died = run.outcome.signal != 0 || (run.outcome.status == 127 &&
                                                      run.outcome.err.rfind("logo2dat: ", 0) != 0);
        run.refused = run.refused || (library_starts_first && died && !opened_picture);
        return run;
    }
};

// From 0 KiB up to a megabyte above the lowest limit at which runs complete: every run that the
// kernel starts completes, or fails with the one line and leaves logo.dat as it was.
TEST_P(TightMemory, NeverEndsARunBySignal)
{
    if (!can_trace()) {
        LOGO2DAT_SKIP("strace, which tells a run that never started from one that died, "
                      "is missing or may not trace here");
    }
    const MemoryLimit& limit = GetParam();
    constexpr int kStepKiB = 8;
    constexpr int kCompletedRunsWanted = 128;  // a megabyte above where runs start to complete
    int completed_runs = 0;
    for (int kib = 0; kib < 64 * 1024 && completed_runs < kCompletedRunsWanted; kib += kStepKiB) {
        write_file(work() / "logo.dat", kOldData);
        const TracedRun run = run_traced(kib);
        const Outcome& outcome = run.outcome;
        const std::string data = read_file(work() / "logo.dat");
        const bool completed = outcome.status == 0 && outcome.err.empty() && data == new_data() &&
                               outcome.out == read_file(example_files() / "stdout.txt");
        const bool reported = outcome.status == 1 && outcome.err.rfind("logo2dat: ", 0) == 0 &&
                              outcome.err.find('\n') == outcome.err.size() - 1 && data == kOldData;
        EXPECT_TRUE(completed || reported || (run.refused && data == kOldData))
            << limit.ulimit << " " << kib << " KiB: " << (run.refused ? "refused" : "started")
            << ", status " << outcome.status << ", signal " << outcome.signal << ", "
            << outcome.err;
        ASSERT_TRUE(holds_only(work(), kRunFiles)) << limit.ulimit << " " << kib << " KiB";
        completed_runs += completed ? 1 : 0;
    }
    EXPECT_EQ(completed_runs, kCompletedRunsWanted) << "runs never completed";
}

INSTANTIATE_TEST_SUITE_P(Limits, TightMemory,
                         testing::Values(MemoryLimit{"address_space", "-v"},
                                         MemoryLimit{"data_segment", "-d"}));
#endif

}  // namespace
