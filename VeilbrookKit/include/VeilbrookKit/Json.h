#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace veilbrook {

// The stored JSON forms of this system: sorted keys (or the record's own key
// order), compact or pretty ("key" : value with two-space indent), "/" written
// as "\/", numbers in their shortest round-trip form. Every file and every
// hashed form goes through this one writer.
struct JsonStyle {
    bool pretty = false;
    bool sortedKeys = true;
    bool escapeSlashes = true;
};

std::string writeJson(const nlohmann::json& value, JsonStyle style = {});
std::string writeJson(const nlohmann::ordered_json& value, JsonStyle style = {});
QByteArray writeJsonBytes(const nlohmann::json& value, JsonStyle style = {});
QByteArray writeJsonBytes(const nlohmann::ordered_json& value, JsonStyle style = {});

// Thrown for JSON that does not decode into the expected record.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ISO 8601 in UTC with whole seconds: "2026-12-14T08:17:08Z".
QString isoDateString(const QDateTime& time);
std::optional<QDateTime> parseIsoDate(const QString& text);
// Strict internet date-time with whole seconds: "2026-12-14T08:17:08Z" or with
// a "+hh:mm"/"-hh:mm" offset; anything else (fractions, no zone, date only)
// gives nothing. The reader of stored forms that must refuse other texts.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

// Upper-case UUID without braces: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString uuidString(const QUuid& id);
std::optional<QUuid> parseUuid(const QString& text);

// QString <-> std::string (UTF-8) for nlohmann values.
inline std::string toStd(const QString& s)
{
    return s.toStdString();
}
inline QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace veilbrook

// Lets nlohmann::json hold QString directly.
namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const json& j, QString& s) { s = QString::fromStdString(j.get<std::string>()); }
    static void to_json(ordered_json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const ordered_json& j, QString& s) { s = QString::fromStdString(j.get<std::string>()); }
};
} // namespace nlohmann
