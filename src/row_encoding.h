#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>

// Picture columns that become screen cells; bytes from this column on are ignored.
inline constexpr std::size_t kRowWidth = 40;

// Appends one row line to out: "db ", the kRowWidth cells of row joined by commas, CR LF.
// A cell is the character byte and the attribute byte of one screen position. Columns at or
// past the end of row read as byte 0.
void write_row_line(std::string_view row, std::ostream& out);
