// Runs the built logo2dat in a fresh directory and compares whole files.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "end_to_end.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

struct Fixture : NamedCase {
    fs::path input;
    fs::path expected;  // directory with logo.dat and stdout.txt
};

const fs::path kFixtures = FIXTURES_DIR;

class Conversion : public EndToEnd, public testing::WithParamInterface<Fixture> {};

TEST_P(Conversion, WritesTheExpectedFiles)
{
    const Fixture& f = GetParam();
    fs::copy_file(f.input, work() / "logo.txt");
    expect_converted(run_logo2dat(), f.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Conversion,
    testing::Values(
        Fixture{"example", EXAMPLES_DIR "/logo.txt", kFixtures / "example"},
        Fixture{"crlf_gives_the_same_picture", kFixtures / "crlf" / "logo.txt",
                kFixtures / "example"},
        Fixture{"ragged", kFixtures / "ragged" / "logo.txt", kFixtures / "ragged"},
        Fixture{"no_final_newline", kFixtures / "no-final-newline" / "logo.txt",
                kFixtures / "no-final-newline"},
        Fixture{"ctrl_z", kFixtures / "ctrl-z" / "logo.txt", kFixtures / "ctrl-z"},
        Fixture{"empty", kFixtures / "empty" / "logo.txt", kFixtures / "empty"},
        Fixture{"all_bytes", kFixtures / "all-bytes" / "logo.txt", kFixtures / "all-bytes"},
        Fixture{"shaded", kFixtures / "shaded" / "logo.txt", kFixtures / "shaded"},
        Fixture{"shaded_utf8_bom", kFixtures / "shaded-utf8-bom" / "logo.txt",
                kFixtures / "shaded-utf8-bom"},
        Fixture{"shaded_utf16", kFixtures / "shaded-utf16" / "logo.txt",
                kFixtures / "shaded-utf16"},
        Fixture{"utf32_little_endian", kFixtures / "utf32-le" / "logo.txt", kFixtures / "utf32-le"},
        Fixture{"utf32_big_endian", kFixtures / "utf32-be" / "logo.txt", kFixtures / "utf32-be"}));

TEST_F(EndToEnd, ReplacesAnExistingLogoDatWhole)
{
    fs::copy_file(kFixtures / "empty" / "logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", std::string(10000, 'o'));
    fs::permissions(work() / "logo.dat", fs::perms::owner_read | fs::perms::owner_write);
    expect_converted(run_logo2dat(), kFixtures / "empty");
#ifndef _WIN32
    // The new file has the permissions of any newly created one, not those of a private temporary.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(work() / "logo.dat").permissions()), 0666 & ~mask);
#endif
}

enum class Answer { kHelp, kVersion, kConversion, kWriteError };

struct CommandLine : NamedCase {
    const char* arguments;  // as the shell (or cmd on Windows) gets them
    Answer answer;
    const char* stdout_to = "";  // a redirection of standard output; "" captures it
    const char* before = "";     // a shell command run first, in the directory of the run
    int error = 0;               // the one a kWriteError reports
};

const std::string kArgumentsIgnored = "logo2dat: warning: arguments are ignored: it always "
                                      "converts logo.txt in the current directory (see logo2dat "
                                      "--help)\n";

class Arguments : public EndToEnd, public testing::WithParamInterface<CommandLine> {};

// A lone request for help or the version is answered and touches no file; anything else is
// ignored, with a warning, and the run converts as always.
TEST_P(Arguments, AreAnsweredAloneOrIgnored)
{
    const CommandLine& c = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    // Beside the run's directory, for ">>../captured/long": a file already past a 1 KiB limit.
    write_file(root_ / "captured" / "long", std::string(2048, 'o'));
#ifndef _WIN32
    // A pipe whose reader has gone, for ">&3": a write to it fails with EPIPE.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    ASSERT_EQ(dup2(pipe_ends[1], 3), 3);
    close(pipe_ends[1]);
#endif
    Outcome result = run_logo2dat(c.arguments, c.stdout_to, c.before);
#ifndef _WIN32
    close(3);
#endif
    switch (c.answer) {
    case Answer::kConversion:
        EXPECT_EQ(result.err, *c.arguments == '\0' ? "" : native_newlines(kArgumentsIgnored));
        result.err.clear();
        expect_converted(result, kFixtures / "example");
        return;
    case Answer::kHelp:
        EXPECT_EQ(result.out.rfind(native_newlines("Usage: logo2dat\n"), 0), 0U) << result.out;
        EXPECT_NE(result.out.find("logo.txt"), std::string::npos);
        EXPECT_NE(result.out.find("Exit status"), std::string::npos);
        break;
    case Answer::kVersion:
        EXPECT_EQ(result.out.rfind(native_newlines("logo2dat " LOGO2DAT_VERSION "\n"), 0), 0U)
            << result.out;
        EXPECT_NE(result.out.find("MIT"), std::string::npos) << result.out;
        break;
    case Answer::kWriteError:
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, native_newlines(std::string("logo2dat: standard output: ") +
                                              std::strerror(c.error) + "\n"));
        EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
        EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
        return;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
}

const CommandLine kCommandLines[] = {
    CommandLine{"help", " --help", Answer::kHelp},
    CommandLine{"h", " -h", Answer::kHelp},
    CommandLine{"slash_question_mark", " \"/?\"", Answer::kHelp},
    CommandLine{"version", " --version", Answer::kVersion},
    CommandLine{"none", "", Answer::kConversion},
    CommandLine{"help_among_others", " --help -o other.dat missing.txt", Answer::kConversion},
    CommandLine{"help_twice", " --help --help", Answer::kConversion},
    CommandLine{"help_then_version", " --help --version", Answer::kConversion},
    CommandLine{"help_in_capitals", " --HELP", Answer::kConversion},
    CommandLine{"help_with_a_value", " --help=all", Answer::kConversion},
    CommandLine{"help_misspelt", " --hlep", Answer::kConversion},
    CommandLine{"version_abbreviated", " --vers", Answer::kConversion},
    CommandLine{"other_option", " -o", Answer::kConversion},
    CommandLine{"other_picture", " other.txt", Answer::kConversion},
    CommandLine{"empty", " \"\"", Answer::kConversion},
#ifndef _WIN32
    CommandLine{"help_to_a_pipe_nobody_reads", " --help", Answer::kWriteError, ">&3", "", EPIPE},
    CommandLine{"version_to_a_pipe_nobody_reads", " --version", Answer::kWriteError, ">&3", "",
                EPIPE},
    CommandLine{"help_past_the_file_size_limit", " --help", Answer::kWriteError,
                ">>../captured/long", "ulimit -f 1", EFBIG},
    CommandLine{"version_past_the_file_size_limit", " --version", Answer::kWriteError,
                ">>../captured/long", "ulimit -f 1", EFBIG}
#endif
};

INSTANTIATE_TEST_SUITE_P(CommandLines, Arguments, testing::ValuesIn(kCommandLines));

TEST_F(EndToEnd, HelpAnswersWithoutAPicture)
{
    const Outcome result = run_logo2dat(" --help");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(names_in(work()).empty());
}

TEST_F(EndToEnd, MissingPictureLeavesLogoDatAlone)
{
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat();
    expect_failure(result, "logo2dat: logo.txt: ");
    EXPECT_EQ(result.err,
              native_newlines(std::string("logo2dat: logo.txt: ") + std::strerror(ENOENT) + "\n"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_EQ(names_in(work()), std::set<std::string>{"logo.dat"});
}

TEST_F(EndToEnd, UnreadablePictureLeavesLogoDatAlone)
{
    fs::create_directory(work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat();
    expect_failure(result, "logo2dat: logo.txt: ");
    EXPECT_EQ(result.err,
              native_newlines(std::string("logo2dat: logo.txt: ") + std::strerror(EISDIR) + "\n"));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
}

TEST_F(EndToEnd, LogoDatThatCannotBeReplacedLeavesNoTemporaryFile)
{
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    fs::create_directory(work() / "logo.dat");
    write_file(work() / "logo.dat" / "inside", kOldData);
    const Outcome result = run_logo2dat();
    expect_failure(result, "logo2dat: logo.dat: ");
    EXPECT_EQ(result.err,
              native_newlines(std::string("logo2dat: logo.dat: ") + std::strerror(EISDIR) + "\n"));
    EXPECT_EQ(read_file(work() / "logo.dat" / "inside"), kOldData);
    EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
}

#ifdef _WIN32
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
    EXPECT_EQ(read_file(captured_err()),
              native_newlines(std::string("logo2dat: logo.dat: ") + std::strerror(r.error) + "\n"));
    if (r.retried) {
        EXPECT_GT(run.calls, 1) << "MoveFileExA calls";
    } else {
        EXPECT_EQ(run.calls, 1) << "MoveFileExA calls";
    }
    EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
}

INSTANTIATE_TEST_SUITE_P(LogoDat, RefusedReplace,
                         testing::Values(Refusal{"directory", true, EISDIR, false},
                                         Refusal{"held_open", false, EACCES, true}));
#else
// Also run as nobody from copies of the test program and logo2dat alone: it needs no other file.
TEST_F(EndToEnd, UnwritableDirectoryIsReported)
{
    write_file(work() / "logo.txt", "a picture of one line\n");
    write_file(work() / "logo.dat", kOldData);
    fs::permissions(work(), fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(work() / "probe")) {
        GTEST_SKIP() << "this user may write anywhere";
    }
    expect_failure(run_logo2dat(), "logo2dat: logo.dat: ");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
}

// The new data is never written through a link: the link itself is replaced.
TEST_F(EndToEnd, LinkedLogoDatIsReplacedAndItsTargetKept)
{
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    const fs::path target = root_ / "target.dat";
    write_file(target, kOldData);
    fs::create_symlink(target, work() / "logo.dat");
    expect_converted(run_logo2dat(), kFixtures / "example");
    EXPECT_FALSE(fs::is_symlink(work() / "logo.dat"));
    EXPECT_EQ(read_file(target), kOldData);
}

struct OutputFailure : NamedCase {
    const char* redirect;
    int error;
};

class BrokenStandardOutput : public EndToEnd, public testing::WithParamInterface<OutputFailure> {};

TEST_P(BrokenStandardOutput, IsReportedAndLeavesLogoDatAlone)
{
    const OutputFailure& f = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat("", f.redirect);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              std::string("logo2dat: standard output: ") + std::strerror(f.error) + "\n");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Redirections, BrokenStandardOutput,
                         testing::Values(OutputFailure{"full", ">/dev/full", ENOSPC},
                                         OutputFailure{"closed", ">&-", EBADF}));

TEST_F(EndToEnd, HelpThatCannotBeWrittenIsReported)
{
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat(" --help", ">/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              std::string("logo2dat: standard output: ") + std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
}
#endif

}  // namespace
