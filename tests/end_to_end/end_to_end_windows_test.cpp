// Runs the built logo2dat on Windows in a fresh directory, most often as its debugger, which
// counts its calls of the system's functions and acts at them, so that no timing decides what
// a test shows: a replace that Windows refuses is tried again only where the refusal may pass,
// a file another process holds is waited for, a completed rename is flushed with its
// directory, a read-only logo.dat is refused as Windows refuses it, whenever it becomes so, and
// a name that Windows finds too long is reported as too long.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "files.h"
#include "logo2dat_process.h"
#include "named_case.h"
#include "run_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Where a run under the debugger is stopped: at the first byte of one of the KERNEL32.dll
// functions watched, as called by the thread given.
struct Stop {
    std::size_t function;  // its index among the names watched
    HANDLE process;
    HANDLE thread;
    CONTEXT& context;  // the thread's, with the return address and then the arguments at Esp
};

// Looks at the run at a stop, or changes it: returns true where it has made the call return
// at once (return_at_once), so that the function does not run.
using AtCall = std::function<bool(Stop&)>;

// What a run under the debugger did: its exit status, and its calls of each function watched.
struct DebuggedRun {
    DWORD status;
    std::vector<int> calls;
};

// Runs logo2dat in dir as a debugger would, and stops it at each call of the KERNEL32.dll
// functions named: a breakpoint on each function's first byte, put back after each stop. The
// system DLLs lie at the same address in every process of a session, as the test checks.
DebuggedRun run_under_debugger(const fs::path& dir, const fs::path& out, const fs::path& err,
                               const std::vector<const char*>& names,
                               const AtCall& at_call = nullptr)
{
    std::vector<BYTE*> functions;
    for (const char* name : names) {
        functions.push_back(
            reinterpret_cast<BYTE*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
        EXPECT_NE(functions.back(), nullptr) << name;
    }
    DebuggedRun run{0, std::vector<int>(names.size(), 0)};
    const PROCESS_INFORMATION process =
        start_windows_process(dir, out, err, -1, DEBUG_ONLY_THIS_PROCESS);
    if (process.hProcess == nullptr) {
        return run;
    }
    constexpr BYTE kBreakpoint = 0xcc;
    constexpr DWORD kTrapFlag = 0x100;
    const auto write_byte = [&](std::size_t function, BYTE byte) {
        EXPECT_TRUE(WriteProcessMemory(process.hProcess, functions[function], &byte, 1, nullptr));
        (void)FlushInstructionCache(process.hProcess, functions[function], 1);
    };
    std::vector<BYTE> first_bytes(functions.size());
    bool armed = false;
    const std::size_t kNone = functions.size();
    // The function whose first instruction runs without its breakpoint, for one step.
    std::size_t stepping = kNone;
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
            const auto stopped_at =
                std::find(functions.begin(), functions.end(), record.ExceptionAddress);
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !armed) {
                // The loader's own stop, once the DLLs are in: the breakpoints go in now.
                for (std::size_t function = 0; function < functions.size(); ++function) {
                    BYTE theirs[16];
                    EXPECT_TRUE(ReadProcessMemory(process.hProcess, functions[function], theirs,
                                                  sizeof theirs, nullptr));
                    EXPECT_EQ(std::memcmp(theirs, functions[function], sizeof theirs), 0)
                        << names[function] << " is elsewhere in the run";
                    first_bytes[function] = theirs[0];
                    write_byte(function, kBreakpoint);
                }
                armed = true;
            } else if (record.ExceptionCode == EXCEPTION_BREAKPOINT &&
                       stopped_at != functions.end()) {
                const auto function = static_cast<std::size_t>(stopped_at - functions.begin());
                ++run.calls[function];
                const HANDLE thread =
                    OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION,
                               FALSE, event.dwThreadId);
                CONTEXT context{};
                context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
                EXPECT_TRUE(GetThreadContext(thread, &context));
                context.Eip = reinterpret_cast<DWORD>(functions[function]);
                Stop stop{function, process.hProcess, thread, context};
                if (!at_call || !at_call(stop)) {
                    // Back to the function's first instruction, as it was, for one step.
                    write_byte(function, first_bytes[function]);
                    context.EFlags |= kTrapFlag;
                    stepping = function;
                }
                EXPECT_TRUE(SetThreadContext(thread, &context));
                CloseHandle(thread);
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping != kNone) {
                write_byte(stepping, kBreakpoint);
                stepping = kNone;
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

// The argument at index (0 for the first) of the call stopped at, a 32-bit one.
DWORD argument(const Stop& stop, int index)
{
    DWORD value = 0;
    EXPECT_TRUE(ReadProcessMemory(stop.process,
                                  reinterpret_cast<const void*>(stop.context.Esp + 4 * (index + 1)),
                                  &value, sizeof value, nullptr));
    return value;
}

// Makes the call stopped at, of a WINAPI function of argument_count 32-bit arguments, return
// result at once, with error as the thread's last error (in its TEB).
void return_at_once(Stop& stop, int argument_count, DWORD result, DWORD error)
{
    DWORD return_address = 0;
    EXPECT_TRUE(ReadProcessMemory(stop.process, reinterpret_cast<const void*>(stop.context.Esp),
                                  &return_address, sizeof return_address, nullptr));
    stop.context.Eip = return_address;
    stop.context.Esp += 4 * (1 + argument_count);  // the callee pops its arguments
    stop.context.Eax = result;
    // NtQueryInformationThread's ThreadBasicInformation: the exit status, then the TEB's address.
    struct BasicInformation {
        LONG exit_status;
        void* teb;
        void* rest[5];
    } information{};
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    ASSERT_NE(query, nullptr);
    ASSERT_EQ(query(stop.thread, 0, &information, sizeof information, nullptr), 0);
    const auto base = reinterpret_cast<DWORD>(information.teb);
    constexpr DWORD kLastErrorOffset = 0x34;
    EXPECT_TRUE(WriteProcessMemory(stop.process, reinterpret_cast<void*>(base + kLastErrorOffset),
                                   &error, sizeof error, nullptr));
}

// The identity of the file or directory that handle, of the process given, is open on.
struct FileIdentity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && index_high == other.index_high &&
               index_low == other.index_low;
    }
};

