#include "row_encoding.h"

#include "append.h"

namespace {

char* write_cell(unsigned char byte, char* out)
{
    switch (byte) {
    case '~':  // blank marker: black on black
        return append(out, "' ',0");
    case '&':  // solid marker: a space on a light background
        return append(out, "' ',240");
    // Between apostrophes these break NASM, YASM or FASM (an apostrophe ends the string,
    // NUL and CR end the line for some, Ctrl-Z ends the file), so they go as numbers.
    case 0x00:
        return append(out, "0,15");
    case '\n':
        return append(out, "10,15");
    case '\r':
        return append(out, "13,15");
    case 0x1A:
        return append(out, "26,15");
    case '\'':
        return append(out, "39,15");
    default:
        *out++ = '\'';
        *out++ = static_cast<char>(byte);
        return append(out, "',15");
    }
}

}  // namespace

char* write_row_line(std::string_view row, char* out)
{
    out = append(out, "db ");
    for (std::size_t column = 0; column < kRowWidth; ++column) {
        if (column != 0) {
            *out++ = ',';
        }
        out = write_cell(column < row.size() ? static_cast<unsigned char>(row[column]) : 0, out);
    }
    // The same line end on every host, so logo.dat does not depend on where it was made.
    return append(out, "\r\n");
}
