#pragma once

#include <QByteArray>
#include <QString>

namespace veilbrook::test {

// Contents of a file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Writes a file whole, replacing what it held; a test failure when it cannot
// be opened.
void writeFileBytes(const QString& path, const QByteArray& data);

} // namespace veilbrook::test
