#pragma once

#include <QByteArray>

#include <optional>

namespace veilbrook {

// A picture inside a document, rebuilt from the parts that draw it: a PNG
// keeps its header, palette, transparency, colour and pixel chunks (no text,
// time, profile or unknown chunk), a JPEG its frame and scan (no EXIF, XMP,
// comment or other application segment). Nothing after the picture's end
// is kept. Any other kind of picture (or a damaged one) is not read here:
// nothing comes back and the picture is left out.
std::optional<QByteArray> pictureWithoutMetadata(const QByteArray& data);

} // namespace veilbrook
