#pragma once

#include "VeilbrookPlatform/Error.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace veilbrook {

// The threads the window's background work runs on. Not Qt's global pool:
// Qt's image code splits large conversions and scalings over that pool and
// waits for the parts, and work that waits for such code on another thread
// (the image road waits for its face detector) would otherwise hold the very
// threads the parts need; with one core, it would never finish.
QThreadPool& backgroundPool();

// How background work ended: with its value, cancelled (it threw
// `Cancelled`), or failed (it threw anything else, kept as `failure()`).
// Exactly one of the three holds.
template <typename T> class Outcome {
public:
    static Outcome of(T value)
    {
        Outcome outcome;
        outcome.m_value.emplace(std::move(value));
        return outcome;
    }
    static Outcome wasCancelled()
    {
        Outcome outcome;
        outcome.m_cancelled = true;
        return outcome;
    }
    static Outcome failedWith(std::exception_ptr failure)
    {
        Outcome outcome;
        outcome.m_failure = std::move(failure);
        return outcome;
    }

    bool succeeded() const { return m_value.has_value(); }
    bool cancelled() const { return m_cancelled; }
    bool failed() const { return m_failure != nullptr; }

    // The value; only when succeeded().
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    // What was thrown; null unless failed().
    const std::exception_ptr& failure() const { return m_failure; }
    // The failure's what() as UTF-8 text, "unknown error" for a throw that is
    // not a std::exception; empty unless failed().
    QString failureText() const
    {
        if (!m_failure)
            return {};
        try {
            std::rethrow_exception(m_failure);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("unknown error");
        }
    }

private:
    Outcome() = default;

    std::optional<T> m_value;
    bool m_cancelled = false;
    std::exception_ptr m_failure;
};

namespace detail {

template <typename Result, typename Work> Outcome<Result> runToOutcome(Work& work) noexcept
{
    try {
        return Outcome<Result>::of(work());
    } catch (const Cancelled&) {
        return Outcome<Result>::wasCancelled();
    } catch (...) {
        return Outcome<Result>::failedWith(std::current_exception());
    }
}

} // namespace detail

// The one way the window runs work off the GUI thread: `work` runs on the
// background pool and what it ended with reaches `deliver` on the thread of
// `context` (the GUI thread), through the event loop. When `context` is gone
// by then, nothing is delivered.
//
// `deliver` takes either the work's result or an `Outcome` of it:
// - with an `Outcome`, whatever `work` throws is caught on the worker and
//   delivered as a failure, `Cancelled` apart as a cancellation, so no caller
//   waits for a result that never comes;
// - with the result itself, `work` must handle its own failures: an exception
//   that escapes it ends the process.
template <typename Work, typename Deliver>
void runInBackground(QObject* context, Work work, Deliver deliver, QThread::Priority priority = QThread::NormalPriority)
{
    using Result = std::invoke_result_t<Work&>;
    constexpr bool wantsOutcome = std::is_invocable_v<Deliver&, Outcome<Result>&>;
    using Delivered = std::conditional_t<wantsOutcome, Outcome<Result>, Result>;
    auto promise = std::make_shared<QPromise<Delivered>>();
    auto* watcher = new QFutureWatcher<Delivered>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, context, [watcher, deliver = std::move(deliver)]() mutable {
            watcher->deleteLater();
            QList<Delivered> results = watcher->future().results();
            if (!results.isEmpty())
                deliver(results.front());
        });
    watcher->setFuture(promise->future());
    promise->start();
    backgroundPool().start(
        [promise, work = std::move(work)]() mutable noexcept {
            if constexpr (wantsOutcome)
                promise->addResult(detail::runToOutcome<Result>(work));
            else
                promise->addResult(work());
            promise->finish();
        },
        priority);
}

} // namespace veilbrook
