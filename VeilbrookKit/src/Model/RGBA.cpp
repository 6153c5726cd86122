/*
 * Converts colours to QColor and to and from JSON objects with four number components, and hashes
 * them. The ordered and plain JSON types share the encode and decode templates.
 */
#include "VeilbrookKit/RGBA.h"

#include "VeilbrookKit/Json.h"

#include <QHash>

namespace veilbrook {

RGBA::DeviceColor::operator QColor() const
{
    // Extended RGB keeps components outside 0…1 as they are.
    return QColor::fromRgbF(
        static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), static_cast<float>(alpha))
        .toExtendedRgb();
}

std::size_t RGBA::hash() const
{
    return qHashMulti(0, red, green, blue, alpha);
}

namespace {

template <typename J> void encode(J& j, const RGBA& c)
{
    // The order of assignment shows in the output of ordered_json, which keeps insertion order;
    // plain json sorts its keys.
    j = J::object();
    j["red"] = c.red;
    j["green"] = c.green;
    j["blue"] = c.blue;
    j["alpha"] = c.alpha;
}

template <typename J> void decode(const J& j, RGBA& c)
{
    if (!j.is_object())
        throw JsonDecodeError("Expected to decode a keyed container but found something else.");
    auto component = [&](const char* key) {
        auto it = j.find(key);
        if (it == j.end())
            throw JsonDecodeError(std::string("No value associated with key \"") + key + "\".");
        // Integers count as numbers too, so 1 is read as 1.0, while the string "1" is rejected.
        if (!it->is_number())
            throw JsonDecodeError(std::string("Expected to decode Double for key \"") + key + "\".");
        return it->template get<double>();
    };
    // All four components are read before c is assigned, so a missing or mistyped one leaves c
    // unchanged.
    c = RGBA(component("red"), component("green"), component("blue"), component("alpha"));
}

} // namespace

void to_json(nlohmann::ordered_json& j, const RGBA& c)
{
    encode(j, c);
}
void from_json(const nlohmann::ordered_json& j, RGBA& c)
{
    decode(j, c);
}
void to_json(nlohmann::json& j, const RGBA& c)
{
    encode(j, c);
}
void from_json(const nlohmann::json& j, RGBA& c)
{
    decode(j, c);
}

} // namespace veilbrook
