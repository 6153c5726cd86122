#pragma once

// Work spread over the cores this process may run on, work run aside while
// this thread does its own, and threads kept by an owner for as long as it
// needs them: the libraries' one way to run work on other threads.

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace veilbrook {

// Threads this process may run on (its CPU affinity), at least 1.
int usableCores();

// Runs `work(part)` for parts 0 .. parts - 1 at once: part 0 on this thread,
// the others on threads the process keeps for such work, which are started
// when too few are waiting; a part no such thread has taken by the time this
// thread is done with its own runs here. Parts may make calls of their own.
// The first part's failure is rethrown once all are done.
void inParallel(std::size_t parts, const std::function<void(std::size_t)>& work);

// Runs `work(part)` for parts 0 .. parts - 1 on up to `threads` threads, this
// one among them, each taking the next part no thread has taken yet: a part
// that is slow, or a thread that waits for its core, holds back only itself.
// The first part's failure is rethrown once all are done.
void inParallelParts(std::size_t parts, std::size_t threads, const std::function<void(std::size_t)>& work);

// Makes the pages of [data, data + bytes) ready to be written, a part on each
// thread, without changing what they hold. A large buffer about to be written
// end to end on one thread would otherwise take every fresh page's fault, and
// the kernel's clearing of it, on that thread alone. Advice only: where the
// system cannot do it, the pages fault in when they are written.
void readyPagesInParallel(void* data, std::size_t bytes);

// Runs `write()` while the pages of [data, data + bytes) are made ready, as
// readyPagesInParallel makes them, on the other threads, from the start on: a
// buffer written end to end from its start by `write` finds its pages ready
// ahead of it, so the two take about as long as the writing alone. Where
// nothing is made ready, `write()` just runs. Its failure is rethrown.
void readyPagesWhile(void* data, std::size_t bytes, const std::function<void()>& write);

// What startAside does when no thread can be started for its task.
enum class WithoutThread {
    fail, // startAside throws the std::system_error
    runWhenTaken, // the task runs on the thread that takes its result, when it does
};

namespace detail {

// The thread of one task run aside, and the stop it is told through.
class AsideRun {
public:
    // Starts `run` on a thread of its own; see WithoutThread.
    AsideRun(std::function<void(std::stop_token)> run, WithoutThread without);
    // Tells the task to stop and waits for its thread; a task that has no
    // thread never runs.
    ~AsideRun();
    AsideRun(const AsideRun&) = delete;
    AsideRun& operator=(const AsideRun&) = delete;

    // Waits for the task's thread to end, or runs the task here if it has none.
    void finish();
    void requestStop() { m_stop.request_stop(); }

private:
    std::function<void(std::stop_token)> m_run;
    std::stop_source m_stop;
    std::thread m_thread;
};

} // namespace detail

template <typename Result> class Aside;

// Runs `work()`, or `work(stop)` when it takes a std::stop_token, on a thread
// of its own while the caller goes on; its result or failure is taken through
// the handle given back.
template <typename Work> auto startAside(Work work, WithoutThread without = WithoutThread::fail);

// A task run aside by startAside, whose result or failure is taken later by
// get(), once. The task is told to stop (when it takes a std::stop_token) by
// requestStop(), from any thread, or when its handle goes untaken: then its
// handle waits for it to end and drops what it gave, and a task that has not
// been given a thread never runs. An empty handle is not valid().
template <typename Result> class Aside {
public:
    Aside() = default;

    bool valid() const { return m_state && !m_state->taken; }

    // Waits for the task (or runs it here; see WithoutThread) and gives back
    // its result, or rethrows its failure.
    Result get()
    {
        State& state = *m_state;
        state.run->finish();
        state.taken = true;
        if (state.failure)
            std::rethrow_exception(state.failure);
        return std::move(*state.result);
    }

    void requestStop()
    {
        if (m_state)
            m_state->run->requestStop();
    }

private:
    template <typename Work> friend auto startAside(Work work, WithoutThread without);

    struct State {
        std::optional<Result> result;
        std::exception_ptr failure;
        bool taken = false;
        std::optional<detail::AsideRun> run; // last: ends before what it writes to
    };

    std::unique_ptr<State> m_state;
};

template <typename Work> auto startAside(Work work, WithoutThread without)
{
    constexpr bool stoppable = std::invocable<Work&, std::stop_token>;
    using Result = std::decay_t<typename std::conditional_t<stoppable, std::invoke_result<Work&, std::stop_token>,
        std::invoke_result<Work&>>::type>;
    static_assert(!std::is_void_v<Result>, "a task run aside gives a result");
    Aside<Result> task;
    task.m_state = std::make_unique<typename Aside<Result>::State>();
    auto* state = task.m_state.get();
    state->run.emplace(
        [state, work = std::move(work)](std::stop_token stop) mutable {
            try {
                if constexpr (stoppable)
                    state->result.emplace(work(std::move(stop)));
                else
                    state->result.emplace(work());
            } catch (...) {
                state->failure = std::current_exception();
            }
        },
        without);
    return task;
}

// Threads of their own for work that lasts as long as its owner needs them (a
// queue the owner feeds, say), rather than parts of one call: each runs
// `work()` from its start to its end, and the owner sees to it that the work
// ends. They are joined by join(), or when the set is taken apart. `work`
// handles its own failures: one that leaves it ends the program, as it would
// leave any thread.
class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads() { join(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts `count` threads more, each running `work`. A thread that cannot
    // be started throws its std::system_error; those started run on.
    void start(std::size_t count, const std::function<void()>& work);

    // Waits for every thread started to end.
    void join();

private:
    std::vector<std::thread> m_threads;
};

} // namespace veilbrook
