/*
 * Adds a numbered step at the release point, or selects when an object already lies there.
 */
#include "Canvas/Tools/CounterTool.h"

namespace veilbrook {

void CounterTool::finish(const CanvasPress& press) const
{
    const QPointF at = press.endSource();
    if (press.model.objectID(at)) {
        press.selectionClick();
        return;
    }
    Annotation step = press.newMark(Annotation::Kind::counter);
    // Both ends take the release point, so a press that wandered still leaves its step at one
    // spot.
    step.start = at;
    step.end = at;
    step.text = QString::number(press.model.nextCounterNumber());
    step.fontSize = press.geometry.defaultCounterRadius();
    press.model.addAnnotation(step);
}

} // namespace veilbrook
