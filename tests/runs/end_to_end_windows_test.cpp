// Runs the built logo2dat on Windows in a fresh directory: a replace that Windows refuses is
// tried again only where the refusal may pass, which a debugger's count of the calls shows.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <windows.h>

#include "files.h"
#include "logo2dat_process.h"
#include "named_case.h"
#include "run_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Runs logo2dat in dir as a debugger would, and counts its calls of the KERNEL32.dll function
// name: a breakpoint on the function's first byte, put back after each stop. The system DLLs
// lie at the same address in every process of a session, as the test checks.
struct CountedRun {
    DWORD status;
    int calls;
};

CountedRun run_counting_calls(const fs::path& dir, const fs::path& out, const fs::path& err,
                              const char* name)
{
    auto* const function =
        reinterpret_cast<BYTE*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
    EXPECT_NE(function, nullptr) << name;
    const PROCESS_INFORMATION process =
        start_windows_process(dir, out, err, -1, DEBUG_ONLY_THIS_PROCESS);
    if (process.hProcess == nullptr) {
        return {0, 0};
    }
    constexpr BYTE kBreakpoint = 0xcc;
    constexpr DWORD kTrapFlag = 0x100;
    const auto write_byte = [&](BYTE byte) {
        EXPECT_TRUE(WriteProcessMemory(process.hProcess, function, &byte, 1, nullptr));
        (void)FlushInstructionCache(process.hProcess, function, 1);
    };
    BYTE first_byte = 0;
    bool armed = false;
    CountedRun run{0, 0};
    for (bool running = true; running;) {
        DEBUG_EVENT event{};
        if (WaitForDebugEvent(&event, 30000) == FALSE) {  // a hang check
            ADD_FAILURE() << "no debugging event for 30 s";
            (void)TerminateProcess(process.hProcess, 1);
            break;
        }
        DWORD continuation = DBG_CONTINUE;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            CloseHandle(event.u.CreateProcessInfo.hFile);
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            CloseHandle(event.u.LoadDll.hFile);
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            run.status = event.u.ExitProcess.dwExitCode;
            running = false;
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !armed) {
                // The loader's own stop, once the DLLs are in: the breakpoint goes in now.
                BYTE theirs[16];
                EXPECT_TRUE(
                    ReadProcessMemory(process.hProcess, function, theirs, sizeof theirs, nullptr));
                EXPECT_EQ(std::memcmp(theirs, function, sizeof theirs), 0)
                    << name << " is elsewhere in the run";
                first_byte = theirs[0];
                write_byte(kBreakpoint);
                armed = true;
            } else if (record.ExceptionCode == EXCEPTION_BREAKPOINT &&
                       record.ExceptionAddress == function) {
                ++run.calls;
                // Back to the function's first instruction, as it was, for one step.
                write_byte(first_byte);
                const HANDLE thread =
                    OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
                CONTEXT context{};
                context.ContextFlags = CONTEXT_CONTROL;
                EXPECT_TRUE(GetThreadContext(thread, &context));
                context.Eip = reinterpret_cast<DWORD>(function);
                context.EFlags |= kTrapFlag;
                EXPECT_TRUE(SetThreadContext(thread, &context));
                CloseHandle(thread);
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) {
                write_byte(kBreakpoint);
            } else {
                continuation = DBG_EXCEPTION_NOT_HANDLED;  // the run's own
            }
        }
        (void)ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

struct Refusal : NamedCase {
    bool directory;  // logo.dat is a directory, else a file held open
    int error;
    bool retried;
};

class RefusedReplace : public EndToEnd, public testing::WithParamInterface<Refusal> {};

// A refusal that may pass (a scanner holding logo.dat for a moment) is tried again; one that
// cannot (a directory) is reported at the first.
TEST_P(RefusedReplace, IsTriedAgainOnlyIfItMayPass)
{
    const Refusal& r = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (r.directory) {
        fs::create_directory(work() / "logo.dat");
    } else {
        write_file(work() / "logo.dat", kOldData);
        held = CreateFileA((work() / "logo.dat").string().c_str(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    }
    const CountedRun run =
        run_counting_calls(work(), captured_out(), captured_err(), "MoveFileExA");
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }
    EXPECT_EQ(run.status, 1U);
    EXPECT_EQ(read_file(captured_err()), error_line("logo.dat", r.error));
    if (r.retried) {
        EXPECT_GT(run.calls, 1) << "MoveFileExA calls";
    } else {
        EXPECT_EQ(run.calls, 1) << "MoveFileExA calls";
    }
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

INSTANTIATE_TEST_SUITE_P(LogoDat, RefusedReplace,
                         testing::Values(Refusal{"directory", true, EISDIR, false},
                                         Refusal{"held_open", false, EACCES, true}));

}  // namespace
