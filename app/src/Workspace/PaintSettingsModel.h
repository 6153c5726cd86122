#pragma once

#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"

#include <QObject>

#include <functional>

namespace veilbrook {

// What a control of how regions are painted needs of the workspace: the
// style with the box and gradient colours, their setters (each repaints the
// output), and a way to hear of their changes.
class PaintSettingsModel {
public:
    virtual ~PaintSettingsModel() = default;

    virtual RedactionStyle redactionStyle() const = 0;
    virtual const RGBA& solidColor() const = 0;
    virtual const RGBA& gradientStart() const = 0;
    virtual const RGBA& gradientEnd() const = 0;
    virtual void setRedactionStyle(RedactionStyle style) = 0;
    virtual void setSolidColor(const RGBA& color) = 0;
    virtual void setGradientStart(const RGBA& color) = 0;
    virtual void setGradientEnd(const RGBA& color) = 0;
    // Calls `changed` on `context`'s thread once for each change of any of
    // them, for as long as `context` lives.
    virtual void observePaint(QObject* context, std::function<void()> changed) = 0;
};

} // namespace veilbrook
