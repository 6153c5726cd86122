#pragma once

#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/AuditPersistence.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace veilbrook::test {

QByteArray auditKey(char fill = 'k');
QDateTime at(const char* isoText);

// A log of `count` chained entries, one minute apart from 2025-03-07T14:05:09Z.
std::shared_ptr<AuditLog> sampleLog(int count);
AuditEntry appendSample(AuditLog& log, const QDateTime& time, const QString& action = QStringLiteral("copy"));

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

// The bytes of an audit file: the magic and one framed record per body.
QByteArray auditFile(const std::vector<QByteArray>& bodies);
std::vector<QByteArray> sealedBodies(const AuditLog& log, const QByteArray& key);

// Whether the desktop keyring answers; tests that need it skip otherwise,
// unless VEILBROOK_REQUIRE_KEYRING is set (then they fail).
bool keyringAvailable();

} // namespace veilbrook::test
