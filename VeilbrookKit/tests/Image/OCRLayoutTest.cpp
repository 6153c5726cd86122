/*
 * Checks how lines read from a picture are joined into one text and how findings in that text
 * become rectangles on the picture. OCRLayout keeps the joined text and each line's span; boxes
 * maps a character range to the words it touches, and imageRegionEntities turns text findings into
 * regions through such a layout. Ranges are half-open. Those passed to boxes count from the start
 * of the joined text, while word ranges count from the start of their own line.
 */
#include "VeilbrookKit/OCRLayout.h"

#include "Support/DetectorSupport.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using veilbrook::testing::finding;

namespace {

// "Anna Lee" / "DOB 03/14/1962" / "MRN 44712": 8, 14 and 9 characters.
std::vector<OCRObservation> chartLines()
{
    // The blank between two words belongs to no word range (0 to 4, then 5 to 8) and to no box;
    // the cases on blanks below depend on it.
    return {
        { QStringLiteral("Anna Lee"), QRectF(10, 10, 100, 20),
            { { 0, 4, QRectF(10, 10, 50, 20) }, { 5, 8, QRectF(70, 10, 40, 20) } } },
        { QStringLiteral("DOB 03/14/1962"), QRectF(10, 40, 180, 20),
            { { 0, 3, QRectF(10, 40, 40, 20) }, { 4, 14, QRectF(60, 40, 130, 20) } } },
        { QStringLiteral("MRN 44712"), QRectF(10, 70, 120, 20),
            { { 0, 3, QRectF(10, 70, 40, 20) }, { 4, 9, QRectF(60, 70, 70, 20) } } },
    };
}

} // namespace

TEST(OCRLayout, JoinsLinesWithTheSeparatorAndRemembersTheirSpans)
{
    const OCRLayout layout(chartLines(), QStringLiteral("\n"));
    EXPECT_EQ(layout.text(), QStringLiteral("Anna Lee\nDOB 03/14/1962\nMRN 44712"));
    ASSERT_EQ(layout.spans().size(), 3u);
    const std::vector<std::pair<qint64, qint64>> expected { { 0, 8 }, { 9, 23 }, { 24, 33 } };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(layout.spans()[i].start, expected[i].first);
        EXPECT_EQ(layout.spans()[i].end, expected[i].second);
    }
    EXPECT_TRUE(OCRLayout({}, QStringLiteral("\n")).text().isEmpty());
}

TEST(OCRLayout, CountsACarriageReturnAndTheFollowingSeparatorAsOneCharacter)
{
    // Offsets count characters as a reader sees them, not QChars. The carriage return and the line
    // feed after it are one character, so the first span ends at 3 and the second starts there
    // too. The letter with its combining accent also counts once, which ends the second span at 5;
    // a separator later, the empty line sits at 6.
    const OCRLayout layout(
        { { QStringLiteral("ab\r"), QRectF() }, { QStringLiteral("c\u0301d"), QRectF() }, { QString(), QRectF() } },
        QStringLiteral("\n"));
    ASSERT_EQ(layout.spans().size(), 3u);
    EXPECT_EQ(layout.spans()[0].start, 0);
    EXPECT_EQ(layout.spans()[0].end, 3);
    EXPECT_EQ(layout.spans()[1].start, 3);
    EXPECT_EQ(layout.spans()[1].end, 5);
    EXPECT_EQ(layout.spans()[2].start, 6);
    EXPECT_EQ(layout.spans()[2].end, 6);
}

