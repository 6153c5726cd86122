#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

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

// A fixture whose identifiers must not be readable after redaction.
struct RoadFixture {
    QImage image;
    QStringList identifiers;
};

// A dark-mode chat: light text in #3a4a6b and near-black bubbles.
RoadFixture makeDarkChatFixture();
// White text on a fully transparent canvas.
RoadFixture makeTransparentTextFixture();
// A label photographed at a slant of `degrees`, on a plain table or on the
// grain of wood.
// A screen photographed two and a half degrees askew, softened, lit unevenly
// and grainy, with a number and an address on each of its rows.
RoadFixture makePhotographedScreenFixture();

RoadFixture makeTiltedLabelFixture(double degrees = 6, bool onWood = false);

// Numbers as screenshots show them: a pharmacy label's Rx number, a form
// whose labels and values stand far apart on their lines, and a phone
// number under a half-transparent tooltip.
RoadFixture makeNumbersFixture();

// The text the `tesseract` program reads in the image, or an empty text when
// it cannot run.
QString tesseractReads(const QImage& image);
// The image binarised at the middle grey, inverted, and flattened on black.
QImage binarised(const QImage& image);
QImage inverted(const QImage& image);
QImage flattenedOnBlack(const QImage& image);

} // namespace veilbrook::testing
