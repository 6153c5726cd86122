#pragma once

#include "VeilbrookKit/RGBA.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace veilbrook {

// One editor mark on an image, in source pixels (origin top-left, y down).
struct Annotation {
    enum class Kind { arrow, box, text, counter, highlight, ellipse, freehand, blur };
    enum class ArrowHead { standard, none };

    QUuid id;
    Kind kind = Kind::box;
    QPointF start;
    QPointF end;
    QString text;
    RGBA color;
    // Text size of a text mark, radius of a counter; 0 or less: the default.
    double fontSize = 0;
    QString fontName;
    std::optional<ArrowHead> arrowHead;
    std::optional<double> strokeWidth;
    std::optional<std::vector<QPointF>> points;
    std::optional<bool> filled;

    friend bool operator==(const Annotation&, const Annotation&) = default;
};

} // namespace veilbrook
