// The command that the warning for a Unicode picture gives, run in a shell as a user runs it:
// it converts the picture to code page 437 and keeps the original, or, where the original's
// name is taken already, changes nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files.h"
#include "logo2dat_process.h"
#include "named_case.h"
#include "run_fixtures.h"
#include "skips.h"

namespace fs = std::filesystem;

namespace {

struct Recipe : NamedCase {
    const char* fixture;  // a Unicode form of the shaded picture
    bool original_taken;  // logo.original.txt is there already, from an earlier picture
};

class UnicodeRecipe : public EndToEnd, public testing::WithParamInterface<Recipe> {};

TEST_P(UnicodeRecipe, ConvertsThePictureAndKeepsTheOriginal)
{
    if (std::system("command -v iconv >/dev/null 2>&1") != 0) {
        LOGO2DAT_SKIP("iconv is missing (Debian: libc-bin)");
    }
    const Recipe& r = GetParam();
    const fs::path fixtures = FIXTURES_DIR;
    const std::string unicode = read_file(fixtures / r.fixture / "logo.txt");
    write_file(work() / "logo.txt", unicode);
    const Outcome warned = run_logo2dat();
    // "logo2dat: logo.txt: warning: is ENCODING: COMMAND"
    const std::string start = "logo2dat: logo.txt: warning: is ";
    ASSERT_EQ(warned.err.rfind(start, 0), 0U) << warned.err;
    const std::size_t command_start = warned.err.find(": ", start.size()) + 2;
    const std::string command =
        warned.err.substr(command_start, warned.err.find('\n') - command_start);
    const std::string earlier = "an earlier picture's original\n";
    if (r.original_taken) {
        write_file(work() / "logo.original.txt", earlier);
    }

    Logo2dat shell(work(), captured_out(), captured_err(), -1, {"sh", "-c", command});
    const int status = shell.wait().first;

    if (r.original_taken) {
        EXPECT_NE(status, 0) << command;
        EXPECT_EQ(read_file(work() / "logo.txt"), unicode);
        EXPECT_EQ(read_file(work() / "logo.original.txt"), earlier);
        return;
    }
    ASSERT_EQ(status, 0) << command << ": " << read_file(captured_err());
    EXPECT_EQ(read_file(work() / "logo.original.txt"), unicode);
    fs::remove(work() / "logo.original.txt");
    // The picture in code page 437 now: the shaded one's cells and reports, and no warning.
    expect_converted(run_logo2dat(), fixtures / "shaded");
}

INSTANTIATE_TEST_SUITE_P(Warnings, UnicodeRecipe,
                         testing::Values(Recipe{"utf8", "shaded-utf8", false},
                                         Recipe{"utf8_with_a_mark", "shaded-utf8-bom", false},
                                         Recipe{"utf16", "shaded-utf16", false},
                                         Recipe{"utf8_with_the_original_name_taken", "shaded-utf8",
                                                true}));

}  // namespace