bool identify(HANDLE process, HANDLE handle, FileIdentity& identity)
{
    HANDLE mine = nullptr;
    if (DuplicateHandle(process, handle, GetCurrentProcess(), &mine, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == FALSE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(mine, &information) != FALSE;
    CloseHandle(mine);
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                information.nFileIndexLow};
    return known;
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
    const DebuggedRun run =
        run_under_debugger(work(), captured_out(), captured_err(), {"MoveFileExA"});
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }
    EXPECT_EQ(run.status, 1U);
    EXPECT_EQ(read_file(captured_err()), error_line("logo.dat", r.error));
    if (r.retried) {
        EXPECT_GT(run.calls[0], 1) << "MoveFileExA calls";
    } else {
        EXPECT_EQ(run.calls[0], 1) << "MoveFileExA calls";
    }
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

INSTANTIATE_TEST_SUITE_P(LogoDat, RefusedReplace,
                         testing::Values(Refusal{"directory", true, EISDIR, false},
                                         Refusal{"held_open", false, EACCES, true}));

// Opens the run's new file in dir, as another process would, sharing what sharing says; sets
// name to its name. INVALID_HANDLE_VALUE, with a failure, where there is none.
HANDLE hold_new_file(const fs::path& dir, DWORD sharing, std::string& name)
{
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((dir / ".logo.dat.*").string().c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no new file in " << dir;
        return INVALID_HANDLE_VALUE;
    }
    FindClose(search);
    name = found.cFileName;
    const HANDLE held = CreateFileA((dir / name).string().c_str(), GENERIC_READ, sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
    return held;
}

// When the test lets go of what it holds: at the run's first pause in a wait for another
// process to let go (its first Sleep), or only once the run has ended.
enum class LetGo { kAtTheFirstPause, kAfterTheRun };

// As virus scanners, indexers and sync clients hold a new file: neither a rename nor a removal
// of it can succeed meanwhile. One that shares its deletion too lets both happen, but Windows
// takes a removed file's name away only once every process has closed it (DeleteFile's
// documentation; wine does the same).
constexpr DWORD kAsAScanner = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kSharingDeletion = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct NewFileHold : NamedCase {
    DWORD sharing;
    LetGo let_go;
    bool left_behind;  // the run names the new file as left behind
};

class DirectoryAsLogoDat : public EndToEnd, public testing::WithParamInterface<NewFileHold> {};

// Whatever holds the new file, a directory in the way of the rename fails it at the first
// attempt; the removal that follows waits for the hold, and the run names the new file where
// its name is still there when the wait is over.
TEST_P(DirectoryAsLogoDat, IsReportedAtOnceWhateverHoldsTheNewFile)
{
    const NewFileHold& h = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    fs::create_directory(work() / "logo.dat");
    write_file(work() / "logo.dat" / "inside", kOldData);
    HANDLE held = INVALID_HANDLE_VALUE;
    std::string temporary;
    enum : std::size_t { kMove, kSleep };
    const DebuggedRun run = run_under_debugger(
        work(), captured_out(), captured_err(), {"MoveFileExA", "Sleep"}, [&](Stop& stop) {
            if (stop.function == kMove && temporary.empty()) {
                held = hold_new_file(work(), h.sharing, temporary);
            } else if (stop.function == kSleep && h.let_go == LetGo::kAtTheFirstPause &&
                       held != INVALID_HANDLE_VALUE) {
                CloseHandle(held);
                held = INVALID_HANDLE_VALUE;
            }
            return false;
        });
    std::string expected_err = error_line("logo.dat", EISDIR);
    if (h.left_behind) {
        expected_err += error_line(temporary + ": left behind", EACCES);
    }
    // What the hold leaves once it ends: a file it shared the deletion of goes with it.
    const std::set<std::string> names = names_in(work());
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }
    std::set<std::string> expected_names = kRunFiles;
    if (h.left_behind) {
        expected_names.insert(temporary);
    }

    EXPECT_EQ(run.status, 1U);
    EXPECT_EQ(read_file(captured_err()), expected_err);
    EXPECT_EQ(run.calls[kMove], 1) << "MoveFileExA calls";
    EXPECT_EQ(names, expected_names);
    EXPECT_EQ(read_file(work() / "logo.dat" / "inside"), kOldData);
    if (h.sharing == kSharingDeletion) {
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }
}

INSTANTIATE_TEST_SUITE_P(
    NewFileHolds, DirectoryAsLogoDat,
    testing::Values(
        NewFileHold{"scanner_for_a_moment", kAsAScanner, LetGo::kAtTheFirstPause, false},
        NewFileHold{"scanner_for_longer", kAsAScanner, LetGo::kAfterTheRun, true},
        NewFileHold{"sharing_deletion_for_a_moment", kSharingDeletion, LetGo::kAtTheFirstPause,
                    false},
        NewFileHold{"sharing_deletion_for_longer", kSharingDeletion, LetGo::kAfterTheRun, true}));

struct PictureHold : NamedCase {
    LetGo let_go;
};

class HeldPicture : public EndToEnd, public testing::WithParamInterface<PictureHold> {};

// logo.txt held open by another process that shares no reading (an editor, a scanner) is
// waited for, as logo.dat is: a hold that ends within the wait costs the run nothing, a longer
// one fails it with logo.dat as it was. That the run waited shows in its pauses, not the clock.
TEST_P(HeldPicture, IsWaitedForAsLogoDatIs)
{
    const PictureHold& h = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    HANDLE held = CreateFileA((work() / "logo.txt").string().c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    const DebuggedRun run =
        run_under_debugger(work(), captured_out(), captured_err(), {"Sleep"}, [&](Stop&) {
            if (h.let_go == LetGo::kAtTheFirstPause && held != INVALID_HANDLE_VALUE) {
                CloseHandle(held);
                held = INVALID_HANDLE_VALUE;
            }
            return false;
        });
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }

    EXPECT_GT(run.calls[0], 0) << "the run never paused for logo.txt";
    const Outcome outcome{static_cast<int>(run.status), read_file(captured_out()),
                          read_file(captured_err())};
    if (h.let_go == LetGo::kAtTheFirstPause) {
        expect_converted(outcome, FIXTURES_DIR "/example");
    } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, error_line("logo.txt", EACCES));
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldPicture,
                         testing::Values(PictureHold{"for_a_moment", LetGo::kAtTheFirstPause},
                                         PictureHold{"for_longer", LetGo::kAfterTheRun}));

