/*
 * Runs the history's file jobs one at a time in queue order, either inside the caller's enqueue()
 * or on one thread started by the first queued job. The mutex guards the queue and the running
 * flag, and finish() and the destructor wait until both show nothing left to do.
 */
#include "VeilbrookAppKit/HistoryWriter.h"

#include <utility>

namespace veilbrook {

HistoryWriter::HistoryWriter(Runs runs)
    : m_runs(runs)
{
}

HistoryWriter::~HistoryWriter()
{
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_running; });
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void HistoryWriter::enqueue(Job job, std::uint32_t coalescingKey)
{
    if (m_runs == Runs::whereQueued) {
        job();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Only the last waiting job can be replaced, which keeps order across keys: save, clip
        // removal, save stays three jobs, while two saves in a row become one.
        if (coalescingKey != noKey && !m_queue.empty() && m_queue.back().key == coalescingKey)
            m_queue.back().job = std::move(job);
        else
            m_queue.push_back({ std::move(job), coalescingKey });
        if (!m_started) {
            m_started = true;
            m_thread.start(1, [this] { loop(); });
        }
    }
    m_wake.notify_one();
}

void HistoryWriter::finish()
{
    // A job that calls this counts as running itself, so waiting here would never end.
    if (m_runs == Runs::whereQueued || isWriterThread())
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_running; });
}

bool HistoryWriter::isWriterThread() const
{
    if (m_runs == Runs::whereQueued)
        return true;
    std::lock_guard lock(m_mutex);
    return m_started && std::this_thread::get_id() == m_threadID;
}

void HistoryWriter::loop()
{
    std::unique_lock lock(m_mutex);
    m_threadID = std::this_thread::get_id();
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, with nothing left
        Job job = std::move(m_queue.front().job);
        m_queue.pop_front();
        m_running = true;
        lock.unlock();
        job();
        job = nullptr; // what it holds goes before the writer reports itself idle
        lock.lock();
        m_running = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

} // namespace veilbrook
