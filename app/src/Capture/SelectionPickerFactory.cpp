#include "Capture/SelectionPicker.h"

#include <QTimer>

namespace veilbrook {

namespace {

// Stand-in until the selection overlay lands: every selection is cancelled.
class CancellingPicker final : public SelectionPicker {
public:
    void select(SelectionMode, const ShareableContent&,
        std::function<void(std::optional<SelectionResult>)> done) override
    {
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
    }
    std::optional<QImage> takeAreaFrame() override { return std::nullopt; }
    std::optional<RunningApplication> takeLastActivatedApp() override { return std::nullopt; }
};

} // namespace

std::unique_ptr<SelectionPicker> makeSelectionPicker(CaptureEngine&) { return std::make_unique<CancellingPicker>(); }

} // namespace veilbrook
