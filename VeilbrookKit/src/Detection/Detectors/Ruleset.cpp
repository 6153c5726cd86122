/*
 * Turns a ruleset between three forms: JSON text, the in-memory rules, and a binary pack bound by
 * digest to the JSON bytes it was made from. Decoding JSON goes from the parser through the
 * from_json overloads, which check each value's type and throw JsonDecodeError naming what is
 * wrong. Packing writes the fields in one fixed order that unpacking must follow exactly, since
 * the pack carries no field names. Loading the bundled rules ties these together: where a pack
 * exists the JSON is only hashed and the rules come from the pack, otherwise the JSON is decoded.
 */
#include "VeilbrookKit/Ruleset.h"

#include "Core/PackedResource.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookKit/VeilbrookError.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace veilbrook {

namespace {

// The reference points into the given object, so it must not outlive it. A key that is present
// with null is returned as it is and then fails the caller's type check.
const nlohmann::json& required(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw JsonDecodeError(std::string("missing key \"") + key + "\"");
    return *it;
}

// A JSON null counts as absent.
const nlohmann::json* optional(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString text(const nlohmann::json& value, const char* key)
{
    if (!value.is_string())
        throw JsonDecodeError(std::string("\"") + key + "\" is not a string");
    return fromStd(value.get<std::string>());
}

double number(const nlohmann::json& value, const char* key)
{
    if (!value.is_number())
        throw JsonDecodeError(std::string("\"") + key + "\" is not a number");
    return value.get<double>();
}

// Accepts a whole number written as a float too: 3.0 gives 3, while 3.5 throws.
qint64 integer(const nlohmann::json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The limit stays below 2^63 (about 9.22e18), beyond which the cast to qint64 would be
        // undefined. The finite check comes first to turn away infinities and NaN.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e18)
            return static_cast<qint64>(d);
    }
    throw JsonDecodeError(std::string("\"") + key + "\" is not an integer");
}

void requireObject(const nlohmann::json& j, const char* what)
{
    if (!j.is_object())
        throw JsonDecodeError(std::string(what) + " is not an object");
}

} // namespace

// Unset optional fields and empty lists are left out rather than written as null or empty;
// from_json reads a missing key back as the same unset state.
void to_json(nlohmann::json& j, const RegexRule& rule)
{
    j = nlohmann::json::object();
    j["type"] = toStd(rule.type);
    j["name"] = toStd(rule.name);
    j["pattern"] = toStd(rule.pattern);
    j["confidence"] = rule.confidence;
    if (rule.caseInsensitive)
        j["caseInsensitive"] = *rule.caseInsensitive;
    if (rule.disposition)
        j["disposition"] = toStd(rawValue(*rule.disposition));
    if (!rule.scanCores.empty()) {
        // The reference points into j, so no further key should be added to j while it is in use.
        auto& cores = j["scanCores"] = nlohmann::json::array();
        for (const ScanCore& core : rule.scanCores) {
            // The nested braces make an object with the single key "core", not an array: nlohmann
            // treats a list of pairs that each start with a string as an object.
            nlohmann::json c = { { "core", toStd(core.core) } };
            if (!core.lead.isEmpty())
                c["lead"] = toStd(core.lead);
            if (!core.folds.isEmpty())
                c["folds"] = toStd(core.folds);
            cores.push_back(std::move(c));
        }
    }
}

