#include "VeilbrookPlatform/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace veilbrook;

// Every part runs exactly once, however many threads take them and however
// long one part takes; one thread, or more threads than parts, does too.
TEST(Parallel, EveryPartRunsOnceWhicheverThreadTakesIt)
{
    for (const std::size_t threads : { 1u, 3u, 8u, 64u }) {
        std::vector<std::atomic<int>> runs(40);
        inParallelParts(runs.size(), threads, [&](std::size_t part) {
            if (part == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++runs[part];
        });
        for (std::size_t part = 0; part < runs.size(); ++part)
            EXPECT_EQ(runs[part], 1) << "part " << part << " with " << threads << " threads";
    }
    inParallelParts(0, 4, [](std::size_t) { FAIL() << "no part to run"; });
}

// A failing part stops no other: all run, and the failure of the first
// failing part is the one rethrown.
TEST(Parallel, TheFirstFailingPartsFailureIsRethrownOnceAllHaveRun)
{
    std::atomic<int> ran { 0 };
    try {
        inParallelParts(30, 4, [&](std::size_t part) {
            ++ran;
            if (part == 7 || part == 21)
                throw std::runtime_error("part " + std::to_string(part));
        });
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 7");
    }
    EXPECT_EQ(ran, 30);
}
