#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace veilbrook {

// The threads the window's background work runs on. Not Qt's global pool:
// Qt's image code splits large conversions and scalings over that pool and
// waits for the parts, and work that waits for such code on another thread
// (the image road waits for its face detector) would otherwise hold the very
// threads the parts need; with one core, it would never finish.
QThreadPool& backgroundPool();

// The one way the window runs work off the GUI thread: `work` runs on the
// background pool and its result reaches `deliver` on the thread of
// `context` (the GUI thread), through the event loop. When `context` is gone
// by then, nothing is delivered. `work` handles its own failures: an
// exception that escapes it ends the process rather than leaving a caller
// waiting for a result that never comes.
template <typename Work, typename Deliver>
void runInBackground(QObject* context, Work work, Deliver deliver, QThread::Priority priority = QThread::NormalPriority)
{
    using Result = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<Result>>();
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, context, [watcher, deliver = std::move(deliver)]() mutable {
            watcher->deleteLater();
            const QList<Result> results = watcher->future().results();
            if (!results.isEmpty())
                deliver(results.front());
        });
    watcher->setFuture(promise->future());
    promise->start();
    backgroundPool().start(
        [promise, work = std::move(work)]() mutable noexcept {
            promise->addResult(work());
            promise->finish();
        },
        priority);
}

} // namespace veilbrook