void from_json(const nlohmann::json& j, RegexRule& rule)
{
    requireObject(j, "rule");
    rule.type = text(required(j, "type"), "type");
    rule.name = text(required(j, "name"), "name");
    rule.pattern = text(required(j, "pattern"), "pattern");
    rule.confidence = number(required(j, "confidence"), "confidence");
    // Optional fields are cleared before their key is looked up, so that a rule object used again
    // doesn't keep a value the JSON no longer has.
    rule.caseInsensitive.reset();
    if (const auto* ci = optional(j, "caseInsensitive")) {
        if (!ci->is_boolean())
            throw JsonDecodeError("\"caseInsensitive\" is not a boolean");
        rule.caseInsensitive = ci->get<bool>();
    }
    rule.disposition.reset();
    if (const auto* d = optional(j, "disposition")) {
        // An unknown disposition is an error rather than being treated as absent, so a misspelt
        // one can't quietly change what a rule does.
        const auto parsed = fromRawValue<Disposition>(text(*d, "disposition"));
        if (!parsed)
            throw JsonDecodeError("\"disposition\" is neither \"redact\" nor \"flag\"");
        rule.disposition = *parsed;
    }
    rule.scanCores.clear();
    if (const auto* cores = optional(j, "scanCores")) {
        if (!cores->is_array())
            throw JsonDecodeError("\"scanCores\" is not an array");
        for (const auto& c : *cores) {
            requireObject(c, "scan core");
            const auto* lead = optional(c, "lead");
            const auto* folds = optional(c, "folds");
            // Filled by position as lead, core, folds. Only the core is required; the other two
            // become empty strings when absent or null.
            rule.scanCores.push_back({ lead ? text(*lead, "lead") : QString(), text(required(c, "core"), "core"),
                folds ? text(*folds, "folds") : QString() });
        }
    }
}

void to_json(nlohmann::json& j, const Ruleset& ruleset)
{
    j = nlohmann::json::object();
    j["version"] = ruleset.version;
    j["rules"] = ruleset.rules;
}

void from_json(const nlohmann::json& j, Ruleset& ruleset)
{
    requireObject(j, "rules resource");
    ruleset.version = integer(required(j, "version"), "version");
    const auto& rules = required(j, "rules");
    if (!rules.is_array())
        throw JsonDecodeError("\"rules\" is not an array");
    // Old rules are dropped first. If a later rule throws, the ruleset keeps those read before it,
    // so a caller should discard it on an exception.
    ruleset.rules.clear();
    ruleset.rules.reserve(rules.size());
    for (const auto& rule : rules)
        ruleset.rules.push_back(rule.get<RegexRule>());
}

Ruleset Ruleset::decode(const QByteArray& json)
{
    nlohmann::json parsed;
    try {
        // Parsed as a range with an explicit end, because the bytes may be a view of a mapped file
        // with no terminating zero.
        parsed = nlohmann::json::parse(json.constBegin(), json.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw JsonDecodeError(e.what());
    }
    // Outside the try block: errors of shape are thrown by from_json as JsonDecodeError already.
    return parsed.get<Ruleset>();
}

namespace {

// The pack: a header, then the rules, every field a whole number of 4-byte
// words (strings as their length in UTF-16 units and the units, padded), so
// that each field lies aligned in a mapped file.
struct PackHeader {
    // The header is copied to and from the pack as raw bytes: four fields of 8 bytes, 32 in all,
    // with no padding between them. A changed field changes the format.
    char magic[8];
    std::uint64_t sourceDigest;
    std::uint64_t bodyDigest;
    std::uint64_t bodyBytes;
};

constexpr char kPackMagic[8] = { 'V', 'B', 'R', 'U', 'L', 'E', 'S', '1' };

// Bits of a rule's flags word.
constexpr std::uint32_t hasCaseInsensitive = 1;
// Means something only together with the bit before it, just as dispositionFlag does with
// hasDisposition; this keeps "set to false" apart from "not set".
constexpr std::uint32_t caseInsensitiveValue = 2;
constexpr std::uint32_t hasDisposition = 4;
constexpr std::uint32_t dispositionFlag = 8;

// Values are written in the machine's own byte order, so a pack must be read on a platform of the
// same order.
class PackWriter {
public:
    void word(std::uint32_t value) { m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value); }
    void number(double value) { m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value); }
    // For example, "abc" takes 12 bytes: a length word of 3, 6 bytes of units and 2 of padding.
    // The length counts the units without the padding.
    void string(const QString& value)
    {
        word(static_cast<std::uint32_t>(value.size()));
        m_bytes.append(reinterpret_cast<const char*>(value.utf16()), value.size() * qsizetype(sizeof(char16_t)));
        if (value.size() % 2 != 0)
            m_bytes.append(char(0)).append(char(0));
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Every read is checked against the end of the block: a read past it, or a
// count larger than what is left, makes the reader fail for good.
class PackReader {
public:
    PackReader(const char* at, const char* end)
        : m_at(at)
        , m_end(end)
    {
    }

    // A failed read doesn't move the position, so reaching the end and being ok are separate
    // questions; a complete read needs both.
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_end; }
    std::size_t left() const { return static_cast<std::size_t>(m_end - m_at); }

    std::uint32_t word()
    {
        std::uint32_t value = 0;
        take(&value, sizeof value);
        return value;
    }
    double number()
    {
        double value = 0;
        take(&value, sizeof value);
        return value;
    }
    QString string()
    {
        const std::size_t units = word();
        // Rounds an odd length up to the padded size the writer used: 3 units give (3 + 1) * 2 = 8
        // bytes.
        const std::size_t bytes = (units + units % 2) * sizeof(char16_t);
        if (!m_ok || bytes > left()) {
            m_ok = false;
            return {};
        }
        // Copies the units, so the string stays valid after the mapped file is closed.
        QString value(reinterpret_cast<const QChar*>(m_at), static_cast<qsizetype>(units));
        m_at += bytes;
        return value;
    }

private:
    void take(void* into, std::size_t bytes)
    {
        // Once failed, a read leaves the caller's value at zero, so callers may read several
        // fields and check ok() once, but must check before relying on a count.
        if (!m_ok || bytes > left()) {
            m_ok = false;
            return;
        }
        std::memcpy(into, m_at, bytes);
        m_at += bytes;
    }

    const char* m_at;
    const char* m_end;
    bool m_ok = true;
};

std::uint64_t digestOf(const char* data, std::size_t size)
{
    ResourceDigest digest;
    digest.addBytes(data, size);
    return digest.value();
}

} // namespace