TEST(OCRLayout, BoxesCoverTheWordsARangeTouches)
{
    const OCRLayout layout(chartLines(), QStringLiteral("\n"));
    struct Case {
        qint64 lo, hi;
        std::vector<QRectF> expected;
    };
    // The second line starts at 9, so 13 to 23 is 4 to 14 within it, its second word. Touched
    // words on one line join into one rectangle, while lines stay separate. A lone blank falls
    // back to the whole line, but a lone separator belongs to no line and gives nothing.
    const std::vector<Case> cases {
        { 13, 23, { QRectF(60, 40, 130, 20) } }, // the date
        { 0, 4, { QRectF(10, 10, 50, 20) } }, // the first word
        { 5, 13, { QRectF(70, 10, 40, 20), QRectF(10, 40, 40, 20) } }, // across the line feed
        { 8, 9, {} }, // only the line feed
        { 4, 5, { QRectF(10, 10, 100, 20) } }, // only the blank between two words
        { 0, 33, { QRectF(10, 10, 100, 20), QRectF(10, 40, 180, 20), QRectF(10, 70, 120, 20) } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout.boxes(c.lo, c.hi), c.expected) << c.lo << "…" << c.hi;

    // A line read without word boxes is covered whole.
    const OCRLayout bare({ { QStringLiteral("Call 555-0142"), QRectF(5, 5, 200, 18) } }, QStringLiteral("\n"));
    EXPECT_EQ(bare.boxes(5, 13), std::vector<QRectF> { QRectF(5, 5, 200, 18) });
}

TEST(OCRLayout, TextFindingsBecomeRegionsOnTheirWords)
{
    const OCRLayout layout(chartLines(), QStringLiteral("\n"));
    const QString& text = layout.text();
    const auto name = finding(text, 0, 8, 0.6, EntityType::Kind::name);
    const auto crossing = finding(text, 5, 13, 0.9, EntityType::Kind::mrn, Disposition::flag);
    const auto separator = finding(text, 8, 9, 0.9, EntityType::Kind::date);
    auto region = DetectedEntity::make(
        EntityType::Kind::face, "face", 1, DetectionSource::face, Locus::region(QRectF(0, 0, 5, 5)));

    // Four findings go in and two come out, in their order: separator touches no box, and region
    // has no text range to map.
    const auto regions = imageRegionEntities({ name, crossing, separator, region }, layout);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].locus.rect(), QRectF(10, 10, 100, 20));
    EXPECT_EQ(regions[0].type, EntityType(EntityType::Kind::name));
    EXPECT_EQ(regions[0].value, name.value);
    // The region gets an id of its own, so the text finding's id cannot be used to look it up.
    EXPECT_NE(regions[0].id, name.id);
    EXPECT_TRUE(regions[0].isEnabled);
    // Two lines become one rectangle over both parts and what lies between them.
    EXPECT_EQ(regions[1].locus.rect(), QRectF(10, 10, 100, 50));
    EXPECT_EQ(regions[1].disposition, Disposition::flag);
    EXPECT_FALSE(regions[1].isEnabled);
    EXPECT_FALSE(regions[1].tokenLabel);
}

// A name's box takes in the whole double name, also where the reading split
// it at its hyphen; a dash between words is no double name.
TEST(OCRLayout, ANamesBoxCoversTheWholeHyphenatedName)
{
    struct Case {
        const char* line;
        const char* name; // what the name finding covers
        const char* covered; // the words whose boxes must be covered
    };
    // In the first case the finding's own words end at the box of "Solberg-", at 200, so reaching
    // the next word at 210 to 270 takes the extension. The last case extends backwards, to the
    // word before the name.
    const std::vector<Case> cases {
        { "from Ingrid Solberg- Haugen", "Ingrid Solberg", "Haugen" },
        { "from Ingrid Solberg -Haugen", "Ingrid Solberg", "-Haugen" },
        { "from Ingrid Solberg - Haugen", "Ingrid Solberg", "" },
        { "Dr Haugen -Solberg wrote", "Solberg", "Haugen" },
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        // One box per blank-separated word, 10 pixels a character.
        OCRObservation observation { line, QRectF(0, 0, 10.0 * double(line.size()), 20), {} };
        qsizetype start = 0;
        for (const QString& word : line.split(QLatin1Char(' '))) {
            observation.wordBoxes.push_back(
                { start, start + word.size(), QRectF(10.0 * double(start), 0, 10.0 * double(word.size()), 20) });
            // Steps over the word and one blank, which keeps start equal to the word's index in
            // the line.
            start += word.size() + 1;
        }
        const OCRLayout layout({ observation }, QStringLiteral("\n"));
        const qsizetype at = line.indexOf(QString::fromUtf8(c.name));
        const auto regions = imageRegionEntities(
            { finding(line, at, at + qsizetype(qstrlen(c.name)), 0.8, EntityType::Kind::name) }, layout);
        ASSERT_EQ(regions.size(), 1u) << c.line;
        const QString covered = QString::fromUtf8(c.covered);
        const QRectF rect = regions.front().locus.rect();
        if (covered.isEmpty()) {
            // QRectF's right is the true far edge: the name ends at character 19, so the box must
            // stop at 190, with half a pixel to spare.
            EXPECT_LE(rect.right(), 10.0 * double(at + qstrlen(c.name)) + 0.5) << c.line;
            continue;
        }
        const qsizetype from = line.indexOf(covered);
        EXPECT_TRUE(rect.contains(QRectF(10.0 * double(from), 0, 10.0 * double(covered.size()), 20))) << c.line;
    }
}
