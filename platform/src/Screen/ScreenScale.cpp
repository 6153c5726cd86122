/*
 * Works out how many pixels make one logical point on a screen, from the four settings held in
 * ScaleEnvironment and the DPI that xftDpi finds in the X resource text. A usable per-screen entry
 * wins over the DPI, and the global factor multiplies whichever was chosen.
 */
#include "Screen/ScreenScale.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// Below and above any real screen's ratio: a value outside is ignored.
constexpr double minFactor = 0.1;
constexpr double maxFactor = 16.0;

std::optional<double> positiveFactor(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

// RoundPreferFloor goes up only from a fraction of 0.75: 1.74 gives 1 and 1.75 gives 2.
double rounded(double factor, const QString& policy)
{
    double result = factor;
    if (policy == QLatin1String("Round"))
        result = std::round(factor);
    else if (policy == QLatin1String("Ceil"))
        result = std::ceil(factor);
    else if (policy == QLatin1String("Floor"))
        result = std::floor(factor);
    else if (policy == QLatin1String("RoundPreferFloor"))
        result = factor - std::floor(factor) < 0.75 ? std::floor(factor) : std::ceil(factor);
    else
        return factor; // PassThrough, the default, and any unknown name
    // Without this floor, 0.4 under Round would give 0, which callers divide by.
    return std::max(result, 1.0);
}

} // namespace

ScaleEnvironment ScaleEnvironment::fromProcess()
{
    return { qEnvironmentVariable("QT_SCALE_FACTOR"), qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS"),
        qEnvironmentVariable("QT_ENABLE_HIGHDPI_SCALING"), qEnvironmentVariable("QT_SCALE_FACTOR_ROUNDING_POLICY") };
}

double qtScreenFactor(
    const QString& screenName, int screenIndex, std::optional<int> xftDpi, const ScaleEnvironment& environment)
{
    std::optional<double> screenFactor;
    if (!environment.screenScaleFactors.isEmpty()) {
        const QList<QStringView> entries = QStringView(environment.screenScaleFactors).split(u';');
        // The first entry that yields a factor wins; a matching entry with unusable text leaves
        // the search running. Named entries count towards positions too.
        for (qsizetype i = 0; i < entries.size() && !screenFactor; ++i) {
            const QStringView entry = entries.at(i);
            // Splitting at the last '=' keeps a name that itself contains one: "A=B=2" is screen
            // "A=B" with factor 2.
            const qsizetype equals = entry.lastIndexOf(u'=');
            if (equals < 0) {
                if (i == screenIndex)
                    screenFactor = positiveFactor(entry);
            } else if (entry.left(equals) == screenName) {
                screenFactor = positiveFactor(entry.mid(equals + 1));
            }
        }
    }
    if (!screenFactor) {
        bool disabled = false;
        if (!environment.enableHighDpiScaling.isEmpty()) {
            bool ok = false;
            const int value = environment.enableHighDpiScaling.toInt(&ok);
            // Text that is not a whole number does not disable scaling.
            disabled = ok && value == 0;
        }
        screenFactor
            = disabled ? 1.0 : rounded(static_cast<double>(xftDpi.value_or(96)) / 96.0, environment.roundingPolicy);
    }
    const double global = positiveFactor(environment.scaleFactor).value_or(1.0);
    const double factor = *screenFactor * global;
    // A finite product beyond the limits moves to the nearer one, so 20 becomes 16; an overflow to
    // infinity gives 1.
    return std::isfinite(factor) ? std::clamp(factor, minFactor, maxFactor) : 1.0;
}

std::optional<int> xftDpi(const QByteArray& resources)
{
    for (const QByteArray& line : resources.split('\n')) {
        if (!line.startsWith("Xft.dpi:"))
            continue;
        bool ok = false;
        const int value = line.mid(8).trimmed().toInt(&ok);
        // An unusable entry is passed over, so a later Xft.dpi line can still count.
        if (ok && value > 0)
            return value;
    }
    return std::nullopt;
}

} // namespace veilbrook
