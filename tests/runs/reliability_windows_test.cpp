// A run on Windows completes or leaves every file as it was, however it ends: logo.dat held
// open by another process, a pipe with no reader, a Ctrl-C at any moment.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files.h"
#include "interrupt_moments.h"
#include "run_fixtures.h"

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

    InterruptMoments moments(typical_run_length());
    int interrupted = 0;
    constexpr int kWineHangsTolerated = 3;
    int hung_in_wine = 0;
    for (int run = 0; run < InterruptMoments::kRuns; ++run) {
        write_file(work() / "logo.dat", kOldData);
        Logo2dat process = start_logo2dat();
        const auto moment = std::chrono::steady_clock::now() + moments.next();
        while (std::chrono::steady_clock::now() < moment) {
        }
        const std::string context = moments.context(run);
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
                holds_only(work(), kRunFiles) && ++hung_in_wine <= kWineHangsTolerated) {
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
                EXPECT_EQ(outcome.out, native_newlines(read_file(example_files() / "stdout.txt")))
                    << context;
            }
        }
        ASSERT_TRUE(holds_only(work(), kRunFiles)) << context;
    }
    EXPECT_GT(interrupted, 0) << "no run was interrupted: the test tried nothing";
}

}  // namespace
