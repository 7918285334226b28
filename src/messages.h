#pragma once

// Every text of the tool's own that it writes, but the line reports: its warnings, the parts of
// its error messages that are not the system's, and its help. Written here once; README.md, the
// man page and the Windows README.txt quote them, and a test holds each document to these
// (tests/unit/documents_test.cpp). A warning is "logo2dat: logo.txt: warning: TEXT" or, for the
// arguments, "logo2dat: warning: TEXT"; an error "logo2dat: WHAT: [STATE: ]REASON", the reason
// the system's, but where the system has none for what happened.

#include <string_view>

namespace messages {

// Named in an error in place of a file, where the output could not be written.
inline constexpr const char* kStandardOutput = "standard output";

// The states of an error, between what and the reason: the new file of a failed replace that
// could not be removed either ("logo2dat: .logo.dat.xxxxxxxxxxxx: left behind: REASON"), or
// whose removal may not be on the disk yet, and what became of logo.dat where it is not simply
// as it was, or where the reason is not logo.dat's own.
inline constexpr std::string_view kLeftBehind = "left behind";
inline constexpr std::string_view kRemovalNotYetSafe =
    "removed, but a power cut could bring it back";
inline constexpr std::string_view kNotReplacedForTheHold =
    "not replaced, signal handling could not be set up";
inline constexpr std::string_view kNotReplacedForTheDirectory =
    "not replaced, its directory could not be opened";
inline constexpr std::string_view kNotReplacedForTheCreate =
    "not replaced, no new file could be made in its directory";
inline constexpr std::string_view kNotYetSafe = "replaced, but not yet safe on the disk";

// The new file of a replace that another program changed before its rename, which the system
// has no words for: "logo2dat: .logo.dat.xxxxxxxxxxxx: not renamed over logo.dat: REASON".
// logo.dat is as it was, and a file in the new file's place is left as it is.
inline constexpr std::string_view kNotRenamed = "not renamed over logo.dat";
inline constexpr std::string_view kRemovedByAnother = "another program removed or moved it";
inline constexpr std::string_view kTakenByAnother =
    "another program put a file of its own in its place";

// Every warning the tool gives, as warn() takes it: the run goes on as without it. The first is
// about the arguments ("logo2dat: warning: TEXT"), the rest about logo.txt. A new one goes
// before kCount, its text in text_of() below, and the documents test then asks every document
// for it.
enum class Warning {
    kArgumentsIgnored,
    kEmptyPicture,
    kUtf8WithMark,
    kUtf16,
    kUtf32,
    kUtf8,
    kCount
};

// The texts of the warnings that are the same on every system.
inline constexpr std::string_view kArgumentsIgnored =
    "arguments are ignored: it always converts logo.txt in the current directory "
    "(see logo2dat --help)";
inline constexpr std::string_view kEmptyPicture = "is empty: every cell of logo.dat will be blank";

// What differs from one system to another: where the manual is, the end no program can put
// off, and how to convert a Unicode picture to code page 437 there. The commands write a new
// file and put it in place only if all of it converted: with logo.txt as both input and output,
// the shell would empty it before iconv read it, and iconv stops at the first character that
// code page 437 lacks. They keep the original as logo.original.txt, and stop where that name is
// taken (ln refuses it): no test of a picture's bytes can rule out that it was code page 437
// after all, and the user can then put it back.
struct SystemTexts {
    std::string_view manual;
    std::string_view forced_end;
    std::string_view utf8_with_mark;
    std::string_view utf16;
    std::string_view utf32;
    std::string_view utf8;  // without a byte-order mark, as Linux editors save it
};

// iconv keeps a UTF-8 byte-order mark, which code page 437 has no character for: it is cut off
// first.
inline constexpr SystemTexts kPosix{
    "man logo2dat",
    "kill -9",
    "is UTF-8 with a byte-order mark: tail -c +4 logo.txt | iconv -f UTF-8 -t CP437 "
    ">new.txt && ln logo.txt logo.original.txt && mv new.txt logo.txt",
    "is UTF-16: iconv -f UTF-16 -t CP437 logo.txt >new.txt && ln logo.txt logo.original.txt "
    "&& mv new.txt logo.txt",
    "is UTF-32: iconv -f UTF-32 -t CP437 logo.txt >new.txt && ln logo.txt logo.original.txt "
    "&& mv new.txt logo.txt",
    "is UTF-8: iconv -f UTF-8 -t CP437 logo.txt >new.txt && ln logo.txt logo.original.txt && "
    "mv new.txt logo.txt",
};

// A command prompt has neither iconv nor a command that converts to code page 437 and fits on
// the 80 columns of its window: the warnings name the section of README.txt that gives one, for
// PowerShell, which reads a mark of any kind itself.
inline constexpr SystemTexts kWindows{
    "README.txt, beside logo2dat.exe",
    "taskkill /F",
    "is UTF-8: see \"Unicode pictures\" in README.txt",
    "is UTF-16: see \"Unicode pictures\" in README.txt",
    "is UTF-32: see \"Unicode pictures\" in README.txt",
    "is UTF-8: see \"Unicode pictures\" in README.txt",
};

// This build's system's: system_io_posix.cpp or system_io_windows.cpp says which.
const SystemTexts& system_texts();

// A warning's text in the words of the system whose texts are given.
constexpr std::string_view text_of(Warning warning, const SystemTexts& texts)
{
    switch (warning) {
    case Warning::kArgumentsIgnored:
        return kArgumentsIgnored;
    case Warning::kEmptyPicture:
        return kEmptyPicture;
    case Warning::kUtf8WithMark:
        return texts.utf8_with_mark;
    case Warning::kUtf16:
        return texts.utf16;
    case Warning::kUtf32:
        return texts.utf32;
    case Warning::kUtf8:
        return texts.utf8;
    case Warning::kCount:
        break;
    }
    return {};
}

// After the version, in --version's answer.
inline constexpr std::string_view kLicence =
    "MIT licence: free to use, change and pass on, with no warranty.\n";

// The help, in the order it is printed: its start, the forced end, its middle, the manual, and
// a line end.
inline constexpr std::string_view kHelpStart =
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
    "logo.dat old or new, whole; a forced end (";
inline constexpr std::string_view kHelpMiddle = ") or a power cut may\n"
                                                "leave a .logo.dat.* file.\n"
                                                "\n"
                                                "Manual: ";

}  // namespace messages
