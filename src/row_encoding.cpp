#include "row_encoding.h"

#include <ostream>

namespace {

void write_cell(unsigned char byte, std::ostream& out)
{
    switch (byte) {
    case '~':  // blank marker: black on black
        out << "' ',0";
        break;
    case '&':  // solid marker: a space on a light background
        out << "' ',240";
        break;
    // Between apostrophes these break NASM, YASM or FASM (an apostrophe ends the string,
    // NUL and CR end the line for some, Ctrl-Z ends the file), so they go as numbers.
    case 0x00:
    case '\n':
    case '\r':
    case 0x1A:
    case '\'':
        out << static_cast<unsigned>(byte) << ",15";
        break;
    default:
        out << '\'' << static_cast<char>(byte) << "',15";
        break;
    }
}

}  // namespace

void write_row_line(std::string_view row, std::ostream& out)
{
    out << "db ";
    for (std::size_t column = 0; column < kRowWidth; ++column) {
        if (column != 0) {
            out << ',';
        }
        write_cell(column < row.size() ? static_cast<unsigned char>(row[column]) : 0, out);
    }
    // The same line end on every host, so logo.dat does not depend on where it was made.
    out << "\r\n";
}
