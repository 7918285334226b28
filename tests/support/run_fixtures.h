#pragma once

// The fixtures of the tests that run the built logo2dat in a fresh directory and compare whole
// files, and what they expect of a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "logo2dat_process.h"

// The one line logo2dat reports a failure with: what failed (a file, or "standard output") and
// the system's text for the error, as the run's standard error holds it.
inline std::string error_line(const std::string& what, int error)
{
    return native_newlines("logo2dat: " + what + ": " + std::strerror(error) + "\n");
}

// A fresh directory for the program to run in, and one beside it for its captured output.
class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        root_ =
            std::filesystem::temp_directory_path() / ("logo2dat-test-" + std::to_string(random()));
        std::filesystem::create_directories(root_ / "work");
        std::filesystem::create_directories(root_ / "captured");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(work(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path work() const { return root_ / "work"; }
    std::filesystem::path captured_out() const { return root_ / "captured" / "stdout"; }
    std::filesystem::path captured_err() const { return root_ / "captured" / "stderr"; }

    // A whole run in work(), with the arguments given as a shell (cmd on Windows) reads them
    // after the program's name. On Linux, stdout_to is a shell redirection of standard output
    // (empty: it is captured), and before a shell command to run first, in the shell that then
    // becomes logo2dat (ulimit).
    Outcome run_logo2dat(const std::string& arguments = "", const std::string& stdout_to = "",
                         const std::string& before = "") const
    {
        std::filesystem::remove(captured_out());
#ifdef _WIN32
        EXPECT_TRUE(stdout_to.empty() && before.empty()) << "no shell runs logo2dat on Windows";
        Logo2dat process(work(), captured_out(), captured_err(), -1, arguments);
#else
        const std::string then = before.empty() ? "" : before + " && ";
        Logo2dat process(
            work(), captured_out(), captured_err(), -1,
            then_logo2dat({"sh", "-c", then + "exec \"$@\"" + arguments + " " + stdout_to, "sh"}));
#endif
        return wait_for(process);
    }

    // Starts logo2dat in work(), with its output captured, without waiting for it.
    Logo2dat start_logo2dat(int stdout_file = -1) const
    {
        return Logo2dat(work(), captured_out(), captured_err(), stdout_file);
    }

    Outcome wait_for(Logo2dat& process) const
    {
        const auto [status, signal] = process.wait();
        return captured({status, "", "", signal});
    }

    // A completed run: the reports and logo.dat in expected (logo.dat, stdout.txt, and
    // stderr.txt where the run warns: stderr-windows.txt on Windows, where there is one, for a
    // warning in the Windows build's own words), nothing else.
    void expect_converted(const Outcome& outcome, const std::filesystem::path& expected) const
    {
#ifdef _WIN32
        const std::filesystem::path windows_warnings = expected / "stderr-windows.txt";
        const std::filesystem::path warnings =
            std::filesystem::exists(windows_warnings) ? windows_warnings : expected / "stderr.txt";
#else
        const std::filesystem::path warnings = expected / "stderr.txt";
#endif
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err,
                  std::filesystem::exists(warnings) ? native_newlines(read_file(warnings)) : "");
        EXPECT_EQ(outcome.out, native_newlines(read_file(expected / "stdout.txt")));
        EXPECT_EQ(read_file(work() / "logo.dat"), read_file(expected / "logo.dat"));
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }

    void expect_failure(const Outcome& outcome, const std::string& message_start) const
    {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err.rfind(message_start, 0), 0U) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
    }

    std::filesystem::path root_;

private:
    Outcome captured(Outcome outcome) const
    {
        const bool has_out = std::filesystem::exists(captured_out());
        outcome.out = has_out ? read_file(captured_out()) : "";
        outcome.err = read_file(captured_err());
        return outcome;
    }
};

// logo.txt is the example picture and logo.dat holds kOldData: a run must either end with the
// example's logo.dat or leave both files as they were.
class Reliability : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        std::filesystem::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
        write_file(work() / "logo.dat", kOldData);
    }

    // Every file as it was: logo.dat old, nothing beside the two files.
    void expect_untouched() const
    {
        EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }

    // What a completed run leaves and reports: the example's expected files.
    static std::filesystem::path example_files() { return FIXTURES_DIR "/example"; }
    std::string new_data() const { return read_file(example_files() / "logo.dat"); }

    // The median length of a few whole runs, each of which must complete.
    std::chrono::nanoseconds typical_run_length() const
    {
        std::vector<std::chrono::nanoseconds> lengths;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            Logo2dat process = start_logo2dat();
            EXPECT_EQ(process.wait().first, 0);
            lengths.push_back(std::chrono::steady_clock::now() - start);
        }
        std::sort(lengths.begin(), lengths.end());
        return lengths[lengths.size() / 2];
    }
};
