#pragma once

#include <gtest/gtest.h>
#include <sched.h>

namespace veilbrook::test {

// Runs `work` with this thread, and the threads it starts, allowed on its
// first usable core only, and gives back what it gives.
template <typename Work> auto onOneCore(const Work& work)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    auto result = work();
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return result;
}

} // namespace veilbrook::test
