// The user's documents hold to the tool and to each other. They quote the tool's messages as it
// writes them: README.md and the man page the Linux build's, the Windows README.txt the Windows
// build's, every warning and every state of an error, and no warning that the tool does not
// give; a message changed in src/messages.h and not in a document fails here. And they state
// every fact of the manual that the man page, its one reference, marks: the cells, the line
// rules, the exit status, the errors and the Unicode pictures. A fact changed in one document
// and not in the others fails here, naming each document that does not state it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

enum class Markup { kMarkdown, kManPage, kPlainText };

// groff's escapes undone, as a reader of the man page sees the text.
std::string unescaped(std::string text)
{
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"\\(aq", "'"},
                                                                                   {"\\(ti", "~"},
                                                                                   {"\\(dq", "\""},
                                                                                   {"\\-", "-"},
                                                                                   {"\\&", ""},
                                                                                   {"\\%", ""},
                                                                                   {"\\fB", ""},
                                                                                   {"\\fI", ""},
                                                                                   {"\\fR", ""},
                                                                                   {"\\fP", ""},
                                                                                   {"\\ ", " "},
                                                                                   {"\\e", "\\"}}) {
        text = replaced(text, from, to);
    }
    return text;
}

// The text as a reader sees it: groff's escapes undone, where the document is a man page, and
// every run of blanks and line ends one space, since a plain-text document wraps its lines.
std::string as_read(std::string text, Markup markup)
{
    if (markup == Markup::kManPage) {
        text = unescaped(text);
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

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The units of a document, each as read and in lower case, which it collects a line at a time.
class Units {
public:
    void add(const std::string& text) { current_ += " " + text; }
    void end()
    {
        std::string unit = lowered(as_read(current_, Markup::kPlainText));
        if (!unit.empty()) {
            units_.push_back(std::move(unit));
        }
        current_.clear();
    }
    void add_whole(const std::string& text)
    {
        end();
        add(text);
        end();
    }
    std::vector<std::string> all()
    {
        end();
        return units_;
    }

private:
    std::string current_;
    std::vector<std::string> units_;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Markdown: paragraphs, list items, table rows and headings, and each line of an example.
std::vector<std::string> markdown_units(const std::string& text)
{
    Units units;
    bool in_example = false;
    for (const std::string& line : lines_of(text)) {
        const std::string start = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        const std::string words = replaced(replaced(replaced(line, "`", ""), "**", ""), "|", " ");
        if (starts_with(start, "```")) {
            units.end();
            in_example = !in_example;
        } else if (in_example) {
            units.add_whole(line);
        } else if (start.empty()) {
            units.end();
        } else if (start[0] == '|' || start[0] == '#') {
            units.add_whole(words);
        } else if (starts_with(start, "- ")) {
            units.end();
            units.add(words);
        } else {
            units.add(words);
        }
    }
    return units.all();
}

// The arguments of a request line, as groff splits them: at blanks, but not within double
// quotes nor at an escaped blank.
std::vector<std::string> arguments_of(const std::string& request)
{
    std::vector<std::string> arguments;
    std::string argument;
    bool quoted = false;
    bool in_argument = false;
    for (std::size_t at = request.find(' '); at < request.size(); ++at) {
        const char c = request[at];
        if (c == '\\' && at + 1 < request.size()) {
            argument += request.substr(at++, 2);
            in_argument = true;
        } else if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if (c == ' ' && !quoted) {
            if (in_argument) {
                arguments.push_back(argument);
            }
            argument.clear();
            in_argument = false;
        } else {
            argument += c;
            in_argument = true;
        }
    }
    if (in_argument) {
        arguments.push_back(argument);
    }
    return arguments;
}

// What a request line of the man page shows: the words of a font request (.B, .I), or the
// arguments of one that alternates fonts (.BR, .IR, ...) run together; nothing for the others.
std::string shown_by(const std::string& request)
{
    const std::string name = request.substr(1, request.find(' ') - 1);
    const bool one_font = name == "B" || name == "I";
    const bool alternating = name.size() == 2 && name.find_first_not_of("BIR") == std::string::npos;
    std::string shown;
    for (const std::string& argument : arguments_of(request)) {
        shown += (one_font && !shown.empty() ? " " : "") + argument;
    }
    return one_font || alternating ? shown : "";
}

// The man page: paragraphs, each tagged paragraph with its tag, headings, and each line of an
// example; its comments are not shown.
std::vector<std::string> man_page_units(const std::string& text)
{
    Units units;
    bool no_fill = false;
    for (const std::string& line : lines_of(text)) {
        if (starts_with(line, ".\\\"")) {
            continue;
        }
        std::string shown = line;
        if (starts_with(line, ".")) {
            const std::string name = line.substr(1, line.find(' ') - 1);
            if (name == "SH" || name == "SS") {
                std::string heading;
                for (const std::string& word : arguments_of(line)) {
                    heading += " " + word;
                }
                units.add_whole(unescaped(heading));
                continue;
            }
            if (name == "PP" || name == "LP" || name == "P" || name == "TP" || name == "IP" ||
                name == "RS" || name == "RE" || name == "br" || name == "nf" || name == "fi") {
                units.end();
                no_fill = name == "nf" || (no_fill && name != "fi");
                continue;
            }
            shown = shown_by(line);
        }
        if (no_fill) {
            units.add_whole(unescaped(shown));
        } else {
            units.add(unescaped(shown));
        }
    }
    return units.all();
}

// Plain text: paragraphs, and the items of an indented list or example, each of which starts
// two blanks in (its lines after that may go further in); a title's underline is no text.
std::vector<std::string> plain_text_units(const std::string& text)
{
    Units units;
    for (const std::string& line : lines_of(text)) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            units.end();
        } else if (line.find_first_not_of("-=") == std::string::npos) {
            continue;
        } else if (starts_with(line, "  ") && line[2] != ' ') {
            units.end();
            units.add(line);
        } else {
            units.add(line);
        }
    }
    return units.all();
}

// A document as its reader takes it in, a unit at a time: a paragraph, a table row, a list
// item, a tagged paragraph with its tag, or a line of an example.
std::vector<std::string> units_of(const std::string& text, Markup markup)
{
    switch (markup) {
    case Markup::kMarkdown:
        return markdown_units(text);
    case Markup::kManPage:
        return man_page_units(text);
    case Markup::kPlainText:
        break;
    }
    return plain_text_units(text);
}

const std::string kManPage = "man/logo2dat.1.in";

// A fact of the manual, as the man page marks it with a comment line before the passage that
// states it:
//   .\" fact: TERM | TERM ...
// Every document states it, with all its terms in one unit, whatever its words around them.
// One marked ".\" fact (Linux):" is of the Linux build alone, which the Windows README.txt
// does not tell.
struct Fact {
    std::vector<std::string> terms;  // as read, in lower case
    bool linux_only;
    std::string part;  // the heading of the man page that it is under
    int line;
};

std::vector<Fact> facts_of_the_man_page()
{
    const std::string fact = ".\\\" fact: ";
    const std::string linux_fact = ".\\\" fact (Linux): ";
    std::vector<Fact> facts;
    std::string part;
    int number = 0;
    for (const std::string& line : lines_of(read_document(kManPage))) {
        ++number;
        if (starts_with(line, ".SH ") || starts_with(line, ".SS ")) {
            part = unescaped(line.substr(4));
            part.erase(std::remove(part.begin(), part.end(), '"'), part.end());
        }
        const bool linux_only = starts_with(line, linux_fact);
        if (!linux_only && !starts_with(line, fact)) {
            continue;
        }
        Fact found{{}, linux_only, part, number};
        std::string terms = line.substr((linux_only ? linux_fact : fact).size()) + " | ";
        for (std::size_t at = terms.find(" | "); at != std::string::npos; at = terms.find(" | ")) {
            found.terms.push_back(
                lowered(as_read(unescaped(terms.substr(0, at)), Markup::kPlainText)));
            terms.erase(0, at + 3);
        }
        facts.push_back(found);
    }
    return facts;
}

bool states(const std::vector<std::string>& units, const Fact& fact)
{
    return std::any_of(units.begin(), units.end(), [&](const std::string& unit) {
        return std::all_of(fact.terms.begin(), fact.terms.end(), [&](const std::string& term) {
            return unit.find(term) != std::string::npos;
        });
    });
}

std::string joined(const std::vector<std::string>& terms)
{
    std::string text;
    for (const std::string& term : terms) {
        text += (text.empty() ? "" : " | ") + term;
    }
    return text;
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

// Each error that a document shows with the tool's own words in it: its start, before the
// system's reason, or the whole line, where the reason is the tool's own too.
std::vector<std::string> error_states()
{
    const std::string new_file = "logo2dat: .logo.dat.xxxxxxxxxxxx: ";
    const std::string not_renamed = new_file + std::string(messages::kNotRenamed) + ": ";
    return {new_file + std::string(messages::kLeftBehind) + ": ",
            new_file + std::string(messages::kRemovalNotYetSafe) + ": ",
            not_renamed + std::string(messages::kRemovedByAnother),
            not_renamed + std::string(messages::kTakenByAnother),
            "logo2dat: logo.dat: " + std::string(messages::kNotReplacedForTheHold) + ": ",
            "logo2dat: logo.dat: " + std::string(messages::kNotReplacedForTheDirectory) + ": ",
            "logo2dat: logo.dat: " + std::string(messages::kNotReplacedForTheCreate) + ": ",
            "logo2dat: logo.dat: " + std::string(messages::kNotYetSafe) + ": "};
}

struct Document : NamedCase {
    const char* path;
    const messages::SystemTexts* texts;  // the build whose messages it quotes and whose facts
                                         // it states: README.md tells both systems
    Markup markup;
};

class Documents : public testing::TestWithParam<Document> {};

TEST_P(Documents, QuoteEveryMessageAsTheToolWritesIt)
{
    const Document& d = GetParam();
    const std::string text = as_read(read_document(d.path), d.markup);
    for (const std::string& line : warnings_of(*d.texts)) {
        EXPECT_NE(text.find(as_read(line, Markup::kPlainText)), std::string::npos)
            << d.path << " does not quote the warning\n  " << line;
    }
    for (const std::string& start : error_states()) {
        EXPECT_NE(text.find(as_read(start, Markup::kPlainText)), std::string::npos)
            << d.path << " does not quote the error that starts\n  " << start;
    }
}

// A warning that a document quotes and the tool does not give, as one an old version gave, or
// one cut short: after each "warning: " comes one of the tool's warnings, of either system's
// build (the README quotes the Windows build's too).
TEST_P(Documents, QuoteNoOtherWarning)
{
    const Document& d = GetParam();
    const std::string text = as_read(read_document(d.path), d.markup);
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
            const std::string quoted = as_read(warning, Markup::kPlainText);
            known = known || text.compare(start, quoted.size(), quoted) == 0;
        }
        EXPECT_TRUE(known) << d.path << " quotes a warning the tool does not give:\n  "
                           << text.substr(start, 120);
    }
}

