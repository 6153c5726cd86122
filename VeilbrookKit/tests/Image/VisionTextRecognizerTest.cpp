#include "VeilbrookKit/VisionTextRecognizer.h"

#include "Support/ImageFakesSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

const QStringList allSeven { "en-US", "en-GB", "es-ES", "ja-JP", "zh-Hans", "ar-SA", "hi-IN" };

} // namespace

TEST(VisionTextRecognizer, RequestsThePreferredLanguagesTheSystemReads)
{
    const auto all = VisionTextRecognizer::chooseLanguages([] { return allSeven; });
    EXPECT_EQ(all.languages, allSeven);
    EXPECT_TRUE(all.log.empty());

    const auto some = VisionTextRecognizer::chooseLanguages([] {
        return QStringList { "hi-IN", "fr-FR", "zh-Hans", "ja-JP", "es-ES", "en-GB", "en-US" };
    });
    EXPECT_EQ(some.languages, (QStringList { "en-US", "en-GB", "es-ES", "ja-JP", "zh-Hans", "hi-IN" }));
    ASSERT_EQ(some.log.size(), 1u);
    EXPECT_EQ(some.log[0].level, QtInfoMsg);
    EXPECT_EQ(some.log[0].message,
        QStringLiteral("this OS does not support ar-SA from the preferred OCR language list — reading the rest"));
}

TEST(VisionTextRecognizer, FallsBackToEnglishAndSaysSo)
{
    const auto none = VisionTextRecognizer::chooseLanguages([] { return QStringList { "fr-FR" }; });
    EXPECT_EQ(none.languages, QStringList { "en-US" });
    ASSERT_EQ(none.log.size(), 2u);
    EXPECT_EQ(none.log[0].message,
        QStringLiteral("this OS does not support en-US, en-GB, es-ES, ja-JP, zh-Hans, "
                       "ar-SA, hi-IN from the preferred OCR language list — reading the rest"));
    EXPECT_EQ(none.log[1].level, QtCriticalMsg);
    EXPECT_EQ(none.log[1].message,
        QStringLiteral("none of en-US, en-GB, es-ES, ja-JP, zh-Hans, ar-SA, hi-IN are "
                       "supported on this OS — OCR degraded to English-only (en-US) for "
                       "this process"));

    const auto failed
        = VisionTextRecognizer::chooseLanguages([]() -> QStringList { throw RecognitionError("no data"); });
    EXPECT_EQ(failed.languages, QStringList { "en-US" });
    ASSERT_EQ(failed.log.size(), 1u);
    EXPECT_EQ(failed.log[0].level, QtCriticalMsg);
    EXPECT_EQ(failed.log[0].message,
        QStringLiteral("supportedRecognitionLanguages() threw no data — OCR degraded to "
                       "English-only (en-US) for this process"));
}

TEST(VisionTextRecognizer, WordsAreRunsBetweenWhiteSpace)
{
    using Ranges = std::vector<std::pair<qint64, qint64>>;
    EXPECT_EQ(whitespaceSeparatedWordRanges(QStringLiteral("Jane  \tDoe")), (Ranges { { 0, 4 }, { 7, 10 } }));
    EXPECT_EQ(
        whitespaceSeparatedWordRanges(QStringLiteral(" e\u0301t\u00e9\u2028x ")), (Ranges { { 1, 4 }, { 5, 6 } }));
    EXPECT_TRUE(whitespaceSeparatedWordRanges(QStringLiteral(" \n ")).empty());
}

TEST(VisionTextRecognizer, GivesEachWordItsBoxOrTheLineNone)
{
    auto backend = std::make_shared<FakeTextBackend>([](const QImage&) {
        RecognizedTextLine spaced;
        spaced.text = QStringLiteral("Jane  \tDoe");
        spaced.box = QRectF(0, 0, 100, 20);
        spaced.words = { { "Jane", QRectF(0, 0, 40, 20) }, { "Doe", QRectF(60, 0, 40, 20) } };
        RecognizedTextLine unplaced = typedLine(QStringLiteral("MRN 4471"), { 0, 30 });
        unplaced.words.pop_back();
        return std::vector<RecognizedTextLine> { spaced, unplaced };
    });
    const auto lines = VisionTextRecognizer(backend).recognize(blankImage(300, 100));
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].wordBoxes.size(), 2u);
    EXPECT_EQ(lines[0].wordBoxes[1].rangeStart, 7);
    EXPECT_EQ(lines[0].wordBoxes[1].rangeEnd, 10);
    EXPECT_EQ(lines[0].wordBoxes[1].box, QRectF(60, 0, 40, 20));
    EXPECT_EQ(lines[1].text, QStringLiteral("MRN 4471"));
    EXPECT_EQ(lines[1].box, QRectF(0, 30, 90, 20));
    EXPECT_TRUE(lines[1].wordBoxes.empty());
}

