#pragma once

#include "Foundation/BackgroundWork.h"

#include <QEventLoop>
#include <QObject>

#include <exception>
#include <optional>
#include <utility>

namespace veilbrook {

// Runs `work` on a worker thread; the calling (GUI) thread keeps handling
// events until it is done. Rethrows what the work threw.
template <typename Work> auto offTheGuiThread(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    std::optional<Outcome<Result>> outcome;
    QEventLoop loop;
    QObject context;
    runInBackground(&context, std::move(work), [&](const Outcome<Result>& done) {
        outcome.emplace(done);
        loop.quit();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (outcome->cancelled())
        throw Cancelled();
    if (outcome->failed())
        std::rethrow_exception(outcome->failure());
    return std::move(outcome->value());
}

} // namespace veilbrook
