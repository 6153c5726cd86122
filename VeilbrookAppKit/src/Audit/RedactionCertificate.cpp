/*
 * Copies the fields of an audit entry into a certificate, writes them as JSON and reads them back.
 * toJson builds the object and json() turns it into bytes. fromJson expects the same keys and
 * throws JsonDecodeError, through malformed, at the first value that does not fit. It checks
 * presence and type, and takes the fingerprints, entry hash and statement as they stand in the
 * input.
 */
#include "VeilbrookAppKit/RedactionCertificate.h"

#include "VeilbrookKit/Json.h"

namespace veilbrook {

const QString RedactionCertificate::fixedStatement = QStringLiteral(
    "De-identification performed on-device by Veilbrook. This certificate records the method and content "
    "fingerprints only; it contains no protected health information. Not a compliance guarantee or legal advice.");

RedactionCertificate::RedactionCertificate(const AuditEntry& entry)
    : m_generatedAt(entry.timestamp())
    , m_sequence(entry.sequence())
    , m_inputType(entry.inputType())
    , m_tier(entry.tier())
    , m_outputMode(entry.outputMode())
    , m_entityCounts(entry.entityCounts())
    , m_inputFingerprint(entry.inputFingerprint())
    , m_outputFingerprint(entry.outputFingerprint())
    , m_entryHash(entry.entryHash())
    , m_statement(fixedStatement)
{
}

nlohmann::ordered_json RedactionCertificate::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["generatedAt"] = isoDateString(m_generatedAt);
    json["sequence"] = m_sequence;
    json["inputType"] = m_inputType;
    json["tier"] = m_tier;
    json["outputMode"] = m_outputMode;
    auto counts = nlohmann::ordered_json::object();
    for (const auto& [type, count] : m_entityCounts)
        counts[toStd(type)] = count;
    json["entityCounts"] = std::move(counts);
    json["inputFingerprint"] = m_inputFingerprint;
    // The key is left out when there is no output fingerprint; fromJson accepts that, and an
    // explicit null too.
    if (m_outputFingerprint)
        json["outputFingerprint"] = *m_outputFingerprint;
    json["entryHash"] = m_entryHash;
    json["statement"] = m_statement;
    return json;
}

QByteArray RedactionCertificate::json() const
{
    // The style asks for sorted keys, so the insertion order in toJson does not decide the order
    // in these bytes.
    return writeJsonBytes(toJson(), JsonStyle { .pretty = true, .sortedKeys = true, .escapeSlashes = true });
}

namespace {

// Being noreturn lets callers dereference an iterator or optional right after the check, and lets
// integer() end without a return.
[[noreturn]] void malformed(const std::string& what)
{
    throw JsonDecodeError("certificate: " + what);
}

QString text(const nlohmann::json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        malformed(std::string(key) + " is missing or not a text");
    return fromStd(it->get<std::string>());
}

std::int64_t integer(const nlohmann::json& value, const std::string& what)
{
    // A fraction such as 2.5 or a quoted "2" is not an integer type in the parsed JSON and ends in
    // malformed.
    if (value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX))
        return value.get<std::int64_t>();
    malformed(what + " is not a 64-bit integer");
}

} // namespace

RedactionCertificate RedactionCertificate::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        malformed("not an object");
    RedactionCertificate c;
    const auto time = parseInternetDateTime(text(json, "generatedAt"));
    if (!time)
        malformed("generatedAt is not an internet date-time");
    c.m_generatedAt = *time;
    auto seq = json.find("sequence");
    if (seq == json.end())
        malformed("sequence is missing");
    c.m_sequence = integer(*seq, "sequence");
    c.m_inputType = text(json, "inputType");
    c.m_tier = text(json, "tier");
    c.m_outputMode = text(json, "outputMode");
    auto counts = json.find("entityCounts");
    if (counts == json.end() || !counts->is_object())
        malformed("entityCounts is missing or not an object");
    for (auto it = counts->begin(); it != counts->end(); ++it)
        c.m_entityCounts[fromStd(it.key())] = integer(it.value(), "a count");
    c.m_inputFingerprint = text(json, "inputFingerprint");
    // Absent and null both leave the field empty; a value of another type, such as a number, is
    // still an error.
    if (auto out = json.find("outputFingerprint"); out != json.end() && !out->is_null()) {
        if (!out->is_string())
            malformed("outputFingerprint is not a text");
        c.m_outputFingerprint = fromStd(out->get<std::string>());
    }
    c.m_entryHash = text(json, "entryHash");
    // The statement is kept as read rather than replaced by fixedStatement, so writing the
    // certificate again preserves its text.
    c.m_statement = text(json, "statement");
    return c;
}

} // namespace veilbrook
