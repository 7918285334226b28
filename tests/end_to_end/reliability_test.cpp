// A run completes or leaves every file as it was, however it ends: here, other runs in the same
// directory at once; in reliability_posix_test.cpp and reliability_windows_test.cpp, what each
// system does to a run (interrupts, dead pipes, limits, a file held open).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "run_fixtures.h"

namespace {

TEST_F(Reliability, ConcurrentRunsInOneDirectoryAllSucceed)
{
    constexpr int kRounds = 10;
    constexpr int kRunsAtOnce = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Logo2dat>> runs;
        for (int run = 0; run < kRunsAtOnce; ++run) {
            const std::string name = std::to_string(run);
            runs.push_back(std::make_unique<Logo2dat>(work(), root_ / "captured" / ("out" + name),
                                                      root_ / "captured" / ("err" + name)));
        }
        for (int run = 0; run < kRunsAtOnce; ++run) {
            const std::string name = std::to_string(run);
            EXPECT_EQ(runs[run]->wait().first, 0) << "round " << round << ", run " << run;
            EXPECT_EQ(read_file(root_ / "captured" / ("err" + name)), "")
                << "round " << round << ", run " << run;
        }
        EXPECT_EQ(read_file(work() / "logo.dat"), new_data()) << "round " << round;
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }
}

}  // namespace
