/*
 * Gives annotations their JSON form, their geometry and their hash. Encoding and decoding are
 * templates that the to_json and from_json overloads at the end instantiate for both the ordered
 * and the plain nlohmann types, so the two share one format. Enum values travel as text through
 * two name tables, each serving both directions. Decoding fills a local annotation and hands it
 * over only once all fields have been read, so a throw leaves the caller's object as it was.
 */
#include "VeilbrookAppKit/Annotation.h"

#include "VeilbrookKit/Json.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <utility>

namespace veilbrook {

namespace {

constexpr std::array<std::pair<Annotation::Kind, const char*>, 8> kindNames { {
    { Annotation::Kind::arrow, "arrow" },
    { Annotation::Kind::box, "box" },
    { Annotation::Kind::text, "text" },
    { Annotation::Kind::counter, "counter" },
    { Annotation::Kind::highlight, "highlight" },
    { Annotation::Kind::ellipse, "ellipse" },
    { Annotation::Kind::freehand, "freehand" },
    { Annotation::Kind::blur, "blur" },
} };

constexpr std::array<std::pair<Annotation::ArrowHead, const char*>, 2> headNames { {
    { Annotation::ArrowHead::standard, "standard" },
    { Annotation::ArrowHead::none, "none" },
} };

// A value without a row in the table gives a null string rather than an error, so a new enumerator
// needs its row before it can be saved and read back.
template <typename E, std::size_t N> QString nameOf(const std::array<std::pair<E, const char*>, N>& names, E value)
{
    for (const auto& [e, name] : names)
        if (e == value)
            return QString::fromLatin1(name);
    return {};
}

// Matching is exact, case included: "arrow" is found, while "Arrow" gives nullopt, which decode
// turns into an error.
template <typename E, std::size_t N>
std::optional<E> valueNamed(const std::array<std::pair<E, const char*>, N>& names, const QString& raw)
{
    for (const auto& [e, name] : names)
        if (raw == QLatin1String(name))
            return e;
    return std::nullopt;
}

// Being noreturn, it lets callers go on as if the check had passed: decode dereferences the id
// right after the test that may end here.
[[noreturn]] void fail(const char* key, const char* what)
{
    throw JsonDecodeError(std::string("annotation \"") + key + "\": " + what);
}

// The point (3, 4) becomes the array [3.0, 4.0], the only shape that point() accepts back.
template <typename J> J pointJson(QPointF p)
{
    return J::array({ p.x(), p.y() });
}

template <typename J> void encode(J& j, const Annotation& a)
{
    j = J::object();
    j["id"] = uuidString(a.id);
    j["kind"] = rawValue(a.kind);
    j["start"] = pointJson<J>(a.start);
    j["end"] = pointJson<J>(a.end);
    j["text"] = a.text;
    j["color"] = a.color;
    j["fontSize"] = a.fontSize;
    j["fontName"] = a.fontName;
    // Unset optionals are left out rather than written as null. A `filled` that is set to false is
    // still written, so it stays distinct from one that was never set.
    if (a.arrowHead)
        j["arrowHead"] = rawValue(*a.arrowHead);
    if (a.strokeWidth)
        j["strokeWidth"] = *a.strokeWidth;
    if (a.points) {
        J points = J::array();
        for (QPointF p : *a.points)
            points.push_back(pointJson<J>(p));
        j["points"] = std::move(points);
    }
    if (a.filled)
        j["filled"] = *a.filled;
}

// Required keys must be present and not null; optional ones may be either.
template <typename J> const J* member(const J& j, const char* key, bool required)
{
    // With `required` set the result is never null, which is why decode dereferences it unchecked.
    // The pointer leads into `j` and lasts only as long as that does.
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        if (required)
            fail(key, "missing");
        return nullptr;
    }
    return &*it;
}

// Integers pass too, so a font size written as 14 reads as 14.0.
template <typename J> double number(const J& v, const char* key)
{
    if (!v.is_number())
        fail(key, "expected a number");
    return v.template get<double>();
}

template <typename J> QString text(const J& v, const char* key)
{
    if (!v.is_string())
        fail(key, "expected text");
    return QString::fromStdString(v.template get<std::string>());
}

template <typename J> QPointF point(const J& v, const char* key)
{
    // Extra coordinates are refused, not ignored. A coordinate that is not a number is reported
    // under the key of the point that holds it.
    if (!v.is_array() || v.size() != 2)
        fail(key, "expected a point [x, y]");
    return QPointF(number(v[0], key), number(v[1], key));
}

template <typename J> void decode(const J& j, Annotation& out)
{
    if (!j.is_object())
        throw JsonDecodeError("an annotation must be an object");
    Annotation a;
    const auto id = parseUuid(text(*member(j, "id", true), "id"));
    if (!id)
        fail("id", "not a UUID");
    a.id = *id;
    const auto kind = fromRawValue<Annotation::Kind>(text(*member(j, "kind", true), "kind"));
    if (!kind)
        fail("kind", "unknown kind");
    a.kind = *kind;
    a.start = point(*member(j, "start", true), "start");
    a.end = point(*member(j, "end", true), "end");
    a.text = text(*member(j, "text", true), "text");
    // Only presence is checked here; reading the components is left to the JSON conversion of
    // RGBA.
    a.color = member(j, "color", true)->template get<RGBA>();
    a.fontSize = number(*member(j, "fontSize", true), "fontSize");
    a.fontName = text(*member(j, "fontName", true), "fontName");
    if (const J* head = member(j, "arrowHead", false)) {
        const auto value = fromRawValue<Annotation::ArrowHead>(text(*head, "arrowHead"));
        if (!value)
            fail("arrowHead", "unknown arrow head");
        a.arrowHead = *value;
    }
    if (const J* width = member(j, "strokeWidth", false))
        a.strokeWidth = number(*width, "strokeWidth");
    // An empty list stays set but empty, unlike an absent key; boundingRect treats both alike and
    // falls back to `start` and `end`.
    if (const J* points = member(j, "points", false)) {
        if (!points->is_array())
            fail("points", "expected a list of points");
        std::vector<QPointF> list;
        list.reserve(points->size());
        for (const J& p : *points)
            list.push_back(point(p, "points"));
        a.points = std::move(list);
    }
    if (const J* filled = member(j, "filled", false)) {
        if (!filled->is_boolean())
            fail("filled", "expected true or false");
        a.filled = filled->template get<bool>();
    }
    out = std::move(a);
}

} // namespace

