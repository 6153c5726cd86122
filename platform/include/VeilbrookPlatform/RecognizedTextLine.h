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
// line's text holds the words separated by single blanks. An unsure line is
// one the recogniser could not read surely in any way it tried: its text may
// be misread, or marks on texture taken for letters. It is no text to search,
// but what it may hide is for the caller to judge.
struct RecognizedTextLine {
    QString text;
    QRectF box;
    std::vector<RecognizedWord> words;
    bool unsure = false;
};

} // namespace veilbrook
