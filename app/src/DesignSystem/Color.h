#pragma once

#include "VeilbrookKit/RGBA.h"

#include <QColor>
#include <QString>

#include <optional>

namespace veilbrook {

// Conversions of the view layer's colour (QColor) to and from the stored
// forms: a "#RRGGBB" text and the model's RGBA record.
namespace Color {

// An opaque sRGB colour from exactly six hexadecimal digits after one optional
// leading "#"; spaces and tabs around the text are ignored (line breaks are
// not). Nothing for anything else.
std::optional<QColor> fromHex(const QString& text);

// "#" and six upper-case hexadecimal digits; the opacity is not part of it.
QString hex(const QColor& color);

// The colour's sRGB components, unclamped; mid grey when the colour has none.
RGBA rgba(const QColor& color);

// The view colour of a stored RGBA.
QColor fromRGBA(const RGBA& rgba);

} // namespace Color

} // namespace veilbrook
