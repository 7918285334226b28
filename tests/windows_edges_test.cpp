// Runs at the edges of what Windows does to a run: a temporary file that another process holds
// open, as virus scanners do.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <windows.h>

#include "end_to_end.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A hang check, not a measure: what it waits for takes a fraction of this.
constexpr DWORD kHangMilliseconds = 60000;

// Opens path for reading as virus scanners, indexers and sync clients do, sharing reading and
// writing but not deletion, so that neither a rename nor a removal of it can succeed meanwhile.
HANDLE open_as_a_scanner(const fs::path& path)
{
    return CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kUntilTheRunEnds = INFINITE;

struct Hold : NamedCase {
    DWORD milliseconds;  // from when the temporary file is caught, or kUntilTheRunEnds
};

class HeldTemporaryFile : public Reliability, public testing::WithParamInterface<Hold> {
protected:
    // Waits for the run's temporary file and opens it as a scanner does; sets name to its name.
    // INVALID_HANDLE_VALUE, with a failure, if the run ends first.
    HANDLE catch_temporary_file(const Logo2dat& run, std::string& name) const
    {
        const std::string pattern = (work() / ".logo.dat.*").string();
        const DWORD start = GetTickCount();
        while (WaitForSingleObject(run.process_.hProcess, 0) == WAIT_TIMEOUT &&
               GetTickCount() - start < kHangMilliseconds) {
            WIN32_FIND_DATAA found{};
            const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                const HANDLE held = open_as_a_scanner(work() / found.cFileName);
                if (held != INVALID_HANDLE_VALUE) {
                    name = found.cFileName;
                    return held;
                }
            }
            Sleep(1);
        }
        ADD_FAILURE() << "the run ended, or hung, before its temporary file could be held";
        return INVALID_HANDLE_VALUE;
    }
};

// The rename gives up after about a second of refusals, the removal after another: a hold of
// 1.5 s ends while the removal waits, one that lasts the run outlasts both, and the file is
// left, which the run names.
TEST_P(HeldTemporaryFile, IsRemovedOnceLetGoOfOrNamed)
{
    // The run's temporary file lives for only a few system calls before its rename: logo.dat
    // is held too, without sharing, so that the rename waits until the temporary file is caught
    // and fails for that hold alone from then on. The holding is done here, not by a program of
    // its own, so that nothing but this thread's polling stands between the two holds.
    const HANDLE logo_dat = CreateFileA((work() / "logo.dat").string().c_str(), GENERIC_READ, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(logo_dat, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    Logo2dat run = start_logo2dat();
    std::string temporary;
    const HANDLE held = catch_temporary_file(run, temporary);
    CloseHandle(logo_dat);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const Hold& hold = GetParam();
    Outcome outcome{};
    if (hold.milliseconds == kUntilTheRunEnds) {
        outcome = wait_for(run);
        CloseHandle(held);
    } else {
        Sleep(hold.milliseconds);
        CloseHandle(held);
        outcome = wait_for(run);
    }

    std::string expected_err = "logo2dat: logo.dat: Permission denied\r\n";
    std::set<std::string> expected_names{"logo.dat", "logo.txt"};
    if (hold.milliseconds == kUntilTheRunEnds) {
        expected_err += "logo2dat: " + temporary + ": left behind: Permission denied\r\n";
        expected_names.insert(temporary);
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, expected_err);
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_EQ(names_in(work()), expected_names);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldTemporaryFile,
                         testing::Values(Hold{"for_1500_ms", 1500},
                                         Hold{"until_the_run_ends", kUntilTheRunEnds}));

}  // namespace
