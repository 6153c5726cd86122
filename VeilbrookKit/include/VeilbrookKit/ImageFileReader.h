#pragma once

#include "VeilbrookKit/Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace veilbrook {

// A file that is not an image this system reads, or one it refuses to open.
class ImageReadError : public Error {
public:
    using Error::Error;
};

// Opens image files with caps on their size, so that a small file claiming an
// enormous bitmap (a decompression bomb) is refused instead of exhausting
// memory. Orientation tags are applied. A file cut short (a JPEG or GIF
// without its end marker, or one whose frames cannot all be decoded) is
// refused rather than shown in part.
class ImageFileReader {
public:
    // Images above this many pixels are refused.
    static constexpr qint64 maxPixels = 100'000'000;
    // Files with more frames, or more pixels in all their frames, are refused.
    static constexpr int maxFrames = 500;
    static constexpr qint64 maxTotalPixels = 400'000'000;
    // Files larger than this are not read into memory to be opened.
    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;

    // The decoded image in Format_RGBA8888_Premultiplied. A file of several
    // frames (an animation, a multi-page TIFF) is refused, so that none is
    // silently left out. Throws ImageReadError with a sentence for the user.
    static QImage read(const QString& path);

    // Every frame of the file, in order, each in Format_RGBA8888_Premultiplied.
    // Throws ImageReadError.
    static std::vector<QImage> readFrames(const QString& path);

    // The same as read() over bytes another program handed over; `name` is
    // what the messages call them. Throws ImageReadError.
    static QImage readData(const QByteArray& data, const QString& name);
    // The same as readFrames() over bytes already read. Throws ImageReadError.
    static std::vector<QImage> readFrames(const QByteArray& data, const QString& name);
};

} // namespace veilbrook
