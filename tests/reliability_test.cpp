// A run completes or leaves every file as it was, however it ends: signals, dead pipes, limits
// on file size and memory, a slow pipe for logo.txt, other runs and other processes at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <thread>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "end_to_end.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kExpected = FIXTURES_DIR "/example";

TEST_F(Reliability, ConcurrentRunsInOneDirectoryAllSucceed)
{
    constexpr int kRounds = 10;
    constexpr int kRunsAtOnce = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Logo2dat>> runs;
        for (int run = 0; run < kRunsAtOnce; ++run) {
            const std::string name = std::to_string(run);
            runs.push_back(std::make_unique<Logo2dat>(work(), root_ / "captured" / ("out" + name),
                                                      root_ / "captured" / ("err" + name)));
        }
        for (int run = 0; run < kRunsAtOnce; ++run) {
            const std::string name = std::to_string(run);
            EXPECT_EQ(runs[run]->wait().first, 0) << "round " << round << ", run " << run;
            EXPECT_EQ(read_file(root_ / "captured" / ("err" + name)), "")
                << "round " << round << ", run " << run;
        }
        EXPECT_EQ(read_file(work() / "logo.dat"), new_data()) << "round " << round;
        EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
    }
}

#ifdef _WIN32
// Windows refuses to replace a file that another process has open without sharing it (wine
// does the same), and scanners and indexers open new files for a moment.
class HeldOpen : public Reliability {
protected:
    HANDLE hold_logo_dat() const
    {
        const HANDLE held = CreateFileA((work() / "logo.dat").string().c_str(), GENERIC_READ, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        return held;
    }
};

TEST_F(HeldOpen, ForAMomentIsWaitedFor)
{
    const HANDLE held = hold_logo_dat();
    Logo2dat run = start_logo2dat();
    Sleep(300);
    CloseHandle(held);
    expect_converted(wait_for(run), kExpected);
}

TEST_F(HeldOpen, ForLongerFailsAndChangesNothing)
{
    const HANDLE held = hold_logo_dat();
    Logo2dat run = start_logo2dat();
    const Outcome outcome = wait_for(run);
    CloseHandle(held);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "logo2dat: logo.dat: Permission denied\r\n");
    expect_untouched();
}

// A pipe nobody reads fails a write with ERROR_NO_DATA, which the C runtime calls EINVAL.
TEST_F(Reliability, PipeWithNoReaderIsReported)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherited, 0)) << "error " << GetLastError();
    CloseHandle(read_end);
    const int writer = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY);
    ASSERT_GE(writer, 0);
    Logo2dat process = start_logo2dat(writer);
    _close(writer);
    const Outcome outcome = wait_for(process);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "logo2dat: standard output: Broken pipe\r\n");
    expect_untouched();
}

// A console of the test's own, which the runs it starts share, so that a Ctrl-C sent to every
// process on it reaches them; the test itself lets it pass.
class OwnConsole {
public:
    OwnConsole()
    {
        // Made once in the process: a second FreeConsole would close the standard handles
        // that AllocConsole set, which are the test's own again by then.
        static const bool made = make_console();
        made_ = made;
        // Ctrl-C may come ignored from the start (in a process group of its own), and the
        // runs would inherit that: it is taken again.
        (void)SetConsoleCtrlHandler(nullptr, FALSE);
        (void)SetConsoleCtrlHandler(let_pass, TRUE);
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;
    ~OwnConsole() { (void)SetConsoleCtrlHandler(let_pass, FALSE); }

    bool made() const { return made_; }

private:
    static bool make_console()
    {
        // Wine gives a program started without a terminal a console that takes no control
        // events (GenerateConsoleCtrlEvent fails with ERROR_INVALID_ACCESS): a new one does.
        // AllocConsole sets the standard handles to the new console: the test's stay.
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        (void)FreeConsole();
        const bool made = AllocConsole() != FALSE;
        SetStdHandle(STD_INPUT_HANDLE, input);
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        SetStdHandle(STD_ERROR_HANDLE, error);
        return made;
    }
    static BOOL WINAPI let_pass(DWORD) { return TRUE; }

    bool made_ = false;
};

bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(Reliability, InterruptsNeverLeaveATemporaryFileOrAPartialLogoDat)
{
    const OwnConsole console;
    ASSERT_TRUE(console.made()) << "AllocConsole failed: error " << GetLastError();
    // Ctrl-Break would reach a run in a process group of its own, but wine 8 sends only Ctrl-C,
    // and only to every process on the console (group 0), which is what the test does.
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == FALSE) {
        GTEST_SKIP() << "this console takes no Ctrl-C from a program: error " << GetLastError();
    }
    // Wine's default handler ends a process with status 0, where Windows's gives
    // STATUS_CONTROL_C_EXIT: under wine only the hold's own end tells an interrupt apart.
    const bool wine = under_wine();

