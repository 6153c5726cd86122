/*
 * Builds audit logs, keys and file bytes with fixed contents, so tests can compare results
 * exactly. Entries go from appendSample into a log, from the log through sealedBodies into sealed
 * records, and from those through auditFile into the bytes writeAll can put on disk. File helpers
 * throw on failure instead of returning a status.
 */
#include "Support/AuditTestSupport.h"

#include "VeilbrookPlatform/SecretStore.h"

#include <QFile>

#include <stdexcept>

namespace veilbrook::test {

QByteArray auditKey(char fill)
{
    return QByteArray(32, fill);
}

QDateTime at(const char* isoText)
{
    return QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate).toUTC();
}

AuditEntry appendSample(AuditLog& log, const QDateTime& time, const QString& action)
{
    // Text that matches no AuditAction value is recorded as copy rather than rejected.
    const auto act = fromRawValue<AuditAction>(action).value_or(AuditAction::copy);
    return log.append(QStringLiteral("image"), QStringLiteral("deterministic"), OutputMode::redact, act,
        { { QStringLiteral("name"), 2 }, { QStringLiteral("email"), 1 } }, QString(64, QLatin1Char('a')),
        QString(64, QLatin1Char('b')), time, QStringLiteral("Ada Lovelace"), QStringLiteral("redacted.png"),
        QStringLiteral("window"), QStringLiteral("Editor"));
}

std::shared_ptr<AuditLog> sampleLog(int count)
{
    auto log = std::make_shared<AuditLog>();
    const QDateTime start = at("2025-03-07T14:05:09Z");
    // A count of 3 gives entries at 14:05:09, 14:06:09 and 14:07:09; zero gives an empty log.
    for (int i = 0; i < count; ++i)
        appendSample(*log, start.addSecs(60 * i));
    return log;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure just like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray auditFile(const std::vector<QByteArray>& bodies)
{
    QByteArray file = AuditPersistence::magic();
    for (const QByteArray& body : bodies)
        file += AuditPersistence::framed(body).value();
    return file;
}

std::vector<QByteArray> sealedBodies(const AuditLog& log, const QByteArray& key)
{
    std::vector<QByteArray> bodies;
    for (const AuditEntry& entry : log.entries())
        bodies.push_back(AuditLog::sealedRecord(entry, key));
    return bodies;
}

bool keyringAvailable()
{
    try {
        // The value read is dropped: only whether the call throws decides the answer.
        SecretStore::system()->read(QStringLiteral("com.quorvat.veilbrook.test"), QStringLiteral("probe"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace veilbrook::test