// Windows refuses to rename over a read-only file, where wine replaces it: the run refuses it
// itself, so that both say the same, and logo.dat keeps its bytes and its attribute.
TEST_F(EndToEnd, ReadOnlyLogoDatIsRefusedAndLeftAsItWas)
{
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    const std::string logo_dat = (work() / "logo.dat").string();
    ASSERT_TRUE(SetFileAttributesA(logo_dat.c_str(), FILE_ATTRIBUTE_READONLY));
    const Outcome result = run_logo2dat();
    const DWORD attributes = GetFileAttributesA(logo_dat.c_str());
    (void)SetFileAttributesA(logo_dat.c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_line("logo.dat", EACCES));
    EXPECT_EQ(result.out, native_newlines(read_file(FIXTURES_DIR "/example/stdout.txt")));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0U) << "attributes " << attributes;
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

// When logo.dat becomes read-only, by another process, while the run replaces it.
enum class MadeReadOnly {
    kWhileTheRunWaits,  // logo.dat is held, and made read-only and let go at the run's first pause
    kAtTheRename,       // at the rename, which the debugger refuses as Windows refuses it
    kNever,             // the rename is refused as access denied all the same, once
};

struct ReadOnlyMoment : NamedCase {
    MadeReadOnly made;
    int renames;  // the calls of MoveFileExA the run makes
};

