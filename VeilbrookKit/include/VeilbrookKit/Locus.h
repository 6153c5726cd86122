#pragma once

#include <QRectF>
#include <QtGlobal>

#include <variant>

namespace veilbrook {

// Half-open range of UTF-16 code-unit offsets into the exact text that was
// scanned. Numbers that leave a component are converted to grapheme counts
// with GraphemeIndex.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;

    qsizetype length() const { return end - start; }
    bool isEmpty() const { return end <= start; }
    bool overlaps(const TextRange& other) const { return start < other.end && other.start < end; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Where a finding lies: a range of the scanned text, or a rectangle in pixels
// of the source image (origin top-left, y downward).
class Locus {
public:
    Locus() = default;
    static Locus text(TextRange range)
    {
        Locus l;
        l.m_value = range;
        return l;
    }
    static Locus region(const QRectF& rect)
    {
        Locus l;
        l.m_value = rect;
        return l;
    }

    bool isText() const { return std::holds_alternative<TextRange>(m_value); }
    bool isRegion() const { return std::holds_alternative<QRectF>(m_value); }
    // Precondition: the matching kind.
    const TextRange& range() const { return std::get<TextRange>(m_value); }
    const QRectF& rect() const { return std::get<QRectF>(m_value); }

    friend bool operator==(const Locus& a, const Locus& b) { return a.m_value == b.m_value; }

private:
    std::variant<TextRange, QRectF> m_value;
};

} // namespace veilbrook
