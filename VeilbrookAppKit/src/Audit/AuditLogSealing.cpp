// Sealing of audit entries: one entry per record body, and the whole-log body
// of the older file layout.
#include "VeilbrookAppKit/AesGcm.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookKit/Json.h"

namespace veilbrook {

namespace {

// Keys stay in the order auditEntryJson adds them. Stored bytes need not match the canonical
// encoding, because hashes are recomputed from the decoded fields and not from the file.
constexpr JsonStyle kRecordStyle { .pretty = false, .sortedKeys = false, .escapeSlashes = true };

nlohmann::json parse(const QByteArray& bytes)
{
    // The last argument turns the parser's own exceptions off; bad input gives a discarded value,
    // which becomes the same JsonDecodeError that the field checks throw.
    auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        throw JsonDecodeError("audit record: not JSON");
    return json;
}

} // namespace

QByteArray AuditLog::recordJson(const AuditEntry& entry)
{
    return writeJsonBytes(auditEntryJson(entry), kRecordStyle);
}

std::vector<AuditEntry> AuditLog::decodeEntries(const QByteArray& bytes)
{
    const nlohmann::json json = parse(bytes);
    if (!json.is_array())
        throw JsonDecodeError("audit log: not an array");
    std::vector<AuditEntry> entries;
    entries.reserve(json.size());
    for (const auto& item : json)
        entries.push_back(auditEntryFromJson(item));
    return entries;
}

QByteArray AuditLog::sealedRecord(const AuditEntry& entry, const QByteArray& key)
{
    QByteArray plain = recordJson(entry);
    QByteArray body = AesGcm::seal(plain, key);
    // The plaintext buffer is overwritten once the sealed copy exists.
    plain.fill('\0');
    return body;
}

AuditEntry AuditLog::openRecord(const QByteArray& body, const QByteArray& key)
{
    QByteArray plain = AesGcm::open(body, key);
    // Overwrites the plaintext when the scope ends, also when parsing or decoding throws. It holds
    // a reference, so `plain` must be declared before it.
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { bytes.fill('\0'); }
    } wipe { plain };
    return auditEntryFromJson(parse(plain));
}

QByteArray AuditLog::encrypted(const QByteArray& key) const
{
    // Works on a copy taken under the lock, so encoding and sealing do not hold up threads that
    // append.
    const std::vector<AuditEntry> copy = entries();
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const AuditEntry& entry : copy)
        array.push_back(auditEntryJson(entry));
    QByteArray plain = writeJsonBytes(array, kRecordStyle);
    QByteArray body = AesGcm::seal(plain, key);
    plain.fill('\0');
    return body;
}

std::shared_ptr<AuditLog> AuditLog::decrypt(const QByteArray& body, const QByteArray& key)
{
    QByteArray plain = AesGcm::open(body, key);
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { bytes.fill('\0'); }
    } wipe { plain };
    // Decoding checks the form of the entries but not their chain; that is left to
    // verifyIntegrity.
    return std::make_shared<AuditLog>(decodeEntries(plain));
}

} // namespace veilbrook
