#include "VeilbrookPlatform/Parallel.h"

#include "VeilbrookPlatform/Error.h"
#include "VeilbrookTestSupport/OneCoreSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace veilbrook;

namespace {

using veilbrook::test::onOneCore;

// While it lives, no thread can be started: each would ask for more stack
// than there is memory.
class NoThreads {
public:
    NoThreads()
    {
        EXPECT_EQ(pthread_getattr_default_np(&m_kept), 0);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t(1) << 50);
        EXPECT_EQ(pthread_setattr_default_np(&huge), 0);
        pthread_attr_destroy(&huge);
    }
    ~NoThreads()
    {
        EXPECT_EQ(pthread_setattr_default_np(&m_kept), 0);
        pthread_attr_destroy(&m_kept);
    }
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;

private:
    pthread_attr_t m_kept;
};

} // namespace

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

// A task run aside runs on a thread of its own while the caller goes on, and
// gives its result once, whatever it does without a thread.
TEST(Aside, RunsOnAThreadOfItsOwnAndGivesItsResultOnce)
{
    for (const WithoutThread without : { WithoutThread::fail, WithoutThread::runWhenTaken }) {
        std::promise<void> callerWent;
        std::thread::id ranOn;
        Aside<std::string> task = startAside(
            [&, waitFor = callerWent.get_future().share()] {
                waitFor.wait(); // for ever, were the task run only when taken
                ranOn = std::this_thread::get_id();
                return std::string("read");
            },
            without);
        EXPECT_TRUE(task.valid());
        callerWent.set_value();
        EXPECT_EQ(task.get(), "read");
        EXPECT_FALSE(task.valid());
        EXPECT_NE(ranOn, std::this_thread::get_id());
    }
    EXPECT_FALSE(Aside<int>().valid());
}

