/*
 * Converts detection sources and dispositions to and from their stored names, as plain strings and
 * as JSON strings. Writing looks the name up in a table by the enumerator's integer value; reading
 * compares names and gives nullopt when none match, which the JSON readers turn into a
 * JsonDecodeError.
 */
#include "VeilbrookKit/DetectionSource.h"

#include "VeilbrookKit/Json.h"

namespace veilbrook {

namespace {
// Indexed by the enumerator's value, so the order must be that of the enum. A new source needs its
// name here and an entry in allDetectionSources, or fromRawValue cannot find it.
constexpr const char* kSourceNames[] = { "dataDetector", "regex", "nlTagger", "vision", "face", "foundationModel",
    "coreML", "manual", "structuredField", "userRule" };
constexpr const char* kDispositionNames[] = { "redact", "flag" };
} // namespace

QString rawValue(DetectionSource source)
{
    return QString::fromLatin1(kSourceNames[static_cast<int>(source)]);
}

// The match is exact and case-sensitive: "regex" is found, "Regex" gives nullopt.
template <> std::optional<DetectionSource> fromRawValue<DetectionSource>(const QString& raw)
{
    for (auto s : allDetectionSources())
        if (raw == QLatin1String(kSourceNames[static_cast<int>(s)]))
            return s;
    return std::nullopt;
}

const std::array<DetectionSource, 10>& allDetectionSources()
{
    static const std::array<DetectionSource, 10> all = { DetectionSource::dataDetector, DetectionSource::regex,
        DetectionSource::nlTagger, DetectionSource::vision, DetectionSource::face, DetectionSource::foundationModel,
        DetectionSource::coreML, DetectionSource::manual, DetectionSource::structuredField, DetectionSource::userRule };
    return all;
}

void to_json(nlohmann::json& j, DetectionSource source)
{
    j = rawValue(source).toStdString();
}

// Assigns source only after the name is recognised, so a throw leaves the caller's value as it
// was.
void from_json(const nlohmann::json& j, DetectionSource& source)
{
    if (!j.is_string())
        throw JsonDecodeError("Expected to decode String but found something else.");
    auto s = fromRawValue<DetectionSource>(QString::fromStdString(j.get<std::string>()));
    if (!s)
        throw JsonDecodeError("Cannot initialize DetectionSource from invalid String value " + j.get<std::string>());
    source = *s;
}

QString rawValue(Disposition d)
{
    return QString::fromLatin1(kDispositionNames[static_cast<int>(d)]);
}

// The names are spelled out again here and must stay equal to those in kDispositionNames, or
// written values would no longer read back.
template <> std::optional<Disposition> fromRawValue<Disposition>(const QString& raw)
{
    if (raw == QLatin1String("redact"))
        return Disposition::redact;
    if (raw == QLatin1String("flag"))
        return Disposition::flag;
    return std::nullopt;
}

const std::array<Disposition, 2>& allDispositions()
{
    static const std::array<Disposition, 2> all = { Disposition::redact, Disposition::flag };
    return all;
}

void to_json(nlohmann::json& j, Disposition d)
{
    j = rawValue(d).toStdString();
}

void from_json(const nlohmann::json& j, Disposition& d)
{
    if (!j.is_string())
        throw JsonDecodeError("Expected to decode String but found something else.");
    auto v = fromRawValue<Disposition>(QString::fromStdString(j.get<std::string>()));
    if (!v)
        throw JsonDecodeError("Cannot initialize Disposition from invalid String value " + j.get<std::string>());
    d = *v;
}

} // namespace veilbrook
