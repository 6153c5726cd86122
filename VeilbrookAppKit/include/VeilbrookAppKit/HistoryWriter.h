#pragma once

#include "VeilbrookPlatform/Parallel.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace veilbrook {

// The one writer of the history's files: jobs (sealing and writing the
// history file, sealing a clip's side file, removing one) run one at a time,
// in the order they were queued, on a thread of its own, so the GUI thread
// never seals or writes. A writer made to run jobs where they are queued
// runs each one at once, on the caller's thread, in the same order.
//
// Last write wins: a job queued with a coalescing key replaces the job that
// waits at the end of the queue with the same key (it has not started); a
// job with the key further ahead is left in place, so nothing ever moves
// ahead of a job queued before it.
class HistoryWriter {
public:
    enum class Runs {
        aside, // on the writer's own thread, started with the first job
        whereQueued, // at once, on the thread that queues it
    };
    using Job = std::function<void()>;
    // No key: the job is never replaced.
    static constexpr std::uint32_t noKey = 0;

    explicit HistoryWriter(Runs runs);
    // Finishes every job queued (finish()), then ends the thread.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    Runs runs() const { return m_runs; }

    // Queues `job`. A job handles its own failures: one that leaves it ends
    // the program, as it would on any thread.
    void enqueue(Job job, std::uint32_t coalescingKey = noKey);
    // Blocks until every job queued so far has run.
    void finish();
    // Whether the calling thread is the one the jobs run on (always true for
    // a writer that runs jobs where they are queued).
    bool isWriterThread() const;

private:
    struct Queued {
        Job job;
        std::uint32_t key = noKey;
    };
    void loop();

    const Runs m_runs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Queued> m_queue;
    bool m_running = false; // a job is under way
    bool m_stopping = false;
    bool m_started = false;
    std::thread::id m_threadID;
    WorkerThreads m_thread; // last: joined before the rest goes
};

} // namespace veilbrook
