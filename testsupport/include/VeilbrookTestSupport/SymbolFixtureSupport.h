#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace veilbrook::test {

// A symbol drawn by zint (it writes the stacked, GS1 and matrix symbologies
// that ZXing's own writer does not), in premultiplied RGBA; a null image, with
// a test failure added, when zint cannot draw it.
QImage zintSymbol(const QString& type, const QString& data, int scale = 2, const QStringList& more = {});

// The bounds of the dark pixels of a symbol: writers pad it to the size asked.
QRect inkBounds(const QImage& symbol);

} // namespace veilbrook::test
