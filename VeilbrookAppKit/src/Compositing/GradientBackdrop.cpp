/*
 * Holds the built-in gradient backdrops, finds them by id and hashes a backdrop. The list is built
 * on first use and does not change afterwards, so the references and pointers handed out stay
 * valid while the program runs.
 */
#include "VeilbrookAppKit/GradientBackdrop.h"

#include <QHash>

namespace veilbrook {

std::size_t GradientBackdrop::hash() const
{
    // Stops are mixed in one after another, so their order counts as well as their colours.
    std::size_t h = qHashMulti(0, id, name, angleDegrees);
    for (const RGBA& stop : stops)
        h = qHashMulti(h, stop.hash());
    return h;
}

} // namespace veilbrook

namespace veilbrook::Backgrounds {

namespace {

GradientBackdrop twoStops(const char* id, const char* name, RGBA first, RGBA second)
{
    return GradientBackdrop { QString::fromLatin1(id), QString::fromLatin1(name), { first, second }, 135 };
}

} // namespace

const GradientBackdrop& none()
{
    static const GradientBackdrop backdrop { QStringLiteral("none"), QStringLiteral("None"), {}, 0 };
    return backdrop;
}

const std::vector<GradientBackdrop>& presets()
{
    // The first entry is a copy of none(), so preset("none") points at that copy and not at the
    // object none() returns. Compare ids, not addresses.
    static const std::vector<GradientBackdrop> all {
        none(),
        twoStops("slate", "Slate", { 0.16, 0.17, 0.21, 1 }, { 0.09, 0.10, 0.13, 1 }),
        twoStops("dusk", "Dusk", { 0.40, 0.32, 0.86, 1 }, { 0.62, 0.36, 0.96, 1 }),
        twoStops("sunrise", "Sunrise", { 0.99, 0.55, 0.38, 1 }, { 0.96, 0.36, 0.55, 1 }),
        twoStops("mint", "Mint", { 0.30, 0.83, 0.65, 1 }, { 0.18, 0.60, 0.79, 1 }),
        twoStops("ocean", "Ocean", { 0.20, 0.44, 0.86, 1 }, { 0.13, 0.72, 0.86, 1 }),
        twoStops("ember", "Ember", { 0.98, 0.42, 0.21, 1 }, { 0.74, 0.10, 0.35, 1 }),
        twoStops("forest", "Forest", { 0.16, 0.52, 0.33, 1 }, { 0.09, 0.30, 0.24, 1 }),
        twoStops("grape", "Grape", { 0.55, 0.27, 0.86, 1 }, { 0.30, 0.20, 0.62, 1 }),
        twoStops("steel", "Steel", { 0.55, 0.60, 0.67, 1 }, { 0.33, 0.37, 0.44, 1 }),
        twoStops("paper", "Paper", { 0.96, 0.96, 0.94, 1 }, { 0.87, 0.88, 0.92, 1 }),
        twoStops("mist", "Mist", { 0.95, 0.94, 0.92, 1 }, { 0.85, 0.84, 0.81, 1 }),
    };
    return all;
}

// The match is exact, case included. An unknown id gives null, which the caller has to check.
const GradientBackdrop* preset(const QString& id)
{
    for (const GradientBackdrop& backdrop : presets())
        if (backdrop.id == id)
            return &backdrop;
    return nullptr;
}

// Should "mist" ever leave the list, none() takes its place, so there is always an object to refer
// to.
const GradientBackdrop& windowBackdrop()
{
    const GradientBackdrop* mist = preset(QStringLiteral("mist"));
    return mist ? *mist : none();
}

} // namespace veilbrook::Backgrounds
