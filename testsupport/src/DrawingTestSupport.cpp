/*
 * Makes pictures for drawing tests and checks what was drawn. The plain fill, the checkerboard and
 * the simulated photo share one format, premultiplied RGBA with 8 bits a channel. The two checks
 * work on decoded colours: one finds the rectangle of pixels that left the background, the other
 * compares a single colour with a tolerance. Nothing here is random between runs, so a test can
 * rely on the same input each time.
 */
#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <QFont>
#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace veilbrook::testing {

QImage filledImage(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

QRect changedArea(const QImage& image, const QColor& background)
{
    // Starts as a null rectangle, which united() ignores, so the first differing pixel sets the
    // bounds. An image with no difference gives back the null rectangle.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                area = area.united(QRect(x, y, 1, 1));
    return area;
}

QImage checkerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, ((x / 2 + y / 2) % 2) ? Qt::black : Qt::white);
    return image;
}

::testing::AssertionResult colorNear(const QColor& actual, double red, double green, double blue, int tolerance)
{
    // Rounded, not cut off: 0.5 becomes 127.5 and then 128. Alpha takes no part in the comparison.
    const int want[3] = { int(std::lround(red * 255)), int(std::lround(green * 255)), int(std::lround(blue * 255)) };
    const int got[3] = { actual.red(), actual.green(), actual.blue() };
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > tolerance)
            return ::testing::AssertionFailure()
                << "got (" << got[0] << ", " << got[1] << ", " << got[2] << "), want (" << want[0] << ", " << want[1]
                << ", " << want[2] << ") within " << tolerance;
    return ::testing::AssertionSuccess();
}

QImage photographedScreen(double degrees)
{
    QImage screen(1400, 900, QImage::Format_RGBA8888_Premultiplied);
    screen.fill(QColor(244, 245, 247));
    QPainter text(&screen);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    text.setFont(font);
    text.setPen(QColor(25, 25, 25));
    const char* names[] = { "Orla Pennick", "Tobias Quarles", "Ines Dellaway", "Kwame Ostrander" };
    // Baselines run from 36 to 864 in steps of 36, which makes 24 rows; the next, 900, fails the
    // test. Row 0 reads 555-0220, 07/02/2019 and rec20, since one arg() call fills both places
    // marked %2.
    for (int i = 0, y = 36; y < 882; ++i, y += 36)
        text.drawText(18, y,
            QStringLiteral("Patient %1 phone (415) 555-02%2 seen 07/%3/2019 email rec%2@sample.org")
                .arg(QString::fromLatin1(names[i % 4]))
                .arg(i + 20)
                .arg(i + 2, 2, 10, QLatin1Char('0')));
    text.end();
    QImage photo(1600, 1200, QImage::Format_RGBA8888_Premultiplied);
    photo.fill(QColor(40, 40, 44));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(800, 600);
    painter.rotate(degrees);
    // The origin now lies at the photo's centre, and half of 1400 by 900 is 700 by 450, so the
    // screen turns about its own middle.
    painter.drawImage(QPointF(-700, -450), screen);
    painter.resetTransform();
    QRadialGradient light(QPointF(600, 450), 1100);
    light.setColorAt(0, QColor(255, 255, 255, 0));
    light.setColorAt(1, QColor(0, 0, 0, 110));
    painter.fillRect(photo.rect(), light);
    painter.end();
    // Shrinking to three quarters and enlarging again loses fine detail, which gives the softness.
    // The grain is added afterwards, or this step would smooth it away.
    photo = photo.scaled(1200, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(1600, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::uint32_t seed = 777;
    for (int y = 0; y < photo.height(); ++y) {
        uchar* row = photo.scanLine(y);
        for (int x = 0; x < 4 * photo.width(); ++x) {
            if (x % 4 == 3)
                continue;
            // A fixed seed repeats the same grain in every run. The top four bits give 0 to 15, so
            // a channel moves by -8 to 7 before clamping; alpha bytes are skipped and stay opaque.
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uchar>(std::clamp(row[x] + static_cast<int>(seed >> 28) - 8, 0, 255));
        }
    }
    return photo;
}

} // namespace veilbrook::testing
