// Makes every allocation from the nth on fail, for each n, and checks that the run is then
// reported as failed and changes nothing on disk.

#include "conversion.h"
#include "failing_allocator.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(OutOfMemory, IsReportedWhereverItHappensAndLeavesFilesAlone)
{
    const fs::path start = fs::current_path();
    const fs::path dir =
        fs::temp_directory_path() / ("logo2dat-memory-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    fs::copy_file(EXAMPLES_DIR "/logo.txt", dir / "logo.txt");
    const std::string old_data = "db 'o',15\r\n";
    write_file(dir / "logo.dat", old_data);
    fs::current_path(dir);

    const std::string message = std::string("logo2dat: ") + std::strerror(ENOMEM) + "\n";
    long failures = 0;
    for (long n = 0;; ++n) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        fail_allocations_after(n);
        const int status = convert_logo();
        const bool failed = allocation_failed();
        fail_allocations_after(-1);
        testing::internal::GetCapturedStdout();
        const std::string error_output = testing::internal::GetCapturedStderr();
        if (!failed) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(read_file("logo.dat"), read_file(FIXTURES_DIR "/example/logo.dat"));
            break;
        }
        ++failures;
        EXPECT_EQ(status, 1) << "allocation " << n;
        EXPECT_EQ(error_output, message) << "allocation " << n;
        EXPECT_EQ(read_file("logo.dat"), old_data) << "allocation " << n;
        EXPECT_EQ(names_in("."), (std::set<std::string>{"logo.dat", "logo.txt"}))
            << "allocation " << n;
    }
    EXPECT_GT(failures, 0);

    fs::current_path(start);
    fs::remove_all(dir);
}

}  // namespace
