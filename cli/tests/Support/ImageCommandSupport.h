#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace veilbrook::testing {

// A screenshot made for the tests: identifiers written with Qt in several
// fonts and sizes, a QR code and a face photograph.
struct ScreenshotFixture {
    QImage image;
    QStringList identifiers; // texts that must not be readable after redaction
    QRect qrCode;
    QRect face;
};

ScreenshotFixture makeScreenshotFixture();

} // namespace veilbrook::testing
