#include "VeilbrookKit/UnsureLines.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// A line read unsurely at y 100, each word 60 pixels wide with a gap of 10.
OCRObservation unsureLine(const QString& text, bool withWordBoxes = true)
{
    OCRObservation line;
    line.text = text;
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    line.box = QRectF(0, 100, 70.0 * static_cast<double>(words.size()) - 10, 20);
    qint64 at = 0;
    for (qsizetype i = 0; i < words.size() && withWordBoxes; ++i) {
        const qint64 start = text.indexOf(words[i], at);
        at = start + words[i].size();
        line.wordBoxes.push_back({ start, at, QRectF(70.0 * static_cast<double>(i), 100, 60, 20) });
    }
    return line;
}

// Which words the covers hold, by index, joined with commas ("1,2").
QString coveredWords(const std::vector<DetectedEntity>& covers, qsizetype wordCount)
{
    QStringList held;
    for (qsizetype i = 0; i < wordCount; ++i) {
        const QRectF word(70.0 * static_cast<double>(i), 100, 60, 20);
        for (const DetectedEntity& cover : covers)
            if (cover.locus.rect().contains(word))
                held.append(QString::number(i));
    }
    return held.join(QLatin1Char(','));
}

} // namespace

TEST(UnsureLines, CoversWhatIsShapedLikeAnIdentifierAndNothingElse)
{
    struct Case {
        const char* text;
        const char* covered;
    };
    const Case cases[] = {
        // Numbers, with or without their label; a misread digit is still a number.
        { "SSN 219-09-9999", "1" },
        { "Phone (415) 555-0142", "1,2" },
        { "MRN A44102", "1" },
        { "tel 555-86l-5309", "1" },
        { "Seen 03 14 2021", "1,2,3" },
        // An address, its domain misread or not.
        { "write to mk@example.org today", "2" },
        { "mk@examp1e,0rg", "0" },
        // A name after its label, as far as the capitalised words go.
        { "Patient Maria Kowalczyk", "1,2" },
        { "Name: Tomasz Wielgus seen", "1,2" },
        // Ordinary words, counts and marks on texture are left alone.
        { "the quick brown fox", "" },
        { "Room 12 of the ward", "" },
        { "(@00088", "" },
        { "6@@@86e ee0eea@", "" },
        { "~ ,, .| il", "" },
        { "Ee Sa nu", "" },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto covers = UnsureLines::covers({ unsureLine(text) }, {});
        const auto words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
        EXPECT_EQ(coveredWords(covers, words), QString::fromUtf8(c.covered)) << c.text;
        for (const DetectedEntity& cover : covers) {
            EXPECT_EQ(cover.type, EntityType::other(UnsureLines::typeLabel));
            EXPECT_TRUE(cover.isEnabled);
        }
    }
}

TEST(UnsureLines, NeighbouringWordsShareOneCoverAndALineWithoutWordBoxesIsCoveredWhole)
{
    const auto phone = UnsureLines::covers({ unsureLine(QStringLiteral("Phone (415) 555-0142")) }, {});
    ASSERT_EQ(phone.size(), 1u);
    EXPECT_EQ(phone.front().locus.rect(), QRectF(70, 100, 130, 20));

    const OCRObservation whole = unsureLine(QStringLiteral("SSN 219-09-9999"), false);
    const auto covers = UnsureLines::covers({ whole }, {});
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers.front().locus.rect(), whole.box);
}

TEST(UnsureLines, WhatASureReadingOfThePlaceHoldsIsLeftToIt)
{
    const OCRObservation unsure = unsureLine(QStringLiteral("SSN 219-09-9999 and 555-867-5309"));
    // The first number was read surely in another rendering; the second was not.
    const OCRObservation sure { QStringLiteral("SSN 219-09-9999"), QRectF(0, 98, 135, 24), {} };
    const auto covers = UnsureLines::covers({ unsure }, { sure });
    EXPECT_EQ(coveredWords(covers, 4), QStringLiteral("3"));
}
