// A run on Windows completes or leaves every file as it was, however it ends: logo.dat held
// open by another process, a pipe with no reader, a Ctrl-C at any moment.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files.h"
#include "held_files.h"
#include "interrupt_moments.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "skips.h"

namespace fs = std::filesystem;

namespace {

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
    expect_converted(wait_for(run), example_files());
}

TEST_F(HeldOpen, ForLongerFailsAndChangesNothing)
{
    const HANDLE held = hold_logo_dat();
    Logo2dat run = start_logo2dat();
    const Outcome outcome = wait_for(run);
    CloseHandle(held);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, error_line("logo.dat", EACCES));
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
    EXPECT_EQ(outcome.err, error_line("standard output", EPIPE));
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

// Whether dir shows that a run has begun to replace logo.dat: its new file is there, or logo.dat
// is already the new one, of new_size bytes. Looked at by name alone: opening logo.dat would
// hold up its rename.
bool replace_begun(const fs::path& dir, std::size_t new_size)
{
    WIN32_FIND_DATAA found{};
    for (const char* name : {".logo.dat.*", "logo.dat"}) {
        const HANDLE search = FindFirstFileA((dir / name).string().c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            continue;
        }
        FindClose(search);
        if (found.cFileName[0] == '.' || found.nFileSizeLow == new_size) {
            return true;
        }
    }
    return false;
}

TEST_F(Reliability, InterruptsNeverLeaveATemporaryFileOrAPartialLogoDat)
{
    const OwnConsole console;
    ASSERT_TRUE(console.made()) << "AllocConsole failed: error " << GetLastError();
    // Ctrl-Break would reach a run in a process group of its own, but wine 8 sends only Ctrl-C,
    // and only to every process on the console (group 0), which is what the test does.
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == FALSE) {
        LOGO2DAT_SKIP("this console takes no Ctrl-C from a program: error " << GetLastError());
    }
    // Wine's default handler ends a process with status 0, where Windows's gives
    // STATUS_CONTROL_C_EXIT: under wine only the hold's own end tells an interrupt apart.
    const bool wine = under_wine();

    InterruptMoments moments(typical_run_length());
    const std::string new_logo_dat = new_data();
    int interrupted = 0;
    // Runs that had begun the replace, or ended, when their Ctrl-C was sent.
    int past_the_start_of_the_replace = 0;
    constexpr int kWineHangsTolerated = 3;
    int hung_in_wine = 0;
    for (int run = 0; run < InterruptMoments::kRuns; ++run) {
        write_file(work() / "logo.dat", kOldData);
        Logo2dat process = start_logo2dat();
        const auto moment = std::chrono::steady_clock::now() + moments.next();
        while (std::chrono::steady_clock::now() < moment) {
        }
        const std::string context = moments.context(run);
        // Under wine a run that exits 0 with the old logo.dat was ended by the default handler
        // before the replace began: one that had begun it, or ended, before the Ctrl-C was
        // sent cannot have been.
        const bool began_replacing =
            WaitForSingleObject(process.process_.hProcess, 0) == WAIT_OBJECT_0 ||
            replace_begun(work(), new_logo_dat.size());
        past_the_start_of_the_replace += began_replacing ? 1 : 0;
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
            if (wine && read_file(work() / "logo.dat") == new_logo_dat &&
                holds_only(work(), kRunFiles) && ++hung_in_wine <= kWineHangsTolerated) {
                std::printf("%s: hung in wine's own code as it ended, after the replace\n",
                            context.c_str());
                continue;
            }
            ADD_FAILURE() << context << ": still running 20 s after the Ctrl-C";
        }
        const Outcome outcome = wait_for(process);
        const std::string data = read_file(work() / "logo.dat");
        // Named, not shown: a failure in every run would print hundreds of whole files.
        const std::string logo_dat = data == kOldData       ? "old"
                                     : data == new_logo_dat ? "new"
                                                            : "neither old nor new";
        if (outcome.status == static_cast<int>(STATUS_CONTROL_C_EXIT)) {
            ++interrupted;
            EXPECT_NE(logo_dat, "neither old nor new") << context << ": " << data;
            if (wine) {
                EXPECT_EQ(logo_dat, "new") << context << ": only the hold's end gives this";
            }
        } else if (wine && outcome.status == 0 && logo_dat == "old" && !began_replacing) {
            ++interrupted;  // ended by wine's default handler before the replace
        } else {
            EXPECT_EQ(outcome.status, 0) << context;
            EXPECT_EQ(logo_dat, "new")
                << context
                << (began_replacing ? ": the Ctrl-C came once the replace had begun" : "");
            if (!wine) {
                EXPECT_EQ(outcome.out, native_newlines(read_file(example_files() / "stdout.txt")))
                    << context;
            }
        }
        ASSERT_TRUE(holds_only(work(), kRunFiles)) << context;
    }
    EXPECT_GT(interrupted, 0) << "no run was interrupted: the test tried nothing";
    EXPECT_GT(past_the_start_of_the_replace, 0)
        << "no Ctrl-C came after a replace had begun: exit 0 with the old logo.dat went unchecked";
}

