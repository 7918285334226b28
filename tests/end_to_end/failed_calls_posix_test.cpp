// A system call of a run on Linux that fails, made to by strace at the one call that matters:
// what the run then says, and what it leaves. The calls that start the hold of signals, the
// removal of a new file that cannot be kept, the close, and the sync of the directory that makes
// the replace last.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "logo2dat_process.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "skips.h"
#include "system_edges.h"

namespace fs = std::filesystem;

namespace {

// The errors below are those whose texts glibc (the test's) and musl (the release program's)
// word alike.

class FailedCalls : public SystemEdges {
protected:
    void SetUp() override
    {
        SystemEdges::SetUp();
        if (!can_trace()) {
            LOGO2DAT_SKIP("strace is missing or may not trace here");
        }
    }

    // A whole run under strace, with the injections (strace's -e inject= forms) given.
    Outcome run_injected(const std::vector<std::string>& injections) const
    {
        std::vector<std::string> command = {"strace", "-o", "/dev/null"};
        for (const std::string& injection : injections) {
            command.insert(command.end(), {"-e", "inject=" + injection});
        }
        Logo2dat process(work(), captured_out(), captured_err(), -1, then_logo2dat(command));
        return wait_for(process);
    }

    // The injection of error into the call at, for it alone.
    static std::string failing(const CallAt& at, const char* error)
    {
        return at.name + ":error=" + error + ":when=" + std::to_string(at.number);
    }
};

// The names in a list such as "open,openat".
std::set<std::string> names_of(const std::string& list)
{
    std::set<std::string> names;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        names.insert(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

struct HoldCall : NamedCase {
    const char* calls;       // strace's names of the call
    const char* containing;  // what its line in a trace holds
    const char* error;       // the error it fails with, from there on
    int number;              // the same, as a number
};

class HoldThatCannotStart : public FailedCalls, public testing::WithParamInterface<HoldCall> {};

// Each call that starts the hold of signals (the first of its kind after the reports, and
// every one after it) may fail: the hold has then not started, and the run must say so and
// change nothing, as a run that cannot make its new file does. Not built under an emulator,
// which makes these calls for the program only as it sees fit.
#ifndef LOGO2DAT_EMULATOR
TEST_P(HoldThatCannotStart, IsReportedAndChangesNothing)
{
    const HoldCall& call = GetParam();
    const CallAt at = first_call_after("Line length", names_of(call.calls), call.containing);
    ASSERT_FALSE(at.name.empty()) << "the run makes no " << call.calls << " call";
    const Outcome outcome = run_injected(
        {at.name + ":error=" + call.error + ":when=" + std::to_string(at.number) + "+"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, error_line("logo.dat: not replaced, signal handling could not be set up",
                                      call.number));
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HoldThatCannotStart,
    testing::Values(HoldCall{"signal_mask", "rt_sigprocmask", "", "EINVAL", EINVAL},
                    HoldCall{"signal_stack", "sigaltstack", "", "EPERM", EPERM},
                    HoldCall{"first_signal_action", "rt_sigaction", "", "EINVAL", EINVAL},
                    HoldCall{"install_of_the_handler", "rt_sigaction", "sa_handler=0x", "EINVAL",
                             EINVAL}));
#endif

struct FailedRemoval : NamedCase {
    const char* after;    // the line of the run's trace after which the failing call comes
    const char* calls;    // strace's names of the failing call, its first there
    const char* error;    // its error
    int number;           // the same, as a number
    const char* removal;  // the error of the new file's removal that follows
    int removal_number;   // the same, as a number; 0 where the line names no file
};

class FailedReplace : public FailedCalls, public testing::WithParamInterface<FailedRemoval> {};

// A replace that fails at a call, and whose new file then cannot be removed, names the file,
// whatever the call: the user has to remove it. A removal that finds no file (ENOENT) leaves
// nothing, and nothing is named.
TEST_P(FailedReplace, NamesTheFileThatItLeaves)
{
    const FailedRemoval& failure = GetParam();
    const CallAt at = first_call_after(failure.after, names_of(failure.calls));
    ASSERT_FALSE(at.name.empty()) << "the run makes no " << failure.calls << " call";
    const Outcome outcome = run_injected(
        {failing(at, failure.error), std::string("unlink,unlinkat:error=") + failure.removal});
    EXPECT_EQ(outcome.status, 1);
    std::string expected = error_line("logo.dat", failure.number);
    if (failure.removal_number != 0) {
        const std::set<std::string> left = temporary_names();
        ASSERT_EQ(left.size(), 1U);
        expected += error_line(*left.begin() + ": left behind", failure.removal_number);
    }
    EXPECT_EQ(outcome.err, expected);
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailedReplace,
    testing::Values(FailedRemoval{"identity_of_the_new_file_then_a_refused_removal", "O_CREAT",
                                  "fstat,lstat,newfstatat,statx", "EACCES", EACCES, "EPERM", EPERM},
                    FailedRemoval{"last_check_of_its_name_then_a_refused_removal", "fsync(",
                                  "fstat,lstat,newfstatat,statx", "EACCES", EACCES, "EPERM", EPERM},
                    FailedRemoval{"flush_then_a_file_already_gone", "O_CREAT", "fsync", "ENOSPC",
                                  ENOSPC, "ENOENT", 0}));

// The removal of a new file that could not be renamed (logo.dat is a directory) is put on the
// disk as a rename is, by a sync of the directory: where that sync fails, a power cut could
// bring the file back, and a second line says so. The new file's flush is the run's first
// fsync, the directory's sync after the removal its second.
TEST_F(FailedCalls, RemovalThatCannotBeSyncedIsSaid)
{
    fs::remove(work() / "logo.dat");
    fs::create_directory(work() / "logo.dat");
    const Outcome outcome = run_injected({"fsync:error=ENOSPC:when=2"});
    EXPECT_EQ(outcome.status, 1);
    const std::string first = error_line("logo.dat", EISDIR);
    ASSERT_EQ(outcome.err.rfind(first, 0), 0U) << outcome.err;
    const std::string second = outcome.err.substr(first.size());
    const std::string start = "logo2dat: ";
    const std::string name =
        second.substr(start.size(), second.find(':', start.size()) - start.size());
    EXPECT_TRUE(is_drawn_name(name)) << second;
    EXPECT_EQ(second, error_line(name + ": removed, but a power cut could bring it back", ENOSPC));
    EXPECT_TRUE(fs::is_directory(work() / "logo.dat"));
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

// Linux closes a file whatever close returns, and the run flushed it first: an interrupted close
// (EINTR, which glibc passes on and musl does not) loses nothing, and the run completes. Every
// close from logo.txt's on: a dynamic program's loader gives up on one before.
TEST_F(FailedCalls, InterruptedCloseIsNoFailure)
{
    const CallAt at = first_call_after("\"logo.txt\"", {"close"});
    ASSERT_FALSE(at.name.empty()) << "the run never closes logo.txt";
    expect_converted(run_injected({"close:error=EINTR:when=" + std::to_string(at.number) + "+"}),
                     example_files());
}

struct DirectoryCall : NamedCase {
    const char* after;       // the line of the run's trace after which the call comes
    const char* calls;       // strace's names of the call, its first there
    const char* containing;  // what its line in a trace holds
    const char* error;       // the error it fails with
    int number;              // the same, as a number
    const char* message;     // the start of the one line that fails the run; null: it completes
    bool replaced;           // whether logo.dat is the new one after it
};

class DirectorySync : public FailedCalls, public testing::WithParamInterface<DirectoryCall> {};

// The rename is put on the disk by a sync of the directory after it, which is opened before the
// new file is made: the run completes only once the sync is done. A failed open changes
// nothing; a failed sync leaves logo.dat replaced and says so. A file system that cannot sync a
// directory at all (EINVAL, ENOTSUP) keeps its renames as it does for every program: the run
// completes.
TEST_P(DirectorySync, EndsTheRunAsItSays)
{
    const DirectoryCall& call = GetParam();
    const CallAt at = first_call_after(call.after, names_of(call.calls), call.containing);
    ASSERT_FALSE(at.name.empty()) << "the run makes no such " << call.calls << " call";
    const Outcome outcome = run_injected({failing(at, call.error)});
    if (call.message == nullptr) {
        expect_converted(outcome, example_files());
        return;
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, error_line(std::string("logo.dat: ") + call.message, call.number));
    EXPECT_EQ(read_file(work() / "logo.dat"), call.replaced ? new_data() : kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DirectorySync,
    testing::Values(DirectoryCall{"open_refused", "Line length", "open,openat", "O_DIRECTORY",
                                  "EACCES", EACCES,
                                  "not replaced, its directory could not be opened", false},
                    DirectoryCall{"sync_failed", "\"logo.dat\"", "fsync", "", "ENOSPC", ENOSPC,
                                  "replaced, but not yet safe on the disk", true},
                    DirectoryCall{"sync_not_supported", "\"logo.dat\"", "fsync", "", "EINVAL",
                                  EINVAL, nullptr, true},
                    DirectoryCall{"sync_not_supported_by_the_file_system", "\"logo.dat\"", "fsync",
                                  "", "EOPNOTSUPP", EOPNOTSUPP, nullptr, true}));

}  // namespace
