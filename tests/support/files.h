#pragma once

// Setting up a directory for a run and reading back what the run left in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

// What logo.dat holds before a run that must leave it as it was.
inline const std::string kOldData = "db 'o',15\r\n";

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

// Whether dir holds exactly the files named, and nothing else: a run leaves no temporary file
// behind. EXPECT_TRUE(holds_only(dir, {...})) names what it holds instead.
inline testing::AssertionResult holds_only(const std::filesystem::path& dir,
                                           const std::set<std::string>& names)
{
    const std::set<std::string> found = names_in(dir);
    if (found == names) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << dir << " holds " << testing::PrintToString(found)
                                       << ", not " << testing::PrintToString(names);
}

// The two files of a run, the only ones it may leave.
inline const std::set<std::string> kRunFiles = {"logo.dat", "logo.txt"};