// The font size doubles as the circle's radius. Zero, a negative size and NaN all fail the
// comparison and take the default.
double Annotation::counterRadius() const
{
    return fontSize > 0 ? fontSize : defaultCounterRadius;
}

// A counter spreads around `start` and ignores `end`: at (50, 40) with font size 14 it covers x 36
// to 64 and y 26 to 54. Otherwise a non-empty point list decides, whatever the kind, and failing
// that the two corners in either order: (10, 8) and (4, 2) give a 6 by 6 rectangle at (4, 2).
// Stroke width is not counted, so outlines reach past the result.
QRectF Annotation::boundingRect() const
{
    if (kind == Kind::counter) {
        const double r = counterRadius();
        return QRectF(start.x() - r, start.y() - r, 2 * r, 2 * r);
    }
    if (points && !points->empty()) {
        double minX = points->front().x(), maxX = minX;
        double minY = points->front().y(), maxY = minY;
        for (QPointF p : *points) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        return QRectF(minX, minY, maxX - minX, maxY - minY);
    }
    return QRectF(std::min(start.x(), end.x()), std::min(start.y(), end.y()), std::abs(end.x() - start.x()),
        std::abs(end.y() - start.y()));
}

// The points move along with `start` and `end`, because boundingRect may take its answer from
// either.
void Annotation::translate(QPointF offset)
{
    start += offset;
    end += offset;
    if (points)
        for (QPointF& p : *points)
            p += offset;
}

std::size_t Annotation::hash() const
{
    std::size_t h = qHashMulti(
        0, id, static_cast<int>(kind), start.x(), start.y(), end.x(), end.y(), text, color.hash(), fontSize, fontName);
    // Optionals feed in whether they are set as well as their value, so an unset width and a width
    // of 0 differ in the input. The points follow one by one, which makes their order count.
    h = qHashMulti(h, arrowHead.has_value(), arrowHead ? static_cast<int>(*arrowHead) : 0, strokeWidth.has_value(),
        strokeWidth.value_or(0), points.has_value(), filled.has_value(), filled.value_or(false));
    if (points)
        for (QPointF p : *points)
            h = qHashMulti(h, p.x(), p.y());
    return h;
}

QString rawValue(Annotation::Kind kind)
{
    return nameOf(kindNames, kind);
}

template <> std::optional<Annotation::Kind> fromRawValue<Annotation::Kind>(const QString& raw)
{
    return valueNamed(kindNames, raw);
}

QString rawValue(Annotation::ArrowHead head)
{
    return nameOf(headNames, head);
}

template <> std::optional<Annotation::ArrowHead> fromRawValue<Annotation::ArrowHead>(const QString& raw)
{
    return valueNamed(headNames, raw);
}

void to_json(nlohmann::ordered_json& j, const Annotation& annotation)
{
    encode(j, annotation);
}
void from_json(const nlohmann::ordered_json& j, Annotation& annotation)
{
    decode(j, annotation);
}
void to_json(nlohmann::json& j, const Annotation& annotation)
{
    encode(j, annotation);
}
void from_json(const nlohmann::json& j, Annotation& annotation)
{
    decode(j, annotation);
}

} // namespace veilbrook