    // So that the interrupts fall all over a run.
    const std::chrono::nanoseconds typical = typical_run_length();

    const std::random_device::result_type seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::chrono::nanoseconds::rep> delay(0, typical.count() * 6 / 5);
    int interrupted = 0;
    constexpr int kWineHangsTolerated = 3;
    int hung_in_wine = 0;
    for (int run = 0; run < 600; ++run) {
        write_file(work() / "logo.dat", kOldData);
        Logo2dat process = start_logo2dat();
        const auto moment =
            std::chrono::steady_clock::now() + std::chrono::nanoseconds(delay(random));
        while (std::chrono::steady_clock::now() < moment) {
        }
        const std::string context = "run " + std::to_string(run) + ", seed " + std::to_string(seed);
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
            << context << ": error " << GetLastError();
        // A hang check, not a measure: a run takes a fraction of this.
        if (WaitForSingleObject(process.process_.hProcess, 20000) != WAIT_OBJECT_0) {
            (void)TerminateProcess(process.process_.hProcess, 1);
            (void)process.wait();
            // Under wine, a Ctrl-C that comes as a process ends now and then breaks wine's own
            // heap, and the process spins on glibc's malloc assertion ("wine client error: ...
            // Fatal glibc error") after the program has done all it does: logo.dat is the new
            // one and nothing is left beside it. Seen about once in 5,000 runs, with the old
            // hold as with this one. Such a run is counted, not failed, while it stays rare; a
            // hang at any other point, or a frequent one, fails.
            if (wine && read_file(work() / "logo.dat") == new_data() &&
                names_in(work()) == std::set<std::string>{"logo.dat", "logo.txt"} &&
                ++hung_in_wine <= kWineHangsTolerated) {
                std::printf("%s: hung in wine's own code as it ended, after the replace\n",
                            context.c_str());
                continue;
            }
            ADD_FAILURE() << context << ": still running 20 s after the Ctrl-C";
        }
        const Outcome outcome = wait_for(process);
        const std::string data = read_file(work() / "logo.dat");
        const bool whole = data == kOldData || data == new_data();
        if (outcome.status == static_cast<int>(STATUS_CONTROL_C_EXIT)) {
            ++interrupted;
            EXPECT_TRUE(whole) << context << ": " << data;
            if (wine) {
                EXPECT_EQ(data, new_data()) << context << ": only the hold's end gives this";
            }
        } else if (wine && outcome.status == 0 && data == kOldData) {
            ++interrupted;  // ended by wine's default handler before the replace
        } else {
            EXPECT_EQ(outcome.status, 0) << context;
            EXPECT_EQ(data, new_data()) << context;
            if (!wine) {
                EXPECT_EQ(outcome.out, native_newlines(read_file(kExpected / "stdout.txt")))
                    << context;
            }
        }
        ASSERT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"})) << context;
    }
    EXPECT_GT(interrupted, 0) << "no run was interrupted: the test tried nothing";
}
#else
TEST_F(Reliability, InterruptsNeverLeaveATemporaryFileOrAPartialLogoDat)
{
    // So that the interrupts fall all over a run.
    const std::chrono::nanoseconds typical = typical_run_length();

    const std::random_device::result_type seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::chrono::nanoseconds::rep> delay(0, typical.count() * 6 / 5);
    constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    int interrupted = 0;
    for (int run = 0; run < 600; ++run) {
        write_file(work() / "logo.dat", kOldData);
        const int signal = kSignals[run % 3];
        Logo2dat process = start_logo2dat();
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay(random)));
        kill(process.pid_, signal);
        const auto [status, ended_by] = process.wait();
        const std::string data = read_file(work() / "logo.dat");
        const std::string context = "run " + std::to_string(run) + ", signal " +
                                    std::to_string(signal) + ", seed " + std::to_string(seed);
        if (ended_by != 0) {
            ++interrupted;
            EXPECT_EQ(ended_by, signal) << context;
            EXPECT_TRUE(data == kOldData || data == new_data()) << context << ": " << data;
        } else {
            EXPECT_EQ(status, 0) << context;
            EXPECT_EQ(data, new_data()) << context;
        }
        ASSERT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"})) << context;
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
    EXPECT_EQ(outcome.err,
              std::string("logo2dat: standard output: ") + std::strerror(EPIPE) + "\n");
    expect_untouched();
}

TEST_F(Reliability, FileSizeLimitIsReported)
{
    const Outcome outcome = run_logo2dat("", "", "ulimit -f 1");  // 1 KiB in dash and bash
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("logo2dat: logo.dat: ") + std::strerror(EFBIG) + "\n");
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
    expect_converted(wait_for(process), kExpected);
}

