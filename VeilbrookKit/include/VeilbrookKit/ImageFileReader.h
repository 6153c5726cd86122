#pragma once

#include "VeilbrookKit/Error.h"

#include <QImage>
#include <QString>

namespace veilbrook {

// A file that is not an image this system reads, or one it refuses to open.
class ImageReadError : public Error {
public:
    using Error::Error;
};

// Opens image files with caps on their size, so that a small file claiming an
// enormous bitmap (a decompression bomb) is refused instead of exhausting
// memory. Orientation tags are applied.
class ImageFileReader {
public:
    // Images above this many pixels are refused.
    static constexpr qint64 maxPixels = 100'000'000;

    // The decoded image in Format_RGBA8888_Premultiplied. Throws ImageReadError
    // with a sentence for the user.
    static QImage read(const QString& path);
};

} // namespace veilbrook
