/*
 * Maps entity types to the names used in reports, tokens and JSON, and back again. The fixed kinds
 * take all their names from one table, while the kind other carries a free label and derives its
 * names from that. Equality and hashing must agree on how labels are compared, so a change to one
 * needs the matching change in the other.
 */
#include "VeilbrookKit/EntityType.h"

#include "Core/UnicodeCase.h"
#include "VeilbrookKit/Json.h"

#include <QHash>

namespace veilbrook {

namespace {

// The three names can differ: a date of birth is "dob" as identifier, "DOB" in tokens and
// "dateOfBirth" as JSON key.
struct KindInfo {
    EntityType::Kind kind;
    const char* identifier;
    const char* tokenPrefix;
    const char* caseName;
};

// Rows must stand in the order of the enum, because info uses the kind's integer value as index.
constexpr KindInfo kKinds[] = {
    { EntityType::Kind::name, "name", "NAME", "name" },
    { EntityType::Kind::address, "address", "ADDRESS", "address" },
    { EntityType::Kind::dateOfBirth, "dob", "DOB", "dateOfBirth" },
    { EntityType::Kind::date, "date", "DATE", "date" },
    { EntityType::Kind::phone, "phone", "PHONE", "phone" },
    { EntityType::Kind::fax, "fax", "FAX", "fax" },
    { EntityType::Kind::email, "email", "EMAIL", "email" },
    { EntityType::Kind::ssn, "ssn", "SSN", "ssn" },
    { EntityType::Kind::mrn, "mrn", "MRN", "mrn" },
    { EntityType::Kind::beneficiary, "beneficiary", "BENEFICIARY", "beneficiary" },
    { EntityType::Kind::account, "account", "ACCOUNT", "account" },
    { EntityType::Kind::license, "license", "LICENSE", "license" },
    { EntityType::Kind::vehicle, "vehicle", "VEHICLE", "vehicle" },
    { EntityType::Kind::device, "device", "DEVICE", "device" },
    { EntityType::Kind::url, "url", "URL", "url" },
    { EntityType::Kind::ipAddress, "ip", "IP", "ipAddress" },
    { EntityType::Kind::biometric, "biometric", "BIOMETRIC", "biometric" },
    { EntityType::Kind::face, "face", "FACE", "face" },
};

// Not for Kind::other, which has no row here; callers check isOther first.
const KindInfo& info(EntityType::Kind kind)
{
    return kKinds[static_cast<int>(kind)];
}

} // namespace

EntityType EntityType::other(const QString& label)
{
    EntityType t(Kind::other);
    t.m_label = label;
    return t;
}

const std::array<EntityType::Kind, 18>& EntityType::fixedKinds()
{
    static const std::array<Kind, 18> kinds = [] {
        std::array<Kind, 18> a {};
        for (int i = 0; i < 18; ++i)
            a[i] = kKinds[i].kind;
        return a;
    }();
    return kinds;
}

// Ignores case and accepts two longer spellings: "DOB" and "DateOfBirth" both give dateOfBirth. An
// unknown identifier becomes other and keeps its original spelling as the label.
EntityType EntityType::fromIdentifier(const QString& identifier)
{
    const QString lower = fullLowercase(identifier);
    for (const auto& k : kKinds)
        if (lower == QLatin1String(k.identifier))
            return k.kind;
    if (lower == QLatin1String("dateofbirth"))
        return Kind::dateOfBirth;
    if (lower == QLatin1String("ipaddress"))
        return Kind::ipAddress;
    return other(identifier);
}

// For other the label is folded: "Badge" has the identifier "badge" and the token prefix "BADGE".
QString EntityType::identifier() const
{
    return isOther() ? fullLowercase(m_label) : QString::fromLatin1(info(m_kind).identifier);
}

QString EntityType::tokenPrefix() const
{
    return isOther() ? fullUppercase(m_label) : QString::fromLatin1(info(m_kind).tokenPrefix);
}

QString EntityType::caseName() const
{
    return isOther() ? QStringLiteral("other") : QString::fromLatin1(info(m_kind).caseName);
}

// Labels are compared with their case, so "Badge" and "badge" are unequal types even though their
// identifiers are the same.
bool operator==(const EntityType& a, const EntityType& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    if (!a.isOther())
        return true;
    // Canonical equivalence: compare the composed forms.
    return a.m_label == b.m_label
        || a.m_label.normalized(QString::NormalizationForm_C) == b.m_label.normalized(QString::NormalizationForm_C);
}

// Hashes the composed label because equality accepts either form: "é" as one code point and as "e"
// plus an accent compare equal and so must hash alike.
std::size_t EntityType::hash() const
{
    if (!isOther())
        return qHash(static_cast<int>(m_kind));
    return qHashMulti(0, 18, m_label.normalized(QString::NormalizationForm_C));
}

// A fixed kind is written as {"name":{}}, a custom one as {"other":{"_0":"Badge"}}, with the
// label's case kept.
void to_json(nlohmann::json& j, const EntityType& type)
{
    if (type.isOther())
        j = nlohmann::json { { "other", { { "_0", type.label().toStdString() } } } };
    else
        j = nlohmann::json { { type.caseName().toStdString(), nlohmann::json::object() } };
}

// Exactly one key must be a known case name; unknown keys are skipped. So {"name":{},"x":1} reads
// as name, while {"name":{},"face":{}} is rejected, and so is the identifier "dob" used as key.
// The target changes only once everything has been checked.
void from_json(const nlohmann::json& j, EntityType& type)
{
    static const char* kMismatch = "Invalid number of keys found, expected one.";
    if (!j.is_object())
        throw JsonDecodeError(kMismatch);
    // Points into j, so nothing is copied; it is set whenever found is, which makes the
    // dereference after the count check valid.
    const nlohmann::json* payload = nullptr;
    std::optional<EntityType> found;
    int known = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (key == QLatin1String("other")) {
            ++known;
            found = EntityType(EntityType::Kind::other);
            payload = &it.value();
            continue;
        }
        for (const auto& k : kKinds) {
            if (key == QLatin1String(k.caseName)) {
                ++known;
                found = EntityType(k.kind);
                payload = &it.value();
            }
        }
    }
    if (known != 1 || !found)
        throw JsonDecodeError(kMismatch);
    if (!payload->is_object())
        throw JsonDecodeError("Expected to decode a keyed container but found something else.");
    if (found->isOther()) {
        auto label = payload->find("_0");
        if (label == payload->end() || !label->is_string())
            throw JsonDecodeError("Expected to decode String for key \"_0\".");
        type = EntityType::other(QString::fromStdString(label->get<std::string>()));
        return;
    }
    type = *found;
}

} // namespace veilbrook