// The task's failure, whatever it is, comes out of get() as it was thrown.
TEST(Aside, ItsFailureIsRethrownWhenTaken)
{
    const struct {
        const char* name;
        std::function<int()> work;
        std::function<void(const std::exception_ptr&)> check;
    } cases[] = {
        { "an error", []() -> int { throw Error("no script found"); },
            [](const std::exception_ptr& failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const Error& e) {
                    EXPECT_STREQ(e.what(), "no script found");
                }
            } },
        { "a cancellation", []() -> int { throw Cancelled(); },
            [](const std::exception_ptr& failure) { EXPECT_THROW(std::rethrow_exception(failure), Cancelled); } },
        { "no memory", []() -> int { throw std::bad_alloc(); },
            [](const std::exception_ptr& failure) { EXPECT_THROW(std::rethrow_exception(failure), std::bad_alloc); } },
        { "something else", []() -> int { throw 7; },
            [](const std::exception_ptr& failure) { EXPECT_THROW(std::rethrow_exception(failure), int); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Aside<int> task = startAside(c.work);
        std::exception_ptr failure;
        try {
            task.get();
            ADD_FAILURE() << "expected a failure";
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        c.check(failure);
        EXPECT_FALSE(task.valid());
    }
}

// A task that takes a stop token is told to stop by requestStop(), from any
// thread, or when its handle goes untaken, which then waits for it to end.
TEST(Aside, IsToldToStopAndAnUntakenOneIsWaitedFor)
{
    auto untilStopped = [](std::atomic<bool>& ended) {
        return [&ended](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
            return 1;
        };
    };

    std::atomic<bool> dropped { false };
    {
        const Aside<int> task = startAside(untilStopped(dropped));
    }
    EXPECT_TRUE(dropped);

    // The forwarding an owner's own stop to the task, as a pass stopped from
    // outside does while it waits for its result.
    std::atomic<bool> forwarded { false };
    std::stop_source outer;
    Aside<int> task = startAside(untilStopped(forwarded));
    const std::stop_callback forward(outer.get_token(), [&task] { task.requestStop(); });
    std::thread stopper([&] { outer.request_stop(); });
    EXPECT_EQ(task.get(), 1);
    stopper.join();
    EXPECT_TRUE(forwarded);

    // One replaced by another is stopped and waited for first.
    std::atomic<bool> replaced { false };
    Aside<int> slot = startAside(untilStopped(replaced));
    slot = startAside([] { return 2; });
    EXPECT_TRUE(replaced);
    EXPECT_EQ(slot.get(), 2);
}

// Where no thread can be started, a task that may wait runs on the thread
// that takes it, only then; any other is refused at once, as the fixed
// workers are; work in parts all runs on the caller.
TEST(Aside, WithoutAThreadRunsWhenTakenOrIsRefused)
{
    const NoThreads noThreads;
    std::atomic<int> runs { 0 };
    std::thread::id ranOn;
    Aside<int> late = startAside(
        [&] {
            ranOn = std::this_thread::get_id();
            return ++runs;
        },
        WithoutThread::runWhenTaken);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(late.get(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    {
        const Aside<int> dropped = startAside([&] { return ++runs; }, WithoutThread::runWhenTaken);
    }
    EXPECT_EQ(runs, 1) << "a task without a thread that is not taken never runs";

    EXPECT_THROW(startAside([&] { return ++runs; }), std::system_error);
    WorkerThreads workers;
    EXPECT_THROW(workers.start(2, [&] { ++runs; }), std::system_error);
    EXPECT_EQ(runs, 1);

    std::vector<int> parts(9, 0);
    inParallelParts(parts.size(), 4, [&](std::size_t part) { parts[part] = 1; });
    EXPECT_EQ(std::accumulate(parts.begin(), parts.end(), 0), 9);
}

// Fixed workers each run their work from its start to its end, started in one
// go or several; join() waits for them all.
TEST(WorkerThreads, EachRunsItsWorkUntilJoined)
{
    std::mutex lock;
    std::set<std::thread::id> ranOn;
    std::atomic<int> runs { 0 };
    WorkerThreads workers;
    auto work = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::lock_guard guard(lock);
        ranOn.insert(std::this_thread::get_id());
        ++runs;
    };
    workers.start(3, work);
    workers.start(2, work);
    workers.join();
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(ranOn.size(), 5u);
    EXPECT_EQ(ranOn.count(std::this_thread::get_id()), 0u);
    workers.join();
}

// On one core every way of running work aside ends, however the work waits on
// other work: a task that the caller waits for while its own parts run, a task
// whose work runs in parts, and workers fed a queue from this thread.
TEST(Parallel, EveryWayEndsOnOneCore)
{
    const struct {
        const char* name;
        std::function<int()> run;
        int expected;
    } cases[] = {
        { "a task taken after parts",
            [] {
                Aside<int> names = startAside([] { return 40; }, WithoutThread::runWhenTaken);
                std::atomic<int> lists { 0 };
                inParallelParts(6, 3, [&](std::size_t) { ++lists; });
                return names.get() + lists;
            },
            46 },
        { "a task in parts",
            [] {
                Aside<int> index = startAside([] {
                    std::atomic<int> parts { 0 };
                    inParallel(4, [&](std::size_t) { ++parts; });
                    return parts.load();
                });
                return index.get();
            },
            4 },
        { "a stopped task",
            [] {
                Aside<int> faces = startAside([](std::stop_token stop) {
                    while (!stop.stop_requested())
                        std::this_thread::yield();
                    return 3;
                });
                faces.requestStop();
                return faces.get();
            },
            3 },
        { "workers fed a queue",
            [] {
                std::mutex lock;
                std::condition_variable changed;
                std::deque<int> queue;
                bool closing = false;
                std::atomic<int> sum { 0 };
                WorkerThreads workers;
                workers.start(2, [&] {
                    std::unique_lock guard(lock);
                    for (;;) {
                        changed.wait(guard, [&] { return !queue.empty() || closing; });
                        if (queue.empty())
                            return;
                        sum += queue.front();
                        queue.pop_front();
                        changed.notify_all();
                    }
                });
                for (int frame = 1; frame <= 20; ++frame) {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return queue.size() < 2; });
                    queue.push_back(frame);
                    changed.notify_all();
                }
                {
                    const std::lock_guard guard(lock);
                    closing = true;
                }
                changed.notify_all();
                workers.join();
                return sum.load();
            },
            210 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onOneCore([&] { return usableCores(); }), 1);
        EXPECT_EQ(onOneCore(c.run), c.expected) << c.name;
    }
}
