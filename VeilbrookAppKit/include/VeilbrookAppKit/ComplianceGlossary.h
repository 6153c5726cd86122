#pragma once

#include "VeilbrookKit/EntityType.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/RawValue.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace veilbrook {

// A compliance scheme under which identifiers are explained. Stored by name.
enum class ComplianceScheme { hipaa };

QString rawValue(ComplianceScheme scheme);
template <> std::optional<ComplianceScheme> fromRawValue<ComplianceScheme>(const QString& raw);
const std::array<ComplianceScheme, 1>& allComplianceSchemes();

// Why one kind of identifier must be removed under a scheme, and where the
// rule is written.
struct GlossaryEntry {
    QString title;
    QString rationale;
    QString reference;
    QString referenceURL;
    friend bool operator==(const GlossaryEntry&, const GlossaryEntry&) = default;
    std::size_t hash() const;
};

// One term of the glossary window: a concept or an identifier type. `body` is
// inline Markdown.
struct GlossaryTerm {
    QString id;
    QString title;
    QString body;
    std::optional<QString> reference;
    std::optional<QString> url;
    bool highlighted = false;
    friend bool operator==(const GlossaryTerm&, const GlossaryTerm&) = default;
};

// The glossary could not be read whole; what() is the sentence shown.
class GlossaryError : public Error {
public:
    using Error::Error;
};

// The fixed glossary, read from the resource file "glossary.json": for every
// scheme its display name and one entry per identifier type (the 18 fixed
// types and the catch-all `other`), and the eight concept terms. A file that
// lacks any of these, or holds an empty text where one is required, is
// refused whole.
class ComplianceGlossary {
public:
    // The keys of the concept terms, in their order.
    static const std::array<const char*, 8>& conceptKeys();
    // The identifier types that have a term of their own, in their order (the
    // date of birth shares the date's, the catch-all has none).
    static const std::array<EntityType::Kind, 17>& termKinds();

    // The note under every explanation: what the application is not.
    static QString disclaimer();

    // Throws GlossaryError.
    static ComplianceGlossary fromJSON(const QByteArray& json);
    static ComplianceGlossary load(const QString& path);
    // The application's glossary, read once per process; every later call
    // answers the same glossary, or throws the same GlossaryError.
    static const ComplianceGlossary& bundled();

    QString displayName(ComplianceScheme scheme) const;
    // Never fails: every `other` type, whatever its label, has the catch-all.
    const GlossaryEntry& entry(const EntityType& type, ComplianceScheme scheme) const;

    // The glossary window's term key of a type: "id-" and its identifier.
    static QString termKey(const EntityType& type);
    const std::vector<GlossaryTerm>& concepts() const { return m_concepts; }
    // The 17 identifier terms under HIPAA Safe Harbor.
    const std::vector<GlossaryTerm>& identifiers() const { return m_identifiers; }
    // The key a request is shown under: "id-dob" is the date's term, any other
    // "id-" key without a term of its own is the catch-all identifier; other
    // keys are kept as they are.
    QString resolvedKey(const QString& key) const;
    // The term shown for a key (after resolving it); nothing for a key that
    // names no term.
    std::optional<GlossaryTerm> term(const QString& key) const;

private:
    ComplianceGlossary() = default;
    static GlossaryTerm identifierTerm(const EntityType& type, const GlossaryEntry& entry);

    struct Scheme {
        QString displayName;
        // By the type's case name ("dateOfBirth", "other", …).
        std::map<QString, GlossaryEntry> entries;
    };
    std::map<ComplianceScheme, Scheme> m_schemes;
    std::vector<GlossaryTerm> m_concepts;
    std::vector<GlossaryTerm> m_identifiers;
    GlossaryTerm m_catchAll;
};

} // namespace veilbrook
