#include "VeilbrookKit/GraphemeIndex.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>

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
