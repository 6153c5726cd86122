#pragma once

#include <QRectF>
#include <QString>

#include <vector>

namespace veilbrook {

// One word as the text recogniser read it, box in pixels of the scanned image
// (origin top-left).
struct RecognizedWord {
    QString text;
    QRectF box;
};

// One line as the text recogniser read it: its text, its box and, when the
// recogniser could place them, the boxes of its words in reading order. The
// line's text holds the words separated by single blanks.
struct RecognizedTextLine {
    QString text;
    QRectF box;
    std::vector<RecognizedWord> words;
};

} // namespace veilbrook
