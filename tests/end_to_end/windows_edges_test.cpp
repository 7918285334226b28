// Runs at the edges of what Windows, and wine, do to a run: a temporary file that another
// process holds open, as virus scanners do, and, under wine, a Unix pipe that nobody reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <windows.h>

#include "files.h"
#include "held_files.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "skips.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kUntilTheRunEnds = INFINITE;

struct Hold : NamedCase {
    DWORD milliseconds;  // from when the temporary file is caught, or kUntilTheRunEnds
};

class HeldTemporaryFile : public Reliability, public testing::WithParamInterface<Hold> {};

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
    const HANDLE held = catch_new_file(run, work(), temporary);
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

// Two kinds of pipe nobody reads: one made by CreatePipe whose read end is closed, which
// Windows documents to fail a write with ERROR_NO_DATA (PipeWithNoReaderIsReported, in
// reliability_test.cpp), and this one, which only wine has: a Unix pipe, given to the run by
// a Linux process, whose write wine fails with ERROR_PIPE_NOT_CONNECTED.
TEST_F(Reliability, UnixPipeWithNoReaderIsReportedUnderWine)
{
#ifndef WINE_PATH
    LOGO2DAT_SKIP("built to run without wine: there is no Unix pipe to give the run");
#else
    if (!under_wine()) {
        LOGO2DAT_SKIP("not under wine: there is no Unix pipe to give the run");
    }
    // Wine starts a Linux program that CreateProcess names, in the Linux directory that the
    // current directory given stands for, but gives back no handle of it to wait on: the shell
    // reports the run's status in a file instead. The reader of the pipe closes its end before
    // it lets the run start, by a FIFO, so that the run never writes while anyone reads. The
    // FIFO is made outside the test's directory, which std::filesystem::remove_all under wine
    // spins on with one in it. The command line is split into arguments as Windows splits it:
    // the script has no double quote or backslash.
    const std::string script =
        "exec >../captured/shell-log 2>&1; fifo=$(mktemp -d) || exit; trap 'rm -r $fifo' EXIT; "
        "mkfifo $fifo/go || exit; "
        "{ read line <$fifo/go; '" WINE_PATH "' '" LOGO2DAT_PATH "' 2>../captured/stderr; "
        "echo $? >../captured/status-new; mv ../captured/status-new ../captured/status; } | "
        "{ exec 0<&-; echo >$fifo/go; }";
    std::string command = "sh -c \"" + script + "\"";
    const std::string directory = work().string();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               directory.c_str(), &startup, &process))
        << "cannot start /bin/sh: error " << GetLastError();
    for (const HANDLE handle : {process.hProcess, process.hThread}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    const fs::path status = root_ / "captured" / "status";
    const DWORD start = GetTickCount();
    while (!fs::exists(status) && GetTickCount() - start < kHangMilliseconds) {
        Sleep(20);
    }
    ASSERT_TRUE(fs::exists(status)) << "the shell never reported the run's status: "
                                    << read_file(root_ / "captured" / "shell-log");

    EXPECT_EQ(read_file(status), "1\n");
    EXPECT_EQ(read_file(captured_err()), "logo2dat: standard output: Broken pipe\r\n");
    expect_untouched();
#endif
}

}  // namespace
