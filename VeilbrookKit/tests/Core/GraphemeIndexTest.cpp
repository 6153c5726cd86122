#include "VeilbrookKit/GraphemeIndex.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace veilbrook;

TEST(GraphemeIndex, ConvertsBothWaysAcrossClusters)
{
    // flag (two regional indicators, 4 code units), "a", CRLF (one cluster), "b"
    const QString text = QString::fromUtf8("\U0001F1EC\U0001F1E7a\r\nb");
    const GraphemeIndex index(text);
    EXPECT_EQ(index.count(), 4);
    EXPECT_EQ(index.graphemeOffset(4), 1);
    EXPECT_EQ(index.graphemeOffset(2), 0); // inside the flag, between its two scalars: rounds down
    EXPECT_FALSE(index.graphemeOffset(1)); // splits a surrogate pair
    EXPECT_FALSE(index.graphemeOffset(-1));
    EXPECT_FALSE(index.graphemeOffset(text.size() + 1));
    EXPECT_EQ(index.utf16Offset(3), text.size() - 1);
    EXPECT_EQ(index.utf16Range(1, 2), (TextRange { 4, 7 }));
    EXPECT_FALSE(index.utf16Range(3, 2));
}

TEST(GraphemeIndex, AsciiIsOneClusterPerCodeUnit)
{
    const GraphemeIndex index(QStringLiteral("hello"));
    EXPECT_EQ(index.count(), 5);
    EXPECT_EQ(index.offsets({ 1, 4 }), (TextOffsets { 1, 3 }));
    EXPECT_EQ(GraphemeIndex(QString()).count(), 0);
}

// The index agrees with the break iterator for every character of the Basic
// Multilingual Plane beside letters, beside itself and around line ends,
// whether it takes the quick way for one-unit clusters or not.
TEST(GraphemeIndex, EveryBmpCharacterSplitsAsTheBreakIteratorSays)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    int checked = 0;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QChar ch(static_cast<char16_t>(c));
        const QString around = QStringLiteral("a") + ch + QStringLiteral("b") + ch + ch + QStringLiteral("\n") + ch;
        for (const QString& text : { around, around + QStringLiteral("\r\n") }) {
            const icu::UnicodeString subject(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
            breaks->setText(subject);
            std::vector<qsizetype> expected;
            for (int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next())
                expected.push_back(b);
            ASSERT_EQ(GraphemeIndex(text).boundaries(), expected) << "U+" << std::hex << unsigned(c);
        }
        ++checked;
    }
    EXPECT_GT(checked, 60000);
}

// Every look-up of the index agrees with a plain search of the boundary list,
// at every offset of a text mixing one-unit characters with clusters of
// several units (combining marks, an emoji family, a flag, CR LF, Hangul jamo).
TEST(GraphemeIndex, LookUpsAgreeWithTheBoundaryListAtEveryOffset)
{
    const QString text = QString::fromUtf8("Jose\u0301 \U0001F469\u200D\U0001F469\u200D\U0001F467 x\r\n"
                                           "\U0001F1EF\U0001F1F5 \u1100\u1161\u11A8 a\u0308\u0301\u0323 end");
    const GraphemeIndex index(text);
    const std::vector<qsizetype> bounds = index.boundaries();
    ASSERT_FALSE(index.isTrivial());
    ASSERT_EQ(index.count(), qint64(bounds.size()) - 1);
    for (qint64 k = 0; k <= index.count(); ++k)
        EXPECT_EQ(index.boundary(k), bounds[size_t(k)]) << k;
    for (qsizetype u = 0; u <= text.size(); ++u) {
        const auto upper = std::upper_bound(bounds.begin(), bounds.end(), u) - bounds.begin() - 1;
        const auto lower = std::lower_bound(bounds.begin(), bounds.end(), u) - bounds.begin();
        EXPECT_EQ(index.clusterAt(u), upper) << u;
        EXPECT_EQ(index.boundariesBefore(u), lower) << u;
    }
}

TEST(GraphemeIndex, OneUnitCharactersNeedNoBoundaryList)
{
    const QString text = QString::fromUtf8("Ἀθῆναι 東京 Zoë — plain\n");
    const GraphemeIndex index(text);
    EXPECT_TRUE(index.isTrivial());
    EXPECT_EQ(index.count(), text.size());
    EXPECT_EQ(index.boundary(5), 5);
    EXPECT_EQ(index.clusterAt(text.size()), text.size());
}

namespace {

struct Inserted {
    QString text;
    bool alone; // whether the text stays a text of one-unit clusters
};

// `inserted` at every position of `plain`: whether the index holds every unit
// a cluster of its own, and its count, agree with the break iterator.
void expectFoundAnywhere(const QString& plain, const std::vector<Inserted>& cases)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    for (const Inserted& c : cases) {
        for (qsizetype at = 0; at <= plain.size(); ++at) {
            const QString text = plain.left(at) + c.text + plain.mid(at);
            const GraphemeIndex index(text);
            const icu::UnicodeString subject(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
            breaks->setText(subject);
            qint64 clusters = 0;
            for (int32_t b = breaks->next(); b != icu::BreakIterator::DONE; b = breaks->next())
                ++clusters;
            EXPECT_EQ(index.isTrivial(), c.alone) << c.text.toStdString() << " at " << at;
            EXPECT_EQ(index.count(), clusters) << c.text.toStdString() << " at " << at;
        }
    }
}

} // namespace

