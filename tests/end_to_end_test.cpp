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
                            kFixtures / "shaded-utf8-bom"},
                    Fixture{"shaded_utf16", kFixtures / "shaded-utf16" / "logo.txt",
                            kFixtures / "shaded-utf16"}));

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

const std::string kOldData = "db 'o',15\r\n";

enum class Answer { kHelp, kVersion, kConversion };

struct CommandLine {
    const char* name;
    const char* arguments;  // as the shell (or cmd on Windows) gets them
    Answer answer;
};

// Names the case in test names and failure messages.
void PrintTo(const CommandLine& c, std::ostream* out)
{
    *out << c.name;
}

class Arguments : public EndToEnd, public testing::WithParamInterface<CommandLine> {};

// A lone request for help or the version is answered and touches no file; anything else is
// ignored, and the run converts as always.
TEST_P(Arguments, AreAnsweredAloneOrIgnored)
{
    const CommandLine& c = GetParam();
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat(c.arguments);
    switch (c.answer) {
    case Answer::kConversion:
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
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Arguments,
    testing::Values(CommandLine{"help", " --help", Answer::kHelp},
                    CommandLine{"h", " -h", Answer::kHelp},
                    CommandLine{"slash_question_mark", " \"/?\"", Answer::kHelp},
                    CommandLine{"version", " --version", Answer::kVersion},
                    CommandLine{"none", "", Answer::kConversion},
                    CommandLine{"help_among_others", " --help -o other.dat missing.txt",
                                Answer::kConversion},
                    CommandLine{"help_twice", " --help --help", Answer::kConversion},
                    CommandLine{"help_then_version", " --help --version", Answer::kConversion},
                    CommandLine{"help_in_capitals", " --HELP", Answer::kConversion},
                    CommandLine{"help_with_a_value", " --help=all", Answer::kConversion},
                    CommandLine{"version_abbreviated", " --vers", Answer::kConversion},
                    CommandLine{"other_option", " -o", Answer::kConversion},
                    CommandLine{"empty", " \"\"", Answer::kConversion}));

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
