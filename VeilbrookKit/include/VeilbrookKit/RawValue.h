#pragma once

#include <QString>

#include <optional>

namespace veilbrook {

// Enumerations that are stored by name provide `QString rawValue(E)` and a
// specialisation of this parser: exact, case-sensitive, nothing for other text.
//   auto source = fromRawValue<DetectionSource>(u"regex"_s);
template <typename E> std::optional<E> fromRawValue(const QString& raw);

} // namespace veilbrook
