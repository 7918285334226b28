#pragma once

#include <optional>
#include <string_view>

#include "messages.h"

// Tells a picture saved as Unicode text, which the screen cannot show as it is: its cells would
// be the bytes of the encoding, not the characters drawn. By a byte-order mark at its start, or,
// where there is none, by its rows being UTF-8 with a character of two bytes or more in them.
// Code page 437's pictures are seldom that: its shades (176 to 178) never start a UTF-8
// character, and its frame lines and blocks (179 to 223) would have to be followed by one of
// the bytes from 128 to 191 each time.
class UnicodePicture {
public:
    // Takes the next row: the first bytes of its line, all of them unless cut, the line going on.
    void add_row(std::string_view row, bool cut);

    // The warning for what the rows are, or none for code page 437.
    std::optional<messages::Warning> warning() const;

private:
    enum class Mark { kNone, kUtf8, kUtf16, kUtf32 };
    bool first_ = true;
    Mark mark_ = Mark::kNone;
    bool valid_utf8_ = true;
    bool multibyte_ = false;
};