TEST(VisionTextRecognizer, ReadsTallImagesInStripsPlacedInTheWholeImage)
{
    // Every strip reads a line at its own y 10, and the line straddling the
    // overlap (source y 2040…2060) is read by both strips.
    auto backend = std::make_shared<FakeTextBackend>([](const QImage& image) {
        std::vector<RecognizedTextLine> lines { typedLine(QStringLiteral("top of strip"), { 20, 10 }) };
        if (image.height() == 2048 && lines.size() == 1)
            lines.push_back(typedLine(QStringLiteral("shared line"), { 20, 0 }));
        return lines;
    });
    const auto small = VisionTextRecognizer(backend).recognize(blankImage(3000, 2000));
    EXPECT_EQ(backend->seen(), std::vector<QSize> { QSize(3000, 2000) });
    EXPECT_EQ(small.size(), 1u);

    // Each read gives a line near its top and one near its bottom.
    auto stripped = std::make_shared<FakeTextBackend>([](const QImage& image) {
        return std::vector<RecognizedTextLine> { typedLine(QStringLiteral("top of strip"), { 20, 10 }),
            typedLine(QStringLiteral("Jane Doe"), { 20, image.height() - 30.0 }) };
    });
    const auto lines = VisionTextRecognizer(stripped).recognize(blankImage(3000, 2500));
    // The second strip starts at y 452. The first holds it down to its row
    // 1595, all ground, so it is read from there (source y 2047) on.
    auto seen = stripped->seen();
    std::sort(seen.begin(), seen.end(), [](QSize a, QSize b) { return a.height() > b.height(); });
    EXPECT_EQ(seen, (std::vector<QSize> { QSize(3000, 2048), QSize(3000, 453) }));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].box.top(), 10);
    EXPECT_EQ(lines[1].box.top(), 2018);
    EXPECT_EQ(lines[2].box.top(), 2057);
    EXPECT_EQ(lines[3].box.top(), 2470);
    EXPECT_EQ(lines[3].wordBoxes.front().box, QRectF(20, 2470, 40, 20));
}

TEST(VisionTextRecognizer, LineReadTwiceInTheOverlapIsKeptOnce)
{
    // Strips at y 0 and 452 of a 3000 by 2500 image both read the line at source y 1500.
    auto calls = std::make_shared<int>(0);
    auto backend = std::make_shared<FakeTextBackend>([calls](const QImage&) {
        const double y = (*calls)++ == 0 ? 1500.0 : 1048.0;
        return std::vector<RecognizedTextLine> { typedLine(QStringLiteral("Jane Doe"), { 20, y }) };
    });
    // A photo: no row of it is free of ink, so both strips are read whole.
    QImage photo(3000, 2500, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * 3) % 256, (y * 5) % 256));
    const auto lines = VisionTextRecognizer(backend).recognize(photo);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].box, QRectF(20, 1500, 90, 20));
    EXPECT_EQ(lines[0].wordBoxes.size(), 2u);
}

TEST(VisionTextRecognizer, RecognitionFailureIsPassedOn)
{
    auto backend = std::make_shared<FakeTextBackend>(
        [](const QImage&) -> std::vector<RecognizedTextLine> { throw RecognitionError("engine failed"); });
    EXPECT_THROW(VisionTextRecognizer(backend).recognize(blankImage(100, 100)), RecognitionError);
}

TEST(VisionTextRecognizer, AStripLeavesToTheStripAboveWhatThatOneHoldsWhole)
{
    // Strips at y 0 and 452 of a 3000 by 2500 picture. A mark at source y 1000
    // lies wholly in the first strip; one at 2040…2060 crosses its lower edge.
    QImage page = blankImage(3000, 2500);
    QPainter painter(&page);
    painter.fillRect(100, 1000, 400, 20, Qt::black);
    painter.fillRect(100, 2040, 400, 20, Qt::black);
    painter.end();
    // Whether each strip shows ink at a row, by the strip's own origin.
    std::mutex mutex;
    std::map<int, std::vector<bool>> inkAt; // in the order the strips were read
    auto backend = std::make_shared<FakeTextBackend>([&](const QImage& strip) {
        const QImage grey = strip.convertToFormat(QImage::Format_Grayscale8);
        std::vector<bool> rows(static_cast<std::size_t>(grey.height()));
        for (int y = 0; y < grey.height(); ++y)
            rows[static_cast<std::size_t>(y)] = grey.constScanLine(y)[200] < 128;
        std::lock_guard lock(mutex);
        inkAt[static_cast<int>(inkAt.size())] = rows;
        return std::vector<RecognizedTextLine> {};
    });
    (void)VisionTextRecognizer(backend).recognize(page);
    ASSERT_EQ(inkAt.size(), 2u);
    // The strips are read at once; the first is read whole. The second is read
    // from its last row without ink above the mark the first one cuts (source
    // y 2039) on: the mark at 1000 is left to the first.
    const auto& first = inkAt[0].size() == 2048 ? inkAt[0] : inkAt[1];
    const auto& second = inkAt[0].size() == 2048 ? inkAt[1] : inkAt[0];
    ASSERT_EQ(first.size(), 2048u);
    EXPECT_TRUE(first[1000] && first[2040]);
    ASSERT_EQ(second.size(), static_cast<std::size_t>(2500 - 2039)) << "read whole by the strip above";
    EXPECT_FALSE(second[0]);
    EXPECT_TRUE(second[2040 - 2039] && second[2059 - 2039]) << "cut by the strip above, read here";

    // Where no row is free of ink (a photo) the strip is read as it is.
    QImage photo(3000, 2500, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * 3) % 256, (y * 5) % 256));
    std::vector<QImage> strips;
    auto recorder = std::make_shared<FakeTextBackend>([&](const QImage& strip) {
        std::lock_guard lock(mutex);
        strips.push_back(strip.convertToFormat(QImage::Format_RGB32));
        return std::vector<RecognizedTextLine> {};
    });
    (void)VisionTextRecognizer(recorder).recognize(photo);
    ASSERT_EQ(strips.size(), 2u);
    for (const QImage& strip : strips)
        EXPECT_TRUE(strip == photo.copy(0, 0, 3000, 2048) || strip == photo.copy(0, 452, 3000, 2048));
}