struct MemoryLimit : NamedCase {
    const char* ulimit;  // the shell's option, its value in KiB
};

// Whether the program at path is dynamically linked: it names a loader (PT_INTERP), which runs
// before any of its code. The test program and logo2dat are of one architecture.
bool has_loader(const char* path)
{
    const std::string image = read_file(path);
    ElfW(Ehdr) header{};
    if (image.size() < sizeof header || image.compare(0, SELFMAG, ELFMAG) != 0) {
        return false;
    }
    std::memcpy(&header, image.data(), sizeof header);
    for (std::size_t entry = 0; entry < header.e_phnum; ++entry) {
        ElfW(Phdr) segment{};
        const std::size_t at = header.e_phoff + entry * header.e_phentsize;
        if (at + sizeof segment > image.size()) {
            return false;
        }
        std::memcpy(&segment, image.data() + at, sizeof segment);
        if (segment.p_type == PT_INTERP) {
            return true;
        }
    }
    return false;
}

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
        const auto quote = [](const fs::path& path) { return "\"" + path.string() + "\""; };
        const std::string shell = "cd " + quote(work()) + " && ulimit " + GetParam().ulimit + " " +
                                  std::to_string(kib) + " && exec " + quote(LOGO2DAT_PATH) + " >" +
                                  quote(captured_out()) + " 2>" + quote(captured_err());
        // Without -f: only the shell, which becomes logo2dat by exec; strace passes on its status,
        // and a signal that ends it.
        const std::string command = "exec strace -o " + quote(trace) + " sh -c '" + shell + "' 2>" +
                                    quote(root_ / "captured" / "strace-err");
        const int raw = std::system(command.c_str());
        TracedRun run{{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(captured_out()),
                       read_file(captured_err()), WIFSIGNALED(raw) ? WTERMSIG(raw) : 0},
                      false};

        // Refused: the exec of logo2dat failed (past the point where the kernel can return to
        // the shell, it ends the process by SIGSEGV or SIGKILL instead), or it succeeded and the
        // process died before a single system call. Any system call after a successful exec is
        // the program's own, its C library's start-up included: from there on it has started.
        const std::string exec_line = "execve(\"" + std::string(LOGO2DAT_PATH) + "\"";
        const std::string lines = read_file(trace);
        const std::size_t exec_at = lines.find(exec_line);
        EXPECT_NE(exec_at, std::string::npos)
            << "the shell never ran logo2dat: " << read_file(root_ / "captured" / "strace-err");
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
        // A dynamically linked build (not the release one) has its loader map the libraries
        // first, and the loader may fail or die as the kernel might: an end by a signal, or by
        // status 127 and a message that is not the tool's, before the run has opened logo.txt,
        // is the loader refusing it.
        static const bool dynamic = has_loader(LOGO2DAT_PATH);
        const bool opened_picture = exec_at != std::string::npos &&
                                    lines.find("\"logo.txt\"", exec_at) != std::string::npos;
        const bool died = run.outcome.signal != 0 || (run.outcome.status == 127 &&
                                                      run.outcome.err.rfind("logo2dat: ", 0) != 0);
        run.refused = run.refused || (dynamic && died && !opened_picture);
        return run;
    }
};

// From 0 KiB up to a megabyte above the lowest limit at which runs complete: every run that the
// kernel starts completes, or fails with the one line and leaves logo.dat as it was.
TEST_P(TightMemory, NeverEndsARunBySignal)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer needs far more address space than these limits";
#endif
#ifdef LOGO2DAT_EMULATOR
    GTEST_SKIP() << "the emulator runs in the process and under its limit, and needs more than "
                    "these limits for itself (qemu-user's code buffer alone is 128 MiB)";
#endif
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace, which tells a run that never started from one that died, "
                        "is missing or may not trace here";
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
                               outcome.out == read_file(kExpected / "stdout.txt");
        const bool reported = outcome.status == 1 && outcome.err.rfind("logo2dat: ", 0) == 0 &&
                              outcome.err.find('\n') == outcome.err.size() - 1 && data == kOldData;
        EXPECT_TRUE(completed || reported || (run.refused && data == kOldData))
            << limit.ulimit << " " << kib << " KiB: " << (run.refused ? "refused" : "started")
            << ", status " << outcome.status << ", signal " << outcome.signal << ", "
            << outcome.err;
        ASSERT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}))
            << limit.ulimit << " " << kib << " KiB";
        completed_runs += completed ? 1 : 0;
    }
    EXPECT_EQ(completed_runs, kCompletedRunsWanted) << "runs never completed";
}

INSTANTIATE_TEST_SUITE_P(Limits, TightMemory,
                         testing::Values(MemoryLimit{"address_space", "-v"},
                                         MemoryLimit{"data_segment", "-d"}));
#endif

}  // namespace
