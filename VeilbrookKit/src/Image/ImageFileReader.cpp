#include "VeilbrookKit/ImageFileReader.h"

#include <QFileInfo>
#include <QImageReader>

namespace veilbrook {

namespace {

// Bytes Qt may allocate for one decoded image: the largest accepted bitmap at
// four bytes a pixel, with room for the decoder's own buffers.
constexpr int allocationLimitMegabytes = 512;

std::string quoted(const QString& path)
{
    return "\"" + path.toStdString() + "\"";
}

} // namespace

QImage ImageFileReader::read(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ImageReadError("The file " + quoted(path) + " does not exist.");
    if (!info.isFile() || !info.isReadable())
        throw ImageReadError("The file " + quoted(path) + " cannot be read.");

    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMegabytes);
    if (!reader.canRead())
        throw ImageReadError("The file " + quoted(path) + " is not an image that can be read.");

    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > maxPixels)
        throw ImageReadError("The image " + quoted(path) + " is too large to open (" + std::to_string(size.width())
            + " by " + std::to_string(size.height()) + " pixels; at most " + std::to_string(maxPixels / 1'000'000)
            + " million pixels are accepted).");

    QImage image = reader.read();
    if (image.isNull())
        throw ImageReadError(
            "The image " + quoted(path) + " could not be decoded: " + reader.errorString().toStdString());
    if (static_cast<qint64>(image.width()) * image.height() > maxPixels)
        throw ImageReadError("The image " + quoted(path) + " is too large to open.");
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace veilbrook
