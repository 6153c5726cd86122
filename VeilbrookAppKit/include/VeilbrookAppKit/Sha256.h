#pragma once

#include <QByteArray>
#include <QString>

namespace veilbrook {

// SHA-256 as 64 lower-case hexadecimal digits: of a text's UTF-8 bytes, or of
// raw bytes. The content fingerprint of audit entries and batch outputs.
QString sha256Hex(const QString& text);
QString sha256Hex(const QByteArray& data);

} // namespace veilbrook
