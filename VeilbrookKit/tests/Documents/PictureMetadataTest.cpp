/*
 * Checks that pictureWithoutMetadata takes planted names out of a PNG or JPEG and leaves a picture
 * that still decodes. Each sample is made in memory, given hand-built chunks or segments and extra
 * bytes after its end, then rebuilt, searched and loaded again. Other formats and cut-off files
 * must give no result.
 */
#include "Documents/PictureMetadata.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

QByteArray encoded(const char* format)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    // The length counts the data alone and is written high byte first, so six bytes of data give
    // 00 00 00 06. The four zeros at the end fill the checksum's place.
    QByteArray out;
    const auto length = static_cast<quint32>(data.size());
    for (int shift : { 24, 16, 8, 0 })
        out += static_cast<char>((length >> shift) & 0xFF);
    return out + type + data + QByteArray(4, '\0');
}

QByteArray segment(unsigned char marker, const QByteArray& data)
{
    // The length counts its own two bytes but not the marker: 20 bytes of data give 22, written 00
    // 16.
    const auto length = static_cast<quint16>(data.size() + 2);
    QByteArray out;
    for (const int byte : { 0xFF, int(marker), length >> 8, length & 0xFF })
        out += static_cast<char>(byte);
    return out + data;
}

} // namespace

TEST(PictureMetadata, PngKeepsItsPixelsAndLosesTextTimeAndWhatFollowsItsEnd)
{
    QByteArray png = encoded("PNG");
    // A chunk's length field stands four bytes before its type, so the end chunk starts here.
    const qsizetype end = png.indexOf("IEND") - 4;
    png.insert(end,
        chunk("tEXt", "Author\0Marcus Delgado") + chunk("iTXt", "XML:com.adobe.xmp\0\0\0\0\0Marcus")
            + chunk("tIME", "1234567") + chunk("zzZz", "Marcus"));
    png += "Marcus Delgado";
    const auto rebuilt = pictureWithoutMetadata(png);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->contains("Marcus"));
    EXPECT_FALSE(rebuilt->contains("tIME"));
    const QImage image = QImage::fromData(*rebuilt);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(3, 3), QColor(200, 40, 40));
}

TEST(PictureMetadata, JpegKeepsItsPixelsAndLosesExifXmpAndComments)
{
    QByteArray jpeg = encoded("JPEG");
    // Position 2 is right behind the start-of-image marker, FF D8.
    jpeg.insert(2,
        segment(0xE1, QByteArray("Exif\0\0Marcus Delgado", 20)) + segment(0xE1, "http://ns.adobe.com/xap/1.0/ Marcus")
            + segment(0xFE, "Marcus Delgado"));
    jpeg += "Marcus Delgado";
    const auto rebuilt = pictureWithoutMetadata(jpeg);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->contains("Marcus"));
    EXPECT_FALSE(rebuilt->contains("Exif"));
    EXPECT_FALSE(QImage::fromData(*rebuilt).isNull());
}

TEST(PictureMetadata, OtherOrDamagedPicturesAreNotRead)
{
    // Forty bytes of a PNG are its 8-byte signature, the 25-byte header chunk and 7 bytes of the
    // next chunk.
    for (const QByteArray& data : { encoded("BMP"), QByteArray("GIF89a Marcus"), QByteArray("<svg>Marcus</svg>"),
             encoded("PNG").left(40), encoded("JPEG").left(30), QByteArray() })
        EXPECT_FALSE(pictureWithoutMetadata(data)) << data.left(8).toHex().toStdString();
}
