#pragma once

#include <QFont>
#include <QString>

class QPaintDevice;

namespace veilbrook {

// A font by its family or its "Family-Style" name ("Helvetica-Bold"), at a
// size in pixels of `device`. Helvetica, which this platform lacks, is served
// by the sans-serif family that stands in for it; an unknown family falls
// back to that same sans-serif.
QFont fontNamed(const QString& name, double pixelSize, const QPaintDevice& device);

} // namespace veilbrook
