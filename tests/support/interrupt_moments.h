#pragma once

// When the interrupt tests interrupt their runs: at random, all over a typical run and a little
// past its end, from a seed that every failure names so that it can be looked into.

#include <chrono>
#include <random>
#include <string>

class InterruptMoments {
public:
    // How many runs an interrupt test starts and interrupts.
    static constexpr int kRuns = 600;

    explicit InterruptMoments(std::chrono::nanoseconds typical_run)
        : seed_(std::random_device()()), random_(seed_), delay_(0, typical_run.count() * 6 / 5)
    {
    }

    // How long after its start to interrupt the next run.
    std::chrono::nanoseconds next() { return std::chrono::nanoseconds(delay_(random_)); }

    // What a failure of the run says about it.
    std::string context(int run) const
    {
        return "run " + std::to_string(run) + ", seed " + std::to_string(seed_);
    }

private:
    std::random_device::result_type seed_;
    std::mt19937 random_;
    std::uniform_int_distribution<std::chrono::nanoseconds::rep> delay_;
};