// A pipe that nobody reads and that is full already, for a run's standard error: its first
// message waits for good. The test fills it in the non-waiting mode (PIPE_NOWAIT, which Windows
// keeps for LAN Manager and wine honours), so that it does not wait itself, and gives it to the
// run in the waiting mode.
class FullPipe {
public:
    FullPipe()
    {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (CreatePipe(&read_end_, &write_end_, &inherited, 0) == FALSE) {
            return;
        }
        (void)SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
        DWORD mode = PIPE_NOWAIT;
        if (SetNamedPipeHandleState(write_end_, &mode, nullptr, nullptr) == FALSE) {
            return;
        }
        char chunk[512] = {};
        DWORD written = 0;
        DWORD filled = 0;
        while (WriteFile(write_end_, chunk, sizeof chunk, &written, nullptr) != FALSE &&
               written > 0) {
            filled += written;
        }
        mode = PIPE_WAIT;
        full_ = filled > 0 && SetNamedPipeHandleState(write_end_, &mode, nullptr, nullptr) != FALSE;
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
    // Closing the read end lets a write that waits fail, so that a run stuck in one ends.
    ~FullPipe()
    {
        for (const HANDLE end : {read_end_, write_end_}) {
            if (end != nullptr) {
                CloseHandle(end);
            }
        }
    }

    bool full() const { return full_; }
    HANDLE write_end() const { return write_end_; }

private:
    HANDLE read_end_ = nullptr;
    HANDLE write_end_ = nullptr;
    bool full_ = false;
};

struct StuckRun : NamedCase {
    bool left_behind;  // the new file is held until the run ends, so that it is left and named
};

class StuckStandardError : public Reliability, public testing::WithParamInterface<StuckRun> {};

// Once the new file is renamed or removed, a Ctrl-C ends the run at once, even while the run
// waits for good to write its message; where the new file is left behind, it waits for the
// line that names it, but only for about a second. A run that hangs fails the test.
TEST_P(StuckStandardError, HoldsOffACtrlCOnlyWhileThereIsAFileToName)
{
    const StuckRun& c = GetParam();
    const OwnConsole console;
    ASSERT_TRUE(console.made()) << "AllocConsole failed: error " << GetLastError();
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == FALSE) {
        LOGO2DAT_SKIP("this console takes no Ctrl-C from a program: error " << GetLastError());
    }
    const FullPipe error_output;
    ASSERT_TRUE(error_output.full()) << "error " << GetLastError();
    HANDLE logo_dat = INVALID_HANDLE_VALUE;
    if (c.left_behind) {
        // Held without sharing, so that the rename waits until the new file is caught.
        logo_dat = CreateFileA((work() / "logo.dat").string().c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(logo_dat, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    } else {
        // The rename fails at once, and the removal that follows succeeds.
        fs::remove(work() / "logo.dat");
        fs::create_directory(work() / "logo.dat");
    }
    Logo2dat run(work(), captured_out(), error_output.write_end());
    std::string temporary;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.left_behind) {
        held = catch_new_file(run, work(), temporary);
        CloseHandle(logo_dat);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    } else {
        // The reports come just before the replace; a moment later the run is at its message.
        const std::string reports = native_newlines(read_file(example_files() / "stdout.txt"));
        const DWORD start = GetTickCount();
        while (read_file(captured_out()) != reports && GetTickCount() - start < kHangMilliseconds) {
            Sleep(10);
        }
        Sleep(100);
    }
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
    if (WaitForSingleObject(run.process_.hProcess, 20000) != WAIT_OBJECT_0) {  // a hang check
        ADD_FAILURE() << "still running 20 s after the Ctrl-C";
        (void)TerminateProcess(run.process_.hProcess, 1);
    }
    const int status = run.wait().first;
    const std::set<std::string> names = names_in(work());
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }

    std::set<std::string> expected_names = kRunFiles;
    if (c.left_behind) {
        // Ended by the run itself, once the wait for the line was over, as the interrupt would.
        EXPECT_EQ(status, static_cast<int>(STATUS_CONTROL_C_EXIT));
        EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
        expected_names.insert(temporary);
    } else {
        // Ended by the system's default handler, which under wine gives 0.
        EXPECT_EQ(status, under_wine() ? 0 : static_cast<int>(STATUS_CONTROL_C_EXIT));
        EXPECT_TRUE(fs::is_directory(work() / "logo.dat"));
    }
    EXPECT_EQ(names, expected_names);
}

INSTANTIATE_TEST_SUITE_P(Runs, StuckStandardError,
                         testing::Values(StuckRun{"nothing_left_behind", false},
                                         StuckRun{"new_file_left_behind", true}));

}  // namespace
