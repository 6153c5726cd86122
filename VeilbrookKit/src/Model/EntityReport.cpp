/*
 * Turns findings into report rows that hold type, token, confidence, source and position but not
 * the detected value, and reads and writes those rows as JSON. Findings without a text position
 * are dropped, and the rest are sorted by start. One pair of templates serves both the ordered and
 * the plain JSON type, so the two formats cannot drift apart.
 */
#include "VeilbrookKit/EntityReport.h"

#include "VeilbrookKit/EntityReportRow.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookKit/Json.h"

#include <algorithm>

namespace veilbrook {

std::vector<EntityReport> entityReports(const std::vector<DetectedEntity>& entities, const QString& text)
{
    std::vector<EntityReport> rows;
    if (entities.empty())
        return rows;
    // Built once and shared by all rows, so the text is not indexed again for each finding.
    const GraphemeIndex index(text);
    for (const auto& e : entities)
        if (auto row = entityReport(e, index))
            rows.push_back(std::move(*row));
    // Stable, so findings with the same start keep the order in which they were passed in.
    std::stable_sort(
        rows.begin(), rows.end(), [](const EntityReport& a, const EntityReport& b) { return a.start < b.start; });
    return rows;
}

std::optional<EntityReport> entityReport(const DetectedEntity& e, const GraphemeIndex& index)
{
    if (!e.locus.isText())
        return std::nullopt;
    // Counted as the redactor replaces it: whole characters.
    const auto off = index.coveringOffsets(e.locus.range());
    // A range the index cannot place in the text gives no row rather than an error.
    if (!off)
        return std::nullopt;
    return EntityReport { e.type.identifier(), e.tokenLabel, e.confidence, rawValue(e.source), off->start,
        off->length };
}

namespace {

template <typename J> void encodeReport(J& j, const EntityReport& r)
{
    j = J::object();
    j["type"] = r.type.toStdString();
    // An absent token leaves the key out instead of writing null; the decoder accepts both forms.
    if (r.token)
        j["token"] = r.token->toStdString();
    j["confidence"] = r.confidence;
    j["source"] = r.source.toStdString();
    j["start"] = r.start;
    j["length"] = r.length;
}

// Fills r field by field, so a throw part-way leaves the earlier fields already overwritten.
template <typename J> void decodeReport(const J& j, EntityReport& r)
{
    if (!j.is_object())
        throw JsonDecodeError("Expected to decode a keyed container but found something else.");
    // The explicit return type matters: without it the lambda would return a copy of the JSON
    // value.
    auto need = [&](const char* key) -> const J& {
        auto it = j.find(key);
        if (it == j.end())
            throw JsonDecodeError(std::string("No value associated with key \"") + key + "\".");
        return *it;
    };
    // Wrong value types make the library throw its own exception, which is rethrown below as
    // JsonDecodeError so that callers handle one kind.
    try {
        r.type = QString::fromStdString(need("type").template get<std::string>());
        auto tok = j.find("token");
        r.token = (tok == j.end() || tok->is_null())
            ? std::nullopt
            : std::optional<QString>(QString::fromStdString(tok->template get<std::string>()));
        r.confidence = need("confidence").template get<double>();
        r.source = QString::fromStdString(need("source").template get<std::string>());
        r.start = need("start").template get<qint64>();
        r.length = need("length").template get<qint64>();
    } catch (const nlohmann::json::exception& e) {
        throw JsonDecodeError(e.what());
    }
}

} // namespace

void to_json(nlohmann::ordered_json& j, const EntityReport& r)
{
    encodeReport(j, r);
}
void from_json(const nlohmann::ordered_json& j, EntityReport& r)
{
    decodeReport(j, r);
}
void to_json(nlohmann::json& j, const EntityReport& r)
{
    encodeReport(j, r);
}
void from_json(const nlohmann::json& j, EntityReport& r)
{
    decodeReport(j, r);
}

} // namespace veilbrook
