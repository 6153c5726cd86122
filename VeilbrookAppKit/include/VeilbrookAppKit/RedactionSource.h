#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

#include <array>
#include <optional>

namespace veilbrook {

// Where captured material came from: the kind of capture and the application
// that was frontmost (other than this one) when it began.
struct RedactionSource {
    enum class Kind { area, window, fullscreen, scrolling, recording };

    Kind kind = Kind::area;
    std::optional<QString> app;

    // The frontmost other application's name, or nothing.
    static std::optional<QString> frontmostApp();

    friend bool operator==(const RedactionSource&, const RedactionSource&) = default;
};

QString rawValue(RedactionSource::Kind kind);
template <> std::optional<RedactionSource::Kind> fromRawValue<RedactionSource::Kind>(const QString& raw);
const std::array<RedactionSource::Kind, 5>& allRedactionSourceKinds();

} // namespace veilbrook