class ReadOnlyLogoDat : public EndToEnd, public testing::WithParamInterface<ReadOnlyMoment> {};

// A logo.dat made read-only while the run waits for another process to let go of it is refused
// at the next attempt, as Windows refuses it; wine would replace it. Windows' own refusal,
// ERROR_ACCESS_DENIED, is final where logo.dat is read-only, and is waited out where it is not,
// as a hold may be refused so.
TEST_P(ReadOnlyLogoDat, IsRefusedAtWhateverAttemptItBecomesSo)
{
    const ReadOnlyMoment& m = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    const std::string logo_dat = (work() / "logo.dat").string();
    HANDLE held = INVALID_HANDLE_VALUE;
    if (m.made == MadeReadOnly::kWhileTheRunWaits) {
        held = CreateFileA(logo_dat.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    }
    enum : std::size_t { kMove, kSleep };
    int moves = 0;
    const DebuggedRun run = run_under_debugger(
        work(), captured_out(), captured_err(), {"MoveFileExA", "Sleep"}, [&](Stop& stop) {
            if (stop.function == kSleep) {
                if (held != INVALID_HANDLE_VALUE) {
                    EXPECT_TRUE(SetFileAttributesA(logo_dat.c_str(), FILE_ATTRIBUTE_READONLY));
                    CloseHandle(held);
                    held = INVALID_HANDLE_VALUE;
                }
                return false;
            }
            if (++moves > 1 || m.made == MadeReadOnly::kWhileTheRunWaits) {
                return false;
            }
            if (m.made == MadeReadOnly::kAtTheRename) {
                EXPECT_TRUE(SetFileAttributesA(logo_dat.c_str(), FILE_ATTRIBUTE_READONLY));
            }
            return_at_once(stop, 3, FALSE, ERROR_ACCESS_DENIED);
            return true;
        });
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }
    const DWORD attributes = GetFileAttributesA(logo_dat.c_str());
    (void)SetFileAttributesA(logo_dat.c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up

    EXPECT_EQ(run.calls[kMove], m.renames) << "MoveFileExA calls";
    const Outcome outcome{static_cast<int>(run.status), read_file(captured_out()),
                          read_file(captured_err())};
    if (m.made == MadeReadOnly::kNever) {
        EXPECT_GT(run.calls[kSleep], 0) << "the refusal was not waited out";
        expect_converted(outcome, FIXTURES_DIR "/example");
        return;
    }
    if (m.made == MadeReadOnly::kAtTheRename) {
        EXPECT_EQ(run.calls[kSleep], 0) << "a refusal for good was waited out";
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, error_line("logo.dat", EACCES));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0U) << "attributes " << attributes;
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

INSTANTIATE_TEST_SUITE_P(
    Replaces, ReadOnlyLogoDat,
    testing::Values(
        ReadOnlyMoment{"made_so_while_the_run_waits", MadeReadOnly::kWhileTheRunWaits, 1},
        ReadOnlyMoment{"made_so_at_the_rename", MadeReadOnly::kAtTheRename, 1},
        ReadOnlyMoment{"refused_as_access_denied_but_not_read_only", MadeReadOnly::kNever, 2}));

// The name that the call stopped at takes as its first argument, in ANSI or UTF-16 (wine's
// C runtime opens files by CreateFileW, Windows' by CreateFileA), read up to its end or the
// first character that is not ASCII.
std::string name_argument(const Stop& stop, bool wide)
{
    const DWORD address = argument(stop, 0);
    const DWORD width = wide ? 2 : 1;
    std::string name;
    for (DWORD at = address;; at += width) {
        WORD character = 0;
        if (ReadProcessMemory(stop.process, reinterpret_cast<const void*>(at), &character, width,
                              nullptr) == FALSE ||
            character == 0 || character > 127 || name.size() > 1000) {
            return name;
        }
        name += static_cast<char>(character);
    }
}

struct NameRefusal : NamedCase {
    bool at_rename;       // MoveFileExA is refused, else CreateFile
    const char* refused;  // the start of the name of the call refused
    DWORD error;
    bool past_max_path;  // the run's directory makes the new file's name longer than MAX_PATH
    const char* what;    // what the run reports
    int reported;
};

class RefusedName : public EndToEnd, public testing::WithParamInterface<NameRefusal> {};

// A name longer than MAX_PATH with the current directory before it, which Windows refuses to a
// program that is not long-path aware (ERROR_FILENAME_EXCED_RANGE, or as a path not found), is
// reported as too long: the C runtime would call it missing. Wine has no such limit: the
// debugger refuses the call as Windows does. A path not found along a shorter name stays
// missing.
TEST_P(RefusedName, IsReportedAsTooLongWherePastMaxPath)
{
    const NameRefusal& r = GetParam();
    fs::path dir = work();
    if (r.past_max_path) {
        // Long enough that no new file's name fits (".logo.dat." and twelve letters, after a
        // backslash), short enough that logo.txt's still does.
        constexpr std::size_t kLength = MAX_PATH - 20;
        const std::size_t so_far = fs::absolute(dir).string().size() + 1;
        ASSERT_LT(so_far, kLength - 10) << dir;
        dir /= std::string(kLength - so_far, 'd');
        ASSERT_TRUE(fs::create_directory(dir));
        ASSERT_EQ(fs::absolute(dir).string().size(), kLength);
    }
    fs::copy_file(EXAMPLES_DIR "/logo.txt", dir / "logo.txt");
    write_file(dir / "logo.dat", kOldData);
    const std::string refused = r.refused;
    int refusals = 0;
    enum : std::size_t { kCreateA, kCreateW, kMove };
    const DebuggedRun run = run_under_debugger(
        dir, captured_out(), captured_err(), {"CreateFileA", "CreateFileW", "MoveFileExA"},
        [&](Stop& stop) {
            const bool move = stop.function == kMove;
            if (refusals > 0 || move != r.at_rename ||
                name_argument(stop, stop.function == kCreateW).rfind(refused, 0) != 0) {
                return false;
            }
            ++refusals;
            return_at_once(stop, move ? 3 : 7,
                           move ? FALSE : reinterpret_cast<DWORD>(INVALID_HANDLE_VALUE), r.error);
            return true;
        });

    EXPECT_EQ(refusals, 1) << "no call took a name that starts " << refused;
    EXPECT_EQ(run.status, 1U);
    EXPECT_EQ(read_file(captured_err()), error_line(r.what, r.reported));
    const bool picture = refused == "logo.txt";
    EXPECT_EQ(read_file(captured_out()),
              picture ? "" : native_newlines(read_file(FIXTURES_DIR "/example/stdout.txt")));
    EXPECT_EQ(read_file(dir / "logo.dat"), kOldData);
    EXPECT_TRUE(holds_only(dir, kRunFiles));
}

// A new file that cannot be made is the directory's refusal, which the message says.
constexpr const char* kNoNewFile =
    "logo.dat: not replaced, no new file could be made in its directory";

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedName,
    testing::Values(NameRefusal{"picture_too_long", false, "logo.txt", ERROR_FILENAME_EXCED_RANGE,
                                false, "logo.txt", ENAMETOOLONG},
                    NameRefusal{"new_file_too_long", false, ".logo.dat.",
                                ERROR_FILENAME_EXCED_RANGE, false, kNoNewFile, ENAMETOOLONG},
                    NameRefusal{"new_file_not_found_past_max_path", false, ".logo.dat.",
                                ERROR_PATH_NOT_FOUND, true, kNoNewFile, ENAMETOOLONG},
                    NameRefusal{"new_file_not_found_within_max_path", false, ".logo.dat.",
                                ERROR_PATH_NOT_FOUND, false, kNoNewFile, ENOENT},
                    NameRefusal{"rename_too_long", true, ".logo.dat.", ERROR_FILENAME_EXCED_RANGE,
                                false, "logo.dat", ENAMETOOLONG}));

