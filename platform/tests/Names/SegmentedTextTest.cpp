#include "Names/SegmentedText.h"

#include "VeilbrookPlatform/Error.h"

#include <QString>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <string>

namespace veilbrook::nametagging {
namespace {

// The units of `text` from `from` to `to`, read one at a time.
QString readUnits(const SegmentedText& text, qsizetype from, qsizetype to)
{
    QString out;
    text.read(from, to, [&](qsizetype j, char16_t c) {
        EXPECT_EQ(j, from + out.size());
        out += QChar(c);
        return true;
    });
    return out;
}

// An opening, a text and an ending read as the one text they make, without being joined: each unit and each range
// of units, wherever it falls, and the ranges within one segment as views of it.
TEST(SegmentedText, ReadsItsSegmentsAsOneText)
{
    const struct {
        QString before, text, after;
    } cases[] = {
        { QString(), QStringLiteral("Mary Jones left."), QString() },
        { QStringLiteral("I spoke with "), QStringLiteral("Mary Jones"), QStringLiteral(" yesterday.") },
        { QStringLiteral("Dear "), QString(), QStringLiteral(" and family") },
        { QString(), QStringLiteral("\U0001F600 Zo\u00eb"), QStringLiteral(" wrote") },
        { QStringLiteral("Hi "), QStringLiteral("x"), QString() },
    };
    for (const auto& c : cases) {
        const QString whole = c.before + c.text + c.after;
        const std::string label = whole.toStdString();
        const SegmentedText text(c.before, c.text, c.after);
        ASSERT_EQ(text.size(), whole.size()) << label;
        EXPECT_EQ(text.from(0), 0) << label;
        EXPECT_EQ(text.from(1), c.before.size()) << label;
        EXPECT_EQ(text.from(2), c.before.size() + c.text.size()) << label;
        EXPECT_EQ(text.segment(1), c.text) << label;
        EXPECT_EQ(text.rewrite(), nullptr) << label;
        for (qsizetype i = 0; i < whole.size(); ++i)
            EXPECT_EQ(text[i], whole[i].unicode()) << label << " at " << i;
        for (qsizetype from = 0; from <= whole.size(); ++from)
            for (qsizetype to = from; to <= whole.size(); ++to)
                EXPECT_EQ(readUnits(text, from, to), whole.sliced(from, to - from)) << label;
        for (std::size_t p = 0; p < 3; ++p) {
            const qsizetype start = text.from(p);
            const qsizetype length = text.segment(p).size();
            EXPECT_EQ(text.sliced(start, length), text.segment(p)) << label;
            EXPECT_EQ(text.slicedAnyCase(start, length), text.segment(p)) << label;
            if (length > 0) {
                EXPECT_EQ(text.writtenAscii(start, length), text.segment(p).utf16()) << label;
            }
        }
    }
}

// Reading stops at the first unit the reader turns down.
TEST(SegmentedText, StopsReadingWhereTheReaderSays)
{
    const SegmentedText text(u"ab ", u"cd", u" ef");
    QString read;
    text.read(1, text.size(), [&](qsizetype, char16_t c) {
        read += QChar(c);
        return c != u'c';
    });
    EXPECT_EQ(read, QStringLiteral("b c"));
}

// Upper-cases every ASCII letter.
class AsciiUpper final : public UnitRewrite {
public:
    explicit AsciiUpper(QStringView text)
        : m_text(text)
    {
    }
    void rewrite(qsizetype from, qsizetype to, char16_t* out) const override
    {
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = m_text[i].unicode();
            out[i - from] = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
        }
    }

private:
    QStringView m_text;
};

// Read through a rewrite, a range is given rewritten; given as written only to a reader for whom letter case means
// nothing, and only where it is ASCII as written. Units between words are read as written.
TEST(SegmentedText, ReadsARewrittenRangeRewrittenUnlessCaseMeansNothing)
{
    const QString written = QStringLiteral("mary jos\u00e9 left");
    const AsciiUpper upper(written);
    const SegmentedText text(written, upper);
    ASSERT_EQ(text.rewrite(), &upper);
    EXPECT_EQ(text.size(), written.size());
    EXPECT_EQ(text[4], u' ');
    const struct {
        qsizetype start, length;
        QString rewritten;
        bool ascii;
    } cases[] = {
        { 0, 4, QStringLiteral("MARY"), true },
        { 5, 4, QStringLiteral("JOS\u00e9"), false },
        { 10, 4, QStringLiteral("LEFT"), true },
        { 3, 3, QStringLiteral("Y J"), true },
    };
    for (const auto& c : cases) {
        const QString range = written.sliced(c.start, c.length);
        EXPECT_EQ(text.sliced(c.start, c.length), c.rewritten) << range.toStdString();
        EXPECT_EQ(text.slicedAnyCase(c.start, c.length), c.ascii ? range : c.rewritten) << range.toStdString();
        EXPECT_EQ(text.writtenAscii(c.start, c.length), c.ascii ? QStringView(written).utf16() + c.start : nullptr)
            << range.toStdString();
    }
}

// Offsets take 32 bits: segments that are each short enough but together are not are refused before a unit of
// them is read (the mapped pages are never touched).
TEST(SegmentedText, RefusesATextLongerThanItsOffsetsReach)
{
    const std::size_t units = std::size_t(1) << 32;
    void* mapped = mmap(nullptr, units * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const QStringView all(static_cast<const char16_t*>(mapped), qsizetype(units));
    const QStringView lessThanLimit = all.first(qsizetype(units) - 20);
    EXPECT_THROW(SegmentedText { all }, Error);
    EXPECT_THROW(SegmentedText(u"I spoke with ", lessThanLimit, u" yesterday."), Error);
    EXPECT_NO_THROW(SegmentedText(u"Hi ", all.first(qsizetype(units) - 4), {}));
    munmap(mapped, units * 2);
}

} // namespace
} // namespace veilbrook::nametagging
