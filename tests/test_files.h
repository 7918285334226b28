#pragma once

// Setting up a directory for a run and reading back what the run left in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

// What logo.dat holds before a run that must leave it as it was.
inline const std::string kOldData = "db 'o',15\r\n";

// A case of a table of test cases, which its name names in test names and failure messages.
// Made from the name alone, so that a case is written {"name", ...} without braces of its own.
struct NamedCase {
    NamedCase(const char* case_name) : name(case_name) {}  // NOLINT(google-explicit-constructor)
    const char* name;
};

inline std::ostream& operator<<(std::ostream& out, const NamedCase& c)
{
    return out << c.name;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    EXPECT_TRUE(out.flush()) << "cannot write " << path;
}

inline std::set<std::string> names_in(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}
