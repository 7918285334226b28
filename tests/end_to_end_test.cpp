// Runs the built logo2dat in a fresh directory and compares whole files.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "end_to_end.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
    const char* name;
    fs::path input;
    fs::path expected;  // directory with logo.dat and stdout.txt
};

// Names the case in test names and failure messages.
void PrintTo(const Fixture& c, std::ostream* out)
{
    *out << c.name;
}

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
    testing::Values(Fixture{"example", EXAMPLES_DIR "/logo.txt", kFixtures / "example"},
                    Fixture{"crlf_gives_the_same_picture", kFixtures / "crlf" / "logo.txt",
                            kFixtures / "example"},
                    Fixture{"ragged", kFixtures / "ragged" / "logo.txt", kFixtures / "ragged"},
                    Fixture{"no_final_newline", kFixtures / "no-final-newline" / "logo.txt",
                            kFixtures / "no-final-newline"},
                    Fixture{"ctrl_z", kFixtures / "ctrl-z" / "logo.txt", kFixtures / "ctrl-z"},
                    Fixture{"empty", kFixtures / "empty" / "logo.txt", kFixtures / "empty"},
                    Fixture{"all_bytes", kFixtures / "all-bytes" / "logo.txt",
                            kFixtures / "all-bytes"},
                    Fixture{"shaded", kFixtures / "shaded" / "logo.txt", kFixtures / "shaded"},
                    Fixture{"shaded_utf8_bom", kFixtures / "shaded-utf8-bom" / "logo.txt",
                            kFixtures / "shaded-utf8-bom"}));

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

TEST_F(EndToEnd, IgnoresArguments)
{
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    expect_converted(run_logo2dat(" --help -o other.dat missing.txt"), kFixtures / "example");
}

const std::string kOldData = "db 'o',15\r\n";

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
#ifndef _WIN32
    EXPECT_EQ(result.err, std::string("logo2dat: logo.txt: ") + std::strerror(EISDIR) + "\n");
#endif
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
#ifndef _WIN32
    EXPECT_EQ(result.err, std::string("logo2dat: logo.dat: ") + std::strerror(EISDIR) + "\n");
#endif
    EXPECT_EQ(read_file(work() / "logo.dat" / "inside"), kOldData);
    EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
}

#ifndef _WIN32
TEST_F(EndToEnd, UnwritableDirectoryIsReported)
{
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    fs::permissions(work(), fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(work() / "probe")) {
        GTEST_SKIP() << "this user may write anywhere";
    }
    expect_failure(run_logo2dat(), "logo2dat: logo.dat: ");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
}

struct OutputFailure {
    const char* name;
    const char* redirect;
    int error;
};

// Names the case in test names and failure messages.
void PrintTo(const OutputFailure& c, std::ostream* out)
{
    *out << c.name;
}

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
#endif

}  // namespace
