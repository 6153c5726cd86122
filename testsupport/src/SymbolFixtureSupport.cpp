/*
 * Has the zint command draw a barcode into a temporary PNG and loads it for a test, and measures
 * where a symbol's dark pixels lie.
 */
#include "VeilbrookTestSupport/SymbolFixtureSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veilbrook::test {

QImage zintSymbol(const QString& type, const QString& data, int scale, const QStringList& more)
{
    // The folder and the PNG vanish on return; by then the image has been read into memory.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("symbol.png"));
    QProcess zint;
    const QStringList args = QStringList { QStringLiteral("-b"), type, QStringLiteral("-d"), data,
        QStringLiteral("--scale=%1").arg(scale), QStringLiteral("-o"), out }
        + more;
    zint.start(QStringLiteral("zint"), args);
    if (!zint.waitForFinished(30000) || zint.exitStatus() != QProcess::NormalExit || zint.exitCode() != 0) {
        ADD_FAILURE() << "zint could not draw a symbol of type " << type.toStdString()
                      << " (scripts/setup.sh installs it)";
        return {};
    }
    return QImage(out).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

QRect inkBounds(const QImage& symbol)
{
    // Stays null when no pixel is darker than mid grey, and also for the null image that a failed
    // zintSymbol() returns.
    QRect bounds;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (qGray(symbol.pixel(x, y)) < 128)
                bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

} // namespace veilbrook::test