// Plain ASCII is checked several units at a time: a character that joins
// another (CR before LF, a combining mark, a surrogate pair) or one that
// stands alone is told apart wherever it falls in a block and at the text's
// tail, and the count agrees with the break iterator.
TEST(GraphemeIndex, OneJoiningCharacterAnywhereInPlainTextIsFound)
{
    expectFoundAnywhere(QStringLiteral("The quick brown fox jumps over it"),
        {
            { QStringLiteral("\r\n"), false },
            { QStringLiteral("\r"), true }, // joins only a following LF
            { QString::fromUtf8("e\u0301"), false },
            { QString::fromUtf8("\U0001F600"), false },
            { QString::fromUtf8("\u00E9"), true },
            { QStringLiteral("\n"), true },
            { QString::fromUtf8("\u6771"), true },
        });
}

// Long plain ASCII is checked sixty-four units at a time where the processor
// allows: a joining character or a lone CR anywhere in several such blocks,
// or in the tail after them, is still found.
TEST(GraphemeIndex, OneJoiningCharacterAnywhereInLongPlainTextIsFound)
{
    expectFoundAnywhere(QStringLiteral("The quick brown fox jumps over it. ").repeated(6), // 210 units
        {
            { QStringLiteral("\r\n"), false },
            { QStringLiteral("\r"), true },
            { QString::fromUtf8("e\u0301"), false },
            { QString::fromUtf8("\U0001F600"), false },
            { QString::fromUtf8("\u00E9"), true },
        });
}

// A text of one-unit clusters answers range look-ups without counting: each
// answer, for ranges inside and around the text, is the one the counting
// index gives over the same text with a joined cluster after it, and nothing
// for a range that reaches past the text or runs backwards.
TEST(GraphemeIndex, OneUnitTextAnswersRangesAsCountingWould)
{
    const QString plain = QStringLiteral("plain words");
    const GraphemeIndex quick(plain);
    const GraphemeIndex counted(plain + QString::fromUtf8("e\u0301"));
    ASSERT_TRUE(quick.isTrivial());
    ASSERT_FALSE(counted.isTrivial());
    for (qsizetype start = -2; start <= plain.size() + 2; ++start) {
        for (qsizetype end = -2; end <= plain.size() + 2; ++end) {
            const TextRange range { start, end };
            if (end <= plain.size()) {
                EXPECT_EQ(quick.offsets(range), counted.offsets(range)) << start << ", " << end;
                EXPECT_EQ(quick.coveringOffsets(range), counted.coveringOffsets(range)) << start << ", " << end;
            } else {
                EXPECT_FALSE(quick.offsets(range)) << start << ", " << end;
                EXPECT_FALSE(quick.coveringOffsets(range)) << start << ", " << end;
            }
        }
    }
}

// In a long plain text, only the stretches around joining characters are
// counted by the break iterator: clusters at the very start and end, next to
// each other, a few units apart and far apart, sequences whose rules look
// back over several characters (an emoji sequence after a sign that is
// itself plain, runs of regional indicators) and line ends all split as the
// break iterator splits the whole text, and every look-up agrees with that.
TEST(GraphemeIndex, JoiningCharactersInLongTextSplitAsInTheWholeText)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const QString plain = QStringLiteral("Seen by the clinic on the third. ").repeated(5); // 165 units
    const QString far = plain + plain;
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        { "at the start", QString::fromUtf8("e\u0301") + plain },
        { "at the end", plain + QString::fromUtf8("a\u0308") },
        { "CR LF and lone CRs", plain + QStringLiteral("\r\n\r\r\n\n\r") + plain + QStringLiteral("\r") },
        { "side by side", plain + QString::fromUtf8("a\u0308\u0301\U0001F600\u0323x") + plain },
        { "a few apart", plain + QString::fromUtf8("o\u0308 ab e\u0301 cd \U0001F600 x") + plain },
        { "far apart",
            QString::fromUtf8("e\u0301") + far + QString::fromUtf8("o\u0308") + far + QStringLiteral("\r\n") },
        { "emoji sequence after a plain sign",
            plain + QString::fromUtf8("\u00A9\u200D\u00A9 \u00A9\u0308\u200D\u2764 \U0001F469\u200D\U0001F467")
                + plain },
        { "regional indicators",
            plain + QString::fromUtf8("\U0001F1EC\U0001F1E7\U0001F1EF x \U0001F1EF\U0001F1F5\U0001F1EC\U0001F1E7") },
        { "Hangul jamo and prepended marks", plain + QString::fromUtf8("\u1100\u1161\u11A8 \u0600\u0661 ") + plain },
        { "lone surrogates", plain + QString(QChar(0xD800)) + QStringLiteral("a") + QString(QChar(0xDC00)) + plain },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const icu::UnicodeString subject(false, reinterpret_cast<const UChar*>(c.text.utf16()), int32_t(c.text.size()));
        breaks->setText(subject);
        std::vector<qsizetype> expected;
        for (int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next())
            expected.push_back(b);
        const GraphemeIndex index(c.text);
        ASSERT_EQ(index.boundaries(), expected);
        for (qsizetype u = 0; u <= c.text.size(); ++u) {
            const auto upper = std::upper_bound(expected.begin(), expected.end(), u) - expected.begin() - 1;
            ASSERT_EQ(index.clusterAt(u), upper) << u;
        }
    }
}
