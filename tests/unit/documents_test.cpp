// The documents that quote the tool's messages quote them as the tool writes them: README.md
// and the man page the Linux build's, the Windows README.txt the Windows build's, every
// warning and every state of an error, and no warning that the tool does not give. A message
// changed in src/messages.h and not in a document fails here.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"
#include "named_case.h"

namespace {

std::string read_document(const std::string& path)
{
    std::ifstream in(std::string(SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The text as a reader sees it: groff's escapes undone, where the document is a man page, and
// every run of blanks and line ends one space, since a plain-text document wraps its lines.
std::string as_read(std::string text, bool man_page)
{
    if (man_page) {
        text = replaced(replaced(replaced(text, "\\-", "-"), "\\(aq", "'"), "\\&", "");
    }
    std::string words;
    bool blank = false;
    for (const char c : text) {
        const bool is_blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!is_blank && blank && !words.empty()) {
            words += ' ';
        }
        blank = is_blank;
        if (!is_blank) {
            words += c;
        }
    }
    return words;
}

// Every warning one system's build gives, as the whole line it writes.
std::vector<std::string> warnings_of(const messages::SystemTexts& texts)
{
    std::vector<std::string> lines;
    for (int number = 0; number < static_cast<int>(messages::Warning::kCount); ++number) {
        const auto warning = static_cast<messages::Warning>(number);
        lines.push_back((warning == messages::Warning::kArgumentsIgnored
                             ? "logo2dat: warning: "
                             : "logo2dat: logo.txt: warning: ") +
                        std::string(messages::text_of(warning, texts)));
    }
    return lines;
}

// Each error that a document shows with the tool's own words in it, as one system's build gives
// it: its start, before the system's reason, or the whole line, where the reason is the tool's
// own too. The Windows build does not know the new file by its identity, and never finds another
// file in its place.
std::vector<std::string> error_states(const messages::SystemTexts& texts)
{
    const std::string new_file = "logo2dat: .logo.dat.xxxxxxxxxxxx: ";
    const std::string not_renamed = new_file + std::string(messages::kNotRenamed) + ": ";
    std::vector<std::string> states = {
        new_file + std::string(messages::kLeftBehind) + ": ",
        new_file + std::string(messages::kRemovalNotYetSafe) + ": ",
        not_renamed + std::string(messages::kRemovedByAnother),
        "logo2dat: logo.dat: " + std::string(messages::kNotReplacedForTheHold) + ": ",
        "logo2dat: logo.dat: " + std::string(messages::kNotReplacedForTheDirectory) + ": ",
        "logo2dat: logo.dat: " + std::string(messages::kNotReplacedForTheCreate) + ": ",
        "logo2dat: logo.dat: " + std::string(messages::kNotYetSafe) + ": "};
    if (&texts == &messages::kPosix) {
        states.push_back(not_renamed + std::string(messages::kTakenByAnother));
    }
    return states;
}

struct Document : NamedCase {
    const char* path;
    const messages::SystemTexts* texts;  // the build whose messages it quotes
    bool man_page;
};

class Documents : public testing::TestWithParam<Document> {};

TEST_P(Documents, QuoteEveryMessageAsTheToolWritesIt)
{
    const Document& d = GetParam();
    const std::string text = as_read(read_document(d.path), d.man_page);
    for (const std::string& line : warnings_of(*d.texts)) {
        EXPECT_NE(text.find(as_read(line, false)), std::string::npos)
            << d.path << " does not quote the warning\n  " << line;
    }
    for (const std::string& start : error_states(*d.texts)) {
        EXPECT_NE(text.find(as_read(start, false)), std::string::npos)
            << d.path << " does not quote the error that starts\n  " << start;
    }
}

// A warning that a document quotes and the tool does not give, as one an old version gave, or
// one cut short: after each "warning: " comes one of the tool's warnings, of either system's
// build (the README quotes the Windows build's too).
TEST_P(Documents, QuoteNoOtherWarning)
{
    const Document& d = GetParam();
    const std::string text = as_read(read_document(d.path), d.man_page);
    std::vector<std::string> warnings = warnings_of(messages::kPosix);
    for (std::string& warning : warnings_of(messages::kWindows)) {
        warnings.push_back(std::move(warning));
    }
    const std::string marker = "warning: ";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
        const std::size_t start = text.rfind("logo2dat: ", at);
        if (start == std::string::npos || at - start > 30) {
            continue;  // prose about warnings, not one quoted
        }
        bool known = false;
        for (const std::string& warning : warnings) {
            known = known || text.compare(start, as_read(warning, false).size(),
                                          as_read(warning, false)) == 0;
        }
        EXPECT_TRUE(known) << d.path << " quotes a warning the tool does not give:\n  "
                           << text.substr(start, 120);
    }
}

// The Windows build's warnings send the user to a section of README.txt, which must be there:
// its title on a line of its own, underlined.
TEST(WindowsWarnings, NameASectionThatReadmeTxtHas)
{
    const std::string readme = replaced(read_document("packaging/windows-readme.txt"), "\r", "");
    for (const std::string& warning : warnings_of(messages::kWindows)) {
        const std::string see = "see \"";
        const std::size_t at = warning.find(see);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t start = at + see.size();
        const std::string title = warning.substr(start, warning.find('"', start) - start);
        EXPECT_NE(readme.find("\n" + title + "\n" + std::string(title.size(), '-') + "\n"),
                  std::string::npos)
            << "README.txt has no section \"" << title << "\", which this warning names:\n  "
            << warning;
    }
}

INSTANTIATE_TEST_SUITE_P(Quoted, Documents,
                         testing::Values(Document{"readme", "README.md", &messages::kPosix, false},
                                         Document{"man_page", "man/logo2dat.1.in",
                                                  &messages::kPosix, true},
                                         Document{"windows_readme", "packaging/windows-readme.txt",
                                                  &messages::kWindows, false}));

}  // namespace
