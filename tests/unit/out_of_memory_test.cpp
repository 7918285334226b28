// A run must not depend on memory it could fail to get: with every allocation failing from
// the start, it still completes, and it asks for none, neither by operator new nor, where the
// platform lets the test see them (glibc, the sanitizers), through the C library's malloc
// family (strerror of an unknown error, for one, would grow glibc's heap).

#include "conversion.h"
#include "failing_allocator.h"
#include "files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(OutOfMemory, CannotStopARunThatAllocatesNothing)
{
    const fs::path start = fs::current_path();
    const fs::path dir =
        fs::temp_directory_path() / ("logo2dat-memory-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    fs::copy_file(EXAMPLES_DIR "/logo.txt", dir / "logo.txt");
    write_file(dir / "logo.dat", kOldData);
    fs::current_path(dir);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fail_allocations_after(0);
    const int status = convert_logo();
    const bool failed = allocation_failed();
    fail_allocations_after(-1);
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string error_output = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(failed) << "the run asked for memory";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error_output, "");
    EXPECT_EQ(read_file("logo.dat"), read_file(FIXTURES_DIR "/example/logo.dat"));
    EXPECT_TRUE(holds_only(".", kRunFiles));

    fs::current_path(start);
    fs::remove_all(dir);
}

}  // namespace