QByteArray Ruleset::pack(std::uint64_t sourceDigest) const
{
    PackWriter body;
    // The 64-bit version goes as two words, low half first: 2^32 + 2 is written as 2, then 1.
    body.word(static_cast<std::uint32_t>(version));
    body.word(static_cast<std::uint32_t>(static_cast<std::uint64_t>(version) >> 32));
    body.word(static_cast<std::uint32_t>(rules.size()));
    for (const RegexRule& rule : rules) {
        body.string(rule.type);
        body.string(rule.name);
        body.string(rule.pattern);
        body.number(rule.confidence);
        // For example, case insensitivity set to true with disposition flag gives 1 + 2 + 4 + 8 =
        // 15; set to false with redact gives 1 + 4 = 5.
        std::uint32_t flags = 0;
        if (rule.caseInsensitive)
            flags |= hasCaseInsensitive | (*rule.caseInsensitive ? caseInsensitiveValue : 0u);
        if (rule.disposition)
            flags |= hasDisposition | (*rule.disposition == Disposition::flag ? dispositionFlag : 0u);
        body.word(flags);
        body.word(static_cast<std::uint32_t>(rule.scanCores.size()));
        for (const ScanCore& core : rule.scanCores) {
            body.string(core.lead);
            body.string(core.core);
            body.string(core.folds);
        }
    }
    PackHeader header {};
    std::memcpy(header.magic, kPackMagic, sizeof header.magic);
    header.sourceDigest = sourceDigest;
    // Covers the body alone, as the digest is itself part of the header.
    header.bodyDigest = digestOf(body.bytes().constData(), static_cast<std::size_t>(body.bytes().size()));
    header.bodyBytes = static_cast<std::uint64_t>(body.bytes().size());
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header) + body.bytes();
}

