// The straightforward baseline for bench/run.sh: logo2dat's job written the obvious way, as a
// first version would be: a text-mode std::ifstream, std::getline into a std::string, printf
// for the reports and a text-mode std::ofstream written in place. It checks nothing and, unlike
// logo2dat, writes every byte between apostrophes (an apostrophe, a NUL or a CR gives a line the
// assemblers misread) and never replaces logo.dat in one step. It is only here to be timed: the
// benchmark builds it with plain `g++ -O2`, linked the way g++ links by default (against the
// shared C++ runtime), and compares logo2dat's whole-process time with it.
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kRowCount = 10;
constexpr std::size_t kRowWidth = 40;

void write_row_line(const std::string& row, std::ofstream& data)
{
    data << "db ";
    for (std::size_t column = 0; column < kRowWidth; ++column) {
        // Past the end of a short row the column reads as byte 0.
        const char byte = column < row.size() ? row[column] : '\0';
        if (byte == '~') {
            data << "' ',0";
        } else if (byte == '&') {
            data << "' ',240";
        } else {
            data << '\'' << byte << "',15";
        }
        if (column + 1 != kRowWidth) {
            data << ',';
        }
    }
    data << '\n';
}

}  // namespace

int main()
{
    std::ifstream picture("logo.txt");
    std::ofstream data("logo.dat");
    std::string line;
    for (int row = 0; row < kRowCount; ++row) {
        std::getline(picture, line);
        std::printf("Line length: %d\n", static_cast<int>(line.size()));
        write_row_line(line, data);
    }
    data.close();
    picture.close();
    return 0;
}
