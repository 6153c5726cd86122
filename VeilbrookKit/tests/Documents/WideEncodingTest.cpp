/*
 * Checks that UTF-16 and UTF-32 text without a byte-order mark is recognised from its bytes alone,
 * and that DocumentDecoder turns such files away. The wide samples come mostly from one short note
 * encoded in each form; the counterexamples are empty, plain or NUL-holding bytes that must yield
 * no encoding.
 */
#include "VeilbrookKit/WideEncoding.h"

#include "VeilbrookKit/DocumentDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace veilbrook;

namespace {

// Without the WriteBom flag the encoder puts no byte-order mark in front, which is the case under
// test.
QByteArray encoded(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

// All ASCII, so in UTF-16 one byte of each pair is zero, and in UTF-32 three of every four.
const QString kNote = QStringLiteral("Pt Maren Oyelaran, SSN 219-09-9999\r\nf/u 2 wk\r\n");

} // namespace

TEST(WideEncoding, NamesWideTextWrittenWithoutAByteOrderMark)
{
    struct Case {
        QStringConverter::Encoding encoding;
        WideEncoding expected;
    };
    const Case cases[] = {
        { QStringConverter::Utf16LE, WideEncoding::utf16LE },
        { QStringConverter::Utf16BE, WideEncoding::utf16BE },
        { QStringConverter::Utf32LE, WideEncoding::utf32LE },
        { QStringConverter::Utf32BE, WideEncoding::utf32BE },
    };
    for (const Case& c : cases) {
        const QByteArray bytes = encoded(kNote, c.encoding);
        EXPECT_EQ(unmarkedWideEncoding(bytes), c.expected) << encodingName(c.expected).toStdString();
        // A little text of other characters, a stray byte at the end, or a
        // single character is still that encoding.
        EXPECT_EQ(unmarkedWideEncoding(encoded(kNote + QStringLiteral("\u4e2d\u6587"), c.encoding)), c.expected);
        EXPECT_EQ(unmarkedWideEncoding(bytes + "\n"), c.expected);
        EXPECT_EQ(unmarkedWideEncoding(encoded(QStringLiteral("a"), c.encoding)), c.expected);
    }
    EXPECT_EQ(encodingName(WideEncoding::utf16LE), QStringLiteral("UTF-16LE"));
    EXPECT_EQ(encodingName(WideEncoding::utf32BE), QStringLiteral("UTF-32BE"));
}

TEST(WideEncoding, OtherBytesAreNotWideText)
{
    // The lengths are given because a QByteArray made from a plain C string ends at its first NUL.
    // The samples of 20, 64 and 4 bytes divide evenly into wide units, so size alone must not
    // decide.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("a"),
        kNote.toUtf8(),
        QByteArray("Pt seen today\0", 14),
        QByteArray("notes.txt\0scan-0412.pdf\0labs.csv\0", 33),
        QByteArray("Nothing\0here\0at\0all\0", 20),
        QByteArray(64, '\0'),
        QByteArray("\0\0\0\0", 4),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(unmarkedWideEncoding(bytes).has_value()) << bytes.toHex().toStdString();
}

// A text file in a wide encoding without a byte-order mark is not read as the
// UTF-8 it only seems to be.
TEST(WideEncoding, TheDocumentDecoderRefusesWideTextFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : { "export.txt", "export.csv", "export.json" }) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encoded(kNote, QStringConverter::Utf16LE));
        file.close();
        EXPECT_FALSE(DocumentDecoder::decode(path).has_value()) << name;
        // The bytes passed in are UTF-32BE while the file at that path holds UTF-16LE; neither may
        // be decoded.
        EXPECT_FALSE(DocumentDecoder::decode(encoded(kNote, QStringConverter::Utf32BE), path).has_value()) << name;
    }
    // Text that merely holds a NUL is read.
    const auto plain = DocumentDecoder::decode(QByteArray("SSN 219-09-9999\0", 16), QStringLiteral("note.txt"));
    ASSERT_TRUE(plain.has_value());
    // Only the start is compared, so the test does not fix what becomes of the trailing NUL.
    EXPECT_TRUE(plain->textValue().startsWith(QStringLiteral("SSN")));
}
