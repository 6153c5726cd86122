/*
 * Turns audit entries into JSON and back. The writer adds the fields of the core in a fixed order,
 * and the reader throws JsonDecodeError when a required field is missing or has the wrong type, so
 * a half-filled entry does not come out. The canonical encoding covers the core without its
 * entryHash and is what the chain's hashes are computed over. Changing a key, the date format or
 * the handling of absent fields therefore changes the hashes expected of entries already stored.
 */
#include "VeilbrookAppKit/AuditEntry.h"

#include "VeilbrookKit/Json.h"

#include <string>

namespace veilbrook {

AuditEntry::AuditEntry(std::int64_t sequence, QDateTime timestamp, QString inputType, QString tier, QString outputMode,
    QString action, AuditCounts entityCounts, QString inputFingerprint, std::optional<QString> outputFingerprint,
    QString previousHash, std::optional<QString> user, std::optional<QString> sourceName,
    std::optional<QString> sourceKind, std::optional<QString> sourceApp, QString entryHash)
    : m_core { sequence, std::move(timestamp), std::move(inputType), std::move(tier), std::move(outputMode),
        std::move(action), std::move(entityCounts), std::move(inputFingerprint), std::move(outputFingerprint),
        std::move(previousHash), std::move(user), std::move(sourceName), std::move(sourceKind), std::move(sourceApp) }
    , m_entryHash(std::move(entryHash))
{
}

AuditEntry::AuditEntry(AuditEntryCore core, QString entryHash)
    : m_core(std::move(core))
    , m_entryHash(std::move(entryHash))
{
}

namespace {

// An absent value leaves its key out instead of writing null. This is part of the hashed bytes:
// writing null for an unset user would give the entry another hash.
void putOptional(nlohmann::ordered_json& json, const char* key, const std::optional<QString>& value)
{
    if (value)
        json[key] = *value;
}

// Does not return, so the callers can use an iterator or value right after their check without an
// else branch.
[[noreturn]] void malformed(const std::string& what)
{
    throw JsonDecodeError("audit entry: " + what);
}

// The reference points into `json` and is valid only as long as that object is.
const nlohmann::json& required(const nlohmann::json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end())
        malformed(std::string("missing key ") + key);
    return *it;
}

QString requiredText(const nlohmann::json& json, const char* key)
{
    const auto& value = required(json, key);
    if (!value.is_string())
        malformed(std::string(key) + " is not a text");
    return fromStd(value.get<std::string>());
}

std::int64_t integer(const nlohmann::json& value, const std::string& key)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(u);
    }
    malformed(key + " is not a 64-bit integer");
}

// A missing key and an explicit null both read as absent, although the writer produces only the
// first form. Any other value that is not a string is an error, not an absent field.
std::optional<QString> optionalText(const nlohmann::json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        malformed(std::string(key) + " is not a text");
    return fromStd(it->get<std::string>());
}

} // namespace

nlohmann::ordered_json auditEntryJson(const AuditEntryCore& core)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["sequence"] = core.sequence;
    json["timestamp"] = isoDateString(core.timestamp);
    json["inputType"] = core.inputType;
    json["tier"] = core.tier;
    json["outputMode"] = core.outputMode;
    json["action"] = core.action;
    auto counts = nlohmann::ordered_json::object();
    for (const auto& [type, count] : core.entityCounts)
        counts[toStd(type)] = count;
    json["entityCounts"] = std::move(counts);
    json["inputFingerprint"] = core.inputFingerprint;
    putOptional(json, "outputFingerprint", core.outputFingerprint);
    json["previousHash"] = core.previousHash;
    putOptional(json, "user", core.user);
    putOptional(json, "sourceName", core.sourceName);
    putOptional(json, "sourceKind", core.sourceKind);
    putOptional(json, "sourceApp", core.sourceApp);
    return json;
}

// The hash is added after the core's fields and is not part of what it covers;
// canonicalAuditEncoding starts from the core for that reason.
nlohmann::ordered_json auditEntryJson(const AuditEntry& entry)
{
    nlohmann::ordered_json json = auditEntryJson(entry.core());
    json["entryHash"] = entry.entryHash();
    return json;
}

// The stored entryHash is taken over as read and not compared with the fields; AuditLog::findBreak
// does that. Keys not asked for here are ignored and are gone when the entry is written again.
AuditEntry auditEntryFromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        malformed("not an object");
    AuditEntryCore core;
    core.sequence = integer(required(json, "sequence"), "sequence");
    // The text must parse as a date-time here, because the core keeps a QDateTime and the hash is
    // later taken over that value formatted anew, not over the text that was read.
    const auto time = parseInternetDateTime(requiredText(json, "timestamp"));
    if (!time)
        malformed("timestamp is not an internet date-time");
    core.timestamp = *time;
    core.inputType = requiredText(json, "inputType");
    core.tier = requiredText(json, "tier");
    core.outputMode = requiredText(json, "outputMode");
    core.action = requiredText(json, "action");
    const auto& counts = required(json, "entityCounts");
    if (!counts.is_object())
        malformed("entityCounts is not an object");
    for (auto it = counts.begin(); it != counts.end(); ++it)
        core.entityCounts[fromStd(it.key())] = integer(it.value(), "a count");
    core.inputFingerprint = requiredText(json, "inputFingerprint");
    core.outputFingerprint = optionalText(json, "outputFingerprint");
    core.previousHash = requiredText(json, "previousHash");
    core.user = optionalText(json, "user");
    core.sourceName = optionalText(json, "sourceName");
    core.sourceKind = optionalText(json, "sourceKind");
    core.sourceApp = optionalText(json, "sourceApp");
    QString hash = requiredText(json, "entryHash");
    return AuditEntry(std::move(core), std::move(hash));
}

// Sorted keys make the bytes independent of the order in which auditEntryJson adds them: "action"
// comes first here although "sequence" is added first. The three style settings are part of the
// hash format, so changing one of them breaks the check of existing logs.
QByteArray canonicalAuditEncoding(const AuditEntryCore& core)
{
    return writeJsonBytes(
        auditEntryJson(core), JsonStyle { .pretty = false, .sortedKeys = true, .escapeSlashes = true });
}

} // namespace veilbrook
