#pragma once

#include <optional>
#include <string_view>

#include "messages.h"

// Tells a picture saved as Unicode text, which the screen cannot show as it is: its cells would
// be the bytes of the encoding, not the characters drawn. By a byte-order mark at its start, or,
// where there is none, by its rows being UTF-8 with a character of three bytes or more in them.
// Two bytes are no evidence: code page 437 draws valid two-byte UTF-8 whenever a frame line or
// block (194 to 223) comes before an accented letter, a shade or another frame line (128 to
// 191), as ├┤ (C3 B4, ô), ┬░ (C2 B0, °) and █▓ (DB B2) do. Every line, block and shade of code
// page 437 takes three bytes in UTF-8, so a drawing saved so has them; a code page 437 picture
// makes one by chance only where one of its Greek letters or mathematical signs (224 to 244)
// comes before two or three of the bytes 128 to 191, and every other byte above 127 in it still
// pairs up as UTF-8. A character cut off by the end of a row that its line goes on past is taken as
// whole, but as no evidence.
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
    bool long_character_ = false;  // of three bytes or more
};
