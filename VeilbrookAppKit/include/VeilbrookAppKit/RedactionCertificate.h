#pragma once

#include "VeilbrookAppKit/AuditEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace veilbrook {

// States for one audit entry how material was de-identified and which content
// it covered, by fingerprints only.
class RedactionCertificate {
public:
    static const QString fixedStatement;

    explicit RedactionCertificate(const AuditEntry& entry);

    const QDateTime& generatedAt() const { return m_generatedAt; }
    std::int64_t sequence() const { return m_sequence; }
    const QString& inputType() const { return m_inputType; }
    const QString& tier() const { return m_tier; }
    const QString& outputMode() const { return m_outputMode; }
    const AuditCounts& entityCounts() const { return m_entityCounts; }
    const QString& inputFingerprint() const { return m_inputFingerprint; }
    const std::optional<QString>& outputFingerprint() const { return m_outputFingerprint; }
    const QString& entryHash() const { return m_entryHash; }
    const QString& statement() const { return m_statement; }

    // Pretty-printed JSON with sorted keys; the absent output fingerprint is
    // left out.
    QByteArray json() const;
    nlohmann::ordered_json toJson() const;
    // Reads a certificate document; its statement is kept as written. Throws
    // JsonDecodeError.
    static RedactionCertificate fromJson(const nlohmann::json& json);

    friend bool operator==(const RedactionCertificate&, const RedactionCertificate&) = default;

private:
    RedactionCertificate() = default;

    QDateTime m_generatedAt;
    std::int64_t m_sequence = 0;
    QString m_inputType;
    QString m_tier;
    QString m_outputMode;
    AuditCounts m_entityCounts;
    QString m_inputFingerprint;
    std::optional<QString> m_outputFingerprint;
    QString m_entryHash;
    QString m_statement;
};

} // namespace veilbrook
