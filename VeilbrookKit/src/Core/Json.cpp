/*
 * Turns nlohmann JSON values into text, and dates and UUIDs into strings and back. A single
 * recursive writer serves both the key-sorted and the insertion-ordered JSON types, appending to
 * one string that is passed down by reference. The writer throws std::invalid_argument for a value
 * JSON cannot express, while the parsers return nothing for text they refuse.
 */
#include "VeilbrookKit/Json.h"

#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace veilbrook {

namespace {

// Bytes from 0x80 up are copied as they stand, so UTF-8 text stays unescaped and is not validated
// here.
void writeString(std::string& out, const std::string& s, bool escapeSlashes)
{
    out.push_back('"');
    // The unsigned type matters: as a negative char, a UTF-8 byte such as 0xC3 would pass the test
    // for control characters below and be escaped.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += escapeSlashes ? "\\/" : "/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string& out, double d)
{
    // std::to_chars would write "inf" or "nan" here, which no JSON parser has to accept.
    if (!std::isfinite(d))
        throw std::invalid_argument("JSON cannot hold a non-finite number");
    char buf[64];
    // Gives the shortest text that reads back as the same double, whatever the locale. A whole
    // number loses its fraction: 1.0 is written as "1". No terminator is added, so the append
    // stops at res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

void newline(std::string& out, int depth)
{
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

// `depth` is the nesting level of `v` itself: its members are indented at depth + 1 and its
// closing bracket at depth. Each level of nesting uses a level of recursion.
template <typename J> void writeValue(std::string& out, const J& v, const JsonStyle& style, int depth)
{
    switch (v.type()) {
    case nlohmann::json::value_t::null:
        out += "null";
        break;
    case nlohmann::json::value_t::boolean:
        out += v.template get<bool>() ? "true" : "false";
        break;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(v.template get<std::int64_t>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(v.template get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        writeDouble(out, v.template get<double>());
        break;
    case nlohmann::json::value_t::string:
        writeString(out, v.template get_ref<const std::string&>(), style.escapeSlashes);
        break;
    case nlohmann::json::value_t::array: {
        // Without this case the pretty style would split an empty array over two lines.
        if (v.empty()) {
            out += "[]";
            break;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first)
                out.push_back(',');
            first = false;
            if (style.pretty)
                newline(out, depth + 1);
            writeValue(out, item, style, depth + 1);
        }
        if (style.pretty)
            newline(out, depth);
        out.push_back(']');
        break;
    }
    case nlohmann::json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        // Pointers let the members be sorted without copying whole subtrees; they hold because `v`
        // is not changed meanwhile.
        std::vector<std::pair<const std::string*, const J*>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            members.emplace_back(&it.key(), &it.value());
        // Keys compare byte by byte, so "Z" comes before "a". nlohmann::json already iterates in
        // this order, so the option matters for ordered_json.
        if (style.sortedKeys)
            std::stable_sort(
                members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first)
                out.push_back(',');
            first = false;
            if (style.pretty)
                newline(out, depth + 1);
            writeString(out, *key, style.escapeSlashes);
            out += style.pretty ? " : " : ":";
            writeValue(out, *value, style, depth + 1);
        }
        if (style.pretty)
            newline(out, depth);
        out.push_back('}');
        break;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        // The text built so far is lost with the exception, so callers never receive half a
        // document.
        throw std::invalid_argument("JSON value cannot be written");
    }
}

} // namespace

std::string writeJson(const nlohmann::json& value, JsonStyle style)
{
    std::string out;
    writeValue(out, value, style, 0);
    return out;
}

std::string writeJson(const nlohmann::ordered_json& value, JsonStyle style)
{
    std::string out;
    writeValue(out, value, style, 0);
    return out;
}

QByteArray writeJsonBytes(const nlohmann::json& value, JsonStyle style)
{
    return QByteArray::fromStdString(writeJson(value, style));
}

QByteArray writeJsonBytes(const nlohmann::ordered_json& value, JsonStyle style)
{
    return QByteArray::fromStdString(writeJson(value, style));
}

QString isoDateString(const QDateTime& time)
{
    // The Z in the format is a literal, so the time has to be converted to UTC first. Fractions of
    // a second are dropped.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Looser than parseInternetDateTime: a time without an offset is read as local time, so its result
// depends on the machine's time zone.
std::optional<QDateTime> parseIsoDate(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or ±hh:mm, ASCII digits only.
    static const char* const shapeZ = "dddd-dd-ddTdd:dd:ddZ";
    static const char* const shapeOffset = "dddd-dd-ddTdd:dd:dd+dd:dd";
    // The length alone picks the shape, so fractional seconds are refused, and the loop below can
    // index the shape by text position without running past its end.
    const char* shape = text.size() == 20 ? shapeZ : text.size() == 25 ? shapeOffset : nullptr;
    if (!shape)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const char want = shape[i];
        // A 'd' stands for a digit and '+' for either sign; anything else must match exactly, so a
        // lower-case t or z is refused.
        if (want == 'd' ? !(c >= u'0' && c <= u'9') : want == '+' ? !(c == u'+' || c == u'-') : c != char16_t(want))
            return std::nullopt;
    }
    // Only digit positions are read, so toInt cannot fail here.
    auto number = [&](qsizetype at, qsizetype length) { return text.mid(at, length).toInt(); };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // QDate refuses days such as 30 February; a leap second written as 60 is refused too.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int offsetSeconds = 0;
    if (text.size() == 25) {
        const int offHours = number(20, 2), offMinutes = number(23, 2);
        if (offHours > 23 || offMinutes > 59)
            return std::nullopt;
        // "-02:30" gives (2 * 60 + 30) * 60 * -1 = -9000.
        offsetSeconds = (offHours * 60 + offMinutes) * 60 * (text.at(19) == u'-' ? -1 : 1);
    }
    // The fields are labelled UTC before the shift so that no local daylight saving rule can move
    // them. Subtracting the offset then gives the real instant: 10:00:00+02:00 becomes 08:00:00
    // UTC.
    const QDateTime local(date, QTime(hour, minute, second), Qt::UTC);
    return local.addSecs(-offsetSeconds);
}

QString uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // 36 is the length without braces, so the braced form is refused.
    if (text.size() != 36)
        return std::nullopt;
    QUuid id = QUuid::fromString(text);
    // A failed parse also yields the null id, so only the text can tell it from a genuine all-zero
    // UUID.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace veilbrook
