#include "VeilbrookKit/CutLines.h"

#include "VeilbrookPlatform/ScreenSource.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <random>

using namespace veilbrook;

namespace {

// A screen-like picture: text drawn at `origin` (its baseline's start) in a
// sans face `pixels` high, dark on light or, `dark`, light on dark.
QImage withText(QSize size, const QString& text, QPoint origin, int pixels = 16, bool dark = false)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(dark ? QColor(30, 30, 36) : QColor(Qt::white));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(dark ? QColor(230, 230, 230) : QColor(Qt::black));
    painter.drawText(origin, text);
    return image;
}

OCRObservation read(const QString& text, const QRectF& box)
{
    return OCRObservation { text, box, {} };
}

// Whether some cover holds `area` (given in the picture's pixels) whole.
bool covered(const std::vector<DetectedEntity>& covers, const QRectF& area)
{
    return std::any_of(covers.begin(), covers.end(), [&](const DetectedEntity& c) {
        return c.type == EntityType::other(CutLines::typeLabel) && c.locus.rect().contains(area);
    });
}

} // namespace

TEST(CutLines, PlainWordsAreOrdinaryWordsAndNothingThatNamesOrNumbers)
{
    struct Case {
        const char* text;
        bool plain;
    };
    const std::vector<Case> cases {
        { "the patient was seen today", true },
        { "Follow-up in two weeks.", true },
        { "- reports mild pain, no fever", true },
        { "Dr. Pellegrino", false },
        { "seen by Margaret", false },
        { "Apt 5B, Oakland, CA", false },
        { "Oakland", false },
        { "3-45-6789", false },
        { "ret.whitfield@example.org", false },
        { "MRN 48213377", false },
        // The part a cut leaves of a word is no word.
        { "atient was seen", false },
        { "", false },
        { " - ", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutLines::plainWords(QString::fromUtf8(c.text)), c.plain) << c.text;
}

TEST(CutLines, ALineCutByAnyEdgeIsCoveredUnlessItReadsAsPlainWords)
{
    const QSize size(420, 120);
    struct Case {
        const char* what;
        QString text;
        QPoint origin;
        // What the text reading made of the part that shows, and where.
        QString reading;
        QRectF readBox;
        bool coveredWhole;
    };
    const std::vector<Case> cases {
        { "an SSN's label cut off at the left", QStringLiteral("SSN 554-31-7792"), QPoint(-52, 60),
            QStringLiteral("4-31-7792"), QRectF(0, 46, 90, 18), true },
        { "an e-mail address cut off at the right", QStringLiteral("Email dana.orlov@examplemail.com"), QPoint(250, 60),
            QStringLiteral("Email dana.orlov@ex"), QRectF(250, 46, 170, 18), true },
        { "the top half of a name at the bottom", QStringLiteral("Margaret Whitfield"), QPoint(20, 128), QString(),
            QRectF(), true },
        { "the bottom half of a date at the top", QStringLiteral("DOB 03/14/1957"), QPoint(40, 6), QString(), QRectF(),
            true },
        { "ordinary words cut at the right", QStringLiteral("the patient was seen today"), QPoint(250, 60),
            QStringLiteral("the patient was"), QRectF(250, 46, 170, 18), false },
    };
    for (const Case& c : cases) {
        const QImage image = withText(size, c.text, c.origin);
        std::vector<OCRObservation> lines;
        if (!c.reading.isEmpty())
            lines.push_back(read(c.reading, c.readBox));
        const auto covers = CutLines::covers(image, lines);
        if (!c.coveredWhole) {
            EXPECT_TRUE(covers.empty()) << c.what;
            continue;
        }
        // Every pixel of ink the cut leaves is under a cover.
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        int uncovered = 0;
        int ink = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                if (grey.constScanLine(y)[x] < 128) {
                    ++ink;
                    uncovered += covered(covers, QRectF(x, y, 1, 1)) ? 0 : 1;
                }
        EXPECT_GT(ink, 0) << c.what;
        EXPECT_EQ(uncovered, 0) << c.what;
    }
}

TEST(CutLines, LinesWithinThePictureAndPhotographsAtItsEdgeAreLeftAlone)
{
    EXPECT_TRUE(
        CutLines::covers(withText(QSize(420, 120), QStringLiteral("SSN 554-31-7792"), QPoint(20, 60)), {}).empty());
    // Light text on a dark screen, cut, is covered as dark on light is.
    EXPECT_FALSE(
        CutLines::covers(withText(QSize(420, 120), QStringLiteral("SSN 554-31-7792"), QPoint(-40, 60), 16, true), {})
            .empty());
    // A photograph running off every edge is no line of text.
    QImage photo(300, 200, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(7);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const int v = std::clamp(90 + x / 3 + int(random() % 90), 0, 255);
            photo.setPixelColor(x, y, QColor(v, v / 2, 255 - v));
        }
    EXPECT_TRUE(CutLines::covers(photo, {}).empty());
    // A window captured whole ends at its frame: a border all round, a
    // title bar with its buttons, a resize grip; nothing in it is cut.
    QImage window = withText(QSize(446, 189), QStringLiteral("SSN 554-31-7792"), QPoint(4, 60));
    {
        QPainter painter(&window);
        painter.fillRect(QRect(0, 0, 446, 22), QColor(70, 110, 170));
        painter.setPen(QColor(40, 40, 40));
        painter.drawRect(QRect(0, 0, 445, 188));
        painter.fillRect(QRect(422, 5, 12, 12), QColor(230, 230, 230));
        painter.fillRect(QRect(2, 184, 3, 3), QColor(120, 120, 120));
        painter.fillRect(QRect(440, 184, 3, 3), QColor(120, 120, 120));
    }
    for (const DetectedEntity& cover : CutLines::covers(window, {})) {
        const QRectF r = cover.locus.rect();
        ADD_FAILURE() << "a window's frame is no cut: " << r.x() << "," << r.y() << " " << r.width() << "x"
                      << r.height();
    }
    // A band read out of a larger picture is cut only where that one is.
    const QImage band = withText(QSize(420, 120), QStringLiteral("Margaret Whitfield"), QPoint(20, 128));
    EXPECT_FALSE(CutLines::covers(band, {}).empty());
    EXPECT_TRUE(
        CutLines::covers(band, {}, CutLines::Options { CutLines::top | CutLines::left | CutLines::right, {} }).empty());
}

TEST(CutLines, ALineCutByAFilledWindowIsCoveredAsOneCutByAnEdge)
{
    // A capture filled this application's window over the start of a line.
    QImage image = withText(QSize(520, 200), QStringLiteral("Email: dana.orlov@examplemail.com"), QPoint(40, 100));
    const QRect window(0, 30, 150, 140);
    QPainter(&image).fillRect(window, QColor::fromRgba(screenMaskFill));
    EXPECT_EQ(CutLines::filledAreas(image), std::vector<QRect> { window });
    const auto covers
        = CutLines::covers(image, { read(QStringLiteral("v@examplemail.com"), QRectF(150, 86, 190, 18)) });
    EXPECT_TRUE(covered(covers, QRectF(151, 88, 180, 14)));

    // A dark screen whose ground is the fill's own colour holds text: it is
    // no filled area, and its lines are not cut by it.
    QImage dark(QSize(400, 160), QImage::Format_RGBA8888_Premultiplied);
    dark.fill(QColor::fromRgba(screenMaskFill));
    {
        QPainter painter(&dark);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(220, 220, 220));
        painter.drawText(QPoint(30, 60), QStringLiteral("Ward 4 handover notes"));
        painter.drawText(QPoint(30, 90), QStringLiteral("Bed 12 stable overnight"));
    }
    EXPECT_TRUE(CutLines::filledAreas(dark).empty());
    EXPECT_TRUE(CutLines::covers(dark, {}).empty());
}

