#include "VeilbrookPlatform/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace veilbrook {

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void inParallel(std::size_t parts, const std::function<void(std::size_t)>& work)
{
    std::vector<std::exception_ptr> failures(parts);
    auto guarded = [&](std::size_t part) {
        try {
            work(part);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(parts > 0 ? parts - 1 : 0);
        std::size_t started = 1;
        try {
            for (; started < parts; ++started)
                threads.emplace_back(guarded, started);
        } catch (const std::system_error&) {
            // The parts no thread was started for are done here.
        }
        for (std::size_t part = started; part < parts; ++part)
            guarded(part);
        if (parts > 0)
            guarded(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

void inParallelParts(std::size_t parts, std::size_t threads, const std::function<void(std::size_t)>& work)
{
    std::vector<std::exception_ptr> failures(parts);
    std::atomic<std::size_t> next { 0 };
    inParallel(std::max<std::size_t>(1, std::min(threads, parts)), [&](std::size_t) {
        for (std::size_t part = next++; part < parts; part = next++) {
            try {
                work(part);
            } catch (...) {
                failures[part] = std::current_exception();
            }
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace veilbrook
