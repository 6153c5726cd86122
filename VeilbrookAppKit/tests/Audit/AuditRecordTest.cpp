// Sealing of single entries and of the older whole-log form, and the entry's
// JSON reader.
#include "Support/AuditTestSupport.h"
#include "VeilbrookAppKit/AesGcm.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookKit/Json.h"

#include <gtest/gtest.h>

#include <functional>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Returns the reason why a body did not open. A body that opens is recorded as a test failure, and
// the returned Kind::failure differs from what the callers expect, so their comparison fails too.
// An exception that is not a CryptoError passes through to the test.
CryptoError::Kind openFailure(const QByteArray& body, const QByteArray& key)
{
    try {
        AuditLog::openRecord(body, key);
    } catch (const CryptoError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "opened";
    return CryptoError::Kind::failure;
}

} // namespace

TEST(AuditRecord, SealedBodyIsNonceCiphertextTagAndOpensBack)
{
    const AuditEntry entry = sampleLog(1)->entries().front();
    const QByteArray first = AuditLog::sealedRecord(entry, auditKey());
    const QByteArray second = AuditLog::sealedRecord(entry, auditKey());
    // The 28 extra bytes are the nonce (12) and the tag (16); GCM adds no padding to the
    // ciphertext.
    EXPECT_EQ(first.size(), AuditLog::recordJson(entry).size() + 28);
    EXPECT_NE(first, second);
    // The nonce stands in the first 12 bytes and must be new for each sealing, because GCM loses
    // its protection when a nonce is used twice under one key.
    EXPECT_NE(first.left(12), second.left(12));
    EXPECT_EQ(AuditLog::openRecord(first, auditKey()), entry);
    EXPECT_EQ(AuditLog::openRecord(second, auditKey()), entry);
}

TEST(AuditRecord, ShortBodiesAreRefusedBeforeDecryption)
{
    // At 27 bytes a nonce and a tag do not fit, so the size is refused. At 28 they fit around an
    // empty ciphertext, and the failure moves on to authentication.
    EXPECT_EQ(openFailure(QByteArray(27, 'x'), auditKey()), CryptoError::Kind::incorrectSize);
    EXPECT_EQ(openFailure(QByteArray(28, 'x'), auditKey()), CryptoError::Kind::authenticationFailure);
    // The sealing of nothing is 28 bytes and opens, but is no entry.
    const QByteArray empty = AesGcm::seal(QByteArray(), auditKey());
    ASSERT_EQ(empty.size(), 28);
    // Decryption succeeds here and the empty text then fails as JSON, so the exception is of
    // another type and openFailure cannot be used.
    EXPECT_THROW(AuditLog::openRecord(empty, auditKey()), JsonDecodeError);
}

TEST(AuditRecord, AnyFlippedBitOrOtherKeyFailsAuthentication)
{
    const QByteArray body = AuditLog::sealedRecord(sampleLog(1)->entries().front(), auditKey());
    // A wrong key fails in the same way as a damaged body. One record alone cannot tell the two
    // apart, which is why loading a file also looks at the records behind it.
    EXPECT_EQ(openFailure(body, auditKey('z')), CryptoError::Kind::authenticationFailure);
    for (qsizetype i = 0; i < body.size(); ++i) {
        QByteArray tampered = body;
        // Each byte is changed once, with the bit moving along: byte 0 loses or gains bit 0, byte
        // 9 bit 1. Nonce, ciphertext and tag are thus covered in one pass.
        tampered[i] = char(tampered[i] ^ (1 << (i % 8)));
        ASSERT_EQ(openFailure(tampered, auditKey()), CryptoError::Kind::authenticationFailure) << "byte " << i;
    }
}

