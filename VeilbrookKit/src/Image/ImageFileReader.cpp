#include "VeilbrookKit/ImageFileReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace veilbrook {

namespace {

// Bytes Qt may allocate for one decoded image: the largest accepted bitmap at
// four bytes a pixel, with room for the decoder's own buffers.
constexpr int allocationLimitMegabytes = 512;

std::string quoted(const QString& path)
{
    return "\"" + path.toStdString() + "\"";
}

bool startsWith(const QByteArray& data, std::initializer_list<unsigned char> bytes)
{
    if (data.size() < static_cast<qsizetype>(bytes.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : bytes)
        if (static_cast<unsigned char>(data[i++]) != b)
            return false;
    return true;
}

unsigned char at(const QByteArray& data, qsizetype i)
{
    return static_cast<unsigned char>(data[i]);
}

// A JPEG stream is whole when its segments lead to the end-of-image marker.
// Decoders show a cut file as a picture with a grey or smeared lower part
// and report no error.
bool jpegIsWhole(const QByteArray& data)
{
    const qsizetype size = data.size();
    qsizetype pos = 2;
    while (pos + 1 < size) {
        if (at(data, pos) != 0xFF)
            return false;
        const unsigned char marker = at(data, pos + 1);
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9) // end of image
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= size)
            return false;
        const qsizetype length = (at(data, pos + 2) << 8) | at(data, pos + 3);
        if (length < 2)
            return false;
        pos += 2 + length;
        if (marker != 0xDA) // not start of scan
            continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        while (pos + 1 < size) {
            if (at(data, pos) == 0xFF) {
                const unsigned char next = at(data, pos + 1);
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                    break;
            }
            ++pos;
        }
    }
    return false;
}

// A GIF stream ends with its trailer byte.
bool gifIsWhole(const QByteArray& data)
{
    return !data.isEmpty() && at(data, data.size() - 1) == 0x3B;
}

// Formats whose decoders accept a cut file without an error are checked for
// their end marker here; PNG and the others fail to decode when cut.
bool isWhole(const QByteArray& data)
{
    if (startsWith(data, { 0xFF, 0xD8 }))
        return jpegIsWhole(data);
    if (startsWith(data, { 'G', 'I', 'F', '8' }))
        return gifIsWhole(data);
    return true;
}

QByteArray contents(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ImageReadError("The file " + quoted(path) + " does not exist.");
    if (!info.isFile() || !info.isReadable())
        throw ImageReadError("The file " + quoted(path) + " cannot be read.");
    if (info.size() > ImageFileReader::maxFileBytes)
        throw ImageReadError("The image " + quoted(path) + " is too large to open.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImageReadError("The file " + quoted(path) + " cannot be read.");
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ImageReadError("The file " + quoted(path) + " cannot be read.");
    return data;
}

QImage decoded(QImageReader& reader, const QString& path)
{
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > ImageFileReader::maxPixels)
        throw ImageReadError("The image " + quoted(path) + " is too large to open (" + std::to_string(size.width())
            + " by " + std::to_string(size.height()) + " pixels; at most "
            + std::to_string(ImageFileReader::maxPixels / 1'000'000) + " million pixels are accepted).");
    QImage image = reader.read();
    if (image.isNull())
        throw ImageReadError(
            "The image " + quoted(path) + " could not be decoded: " + reader.errorString().toStdString());
    if (static_cast<qint64>(image.width()) * image.height() > ImageFileReader::maxPixels)
        throw ImageReadError("The image " + quoted(path) + " is too large to open.");
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Every frame of the bytes, or the first only; refuses a file cut short.
std::vector<QImage> frames(QByteArray data, const QString& path, bool all)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMegabytes);
    if (!reader.canRead())
        throw ImageReadError("The file " + quoted(path) + " is not an image that can be read.");
    if (!isWhole(data))
        throw ImageReadError("The image " + quoted(path)
            + " is incomplete: the file ends before the picture does, so it is not opened.");

    const int count = reader.imageCount();
    if (!all && count > 1)
        throw ImageReadError("The image " + quoted(path) + " holds " + std::to_string(count)
            + " frames; it is not opened as one picture, because the others would be left out.");
    if (count > ImageFileReader::maxFrames)
        throw ImageReadError("The image " + quoted(path) + " holds too many frames to open (" + std::to_string(count)
            + "; at most " + std::to_string(ImageFileReader::maxFrames) + " are accepted).");

    std::vector<QImage> images;
    qint64 pixels = 0;
    const int wanted = all ? std::max(count, 1) : 1;
    for (int i = 0; i < wanted; ++i) {
        // Some decoders move on to the next frame as they read one, others
        // when told; telling the first kind does nothing.
        if (i > 0)
            reader.jumpToNextImage();
        if (i > 0 && !reader.canRead())
            throw ImageReadError("The image " + quoted(path) + " is incomplete: only " + std::to_string(i) + " of its "
                + std::to_string(count) + " frames could be read.");
        QImage image = decoded(reader, path);
        pixels += static_cast<qint64>(image.width()) * image.height();
        if (pixels > ImageFileReader::maxTotalPixels)
            throw ImageReadError("The image " + quoted(path) + " is too large to open.");
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace

QImage ImageFileReader::read(const QString& path)
{
    return frames(contents(path), path, false).front();
}

std::vector<QImage> ImageFileReader::readFrames(const QString& path)
{
    return frames(contents(path), path, true);
}

QImage ImageFileReader::readData(const QByteArray& data, const QString& name)
{
    if (data.size() > maxFileBytes)
        throw ImageReadError("The image " + quoted(name) + " is too large to open.");
    return frames(data, name, false).front();
}

std::vector<QImage> ImageFileReader::readFrames(const QByteArray& data, const QString& name)
{
    if (data.size() > maxFileBytes)
        throw ImageReadError("The image " + quoted(name) + " is too large to open.");
    return frames(data, name, true);
}

} // namespace veilbrook
