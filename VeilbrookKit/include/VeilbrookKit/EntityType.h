#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace veilbrook {

// The kind of an identifier: 18 fixed kinds and `other` with a free label.
class EntityType {
public:
    enum class Kind {
        name,
        address,
        dateOfBirth,
        date,
        phone,
        fax,
        email,
        ssn,
        mrn,
        beneficiary,
        account,
        license,
        vehicle,
        device,
        url,
        ipAddress,
        biometric,
        face,
        other
    };

    EntityType() = default;
    EntityType(Kind kind)
        : m_kind(kind)
    {
    } // NOLINT: implicit on purpose
    static EntityType other(const QString& label);

    // Case-insensitive match of the identifiers (plus "dateofbirth" and
    // "ipaddress"); anything else is `other` carrying the text unchanged.
    static EntityType fromIdentifier(const QString& identifier);

    Kind kind() const { return m_kind; }
    bool isOther() const { return m_kind == Kind::other; }
    const QString& label() const { return m_label; }

    // Lower-case key of counts and reports ("dob", "ip", the label lower-cased…).
    QString identifier() const;
    // Upper-case token prefix ("NAME", the label upper-cased…).
    QString tokenPrefix() const;
    // The case name, also the JSON key ("dateOfBirth", "ipAddress", "other").
    QString caseName() const;

    static const std::array<Kind, 18>& fixedKinds();

    friend bool operator==(const EntityType& a, const EntityType& b);
    std::size_t hash() const;

private:
    Kind m_kind = Kind::name;
    QString m_label;
};

// JSON: {"name":{}} or {"other":{"_0":"label"}}. Decoding throws JsonDecodeError.
void to_json(nlohmann::json& j, const EntityType& type);
void from_json(const nlohmann::json& j, EntityType& type);

} // namespace veilbrook

template <> struct std::hash<veilbrook::EntityType> {
    std::size_t operator()(const veilbrook::EntityType& t) const noexcept { return t.hash(); }
};