TEST(AuditRecord, AbsentOptionalFieldsStayAbsent)
{
    AuditLog log;
    const AuditEntry bare = log.append(QStringLiteral("text"), QStringLiteral("n/a"), OutputMode::pseudonymise,
        AuditAction::copy, {}, QStringLiteral("f"), std::nullopt, at("2025-03-07T14:05:09Z"), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt);
    const QByteArray json = AuditLog::recordJson(bare);
    // Absent fields must leave out their key altogether and not write it with a null. The search
    // runs over the raw text, so the other values must not contain these words.
    for (const char* key : { "outputFingerprint", "user", "sourceName", "sourceKind", "sourceApp" })
        EXPECT_FALSE(json.contains(key)) << key;
    EXPECT_FALSE(json.contains("null"));
    const AuditEntry back = AuditLog::openRecord(AuditLog::sealedRecord(bare, auditKey()), auditKey());
    EXPECT_EQ(back, bare);
    EXPECT_FALSE(back.user().has_value());
    EXPECT_EQ(back.outputMode(), QStringLiteral("pseudonymise"));
}

TEST(AuditRecord, WholeLogFormOpensAllOrNothing)
{
    const auto log = sampleLog(3);
    const auto opened = AuditLog::decrypt(log->encrypted(auditKey()), auditKey());
    EXPECT_EQ(opened->entries(), log->entries());

    // A sealed empty array is a valid log with no entries, unlike the sealed empty text that
    // openRecord refuses above.
    EXPECT_EQ(AuditLog::decrypt(AesGcm::seal("[]", auditKey()), auditKey())->count(), 0u);

    // The first element is a good entry and the second lacks nearly all its fields. One bad
    // element fails the whole array, so the good entry is not handed back either.
    QByteArray array = "[" + AuditLog::recordJson(log->entries()[0]) + ",{\"sequence\":1}]";
    EXPECT_THROW(AuditLog::decrypt(AesGcm::seal(array, auditKey()), auditKey()), JsonDecodeError);
    EXPECT_THROW(AuditLog::decrypt(log->encrypted(auditKey()), auditKey('z')), CryptoError);
}

TEST(AuditEntryJson, ReaderRefusesMissingOrMistypedFieldsAndOtherTimeForms)
{
    const nlohmann::json good
        = nlohmann::json::parse(AuditLog::recordJson(sampleLog(1)->entries().front()).toStdString());
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool readable;
    };
    // Unknown keys and absent or null optional fields are tolerated, but required fields must be
    // present with the right type: "0" and 0.5 are not converted to a sequence. A time needs an
    // explicit zone and whole seconds. 15:05:09+01:00 passes as the same instant as 14:05:09Z,
    // whereas a time without a zone names no definite instant.
    const std::vector<Case> cases = {
        { "unchanged", [](auto&) {}, true },
        { "unknown key ignored", [](auto& j) { j["colour"] = "blue"; }, true },
        { "null optional", [](auto& j) { j["user"] = nullptr; }, true },
        { "missing optional", [](auto& j) { j.erase("sourceApp"); }, true },
        { "offset time", [](auto& j) { j["timestamp"] = "2025-03-07T15:05:09+01:00"; }, true },
        { "missing sequence", [](auto& j) { j.erase("sequence"); }, false },
        { "missing hash", [](auto& j) { j.erase("entryHash"); }, false },
        { "sequence as text", [](auto& j) { j["sequence"] = "0"; }, false },
        { "fractional sequence", [](auto& j) { j["sequence"] = 0.5; }, false },
        { "count as text", [](auto& j) { j["entityCounts"]["name"] = "2"; }, false },
        { "counts as array", [](auto& j) { j["entityCounts"] = nlohmann::json::array(); }, false },
        { "null action", [](auto& j) { j["action"] = nullptr; }, false },
        { "user as number", [](auto& j) { j["user"] = 7; }, false },
        { "fractional seconds", [](auto& j) { j["timestamp"] = "2025-03-07T14:05:09.5Z"; }, false },
        { "no zone", [](auto& j) { j["timestamp"] = "2025-03-07T14:05:09"; }, false },
        { "date only", [](auto& j) { j["timestamp"] = "2025-03-07"; }, false },
        { "seconds since epoch", [](auto& j) { j["timestamp"] = 1741356309; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy, otherwise a field erased by one case would make the
        // later ones fail for the wrong reason.
        nlohmann::json json = good;
        c.change(json);
        if (c.readable)
            EXPECT_NO_THROW(auditEntryFromJson(json));
        else
            EXPECT_THROW(auditEntryFromJson(json), JsonDecodeError);
    }
}