struct DirectoryFlush : NamedCase {
    DWORD refusal;  // what the flush of the directory is made to fail with; 0 lets it run
    int error;      // the run's, 0 where it completes
};

class CompletedRename : public EndToEnd, public testing::WithParamInterface<DirectoryFlush> {};

// A rename within a volume is put on the disk by a flush of the directory it changed (a file's
// flush commits that file's own data and metadata: NtFlushBuffersFileEx's documentation, whose
// normal flush is valid on a directory handle), made once logo.dat is the new file. A failure
// of it fails the run, with logo.dat already the new one and no file left beside it; a file
// system that has no such flush (ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED) has nothing more
// to do. Under wine the flush is an fsync of the Linux directory.
TEST_P(CompletedRename, IsFlushedWithItsDirectory)
{
    const DirectoryFlush& f = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    const HANDLE directory =
        CreateFileA(work().string().c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(directory, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    FileIdentity work_directory{};
    ASSERT_TRUE(identify(GetCurrentProcess(), directory, work_directory));
    CloseHandle(directory);
    const std::string new_data = read_file(FIXTURES_DIR "/example/logo.dat");
    int directory_flushes = 0;
    bool renamed_by_then = false;
    const DebuggedRun run = run_under_debugger(
        work(), captured_out(), captured_err(), {"FlushFileBuffers"}, [&](Stop& stop) {
            FileIdentity flushed{};
            if (!identify(stop.process, reinterpret_cast<HANDLE>(argument(stop, 0)), flushed) ||
                !(flushed == work_directory)) {
                return false;
            }
            ++directory_flushes;
            renamed_by_then =
                read_file(work() / "logo.dat") == new_data && holds_only(work(), kRunFiles);
            if (f.refusal == 0) {
                return false;
            }
            return_at_once(stop, 1, FALSE, f.refusal);
            return true;
        });

    EXPECT_EQ(directory_flushes, 1);
    EXPECT_TRUE(renamed_by_then) << "logo.dat was not yet the new file at the flush";
    const Outcome outcome{static_cast<int>(run.status), read_file(captured_out()),
                          read_file(captured_err())};
    if (f.error == 0) {
        expect_converted(outcome, FIXTURES_DIR "/example");
    } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err,
                  error_line("logo.dat: replaced, but not yet safe on the disk", f.error));
        EXPECT_EQ(read_file(work() / "logo.dat"), new_data);
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }
}

