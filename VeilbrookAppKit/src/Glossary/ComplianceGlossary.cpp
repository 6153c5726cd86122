/*
 * Reads the glossary from JSON and serves its texts by entity type or by term key. The file is
 * checked in full while it is read: a missing member, a wrong type or a blank text that must not
 * be blank ends in a GlossaryError, so the lookups afterwards need no error path for known schemes
 * and types. From the entries it derives one term for each listed kind and a catch-all for the
 * rest. term() first resolves a key to one that has a term, then searches the concepts and the
 * derived terms.
 */
#include "VeilbrookAppKit/ComplianceGlossary.h"

#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/Resources.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <variant>

namespace veilbrook {

namespace {

constexpr const char* kFileName = "glossary.json";

// Being noreturn, it lets the callers use an iterator or value right after their check.
[[noreturn]] void refuse(const QString& what)
{
    throw GlossaryError(QStringLiteral("The glossary couldn’t be read: %1.").arg(what).toStdString());
}

// A member that must be a text, non-empty unless `mayBeEmpty`.
QString requiredText(const nlohmann::json& object, const char* member, const QString& where, bool mayBeEmpty = false)
{
    const auto found = object.find(member);
    if (found == object.end() || !found->is_string())
        refuse(QStringLiteral("%1 has no text “%2”").arg(where, QString::fromLatin1(member)));
    QString text = fromStd(found->get<std::string>());
    // Trimming serves the test alone; the text is returned with its spaces.
    if (!mayBeEmpty && text.trimmed().isEmpty())
        refuse(QStringLiteral("%1 has an empty “%2”").arg(where, QString::fromLatin1(member)));
    return text;
}

std::optional<QString> optionalText(const nlohmann::json& object, const char* member, const QString& where)
{
    // Absent and null both mean no value, but a member that is present must be a non-blank text,
    // otherwise the whole file is refused.
    if (!object.contains(member) || object.at(member).is_null())
        return std::nullopt;
    return requiredText(object, member, where);
}

const nlohmann::json& requiredObject(const nlohmann::json& object, const char* member, const QString& where)
{
    const auto found = object.find(member);
    if (found == object.end() || !found->is_object())
        refuse(QStringLiteral("%1 has no “%2”").arg(where, QString::fromLatin1(member)));
    return *found;
}

// The case names of every type that has an entry: the 18 fixed ones and `other`.
std::vector<QString> entryCaseNames()
{
    std::vector<QString> names;
    for (const EntityType::Kind kind : EntityType::fixedKinds())
        names.push_back(EntityType(kind).caseName());
    // The label plays no part here, as a single entry covers every `other` type.
    names.push_back(EntityType::other(QString()).caseName());
    return names;
}

} // namespace

QString rawValue(ComplianceScheme scheme)
{
    switch (scheme) {
    case ComplianceScheme::hipaa:
        return QStringLiteral("hipaa");
    }
    return {};
}

template <> std::optional<ComplianceScheme> fromRawValue<ComplianceScheme>(const QString& raw)
{
    for (const ComplianceScheme scheme : allComplianceSchemes())
        if (rawValue(scheme) == raw)
            return scheme;
    return std::nullopt;
}

const std::array<ComplianceScheme, 1>& allComplianceSchemes()
{
    // Loading and fromRawValue() both go through this list, so a new scheme must be added here and
    // in rawValue(), and then needs a block in the file.
    static const std::array<ComplianceScheme, 1> schemes = { ComplianceScheme::hipaa };
    return schemes;
}

std::size_t GlossaryEntry::hash() const
{
    return qHashMulti(0, title, rationale, reference, referenceURL);
}

const std::array<const char*, 8>& ComplianceGlossary::conceptKeys()
{
    // These concepts are required, and their order here, not the order in the file, becomes the
    // order of the loaded list. Further concepts in the file are ignored.
    static const std::array<const char*, 8> keys
        = { "phi", "pii", "coveredEntity", "deid", "quasi", "pseudonymise", "safeharbor", "encryption" };
    return keys;
}

const std::array<EntityType::Kind, 17>& ComplianceGlossary::termKinds()
{
    using K = EntityType::Kind;
    // dateOfBirth is left out on purpose of this list: resolvedKey() sends its key to the term for
    // date. Its entry in the file is still required.
    static const std::array<K, 17> kinds = { K::name, K::address, K::date, K::phone, K::fax, K::email, K::ssn, K::mrn,
        K::beneficiary, K::account, K::license, K::vehicle, K::device, K::url, K::ipAddress, K::biometric, K::face };
    return kinds;
}

QString ComplianceGlossary::disclaimer()
{
    return QStringLiteral(
        "VeilBrook helps you find and remove sensitive information. It is not a compliance service, does not "
        "guarantee complete de-identification, and is not legal advice. Detection is not exhaustive — review every "
        "result before sharing. For a formal de-identification determination, consult a qualified expert.");
}

ComplianceGlossary ComplianceGlossary::fromJSON(const QByteArray& json)
{
    // The last argument turns parse exceptions off; bad input comes back as a discarded value and
    // is reported like any other refusal.
    const nlohmann::json root = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        refuse(QStringLiteral("the file is not a JSON object"));

    ComplianceGlossary glossary;
    const nlohmann::json& schemes = requiredObject(root, "schemes", QStringLiteral("the file"));
    for (const ComplianceScheme scheme : allComplianceSchemes()) {
        const QString where = QStringLiteral("the scheme “%1”").arg(rawValue(scheme));
        // The temporary string behind c_str() lives until the call has returned, and the reference
        // kept points into the parsed document, not into that string.
        const nlohmann::json& block
            = requiredObject(schemes, toStd(rawValue(scheme)).c_str(), QStringLiteral("the file"));
        Scheme loaded;
        loaded.displayName = requiredText(block, "displayName", where);
        const nlohmann::json& entries = requiredObject(block, "entries", where);
        for (const QString& caseName : entryCaseNames()) {
            const QString entryWhere = QStringLiteral("the entry “%1” of %2").arg(caseName, where);
            const auto found = entries.find(toStd(caseName));
            if (found == entries.end() || !found->is_object())
                refuse(QStringLiteral("%1 is missing").arg(entryWhere));
            // The address may be any text: one that is no web address is
            // shown as plain text.
            loaded.entries[caseName] = GlossaryEntry { requiredText(*found, "title", entryWhere),
                requiredText(*found, "rationale", entryWhere), requiredText(*found, "reference", entryWhere),
                requiredText(*found, "referenceURL", entryWhere, true) };
        }
        glossary.m_schemes.emplace(scheme, std::move(loaded));
    }

    const auto concepts = root.find("concepts");
    if (concepts == root.end() || !concepts->is_array())
        refuse(QStringLiteral("the file has no list “concepts”"));
    for (const char* key : conceptKeys()) {
        // Items that are no objects or have no id are skipped, and of several with the same id the
        // first one counts.
        const auto found = std::find_if(concepts->begin(), concepts->end(), [key](const nlohmann::json& item) {
            return item.is_object() && item.contains("id") && item.at("id") == key;
        });
        const QString where = QStringLiteral("the concept “%1”").arg(QString::fromLatin1(key));
        if (found == concepts->end())
            refuse(QStringLiteral("%1 is missing").arg(where));
        GlossaryTerm term;
        term.id = QString::fromLatin1(key);
        term.title = requiredText(*found, "title", where);
        term.body = requiredText(*found, "body", where);
        term.reference = optionalText(*found, "reference", where);
        term.url = optionalText(*found, "url", where);
        const auto highlighted = found->find("highlighted");
        // Absent means false, but null is no boolean and is refused.
        if (highlighted != found->end() && !highlighted->is_boolean())
            refuse(QStringLiteral("%1 has a “highlighted” that is not true or false").arg(where));
        term.highlighted = highlighted != found->end() && highlighted->get<bool>();
        glossary.m_concepts.push_back(std::move(term));
    }

    // Has to follow the loop over the schemes, because entry() reads the entries stored there.
    for (const EntityType::Kind kind : termKinds())
        glossary.m_identifiers.push_back(identifierTerm(kind, glossary.entry(kind, ComplianceScheme::hipaa)));
    const EntityType catchAll = EntityType::other(QStringLiteral("other"));
    glossary.m_catchAll = identifierTerm(catchAll, glossary.entry(catchAll, ComplianceScheme::hipaa));
    return glossary;
}

ComplianceGlossary ComplianceGlossary::load(const QString& path)
{
    std::optional<QByteArray> bytes;
    // Whatever the read throws is turned into a GlossaryError, the one type that bundled() catches
    // and remembers.
    try {
        bytes = readFileIfExists(path);
    } catch (const std::exception& error) {
        refuse(QStringLiteral("%1 could not be opened (%2)").arg(path, QString::fromUtf8(error.what())));
    }
    if (!bytes)
        refuse(QStringLiteral("%1 is missing").arg(path));
    return fromJSON(*bytes);
}

const ComplianceGlossary& ComplianceGlossary::bundled()
{
    // The outcome is kept, success or error. If the error escaped from this initialiser, the
    // static would stay uninitialised and each call would read the file again; stored, it is
    // thrown anew by every call without another read.
    static const std::variant<ComplianceGlossary, GlossaryError> loaded
        = []() -> std::variant<ComplianceGlossary, GlossaryError> {
        try {
            return load(resourcePath(QString::fromLatin1(kFileName)));
        } catch (const GlossaryError& error) {
            return error;
        }
    }();
    if (const auto* error = std::get_if<GlossaryError>(&loaded))
        throw *error;
    return std::get<ComplianceGlossary>(loaded);
}

QString ComplianceGlossary::displayName(ComplianceScheme scheme) const
{
    return m_schemes.at(scheme).displayName;
}

const GlossaryEntry& ComplianceGlossary::entry(const EntityType& type, ComplianceScheme scheme) const
{
    // Every scheme and every case name was checked when the file was read.
    return m_schemes.at(scheme).entries.at(type.caseName());
}

QString ComplianceGlossary::termKey(const EntityType& type)
{
    return QStringLiteral("id-") + type.identifier();
}

GlossaryTerm ComplianceGlossary::identifierTerm(const EntityType& type, const GlossaryEntry& entry)
{
    // The values go in by position, so their order must follow the fields of GlossaryTerm.
    return GlossaryTerm { termKey(type), entry.title, entry.rationale, entry.reference, entry.referenceURL, false };
}

QString ComplianceGlossary::resolvedKey(const QString& key) const
{
    // Must come before the search below, where this key has no term of its own and would end at
    // the catch-all.
    if (key == termKey(EntityType::Kind::dateOfBirth))
        return termKey(EntityType::Kind::date);
    // Keys without the prefix are concept keys or unknown, and are passed on unchanged.
    if (!key.startsWith(QStringLiteral("id-")))
        return key;
    for (const GlossaryTerm& term : m_identifiers)
        if (term.id == key)
            return key;
    // An identifier without its own term, such as a subtype of `other`, is explained by the
    // general entry.
    return m_catchAll.id;
}

std::optional<GlossaryTerm> ComplianceGlossary::term(const QString& key) const
{
    const QString resolved = resolvedKey(key);
    for (const auto* list : { &m_concepts, &m_identifiers })
        for (const GlossaryTerm& term : *list)
            if (term.id == resolved)
                return term;
    // The catch-all is in neither list, so it needs its own test. What is left is an unknown key
    // without the prefix, which gives no value.
    if (resolved == m_catchAll.id)
        return m_catchAll;
    return std::nullopt;
}

} // namespace veilbrook
