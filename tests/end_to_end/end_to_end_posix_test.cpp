// Runs the built logo2dat on Linux in a fresh directory: a directory it may not write to, a
// symbolic link as logo.dat, and standard output that cannot be written.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "files.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "skips.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = FIXTURES_DIR;

// The cases that cannot test anything as root, who may write anywhere. As root, the suite runs
// them as nobody, from copies of the test program and logo2dat alone: they need no other file.
class AsNonRoot : public EndToEnd {};

TEST_F(AsNonRoot, UnwritableDirectoryIsReported)
{
    write_file(work() / "logo.txt", "a picture of one line\n");
    write_file(work() / "logo.dat", kOldData);
    fs::permissions(work(), fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(work() / "probe")) {
        LOGO2DAT_SKIP("this user may write anywhere");
    }
    // The directory takes no new file: the message says so, and does not blame logo.dat,
    // which the user may write to.
    const Outcome outcome = run_logo2dat();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(
        outcome.err,
        error_line("logo.dat: not replaced, no new file could be made in its directory", EACCES));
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
    EXPECT_EQ(result.err, error_line("standard output", f.error));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

INSTANTIATE_TEST_SUITE_P(Redirections, BrokenStandardOutput,
                         testing::Values(OutputFailure{"full", ">/dev/full", ENOSPC},
                                         OutputFailure{"closed", ">&-", EBADF}));

TEST_F(EndToEnd, HelpThatCannotBeWrittenIsReported)
{
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat(" --help", ">/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_line("standard output", ENOSPC));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
}

}  // namespace
