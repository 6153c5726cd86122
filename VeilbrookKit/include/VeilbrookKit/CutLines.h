#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/OCRObservation.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace veilbrook {

// Lines of text a picture shows only in part: cut by one of the picture's
// edges, or by a rectangle a capture filled (this application's windows, an
// excluded application's). What is left of such a line may be an identifier
// the text detectors no longer recognise (an SSN's last digits, an address
// without its number, the top half of a name), so each is covered whole
// unless what can be read of it is plainly ordinary words. One rule for every
// picture: captures, screenshots and each frame of a clip.
namespace CutLines {

// The entity type of a cut line's cover.
inline const QString typeLabel = QStringLiteral("PARTIAL_LINE");

enum Edge : unsigned {
    top = 1,
    bottom = 2,
    left = 4,
    right = 8,
    allEdges = top | bottom | left | right,
};

struct Options {
    // The picture's edges that cut its content (a band read out of a frame
    // is cut only where the frame is).
    unsigned edges = allEdges;
    // Areas filled over the content; when nothing is given they are found
    // in the picture by the capture's fill colour.
    std::optional<std::vector<QRect>> filled;
};

// The covers of every cut line of `image` that `lines` (its recognised text)
// does not read as plainly ordinary words, in pixels of the image.
std::vector<DetectedEntity> covers(
    const QImage& image, const std::vector<OCRObservation>& lines, const Options& options = {});

// The solid areas of the capture's fill colour in `image`: each area of that
// exact colour, large enough, with nothing else inside it.
std::vector<QRect> filledAreas(const QImage& image);

// Whether `text` is plainly ordinary words: letters only, every word known
// as an ordinary word (a capitalised one neither a name nor a place). An
// empty text, a digit, an at sign and an unknown or partial word all say no.
bool plainWords(const QString& text);

} // namespace CutLines

} // namespace veilbrook
