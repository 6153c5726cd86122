#include "VeilbrookKit/ImageRedactionPipeline.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace veilbrook;

namespace {

// Grey text softened by two passes of a 3 by 3 mean, as a photographed or
// scaled-down screen shows it.
QImage blurredText(const QStringList& lines, int pixels)
{
    QImage image(30 * pixels, 2 * pixels * (static_cast<int>(lines.size()) + 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(QColor(60, 60, 60));
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(pixels, 2 * pixels * (i + 1), lines[i]);
    painter.end();
    for (int pass = 0; pass < 2; ++pass) {
        const QImage before = image.copy();
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += qGray(before.pixel(x + dx, y + dy));
                image.setPixel(x, y, qRgb(sum / 9, sum / 9, sum / 9));
            }
    }
    return image;
}

} // namespace

// A softened line the recogniser reads only unsurely, with the languages the
// system offers (the page is told to be in another script and read again,
// worse), still has its number covered: an unsure reading is no reason to
// leave what may be an identifier in the picture.
TEST(ImageRedactionPipelineBlurredText, ANumberReadOnlyUnsurelyIsCovered)
{
    const int pixels = 16;
    const QImage picture
        = blurredText({ QStringLiteral("SSN 219-09-9999"), QStringLiteral("Phone 555-867-5309") }, pixels);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    const double numberLeft = pixels + metrics.horizontalAdvance(QStringLiteral("SSN "));
    const QPointF numberMiddle(
        numberLeft + metrics.horizontalAdvance(QStringLiteral("219-09-9999")) / 2.0, 2 * pixels - 6);

    const auto scan = ImageRedactionPipeline::makeDefault({}).detectRegions(picture);
    const auto covers = [&](const QPointF& point) {
        return std::any_of(scan.regions.begin(), scan.regions.end(),
            [&](const DetectedEntity& r) { return r.isEnabled && r.locus.rect().contains(point); });
    };
    EXPECT_TRUE(covers(numberMiddle)) << "the SSN's digits";
    EXPECT_TRUE(covers(QPointF(numberLeft + 40, 4 * pixels - 6))) << "the phone number";
    EXPECT_FALSE(covers(QPointF(pixels + 10, 2 * pixels - 6))) << "the label stays";
}
