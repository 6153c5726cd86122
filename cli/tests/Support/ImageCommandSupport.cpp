#include "Support/ImageCommandSupport.h"

#include <QFont>
#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace veilbrook::testing {

namespace {

QImage qrCode(const std::string& content, int side)
{
    const ZXing::BitMatrix bits
        = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(content, side, side);
    QImage image(bits.width(), bits.height(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixelColor(x, y, bits.get(x, y) ? Qt::black : Qt::white);
    return image;
}

} // namespace

ScreenshotFixture makeScreenshotFixture()
{
    ScreenshotFixture fixture;
    fixture.image = QImage(1200, 720, QImage::Format_RGBA8888_Premultiplied);
    fixture.image.fill(Qt::white);
    QPainter painter(&fixture.image);
    painter.setPen(QColor(20, 20, 20));

    struct Line {
        const char* family;
        int pixelSize;
        QString text;
        QStringList identifiers;
    };
    const std::vector<Line> lines {
        { "DejaVu Sans", 26, QStringLiteral("Patient: Margaret Thompson"), { "Thompson" } },
        { "DejaVu Serif", 22, QStringLiteral("Phone: (415) 555-0187"), { "555-0187" } },
        { "DejaVu Sans Mono", 20, QStringLiteral("Email: m.thompson@example.com"),
            { "thompson@example", "example.com" } },
        { "DejaVu Sans", 18, QStringLiteral("SSN: 123-45-6789"), { "123-45-6789", "6789" } },
        { "DejaVu Serif", 24, QStringLiteral("Callback 212-555-0143 after 5pm"), { "555-0143" } },
        { "DejaVu Sans", 16, QStringLiteral("Referred by Dr. Robert Whitfield"), { "Whitfield" } },
    };
    int y = 60;
    for (const Line& line : lines) {
        QFont font(QString::fromLatin1(line.family));
        font.setPixelSize(line.pixelSize);
        painter.setFont(font);
        painter.drawText(40, y, line.text);
        fixture.identifiers.append(line.identifiers);
        y += line.pixelSize * 3;
    }

    const QImage code = qrCode("MRN 4471-220 Margaret Thompson DOB 1962-03-14", 180);
    fixture.qrCode = QRect(QPoint(900, 60), code.size());
    painter.drawImage(fixture.qrCode.topLeft(), code);

    const QImage face(QStringLiteral(VEILBROOK_SOURCE_DIR "/platform/tests/data/face.jpg"));
    fixture.face = QRect(QPoint(900, 420), face.size());
    painter.drawImage(fixture.face.topLeft(), face);
    painter.end();
    return fixture;
}

} // namespace veilbrook::testing
