#include "Compositing/FontLookup.h"

#include <QFontDatabase>
#include <QPaintDevice>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace veilbrook {

namespace {

const QStringList& installedFamilies()
{
    // Queried on first use rather than at load time, because the font database needs the GUI
    // application object to exist.
    static const QStringList families = QFontDatabase::families();
    return families;
}

std::optional<QString> installed(const QString& family)
{
    // Case is ignored, but the result carries the system's own spelling of the family.
    for (const QString& known : installedFamilies())
        if (known.compare(family, Qt::CaseInsensitive) == 0)
            return known;
    return std::nullopt;
}

// The first installed of the families that stand in for Helvetica.
QString sansSerif()
{
    static const QString family = [] {
        for (const char* candidate : { "Helvetica", "Nimbus Sans", "Liberation Sans", "DejaVu Sans" })
            if (auto known = installed(QString::fromLatin1(candidate)))
                return *known;
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

// Families the marks may name that this platform lacks, with the installed
// families that stand in for them, closest in shape and width first.
std::optional<QString> standIn(const QString& family)
{
    static const std::array<std::pair<const char*, std::array<const char*, 3>>, 5> table { {
        { "Menlo", { "DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS" } },
        { "Georgia", { "Gelasio", "DejaVu Serif", "Liberation Serif" } },
        { "AvenirNext", { "URW Gothic", "Nimbus Sans", "Liberation Sans" } },
        { "Avenir", { "URW Gothic", "Nimbus Sans", "Liberation Sans" } },
        { "Impact", { "Nimbus Sans Narrow", "Liberation Sans Narrow", "DejaVu Sans Condensed" } },
    } };
    for (const auto& [name, candidates] : table) {
        if (family.compare(QLatin1String(name), Qt::CaseInsensitive) != 0)
            continue;
        for (const char* candidate : candidates)
            if (auto known = installed(QString::fromLatin1(candidate)))
                return known;
    }
    // A listed family with none of its candidates installed ends here too, leaving the last resort
    // to familyFor.
    return std::nullopt;
}

QString familyFor(const QString& family)
{
    // Helvetica and unknown families end in the same call, so both always get the same face.
    if (family.compare(QLatin1String("Helvetica"), Qt::CaseInsensitive) == 0)
        return sansSerif();
    if (auto known = installed(family))
        return *known;
    if (auto substitute = standIn(family))
        return *substitute;
    return sansSerif();
}

// "Bold", "BoldOblique", "Light"… of a "Family-Style" name.
void applyStyle(QFont& font, const QString& style)
{
    // Compound names first: "SemiBold" must not read as "Bold".
    static const std::array<std::pair<const char*, QFont::Weight>, 12> weights { {
        { "ExtraLight", QFont::ExtraLight },
        { "UltraLight", QFont::ExtraLight },
        { "SemiBold", QFont::DemiBold },
        { "DemiBold", QFont::DemiBold },
        { "ExtraBold", QFont::ExtraBold },
        { "UltraBold", QFont::ExtraBold },
        { "Thin", QFont::Thin },
        { "Light", QFont::Light },
        { "Medium", QFont::Medium },
        { "Bold", QFont::Bold },
        { "Heavy", QFont::ExtraBold },
        { "Black", QFont::Black },
    } };
    // A style that names none of these, such as "Regular", keeps the weight the font already has.
    // Slant is tested separately below, so "BoldOblique" gets both.
    for (const auto& [name, weight] : weights)
        if (style.contains(QLatin1String(name), Qt::CaseInsensitive)) {
            font.setWeight(weight);
            break;
        }
    if (style.contains(QLatin1String("Italic"), Qt::CaseInsensitive)
        || style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive))
        font.setItalic(true);
}

} // namespace

QFont fontNamed(const QString& name, double pixelSize, const QPaintDevice& device)
{
    QFont font;
    const QString trimmed = name.trimmed();
    // The last dash splits the name: "Helvetica-Bold" gives the family "Helvetica" and the style
    // "Bold". A dash in first place would leave no family, so such a name is looked up whole.
    const qsizetype dash = trimmed.lastIndexOf(QLatin1Char('-'));
    // Tried before any split, so that an installed family with a dash in its own name is not cut
    // in two.
    if (!trimmed.isEmpty() && installed(trimmed)) {
        font.setFamily(*installed(trimmed));
    } else if (dash > 0) {
        font.setFamily(familyFor(trimmed.left(dash)));
        applyStyle(font, trimmed.mid(dash + 1));
    } else {
        font.setFamily(familyFor(trimmed));
    }
    font.setStyleHint(QFont::SansSerif);
    // QFont takes whole pixels only; a point size at the device's resolution
    // keeps the fraction.
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 72;
    // At 96 dpi, 24 pixels become 24 * 72 / 96 = 18 points. The lower bound of 0.1 is there
    // because setPointSizeF needs a size above zero.
    font.setPointSizeF(std::max(pixelSize, 0.1) * 72.0 / dpi);
    return font;
}

} // namespace veilbrook
