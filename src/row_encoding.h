#pragma once

#include <cstddef>
#include <string_view>

// Picture columns that become screen cells; bytes from this column on are ignored.
inline constexpr std::size_t kRowWidth = 40;

// The longest row line: "db ", kRowWidth of the longest cell text ("' ',240") joined by
// commas, and CR LF. The formats bound it, so a caller can keep the output in a fixed buffer.
inline constexpr std::size_t kMaxRowLineSize = 3 + kRowWidth * 7 + (kRowWidth - 1) + 2;

// Writes one row line at out, which has room for kMaxRowLineSize bytes, and returns the end of
// what it wrote: "db ", the kRowWidth cells of row joined by commas, CR LF. A cell is the
// character byte and the attribute byte of one screen position. Columns at or past the end of
// row read as byte 0.
char* write_row_line(std::string_view row, char* out);
