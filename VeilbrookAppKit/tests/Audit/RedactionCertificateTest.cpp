/*
 * Checks what a redaction certificate takes over from an audit entry and how it is written to and
 * read from JSON. Each case gets an entry from an audit log, builds a certificate on it and looks
 * at both the getters and the JSON text. Reading goes through fromJson, which has to give back an
 * equal certificate, keep a statement that differs from the usual one and refuse JSON without the
 * entry hash.
 */
#include "VeilbrookAppKit/RedactionCertificate.h"

#include "Support/AuditTestSupport.h"
#include "VeilbrookKit/Json.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

TEST(RedactionCertificate, CarriesTheEntrysMethodAndFingerprintsOnly)
{
    const AuditEntry entry = sampleLog(2)->entries()[1];
    const RedactionCertificate certificate(entry);
    EXPECT_EQ(certificate.generatedAt(), entry.timestamp());
    // Sequence numbers start at 0, so the second entry has 1.
    EXPECT_EQ(certificate.sequence(), 1);
    EXPECT_EQ(certificate.entityCounts(), entry.entityCounts());
    EXPECT_EQ(certificate.entryHash(), entry.entryHash());
    EXPECT_EQ(certificate.statement(),
        QStringLiteral("De-identification performed on-device by Veilbrook. This certificate records the method "
                       "and content fingerprints only; it contains no protected health information. Not a "
                       "compliance guarantee or legal advice."));

    const QByteArray json = certificate.json();
    // Two certificates of one entry are byte for byte the same, which holds because the time comes
    // from the entry and not from the clock.
    EXPECT_EQ(json, RedactionCertificate(entry).json());
    // The quotes around action limit the search to the key; the bare word would also be found
    // inside a longer one such as "redaction".
    for (const char* left : { "previousHash", "user", "sourceName", "sourceKind", "sourceApp", "\"action\"", "Ada" })
        EXPECT_FALSE(json.contains(left)) << left;
    EXPECT_TRUE(
        json.startsWith("{\n  \"entityCounts\" : {\n    \"email\" : 1,\n    \"name\" : 2\n  },\n  \"entryHash\""));
    EXPECT_TRUE(json.contains("\"generatedAt\" : \"2025-03-07T14:06:09Z\""));
    EXPECT_EQ(RedactionCertificate::fromJson(nlohmann::json::parse(json.toStdString())), certificate);
}

TEST(RedactionCertificate, LeavesOutAnAbsentOutputFingerprintAndKeepsAReadStatement)
{
    AuditLog log;
    const AuditEntry bare = log.append(QStringLiteral("text"), QStringLiteral("n/a"), OutputMode::redact,
        AuditAction::cleared, {}, QStringLiteral("f"), std::nullopt, at("2025-03-07T14:05:09Z"), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt);
    const RedactionCertificate certificate(bare);
    // An absent fingerprint leaves out the key altogether instead of writing a null, and fromJson
    // below accepts JSON without it.
    EXPECT_FALSE(certificate.json().contains("outputFingerprint"));
    EXPECT_EQ(certificate.statement(), RedactionCertificate(sampleLog(1)->entries()[0]).statement());

    auto json = nlohmann::json::parse(certificate.json().toStdString());
    json["statement"] = "Something else.";
    EXPECT_EQ(RedactionCertificate::fromJson(json).statement(), QStringLiteral("Something else."));
    json.erase("entryHash");
    EXPECT_THROW(RedactionCertificate::fromJson(json), JsonDecodeError);
}
