// Runs the built logo2dat in a fresh directory and compares whole files: the pictures, the
// arguments, and the files a run cannot read or replace. end_to_end_posix_test.cpp and
// end_to_end_windows_test.cpp hold what only one system can do to a run.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files.h"
#include "fixture_directories.h"
#include "named_case.h"
#include "run_fixtures.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = FIXTURES_DIR;

// A directory of tests/fixtures/: a picture and the files logo2dat must make of it.
// A directory of tests/fixtures/: a picture and the files logo2dat must make of it.
struct Fixture {
    const char* name;  // the directory's, which names the case

    fs::path dir() const { return kFixtures / name; }

    // The first line of the fixture's note of that name, such as "example" in crlf/variant-of,
    // or "" where it has none.
    std::string note(const char* of) const
    {
        const fs::path path = dir() / of;
        if (!fs::exists(path)) {
            return "";
        }
        std::string text = read_file(path);
        return text.substr(0, text.find_first_of("\r\n"));
    }

    // Its logo.txt, or the file its note "picture" names, a path from the directory (the
    // bundled example's).
    fs::path picture() const
    {
        const std::string elsewhere = note("picture");
        return dir() / (elsewhere.empty() ? "logo.txt" : elsewhere);
    }

    // The directory of the files it must give: its own, or the one its note "variant-of" names.
    fs::path expected() const
    {
        const std::string variant_of = note("variant-of");
        return variant_of.empty() ? dir() : kFixtures / variant_of;
    }
};

std::ostream& operator<<(std::ostream& out, const Fixture& fixture)
{
    return out << fixture.name;
}

// Every directory of tests/fixtures/, listed without looking into it: the program must start
// where its user may not read them, as the cases run as nobody do.
std::vector<Fixture> every_fixture()
{
    std::vector<Fixture> fixtures;
    for (const char* name : kFixtureDirectories) {
        fixtures.push_back(Fixture{name});
    }
    return fixtures;
}

class Conversion : public EndToEnd, public testing::WithParamInterface<Fixture> {};

// A Unicode picture is converted as its bytes are, with a warning that says how to convert it
// to code page 437 first: on Linux an iconv command, on Windows the section of README.txt that
// gives PowerShell's (stderr-windows.txt). Those commands are checked against the .NET
// documentation of Encoding.GetEncoding and File.ReadAllText, not run: wine has no PowerShell.

// Every directory of tests/fixtures/ is a case, with no line here to add.
TEST_P(Conversion, WritesTheExpectedFiles)
{
    const Fixture& f = GetParam();
    const fs::path picture = f.picture();
    const fs::path expected = f.expected();
    ASSERT_TRUE(fs::is_regular_file(picture)) << f.name << ": no picture " << picture;
    for (const char* file : {"logo.dat", "stdout.txt"}) {
        ASSERT_TRUE(fs::is_regular_file(expected / file))
            << f.name << ": no expected " << file << " in " << expected;
    }
    fs::copy_file(picture, work() / "logo.txt");
    expect_converted(run_logo2dat(), expected);
}

INSTANTIATE_TEST_SUITE_P(Pictures, Conversion, testing::ValuesIn(every_fixture()));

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

// The whole help, as a user reads it: the end no program can put off, and where the manual is,
// in the words of each system.
#ifdef _WIN32
const std::string kForcedEnd = "taskkill /F";
const std::string kManual = "README.txt, beside logo2dat.exe";
#else
const std::string kForcedEnd = "kill -9";
const std::string kManual = "man logo2dat";
#endif
const std::string kHelp =
    "Usage: logo2dat\n"
    "\n"
    "Reads logo.txt from the current directory: a picture of ten lines of forty\n"
    "characters in code page 437. Writes logo.dat beside it: ten db lines of\n"
    "text-mode screen cells for NASM, YASM or FASM. '~' becomes an invisible cell,\n"
    "'&' a solid one, and any other byte itself, white on black. For each line it\n"
    "prints \"Line length: N\", N being the line's length in bytes.\n"
    "\n"
    "Arguments are ignored, with a warning, but for a lone --help, -h, /? or\n"
    "--version, which are answered without touching any file.\n"
    "\n"
    "Exit status: 0 when logo.dat was replaced or a request answered; 1 after a\n"
    "message on standard error. Every file is then as it was, unless the message\n"
    "names a file left behind, or says that logo.dat was replaced but is not yet\n"
    "safe on the disk. An interrupt ends the run as it ends any program, with\n"
    "logo.dat old or new, whole; a forced end (" +
    kForcedEnd +
    ") or a power cut may\n"
    "leave a .logo.dat.* file.\n"
    "\n"
    "Manual: " +
    kManual + "\n";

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
        EXPECT_EQ(result.out, native_newlines(kHelp));
        break;
    case Answer::kVersion:
        EXPECT_EQ(result.out.rfind(native_newlines("logo2dat " LOGO2DAT_VERSION "\n"), 0), 0U)
            << result.out;
        EXPECT_NE(result.out.find("MIT"), std::string::npos) << result.out;
        break;
    case Answer::kWriteError:
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, error_line("standard output", c.error));
        EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
        EXPECT_TRUE(holds_only(work(), kRunFiles));
        return;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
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
    EXPECT_TRUE(holds_only(work(), {}));
}

TEST_F(EndToEnd, MissingPictureLeavesLogoDatAlone)
{
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat();
    expect_failure(result, "logo2dat: logo.txt: ");
    EXPECT_EQ(result.err, error_line("logo.txt", ENOENT));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_TRUE(holds_only(work(), {"logo.dat"}));
}

TEST_F(EndToEnd, UnreadablePictureLeavesLogoDatAlone)
{
    fs::create_directory(work() / "logo.txt");
    write_file(work() / "logo.dat", kOldData);
    const Outcome result = run_logo2dat();
    expect_failure(result, "logo2dat: logo.txt: ");
    EXPECT_EQ(result.err, error_line("logo.txt", EISDIR));
    EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

TEST_F(EndToEnd, LogoDatThatCannotBeReplacedLeavesNoTemporaryFile)
{
    fs::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
    fs::create_directory(work() / "logo.dat");
    write_file(work() / "logo.dat" / "inside", kOldData);
    const Outcome result = run_logo2dat();
    expect_failure(result, "logo2dat: logo.dat: ");
    EXPECT_EQ(result.err, error_line("logo.dat", EISDIR));
    EXPECT_EQ(read_file(work() / "logo.dat" / "inside"), kOldData);
    EXPECT_TRUE(holds_only(work(), kRunFiles));
}

}  // namespace
