/*
 * Feeds ImageFileReader whole, damaged and oversized images, from temporary files and from memory,
 * and checks the images returned or the ImageReadError thrown. The helpers assemble a small PNG by
 * hand, chunk by chunk, because its header has to claim a size that its data does not have.
 * Several tests look for a fragment of the error message, such as "too large" or "incomplete", so
 * rewording those messages breaks them. The animation tests depend on three-calls.gif in the test
 * data folder.
 */
#include "VeilbrookKit/ImageFileReader.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// A failed ASSERT here ends only this helper, not the calling test. The file is closed when it
// goes out of scope, so the bytes are written out before the reader opens it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Bit-by-bit CRC-32 as PNG uses it: the register starts as all ones and is inverted at the end.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char byte : bytes) {
        // Without the cast, a signed char from 0x80 up would be sign-extended and disturb the
        // upper 24 bits too.
        crc ^= static_cast<quint8>(byte);
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG chunk: length, type, data, CRC over type and data.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    const quint32 length = static_cast<quint32>(data.size());
    // PNG stores numbers with the highest byte first: a length of 13 becomes 00 00 00 0D.
    for (int shift : { 24, 16, 8, 0 })
        out.append(static_cast<char>((length >> shift) & 0xff));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    const quint32 crc = crc32Of(body);
    for (int shift : { 24, 16, 8, 0 })
        out.append(static_cast<char>((crc >> shift) & 0xff));
    return out;
}

// A few hundred bytes that claim a 60000 by 60000 pixel image.
QByteArray decompressionBomb()
{
    QByteArray header;
    for (quint32 v : { 60000u, 60000u })
        for (int shift : { 24, 16, 8, 0 })
            header.append(static_cast<char>((v >> shift) & 0xff));
    // The explicit length keeps the three zero bytes, at the first of which a C string would end.
    header.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    // One short row of image data; qCompress gives a zlib stream after a 4-byte length.
    const QByteArray compressed = qCompress(QByteArray(1 + 3 * 16, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", {});
}

} // namespace

TEST(ImageFileReader, ReadsImagesAsPremultipliedRgba)
{
    QTemporaryDir dir;
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("in.png")));
    const QImage read = ImageFileReader::read(dir.filePath("in.png"));
    EXPECT_EQ(read.size(), QSize(30, 20));
    EXPECT_EQ(read.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(read.pixelColor(5, 5), QColor(Qt::red));
}

TEST(ImageFileReader, RefusesWhatIsNotAReadableImage)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath("notes.png"), "Jane Doe, SSN 123-45-6789\n");
    writeBytes(dir.filePath("empty.png"), {});
    QByteArray truncated;
    {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(dir.filePath("whole.png"));
        QFile file(dir.filePath("whole.png"));
        file.open(QIODevice::ReadOnly);
        // The signature and the header chunk take 33 bytes, so 40 bytes still give the image's
        // size but hold no pixel data.
        truncated = file.readAll().left(40);
    }
    writeBytes(dir.filePath("truncated.png"), truncated);
    for (const char* name : { "notes.png", "empty.png", "truncated.png", "missing.png" })
        EXPECT_THROW(ImageFileReader::read(dir.filePath(name)), ImageReadError) << name;
    EXPECT_THROW(ImageFileReader::read(dir.path()), ImageReadError);
}

TEST(ImageFileReader, RefusesAnAbsurdPixelCountBeforeDecoding)
{
    QTemporaryDir dir;
    const QByteArray bomb = decompressionBomb();
    ASSERT_LT(bomb.size(), 1000);
    writeBytes(dir.filePath("bomb.png"), bomb);
    try {
        ImageFileReader::read(dir.filePath("bomb.png"));
        FAIL() << "a 3.6-gigapixel image must be refused";
    } catch (const ImageReadError& e) {
        // The single short row could not fill the image anyway, so the message is what tells a
        // refusal by size from a decoding failure.
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

TEST(ImageFileReader, BytesInMemoryPassTheSameChecksAsAFile)
{
    QImage small(8, 4, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    const QImage read = ImageFileReader::readData(png, QStringLiteral("small.png"));
    EXPECT_EQ(read.size(), QSize(8, 4));
    EXPECT_EQ(read.format(), QImage::Format_RGBA8888_Premultiplied);

    // Each entry pairs a fragment of the expected message with the bytes. The last one opens like
    // a JPEG, but its first segment announces 16 bytes and the data ends before that, so it must
    // count as incomplete and not as something other than an image.
    const std::pair<const char*, QByteArray> refused[] = {
        { "too large", decompressionBomb() },
        { "not an image", QByteArray("just some words\n") },
        { "not an image", QByteArray() },
        { "incomplete", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 12) },
    };
    for (const auto& [reason, bytes] : refused) {
        try {
            ImageFileReader::readData(bytes, QStringLiteral("handed.png"));
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining entries.
            ADD_FAILURE() << "accepted bytes that are " << reason;
        } catch (const ImageReadError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

TEST(ImageFileReader, RefusesAFileCutShort)
{
    QTemporaryDir dir;
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(dir.filePath("whole.jpg"), "JPG", 90));
    QFile whole(dir.filePath("whole.jpg"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    writeBytes(dir.filePath("cut.jpg"), bytes.left(bytes.size() * 6 / 10));
    EXPECT_EQ(ImageFileReader::read(dir.filePath("whole.jpg")).size(), QSize(200, 120));
    try {
        ImageFileReader::read(dir.filePath("cut.jpg"));
        FAIL() << "a JPEG without its end is shown with a grey lower part, not refused by the decoder";
    } catch (const ImageReadError& e) {
        EXPECT_NE(std::string(e.what()).find("incomplete"), std::string::npos) << e.what();
    }

    QFile gif(QStringLiteral(VEILBROOK_TEST_DATA "/three-calls.gif"));
    ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
    // chopped must not be asked for more bytes than there are, so the GIF has to be longer than
    // 2000 bytes.
    writeBytes(dir.filePath("cut.gif"), gif.readAll().chopped(2000));
    EXPECT_THROW(ImageFileReader::readFrames(dir.filePath("cut.gif")), ImageReadError);
}

TEST(ImageFileReader, ReadsEveryFrameOrRefusesToPickOne)
{
    const QString animation = QStringLiteral(VEILBROOK_TEST_DATA "/three-calls.gif");
    const std::vector<QImage> frames = ImageFileReader::readFrames(animation);
    ASSERT_EQ(frames.size(), 3u);
    for (const QImage& frame : frames) {
        EXPECT_EQ(frame.size(), QSize(360, 64));
        EXPECT_EQ(frame.format(), QImage::Format_RGBA8888_Premultiplied);
    }
    // Differing frames show that the first one was not simply returned three times.
    EXPECT_NE(frames[0], frames[1]);
    try {
        ImageFileReader::read(animation);
        FAIL() << "one frame of three must not stand for the file";
    } catch (const ImageReadError& e) {
        EXPECT_NE(std::string(e.what()).find("3 frames"), std::string::npos) << e.what();
    }

    // A single picture is one frame.
    QTemporaryDir dir;
    QImage still(30, 20, QImage::Format_RGB32);
    still.fill(Qt::red);
    ASSERT_TRUE(still.save(dir.filePath("still.png")));
    EXPECT_EQ(ImageFileReader::readFrames(dir.filePath("still.png")).size(), 1u);
}
