#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/OCRObservation.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

namespace veilbrook {

// The recognised lines of one image joined into one text, with the place of
// each line in it. Span positions count grapheme clusters from the start of
// `text()`, half-open; consecutive spans are separated by exactly their
// separator.
class OCRLayout {
public:
    struct Span {
        qint64 start = 0;
        qint64 end = 0;
        OCRObservation observation;
    };

    OCRLayout(const std::vector<OCRObservation>& observations, const QString& separator);
    // The separator between each pair of consecutive lines chosen by `separator`.
    using SeparatorChoice = std::function<QString(const OCRObservation& line, const OCRObservation& next)>;
    OCRLayout(const std::vector<OCRObservation>& observations, const SeparatorChoice& separator);

    // Whether `next` is the rest of `line` read apart: on the same row, just
    // after it (a reading may cut a line in two, and read the parts in
    // different passes).
    static bool continuesLine(const OCRObservation& line, const OCRObservation& next);
    // The lines in reading order: rows from the top, each row from the left.
    static std::vector<OCRObservation> inReadingOrder(std::vector<OCRObservation> lines);

    const QString& text() const { return m_text; }
    const std::vector<Span>& spans() const { return m_spans; }

    // One rectangle per line that the grapheme range [lo, hi) touches, in line
    // order: the union of the touched word boxes, or the whole line when no
    // word box is touched.
    std::vector<QRectF> boxes(qint64 lo, qint64 hi) const;

private:
    QString m_text;
    std::vector<Span> m_spans;
};

// Text findings over `layout.text()` turned into region findings covering the
// recognised words they lie on; findings that touch no line are dropped.
std::vector<DetectedEntity> imageRegionEntities(const std::vector<DetectedEntity>& findings, const OCRLayout& layout);

} // namespace veilbrook
