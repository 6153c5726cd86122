#include "VeilbrookPlatform/Parallel.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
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

namespace {

// One call's parts: the first runs on the calling thread, the others on
// whichever thread takes them first, the caller among them.
struct Job {
    std::function<void(std::size_t)> run;
    std::size_t parts = 0;
    std::atomic<std::size_t> next { 1 };
    std::mutex lock;
    std::condition_variable allDone;
    std::size_t finished = 0; // parts after the first run to their end, under `lock`

    // Runs parts no thread has taken yet, until there are none.
    void takeParts()
    {
        for (std::size_t part = next++; part < parts; part = next++) {
            run(part);
            const std::lock_guard guard(lock);
            if (++finished == parts - 1)
                allDone.notify_all();
        }
    }
};

// Threads kept for the parts of every call, started when a call finds too few
// waiting and never ended: a call does not wait for threads to be started,
// and what a thread keeps (its heap arena, its caches) serves the next part.
class Pool {
public:
    static Pool& instance()
    {
        // Never taken apart: its threads may still wait on it while the
        // process ends.
        static Pool* const pool = new Pool;
        return *pool;
    }

    // Offers the parts of `job` after its first to the pool's threads.
    void offer(const std::shared_ptr<Job>& job)
    {
        const std::lock_guard guard(m_lock);
        m_jobs.push_back(job);
        try {
            for (std::size_t wanted = job->parts - 1; m_idle + m_starting < wanted; ++m_starting)
                std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            // Fewer threads: the caller takes the parts no thread takes.
        }
        m_wake.notify_all();
    }

    // `job` is offered no longer.
    void withdraw(const std::shared_ptr<Job>& job)
    {
        const std::lock_guard guard(m_lock);
        if (const auto at = std::find(m_jobs.begin(), m_jobs.end(), job); at != m_jobs.end())
            m_jobs.erase(at);
    }

private:
    void serve()
    {
        std::unique_lock guard(m_lock);
        --m_starting;
        for (;;) {
            ++m_idle;
            m_wake.wait(guard, [&] { return !m_jobs.empty(); });
            --m_idle;
            const std::shared_ptr<Job> job = m_jobs.front();
            guard.unlock();
            job->takeParts();
            guard.lock();
            // Every part is taken: the job is offered no longer.
            if (const auto at = std::find(m_jobs.begin(), m_jobs.end(), job); at != m_jobs.end())
                m_jobs.erase(at);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::size_t m_idle = 0; // threads waiting for a job
    std::size_t m_starting = 0; // threads started that have not begun to wait
};

} // namespace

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
    if (parts > 1) {
        const auto job = std::make_shared<Job>();
        job->run = guarded;
        job->parts = parts;
        Pool::instance().offer(job);
        guarded(0);
        job->takeParts();
        Pool::instance().withdraw(job);
        std::unique_lock guard(job->lock);
        job->allDone.wait(guard, [&] { return job->finished == parts - 1; });
    } else if (parts == 1) {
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

namespace {

// Makes the pages of [data, data + bytes) ready in parts on several threads,
// `write` (when given) running beside them as the first part.
void readyPages(void* data, std::size_t bytes, const std::function<void()>* write)
{
#ifdef MADV_POPULATE_WRITE
    // Parts of 2 MB, and only buffers of a few of them: for less, the threads
    // cost more than the faults they share.
    constexpr std::uintptr_t kPart = std::uintptr_t(2) << 20;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const int cores = usableCores();
    const auto page = static_cast<std::uintptr_t>(std::max(pageSize, 1L));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + page - 1) & ~(page - 1);
    const std::uintptr_t end = (at + bytes) & ~(page - 1);
    if (pageSize > 0 && cores >= 2 && end > begin && end - begin >= 4 * kPart) {
        const std::size_t first = write ? 1 : 0;
        inParallelParts(
            first + (end - begin + kPart - 1) / kPart, static_cast<std::size_t>(cores), [&](std::size_t part) {
                if (part < first) {
                    (*write)();
                    return;
                }
                const std::uintptr_t from = begin + (part - first) * kPart;
                const std::uintptr_t to = std::min(end, from + kPart);
                madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE); // advice only
            });
        return;
    }
#else
    (void)data;
    (void)bytes;
#endif
    if (write)
        (*write)();
}

} // namespace

void readyPagesInParallel(void* data, std::size_t bytes)
{
    readyPages(data, bytes, nullptr);
}

void readyPagesWhile(void* data, std::size_t bytes, const std::function<void()>& write)
{
    readyPages(data, bytes, &write);
}

namespace detail {

AsideRun::AsideRun(std::function<void(std::stop_token)> run, WithoutThread without)
    : m_run(std::move(run))
{
    try {
        m_thread = std::thread([this] { m_run(m_stop.get_token()); });
    } catch (const std::system_error&) {
        if (without == WithoutThread::fail)
            throw;
    }
}

AsideRun::~AsideRun()
{
    m_stop.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void AsideRun::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    else
        m_run(m_stop.get_token());
}

} // namespace detail

void WorkerThreads::start(std::size_t count, const std::function<void()>& work)
{
    m_threads.reserve(m_threads.size() + count);
    for (std::size_t k = 0; k < count; ++k)
        m_threads.emplace_back(work);
}

void WorkerThreads::join()
{
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

} // namespace veilbrook
