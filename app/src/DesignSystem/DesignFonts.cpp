/*
 * Derives the named fonts from the application's font at the moment of the call, so a widget
 * already given one keeps its size when the application's size changes later. All but the
 * monospaced one go through one scaling step.
 */
#include "DesignSystem/DesignFonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace veilbrook::DesignFonts {

namespace {

// The platform's text styles as fractions of the body size (13 points).
QFont scaled(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // The point size is -1 when the font was set in pixels, hence the fallback of 10. With a body
    // of 10, paneTitle's 11 becomes 10 * 11 / 13, about 8.5.
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(body * points / 13.0);
    font.setWeight(weight);
    return font;
}

} // namespace

QFont paneTitle()
{
    return scaled(11, QFont::DemiBold);
}
QFont emptyTitle()
{
    return scaled(15, QFont::Medium);
}
QFont emptySubtitle()
{
    return scaled(12, QFont::Normal);
}
QFont caption()
{
    return scaled(10, QFont::Normal);
}
QFont caption2()
{
    return scaled(9.5, QFont::Normal);
}
QFont callout()
{
    return scaled(12, QFont::Normal);
}
QFont subheadline()
{
    return scaled(11, QFont::Normal);
}
QFont headline()
{
    return scaled(13, QFont::DemiBold);
}
QFont title2()
{
    return scaled(17, QFont::Normal);
}
QFont title3()
{
    return scaled(15, QFont::Normal);
}

QFont monospacedBody()
{
    // The family is the system's fixed one; only the size follows the application's font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0);
    return font;
}

} // namespace veilbrook::DesignFonts
