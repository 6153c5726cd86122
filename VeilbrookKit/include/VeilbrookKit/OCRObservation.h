#pragma once

#include <QRectF>
#include <QString>

#include <vector>

namespace veilbrook {

// One recognised line of text in an image. Boxes are in source-image pixels,
// origin top-left.
struct OCRObservation {
    struct WordBox {
        // Half-open range of grapheme-cluster offsets into the line's text.
        qint64 rangeStart = 0;
        qint64 rangeEnd = 0;
        QRectF box;
        friend bool operator==(const WordBox&, const WordBox&) = default;
    };

    QString text;
    QRectF box;
    std::vector<WordBox> wordBoxes;

    friend bool operator==(const OCRObservation&, const OCRObservation&) = default;
};

} // namespace veilbrook
