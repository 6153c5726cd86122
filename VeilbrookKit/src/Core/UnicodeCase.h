#pragma once

#include <QString>

namespace veilbrook {

// Full Unicode default case mappings (root locale): "ß" upper-cases to "SS".
QString fullLowercase(const QString& text);
QString fullUppercase(const QString& text);

} // namespace veilbrook
