#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace veilbrook {

// The environment that decides how Qt's X11 platform turns a monitor's pixels
// into logical points, read from the process environment.
struct ScaleEnvironment {
    QString scaleFactor; // QT_SCALE_FACTOR
    QString screenScaleFactors; // QT_SCREEN_SCALE_FACTORS
    QString enableHighDpiScaling; // QT_ENABLE_HIGHDPI_SCALING
    QString roundingPolicy; // QT_SCALE_FACTOR_ROUNDING_POLICY

    static ScaleEnvironment fromProcess();
};

// The rule Qt's X11 platform follows for a screen's device pixel ratio, so
// that the points of a display here are the points of the same QScreen:
//  - the screen's own factor is the QT_SCREEN_SCALE_FACTORS entry for it
//    (by name "NAME=F", or by position among the ';'-separated entries, in
//    QGuiApplication::screens() order: primary first, then the RandR order);
//  - without one, and unless QT_ENABLE_HIGHDPI_SCALING is 0, it is the X
//    resource Xft.dpi over 96 (96 when unset), rounded by
//    QT_SCALE_FACTOR_ROUNDING_POLICY (default PassThrough: not rounded;
//    the other policies never give less than 1);
//  - the result is multiplied by QT_SCALE_FACTOR.
// A screen's logical geometry keeps its pixel top-left and divides its size
// by the factor (sizes rounded to whole points); a position inside a screen
// is that top-left plus its pixel offset divided by the factor.
double qtScreenFactor(
    const QString& screenName, int screenIndex, std::optional<int> xftDpi, const ScaleEnvironment& environment);

// The Xft.dpi entry of the X resource database text (RESOURCE_MANAGER); only
// a positive whole number counts.
std::optional<int> xftDpi(const QByteArray& resources);

} // namespace veilbrook
