#pragma once

#include "VeilbrookAppKit/GradientBackdrop.h"

#include <QObject>

#include <functional>

namespace veilbrook {

// What a control of how the output is framed needs of the workspace: the
// backdrop, the padding and corner ratios and the window frame, their
// setters (each frames the output again), and a way to hear of their changes.
class FrameSettingsModel {
public:
    virtual ~FrameSettingsModel() = default;

    virtual const GradientBackdrop& background() const = 0;
    virtual double paddingRatio() const = 0;
    virtual double cornerRatio() const = 0;
    virtual bool windowMockup() const = 0;
    virtual void setBackground(const GradientBackdrop& backdrop) = 0;
    // Ratios that are not finite numbers are ignored.
    virtual void setPaddingRatio(double ratio) = 0;
    virtual void setCornerRatio(double ratio) = 0;
    virtual void setWindowMockup(bool on) = 0;
    // Calls `changed` on `context`'s thread once for each change of any of
    // them, for as long as `context` lives.
    virtual void observeFrame(QObject* context, std::function<void()> changed) = 0;
};

} // namespace veilbrook
