#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>

namespace veilbrook {

// Counts of findings per entity-type identifier.
using AuditCounts = std::map<QString, std::int64_t>;

// The hashed form of an audit entry: every field but its own hash.
struct AuditEntryCore {
    std::int64_t sequence = 0;
    QDateTime timestamp;
    QString inputType;
    QString tier;
    QString outputMode;
    QString action;
    AuditCounts entityCounts;
    QString inputFingerprint;
    std::optional<QString> outputFingerprint;
    QString previousHash;
    std::optional<QString> user;
    std::optional<QString> sourceName;
    std::optional<QString> sourceKind;
    std::optional<QString> sourceApp;

    friend bool operator==(const AuditEntryCore&, const AuditEntryCore&) = default;
};

// One audited event, immutable once made. The action is kept as text so that
// entries written by other versions load, verify and show unchanged.
class AuditEntry {
public:
    AuditEntry(std::int64_t sequence, QDateTime timestamp, QString inputType, QString tier, QString outputMode,
        QString action, AuditCounts entityCounts, QString inputFingerprint, std::optional<QString> outputFingerprint,
        QString previousHash, std::optional<QString> user, std::optional<QString> sourceName,
        std::optional<QString> sourceKind, std::optional<QString> sourceApp, QString entryHash);
    AuditEntry(AuditEntryCore core, QString entryHash);

    std::int64_t sequence() const { return m_core.sequence; }
    const QDateTime& timestamp() const { return m_core.timestamp; }
    const QString& inputType() const { return m_core.inputType; }
    const QString& tier() const { return m_core.tier; }
    const QString& outputMode() const { return m_core.outputMode; }
    const QString& action() const { return m_core.action; }
    const AuditCounts& entityCounts() const { return m_core.entityCounts; }
    const QString& inputFingerprint() const { return m_core.inputFingerprint; }
    const std::optional<QString>& outputFingerprint() const { return m_core.outputFingerprint; }
    const QString& previousHash() const { return m_core.previousHash; }
    const std::optional<QString>& user() const { return m_core.user; }
    const std::optional<QString>& sourceName() const { return m_core.sourceName; }
    const std::optional<QString>& sourceKind() const { return m_core.sourceKind; }
    const std::optional<QString>& sourceApp() const { return m_core.sourceApp; }
    const QString& entryHash() const { return m_entryHash; }

    // The first fourteen fields, as hashed.
    const AuditEntryCore& core() const { return m_core; }

    friend bool operator==(const AuditEntry&, const AuditEntry&) = default;

private:
    AuditEntryCore m_core;
    QString m_entryHash;
};

// JSON form: keys are the field names; the timestamp as an internet date-time
// in UTC to the whole second; absent optional fields are left out. Values are
// built in field order (the stored record form); the hashed form and the
// export sort the keys when they are written.
nlohmann::ordered_json auditEntryJson(const AuditEntry& entry);
nlohmann::ordered_json auditEntryJson(const AuditEntryCore& core);

// Reads one entry. Optional fields may be missing or null; every other field is
// required with its type, and the timestamp must be an internet date-time
// without fractions. Unknown keys are ignored. Throws JsonDecodeError.
AuditEntry auditEntryFromJson(const nlohmann::json& json);

// The compact, key-sorted encoding whose SHA-256 is the entry hash.
QByteArray canonicalAuditEncoding(const AuditEntryCore& core);

} // namespace veilbrook
