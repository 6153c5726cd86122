/*
 * Converts capture kinds to and from their text names, and passes on the name of the frontmost
 * application as the platform reports it.
 */
#include "VeilbrookAppKit/RedactionSource.h"

#include "VeilbrookPlatform/FrontmostApp.h"

namespace veilbrook {

namespace {
// Indexed by the enum's integer value, so the order here must follow the declaration of Kind, and
// a new kind needs its name at the same position.
constexpr const char* kNames[] = { "area", "window", "fullscreen", "scrolling", "recording" };
} // namespace

std::optional<QString> RedactionSource::frontmostApp()
{
    return frontmostApplicationName();
}

QString rawValue(RedactionSource::Kind kind)
{
    return QString::fromLatin1(kNames[static_cast<int>(kind)]);
}

template <> std::optional<RedactionSource::Kind> fromRawValue<RedactionSource::Kind>(const QString& raw)
{
    for (auto k : allRedactionSourceKinds())
        if (raw == QLatin1String(kNames[static_cast<int>(k)]))
            return k;
    return std::nullopt;
}

const std::array<RedactionSource::Kind, 5>& allRedactionSourceKinds()
{
    using K = RedactionSource::Kind;
    static const std::array<K, 5> all = { K::area, K::window, K::fullscreen, K::scrolling, K::recording };
    return all;
}

} // namespace veilbrook
