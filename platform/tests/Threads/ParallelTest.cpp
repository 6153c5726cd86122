#include "VeilbrookPlatform/Parallel.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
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

// Parts may make calls of their own, however deep, and calls may come from
// several threads at once: every part of every call runs once, and none
// waits for a part no thread will take.
TEST(Parallel, CallsInsidePartsAndFromSeveralThreadsAllEnd)
{
    std::atomic<int> runs { 0 };
    auto nested = [&] {
        inParallel(6, [&](std::size_t) {
            inParallelParts(12, 5, [&](std::size_t) { inParallel(3, [&](std::size_t) { ++runs; }); });
        });
    };
    std::vector<std::thread> callers;
    for (int k = 0; k < 4; ++k)
        callers.emplace_back(nested);
    nested();
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(runs, 5 * 6 * 12 * 3);
}

// Threads are kept from call to call: many calls in a row run their parts on
// a few threads, not on new ones each time.
TEST(Parallel, CallsInARowShareTheirThreads)
{
    std::mutex lock;
    std::set<pid_t> threads;
    for (int call = 0; call < 200; ++call)
        inParallel(4, [&](std::size_t) {
            const std::lock_guard guard(lock);
            threads.insert(gettid());
        });
    EXPECT_LE(threads.size(), 32u);
}

// Making pages ready for writing keeps what they hold, written or fresh, over
// an unaligned stretch of a large mapping, and a stretch too short for any
// work, or none at all, is left alone.
TEST(Parallel, PagesMadeReadyKeepWhatTheyHold)
{
    constexpr std::size_t kBytes = std::size_t(24) << 20;
    void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    for (std::size_t i = 0; i < kBytes / 3; i += 997)
        bytes[i] = static_cast<unsigned char>(1 + i % 251);

    readyPagesInParallel(bytes + 123, kBytes - 200);
    readyPagesInParallel(bytes + 5, 4096);
    readyPagesInParallel(nullptr, 0);

    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kBytes; ++i) {
        const unsigned char expected = i < kBytes / 3 && i % 997 == 0 ? static_cast<unsigned char>(1 + i % 251) : 0;
        wrong += bytes[i] != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    bytes[kBytes - 1] = 7;
    EXPECT_EQ(bytes[kBytes - 1], 7);
    munmap(mapped, kBytes);
}

// A buffer written from its start while its pages are made ready ends up as
// written, whether it is long enough for pages to be made ready beside the
// writing (unaligned, over a fresh mapping), too short for that, or empty;
// the writing runs once in each case, and its failure is rethrown.
TEST(Parallel, WritingWhilePagesAreMadeReadyWritesOnce)
{
    constexpr std::size_t kBytes = std::size_t(24) << 20;
    void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    const struct {
        std::size_t from;
        std::size_t length;
    } cases[] = { { 123, kBytes - 200 }, { 5, 4096 }, { 0, 0 } };
    for (const auto& c : cases) {
        int writes = 0;
        readyPagesWhile(bytes + c.from, c.length, [&] {
            ++writes;
            for (std::size_t i = 0; i < c.length; ++i)
                bytes[c.from + i] = static_cast<unsigned char>(1 + (c.from + i) % 251);
        });
        EXPECT_EQ(writes, 1) << c.length;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < c.length; ++i)
            wrong += bytes[c.from + i] != static_cast<unsigned char>(1 + (c.from + i) % 251) ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << c.length;
    }
    EXPECT_EQ(bytes[0], 0) << "left alone outside the stretch written";
    EXPECT_EQ(bytes[kBytes - 1], 0);
    EXPECT_THROW(readyPagesWhile(bytes, kBytes, [] { throw std::runtime_error("no room"); }), std::runtime_error);
    munmap(mapped, kBytes);
}
