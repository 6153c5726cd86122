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

TEST(CutLines, WhatIsNoTextAtAnEdgeIsLeftAlone)
{
    // A brick wall: faint light mortar between grey bricks, running off
    // every edge.
    QImage wall(360, 240, QImage::Format_RGB32);
    wall.fill(QColor(118, 118, 118));
    {
        QPainter painter(&wall);
        const QColor mortar(184, 184, 184);
        for (int row = 0; row * 60 < wall.height(); ++row) {
            painter.fillRect(QRect(0, row * 60, wall.width(), 3), mortar);
            for (int x = (row % 2) * 13; x < wall.width(); x += 26)
                painter.fillRect(QRect(x, row * 60, 3, 60), mortar);
        }
    }
    // A coin on a plain cloth, shaded, half out of the picture at the left.
    QImage coin(360, 240, QImage::Format_RGB32);
    coin.fill(QColor(70, 70, 70));
    {
        QPainter painter(&coin);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient shade(QPointF(0, 110), 60);
        shade.setColorAt(0, QColor(235, 235, 235));
        shade.setColorAt(1, QColor(150, 150, 150));
        painter.setBrush(shade);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(0, 110), 60, 60);
    }
    // A light window with text in it, on a dark desktop that runs in from
    // the picture's edges on every side.
    QImage desktop(480, 260, QImage::Format_RGB32);
    desktop.fill(Qt::black);
    {
        QPainter painter(&desktop);
        painter.fillRect(QRect(60, 40, 360, 180), Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int line = 0; line < 8; ++line)
            painter.drawText(QPoint(70, 62 + line * 19), QStringLiteral("reviewed the chart with the team today"));
    }
    struct Case {
        const char* what;
        QImage picture;
    };
    const std::vector<Case> cases {
        { "a brick wall's mortar", wall },
        { "a coin's shading", coin },
        { "a strip of dark desktop beside a light window", desktop },
    };
    for (const Case& c : cases)
        for (const DetectedEntity& cover : CutLines::covers(c.picture, {})) {
            const QRectF r = cover.locus.rect();
            ADD_FAILURE() << c.what << " is no cut line: " << r.x() << "," << r.y() << " " << r.width() << "x"
                          << r.height();
        }
}

TEST(CutLines, AShortLineReadWholeCloseToTheEdgesIsNoCutLine)
{
    // A picture cropped tightly around one short line: its words come within
    // a few pixels of every edge.
    struct Case {
        const char* what;
        QString text;
        int pixels;
        // Columns of the crop beyond the ink at the right (negative: into it).
        int rightMargin;
        bool withWords;
        bool coveredWhole;
    };
    const QString phone = QStringLiteral("Phone 555-867-5309");
    const std::vector<Case> cases {
        { "the words read whole within the picture", phone, 16, 2, true, false },
        { "letters whose bars make a row more ink than background", QStringLiteral("TEE 5557"), 28, 2, true, false },
        { "read without word boxes: nothing says the words are whole", phone, 16, 2, false, true },
        { "the last digit cut by the right edge", phone, 16, -3, true, true },
    };
    for (const Case& c : cases) {
        const QImage line = withText(QSize(420, 60), c.text, QPoint(10, 40), c.pixels);
        const QImage grey = line.convertToFormat(QImage::Format_Grayscale8);
        QRect ink;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                if (grey.constScanLine(y)[x] < 160)
                    ink = ink.united(QRect(x, y, 1, 1));
        ASSERT_FALSE(ink.isEmpty()) << c.what;
        const QImage picture = line.copy(ink.adjusted(-2, -2, c.rightMargin, 2));
        const double w = picture.width();
        const double h = picture.height();
        OCRObservation reading { c.text, QRectF(2, 2, w - 2 - std::max(c.rightMargin, 0), h - 4), {} };
        if (c.withWords) {
            // The first word, then the rest, each boxed within the picture.
            const double split = reading.box.left() + reading.box.width() * 0.3;
            reading.wordBoxes.push_back({ 0, 5, QRectF(2, 2, split - 6, h - 4) });
            reading.wordBoxes.push_back({ 6, c.text.size(), QRectF(split, 2, reading.box.right() - split, h - 4) });
        }
        const auto covers = CutLines::covers(picture, { reading });
        EXPECT_EQ(!covers.empty(), c.coveredWhole) << c.what;
        if (c.coveredWhole) {
            EXPECT_TRUE(covered(covers, QRectF(2, 2, w - 4, h - 4))) << c.what;
        }
    }
}