TEST(CutLines, ALineCutAtTheInnerCornerOfAnLShapedFillIsCovered)
{
    // Two filled windows meet in an L; its bounds hold the whole picture, so
    // the lines its inner sides cut lie within them.
    const QRect tall(0, 0, 160, 300);
    const QRect wide(160, 0, 360, 110);
    struct Case {
        const char* what;
        QString text;
        QPoint origin;
        // Ink the cut leaves that must be covered.
        QRectF shown;
    };
    const std::vector<Case> cases {
        { "an SSN whose start is under the tall window", QStringLiteral("SSN 554-31-7792"), QPoint(120, 200),
            QRectF(161, 188, 60, 12) },
        { "a name whose top half is under the wide window", QStringLiteral("Margaret Whitfield"), QPoint(240, 116),
            QRectF(242, 111, 120, 4) },
    };
    for (const Case& c : cases) {
        QImage image = withText(QSize(520, 300), c.text, c.origin);
        {
            QPainter painter(&image);
            painter.fillRect(tall, QColor::fromRgba(screenMaskFill));
            painter.fillRect(wide, QColor::fromRgba(screenMaskFill));
        }
        const auto areas = CutLines::filledAreas(image);
        ASSERT_EQ(areas.size(), 1u) << c.what;
        EXPECT_TRUE(covered(CutLines::covers(image, {}), c.shown)) << c.what;
    }
}
