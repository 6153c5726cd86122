#pragma once

#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RawValue.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

// One editor mark on an image, in source pixels (origin top-left, y down).
struct Annotation {
    enum class Kind { arrow, box, text, counter, highlight, ellipse, freehand, blur };
    enum class ArrowHead { standard, none };

    QUuid id;
    Kind kind = Kind::box;
    // Arrow tail, a corner of a box, ellipse, highlight or blur patch, the
    // top-left of a text line, the centre of a counter.
    QPointF start;
    // Arrow tip or the opposite corner; text and counter marks ignore it.
    QPointF end;
    // The words of a text mark, the label of a counter.
    QString text;
    RGBA color;
    // Text size of a text mark, radius of a counter; 0 or less: the default.
    double fontSize = 0;
    QString fontName;
    // Absent: drawn like `standard`.
    std::optional<ArrowHead> arrowHead;
    // Absent: the default width of the image.
    std::optional<double> strokeWidth;
    // The path of a freehand stroke.
    std::optional<std::vector<QPointF>> points;
    // A box is filled only when this is true.
    std::optional<bool> filled;

    static constexpr double defaultCounterRadius = 18;

    // `fontSize` when above 0, else 18.
    double counterRadius() const;
    // A counter: the square of side 2 × radius centred on `start`. A mark
    // carrying points: the smallest rectangle holding them. Otherwise the
    // rectangle spanned by `start` and `end`.
    QRectF boundingRect() const;
    // Moves `start`, `end` and every point by the offset.
    void translate(QPointF offset);

    friend bool operator==(const Annotation&, const Annotation&) = default;
    std::size_t hash() const;
};

QString rawValue(Annotation::Kind kind);
template <> std::optional<Annotation::Kind> fromRawValue<Annotation::Kind>(const QString& raw);
QString rawValue(Annotation::ArrowHead head);
template <> std::optional<Annotation::ArrowHead> fromRawValue<Annotation::ArrowHead>(const QString& raw);

// The record's own JSON form: "id", "kind", "start", "end" ([x, y]), "text",
// "color", "fontSize", "fontName", then "arrowHead", "strokeWidth", "points"
// and "filled" only when present. Reading needs the first eight and takes the
// last four absent or null; anything else throws JsonDecodeError.
void to_json(nlohmann::ordered_json& j, const Annotation& annotation);
void from_json(const nlohmann::ordered_json& j, Annotation& annotation);
void to_json(nlohmann::json& j, const Annotation& annotation);
void from_json(const nlohmann::json& j, Annotation& annotation);

} // namespace veilbrook

template <> struct std::hash<veilbrook::Annotation> {
    std::size_t operator()(const veilbrook::Annotation& a) const noexcept { return a.hash(); }
};
