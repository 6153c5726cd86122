#pragma once

#include "VeilbrookAppKit/Annotation.h"

#include <QImage>
#include <QLineF>

#include <array>
#include <vector>

namespace veilbrook {

// Burns the editor's marks into a copy of an image. Keeps no state.
class ImageAnnotator {
public:
    // The marks drawn in list order over the image (later ones on top), blur
    // patches first. The result has the image's size; an empty list gives the
    // image itself. Never fails: when the drawing surface cannot be made the
    // image with only its blur patches comes back.
    static QImage draw(const std::vector<Annotation>& annotations, const QImage& image);

    // Line width and text size of marks that set none, for an image whose
    // shorter side is given: max(0.006 × side, 2) and max(0.03 × side, 12).
    static double defaultLineWidth(int minDimension);
    static double defaultTextSize(int minDimension);
    // The line width of a mark: its own (at least 1) or the default.
    static double lineWidth(const Annotation& annotation, int minDimension);
    // The two barbs of an arrow head, each from the tip back along the shaft,
    // 27 degrees off it, max(4 × line width, 12) long.
    static std::array<QLineF, 2> arrowBarbs(QPointF tail, QPointF tip, double lineWidth);
};

} // namespace veilbrook
