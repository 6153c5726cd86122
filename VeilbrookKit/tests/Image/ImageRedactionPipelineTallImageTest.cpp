#include "VeilbrookKit/ImageRedactionPipeline.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace veilbrook;

// A long capture read in two strips (y 0…2048 and 452…2500) with the real
// recogniser: a phone number inside the strips' overlap is found once, and one
// lying across the first strip's lower edge is covered whole.
TEST(ImageRedactionPipelineTallImage, IdentifiersInTheOverlapOfStripsAreCoveredOnce)
{
    QImage capture(700, 2500, QImage::Format_RGBA8888_Premultiplied);
    capture.fill(Qt::white);
    QPainter painter(&capture);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(40, 1500, QStringLiteral("Call 415-555-0187 today"));
    painter.drawText(40, 2056, QStringLiteral("Fax 212-555-0143 now"));
    painter.end();

    const auto scan = ImageRedactionPipeline::makeDefault({}).detectRegions(capture);
    std::vector<QRectF> numbers;
    for (const auto& region : scan.regions)
        if (region.isEnabled
            && (region.type == EntityType(EntityType::Kind::phone) || region.type == EntityType(EntityType::Kind::fax)))
            numbers.push_back(region.locus.rect());
    ASSERT_EQ(numbers.size(), 2u);
    std::sort(numbers.begin(), numbers.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    // The digits of a 24-pixel line drawn at baseline b stand from about b - 17 to b.
    EXPECT_LE(numbers[0].top(), 1500 - 16);
    EXPECT_GE(numbers[0].bottom(), 1500 - 1);
    EXPECT_LE(numbers[1].top(), 2056 - 16);
    EXPECT_GE(numbers[1].bottom(), 2056 - 1);
    EXPECT_GE(numbers[1].left(), 60) << "only the number, not the line";
}