INSTANTIATE_TEST_SUITE_P(
    DirectoryFlushes, CompletedRename,
    testing::Values(DirectoryFlush{"succeeds", 0, 0},
                    DirectoryFlush{"fails_with_an_io_error", ERROR_IO_DEVICE, EIO},
                    DirectoryFlush{"is_invalid_for_the_file_system", ERROR_INVALID_FUNCTION, 0},
                    DirectoryFlush{"is_not_supported_by_the_file_system", ERROR_NOT_SUPPORTED, 0}));

// A folder that takes no new file (one the user may not add files to) fails the run with a
// message that names it, not logo.dat, which the user may well write to. Under wine, which runs
// as the Linux user, root may write anywhere: the debugger makes the create of the new file
// fail as Windows does there.
TEST_F(EndToEnd, FolderThatTakesNoNewFileIsNamed)
{
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    constexpr int kCreateFileArguments = 7;
    constexpr int kDisposition = 4;
    int refused = 0;
    const DebuggedRun run = run_under_debugger(
        work(), captured_out(), captured_err(), {"CreateFileA", "CreateFileW"}, [&](Stop& stop) {
            if (argument(stop, kDisposition) != CREATE_NEW) {
                return false;
            }
            ++refused;
            return_at_once(stop, kCreateFileArguments, static_cast<DWORD>(-1), ERROR_ACCESS_DENIED);
            return true;
        });

    EXPECT_EQ(refused, 1);
    EXPECT_EQ(run.status, 1U);
    EXPECT_EQ(
        read_file(captured_err()),
        error_line("logo.dat: not replaced, no new file could be made in its directory", EACCES));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

struct Displacement : NamedCase {
    bool put_another;  // another program puts a file of its own in the new file's place, or
                       // removes the new file
    const char* said;  // what the run says of it
};

class NewFileChangedBeforeItsRename : public EndToEnd,
                                      public testing::WithParamInterface<Displacement> {};

// A new file that another program removes before its rename, as a scanner that quarantines it
// does, or replaces by a file of its own, fails the run with a message that says so, and does not
// blame logo.dat, which is as it was; a file of the other program's stays where it put it. The
// test acts as the run comes to look at the new file's name, the moment before its rename.
TEST_P(NewFileChangedBeforeItsRename, IsNamedAndLeftAsTheOtherProgramLeftIt)
{
    const Displacement& d = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    constexpr int kAccess = 1;
    constexpr int kDisposition = 4;
    std::string temporary;
    const DebuggedRun run = run_under_debugger(
        work(), captured_out(), captured_err(), {"CreateFileA"}, [&](Stop& stop) {
            const std::string name = name_argument(stop, false);
            if (!temporary.empty() || argument(stop, kAccess) != 0 ||
                argument(stop, kDisposition) != OPEN_EXISTING || name.rfind(".logo.dat.", 0) != 0) {
                return false;
            }
            temporary = name;
            const fs::path path = work() / temporary;
            if (d.put_another) {
                write_file(root_ / "theirs", "another program's");
                EXPECT_TRUE(MoveFileExA((root_ / "theirs").string().c_str(), path.string().c_str(),
                                        MOVEFILE_REPLACE_EXISTING))
                    << "error " << GetLastError();
            } else {
                EXPECT_TRUE(DeleteFileA(path.string().c_str())) << "error " << GetLastError();
            }
            return false;
        });

    ASSERT_FALSE(temporary.empty()) << "the run never looked at its new file before the rename";
    EXPECT_EQ(run.status, 1U);
    EXPECT_EQ(read_file(captured_err()),
              native_newlines("logo2dat: " + temporary + ": not renamed over logo.dat: " + d.said +
                              "\n"));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    if (d.put_another) {
        EXPECT_EQ(read_file(work() / temporary), "another program's");
        EXPECT_TRUE(holds_only(work(), {"logo.dat", "logo.txt", temporary}));
    } else {
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Displacements, NewFileChangedBeforeItsRename,
    testing::Values(Displacement{"removed", false, "another program removed or moved it"},
                    Displacement{"replaced_by_another_file", true,
                                 "another program put a file of its own in its place"}));

}  // namespace