// A fact of the manual changed in one document and not in another: the man page's own text
// is held to its marks, and every other document to them too.
TEST_P(Documents, StateEveryFactThatTheManPageMarks)
{
    const Document& d = GetParam();
    const std::vector<std::string> units = units_of(read_document(d.path), d.markup);
    for (const Fact& fact : facts_of_the_man_page()) {
        if (fact.linux_only && d.texts != &messages::kPosix) {
            continue;
        }
        EXPECT_TRUE(states(units, fact))
            << d.path << " does not state, in one paragraph, table row or list item, the fact"
            << " that " << kManPage << ":" << fact.line << " marks:\n  " << joined(fact.terms);
    }
}

// The parts of the manual whose facts the man page marks, each with one at least: a mark
// taken away, or one that this test no longer reads, leaves the documents unheld.
TEST(ManPage, MarksTheFactsOfEachPartOfTheManual)
{
    const std::vector<Fact> facts = facts_of_the_man_page();
    for (const std::string part :
         {"The picture", "The cells", "The data", "EXIT STATUS", "DIAGNOSTICS", "FILES"}) {
        EXPECT_TRUE(std::any_of(facts.begin(), facts.end(),
                                [&](const Fact& fact) { return fact.part == part; }))
            << kManPage << " marks no fact (a line .\\\" fact: ...) under " << part;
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

INSTANTIATE_TEST_SUITE_P(
    Quoted, Documents,
    testing::Values(Document{"readme", "README.md", &messages::kPosix, Markup::kMarkdown},
                    Document{"man_page", "man/logo2dat.1.in", &messages::kPosix, Markup::kManPage},
                    Document{"windows_readme", "packaging/windows-readme.txt", &messages::kWindows,
                             Markup::kPlainText}));

}  // namespace
