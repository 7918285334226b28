#pragma once

// Reads row lines back as an assembler would, to check what they put on the screen.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

struct Cell {
    unsigned char character;
    unsigned char attribute;
    bool operator==(const Cell& other) const
    {
        return character == other.character && attribute == other.attribute;
    }
};

// The screen cell that a picture byte stands for.
inline Cell cell_for(unsigned char picture_byte)
{
    switch (picture_byte) {
    case '~':
        return {' ', 0};
    case '&':
        return {' ', 240};
    default:
        return {picture_byte, 15};
    }
}

// The cells of one row line, "db " then forty "character,attribute" pairs joined by commas
// then CR LF, or nothing if the line is not exactly that. A character is either a byte between
// apostrophes, which must not be one the assemblers misread (NUL, LF, CR, Ctrl-Z, apostrophe),
// or a decimal number; an attribute is a decimal number. Numbers have no leading zeros.
inline std::optional<std::vector<Cell>> decode_row_line(std::string_view line)
{
    constexpr std::size_t kCells = 40;
    std::size_t at = 0;
    const auto take = [&](std::string_view text) {
        if (line.substr(at, text.size()) != text) {
            return false;
        }
        at += text.size();
        return true;
    };
    const auto number = [&]() -> std::optional<unsigned char> {
        unsigned value = 0;
        const std::size_t first = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - first < 3) {
            value = value * 10 + static_cast<unsigned>(line[at++] - '0');
        }
        if (at == first || (line[first] == '0' && at - first > 1) || value > 255) {
            return std::nullopt;
        }
        return static_cast<unsigned char>(value);
    };
    const auto quoted = [&]() -> std::optional<unsigned char> {
        if (at + 3 > line.size() || line[at] != '\'' || line[at + 2] != '\'') {
            return std::nullopt;
        }
        const auto byte = static_cast<unsigned char>(line[at + 1]);
        if (byte == 0 || byte == '\n' || byte == '\r' || byte == 0x1A || byte == '\'') {
            return std::nullopt;
        }
        at += 3;
        return byte;
    };

    if (!take("db ")) {
        return std::nullopt;
    }
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < kCells; ++i) {
        if (i != 0 && !take(",")) {
            return std::nullopt;
        }
        const bool is_quoted = at < line.size() && line[at] == '\'';
        const auto character = is_quoted ? quoted() : number();
        if (!character || !take(",")) {
            return std::nullopt;
        }
        const auto attribute = number();
        if (!attribute) {
            return std::nullopt;
        }
        cells.push_back({*character, *attribute});
    }
    if (!take("\r\n") || at != line.size()) {
        return std::nullopt;
    }
    return cells;
}
