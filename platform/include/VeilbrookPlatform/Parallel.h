#pragma once

// Work spread over the cores this process may run on.

#include <cstddef>
#include <functional>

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

} // namespace veilbrook
