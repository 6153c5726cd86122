#pragma once

#include <QChar>
#include <QStringView>

namespace veilbrook {

// One Unicode code point of a UTF-16 text: its value and how many UTF-16
// units it takes. A lone surrogate stands for itself, one unit wide.
struct CodePoint {
    char32_t value = 0;
    qsizetype width = 1;
};

// The code point starting at UTF-16 offset `i` (which must be inside the
// text); a pair is only joined when its low half lies before `end` (the
// text's end by default).
inline CodePoint codePointAt(QStringView text, qsizetype i, qsizetype end = -1)
{
    if (end < 0 || end > text.size())
        end = text.size();
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < end && QChar::isLowSurrogate(text[i + 1].unicode()))
        return { QChar::surrogateToUcs4(c, text[i + 1].unicode()), 2 };
    return { c, 1 };
}

// Whether a UTF-16 offset falls between the halves of a surrogate pair.
inline bool splitsSurrogatePair(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate();
}

} // namespace veilbrook