// Gives nullopt for any mismatch or damage instead of throwing, leaving it to the caller to decide
// what that means.
std::optional<Ruleset> Ruleset::fromPack(const char* data, std::size_t size, std::uint64_t sourceDigest)
{
    PackHeader header {};
    if (size < sizeof header)
        return std::nullopt;
    std::memcpy(&header, data, sizeof header);
    const char* body = data + sizeof header;
    const std::size_t bodyBytes = size - sizeof header;
    // The cheap comparisons come first, so the body is hashed only when the magic, source digest
    // and size all match.
    if (std::memcmp(header.magic, kPackMagic, sizeof kPackMagic) != 0 || header.sourceDigest != sourceDigest
        || header.bodyBytes != bodyBytes || header.bodyDigest != digestOf(body, bodyBytes))
        return std::nullopt;
    PackReader in(body, body + bodyBytes);
    Ruleset ruleset;
    // Read in a statement of its own, since the order in which the operands of | are evaluated
    // isn't fixed and the low half must come first.
    const std::uint64_t low = in.word();
    ruleset.version = static_cast<qint64>(low | (std::uint64_t(in.word()) << 32));
    const std::uint32_t count = in.word();
    // A rule takes at least seven words and a scan core three, so a count
    // beyond what is left is damage.
    if (!in.ok() || count > in.left() / 28)
        return std::nullopt;
    // Allocates only after the count was held against the bytes left: with 56 bytes left, at most
    // 2 rules are accepted.
    ruleset.rules.resize(count);
    for (RegexRule& rule : ruleset.rules) {
        rule.type = in.string();
        rule.name = in.string();
        rule.pattern = in.string();
        rule.confidence = in.number();
        const std::uint32_t flags = in.word();
        // An unknown bit means a layout this reader doesn't know, so the whole pack is refused
        // rather than the bit ignored.
        if (flags & ~std::uint32_t(hasCaseInsensitive | caseInsensitiveValue | hasDisposition | dispositionFlag))
            return std::nullopt;
        if (flags & hasCaseInsensitive)
            rule.caseInsensitive = (flags & caseInsensitiveValue) != 0;
        if (flags & hasDisposition)
            rule.disposition = (flags & dispositionFlag) ? Disposition::flag : Disposition::redact;
        const std::uint32_t cores = in.word();
        if (!in.ok() || cores > in.left() / 12)
            return std::nullopt;
        rule.scanCores.resize(cores);
        for (ScanCore& core : rule.scanCores) {
            core.lead = in.string();
            core.core = in.string();
            core.folds = in.string();
        }
        if (!in.ok())
            return std::nullopt;
    }
    // Bytes left over after the last rule also refuse the pack, as the counts then don't describe
    // the body.
    if (!in.ok() || !in.atEnd())
        return std::nullopt;
    return ruleset;
}

namespace {

// The shipped rules are never none: an empty list is a damaged resource.
Ruleset withRules(Ruleset ruleset)
{
    if (ruleset.rules.empty())
        throw Error("the rules resource holds no rule: it is damaged; reinstall VeilBrook");
    return ruleset;
}

} // namespace

Ruleset Ruleset::bundled()
{
    const QString path = resourcePath(QStringLiteral("ruleset.json"));
    if (!QFileInfo(path).isFile())
        throw VeilbrookError::rulesetMissing();
    // The pack made at build time is the record of the rules that ship: the
    // resource is used only as the very bytes it was made from. A resource
    // that still parses but lost rules (a cut copy, an edited file) must not
    // run with those rules silently off. Without a pack (a library test's
    // own resource folder) the resource is decoded as written.
    const QString packPath = resourcePath(QStringLiteral("ruleset.pack"));
    // Asked by existence alone, so a pack that is there but can't be opened or doesn't match ends
    // in an error, not in decoding the JSON.
    const bool built = QFileInfo::exists(packPath);
    if (const auto source = MappedFile::open(path, true)) {
        const std::uint64_t digest = digestOf(source->data(), source->size());
        if (built) {
            if (const auto packed = MappedFile::open(packPath, true))
                if (auto ruleset = fromPack(packed->data(), packed->size(), digest))
                    return std::move(*ruleset);
            throw resourceChangedSinceBuild("rules resource", path);
        }
        // The byte array only borrows the mapped bytes, so the mapping must stay open until decode
        // returns; the rules hold their own strings.
        return withRules(decode(QByteArray::fromRawData(source->data(), static_cast<qsizetype>(source->size()))));
    }
    if (built)
        throw resourceChangedSinceBuild("rules resource", path); // emptied: the pack was made from rules
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(("cannot read the rules resource: " + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so the error state is what tells a partial
    // read from a full one.
    if (file.error() != QFileDevice::NoError)
        throw Error(("cannot read the rules resource: " + file.errorString()).toStdString());
    return withRules(decode(bytes));
}

} // namespace veilbrook
