// The two redaction actions other programs call, run directly: real
// detection, real text recognition, and tesseract as an independent reader of
// what comes back.

#include "Automation/ShortcutsActions.h"

#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace veilbrook;

namespace {

// Own XDG folders, so that no rules file of the user's joins the detectors.
class ShortcutsActionsTest : public ::testing::Test {
protected:
    // The folders are set up inside m_home before the test body and given up in TearDown, so one
    // test's folders do not carry over into the next.
    void SetUp() override { m_xdg.emplace(m_home); }
    void TearDown() override { m_xdg.reset(); }

    // What tesseract reads in PNG bytes; nothing when the tool is missing.
    std::optional<QString> tesseractReads(const QByteArray& png)
    {
        // A missing tool gives nothing rather than a failure, so each caller decides whether to
        // skip or to insist on a reading.
        if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
            return std::nullopt;
        const QString path = m_home.filePath(QStringLiteral("read.png"));
        QFile file(path);
        // A short write also counts as nothing read; otherwise tesseract would be judged on a cut
        // file.
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            return std::nullopt;
        // Closing flushes the bytes to disk before the other process opens the file by its path.
        file.close();
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        // Holds tesseract's OpenMP code to a single thread.
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        // The dash as output name makes tesseract print the text, which is collected from standard
        // output below.
        process.start(QStringLiteral("tesseract"), { path, QStringLiteral("-") });
        if (!process.waitForFinished(60000))
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Declared before m_xdg, which is built from it, so the directory outlives the folders object.
    QTemporaryDir m_home;
    std::optional<test::ScopedXdgFolders> m_xdg;
};

// Dark text on white, large enough for any reader.
QImage pictureWithText(const QString& text)
{
    QImage image(900, 140, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(20, 0, 860, 140), Qt::AlignVCenter | Qt::AlignLeft, text);
    return image;
}

// Encodes in memory through a QBuffer; the format name, "PNG" or "JPEG" here, picks the encoder.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG whose header says it is `side` pixels square, its checksum mended.
QByteArray claimingSize(QByteArray png, quint32 side)
{
    // In a PNG the width sits at bytes 16 to 19 and the height at 20 to 23, both big-endian. A
    // side of 100000 is 0x000186A0, written as 00 01 86 A0. The input must already hold a full
    // header, since bytes are replaced in place in this function's own copy.
    for (int at : { 16, 20 })
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xff);
    // The CRC-32 of the header chunk covers its type and its data, 4 + 13 = 17 bytes from offset
    // 12, and is stored after them at byte 29. Without the new checksum a decoder could refuse the
    // file as damaged, and the claimed size would not be what is tested.
    quint32 crc = 0xffffffffu;
    for (char byte : png.mid(12, 17)) {
        crc ^= static_cast<quint8>(byte);
        // The bracket is all ones when the low bit is set and zero otherwise, so the polynomial is
        // mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
    return png;
}

// Turns a thrown error into its text so that it can be compared. A run that throws nothing yields
// "(no error)", which then fails the comparison; anything not derived from std::exception passes
// through and fails the test.
std::string messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST_F(ShortcutsActionsTest, TextComesBackWithEveryIdentifierReplacedAndPlainTextUnchanged)
{
    // With no identifier in it, the text must come back character for character, not merely
    // without tokens.
    const QString plain = QStringLiteral("The meeting moved to the blue room after lunch.");
    EXPECT_EQ(RedactPHIIntent { plain }.perform(), plain);

    // Numbers count per kind of identifier, so the name and the address are both number 1.
    const QString redacted = RedactPHIIntent { QStringLiteral("Jane Doe wrote from jane@example.com") }.perform();
    EXPECT_EQ(redacted, QStringLiteral("[NAME_1] wrote from [EMAIL_1]"));
}

TEST_F(ShortcutsActionsTest, TextAboveTheCapIsRefusedWithoutBeingRead)
{
    // One character over the limit, so the test pins the boundary as well as the refusal.
    const RedactPHIIntent intent { QString(RedactPHIIntent::maximumLength + 1, QLatin1Char('a')) };
    try {
        intent.perform();
        FAIL() << "an over-long text must be refused";
    } catch (const ShortcutsRefusal& refusal) {
        EXPECT_EQ(refusal.kind(), ShortcutsRefusal::Kind::inputTooLarge);
        EXPECT_EQ(std::string(refusal.what()),
            "That text is too long to redact here (more than 2,000,000 characters), so nothing was returned.");
    }
}

TEST_F(ShortcutsActionsTest, TheReturnedFileIsNamedAfterTheInput)
{
    // Only the last extension goes, so archive.tar.gz keeps archive.tar, and folders in the name
    // are dropped. A name that is nothing but an extension counts as empty. The cut to 200
    // characters applies to the base before the suffix is added: 300 become 200, plus 13 for
    // "-redacted.png".
    const std::pair<QString, QString> cases[] = {
        { "scan.jpeg", "scan-redacted.png" },
        { "scan", "scan-redacted.png" },
        { "", "redacted.png" },
        { "archive.tar.gz", "archive.tar-redacted.png" },
        { "../../etc/scan.png", "scan-redacted.png" },
        { ".png", "redacted.png" },
        { QString(300, QLatin1Char('x')) + ".png", QString(200, QLatin1Char('x')) + "-redacted.png" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(RedactImageIntent({ {}, input }).outputFilename(), expected) << input.toStdString();
}

TEST_F(ShortcutsActionsTest, WhatIsNotOneWholePictureIsRefusedAsUnreadable)
{
    // A small file whose header claims a 100000 by 100000 picture is refused
    // by that header, before anything of that size is made.
    const QByteArray bomb = claimingSize(encoded(pictureWithText(QStringLiteral("x")), "PNG"), 100000);
    // The four inputs fail for different reasons, yet the caller gets the same sentence for each.
    // The cut JPEG keeps its opening bytes, so a recognisable start is not enough.
    const std::pair<const char*, QByteArray> refused[] = {
        { "plain text", QByteArray("Jane Doe, 12 Elm Street\n") },
        { "nothing", QByteArray() },
        { "a bomb", bomb },
        { "a cut JPEG", encoded(pictureWithText(QStringLiteral("Jane")), "JPEG").left(600) },
    };
    for (const auto& [what, bytes] : refused) {
        const RedactImageIntent intent { bytes, QStringLiteral("input.png") };
        EXPECT_EQ(messageOf([&] { intent.perform(QString()); }), "Couldn't read that image.") << what;
    }
}

TEST_F(ShortcutsActionsTest, AnAddressInAPictureIsBoxedUnlessItsCategoryIsSwitchedOff)
{
    const QImage picture = pictureWithText(QStringLiteral("jane.doe@example.com"));
    const QByteArray jpeg = encoded(picture, "JPEG");
    // Shows first that the reader can make out the address in the untouched picture; without that,
    // its absence afterwards would prove nothing.
    const auto before = tesseractReads(encoded(picture, "PNG"));
    if (!before)
        GTEST_SKIP() << "tesseract is not installed";
    ASSERT_TRUE(before->contains(QStringLiteral("example.com"))) << before->toStdString();

    const RedactedImageFile file = RedactImageIntent { jpeg, QStringLiteral("scan.jpeg") }.perform(QString());
    EXPECT_EQ(file.fileName, "scan-redacted.png");
    // The input was a JPEG, but the result is a PNG in its bytes as well as in its name.
    EXPECT_TRUE(file.data.startsWith("\x89PNG"));
    QImage returned;
    ASSERT_TRUE(returned.loadFromData(file.data, "PNG"));
    EXPECT_EQ(returned.size(), picture.size());
    const auto after = tesseractReads(file.data);
    // The tool was found for the first reading, so an empty result here is a failure and not a
    // reason to skip.
    ASSERT_TRUE(after);
    // Both halves of the address are looked for, so a box covering just one of them fails.
    EXPECT_FALSE(after->contains(QStringLiteral("example"))) << after->toStdString();
    EXPECT_FALSE(after->contains(QStringLiteral("jane"))) << after->toStdString();

    // With e-mail addresses switched off in Settings, the address stays.
    const RedactedImageFile kept
        = RedactImageIntent { jpeg, QStringLiteral("scan.jpeg") }.perform(QStringLiteral("emails"));
    // The counterpart of the check above: the same picture keeps its address, so the box came from
    // the e-mail category and not from a blanket cover.
    const auto read = tesseractReads(kept.data);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->contains(QStringLiteral("example.com"))) << read->toStdString();
}

TEST_F(ShortcutsActionsTest, APictureWithNothingInItComesBackUnchanged)
{
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    const RedactedImageFile file
        = RedactImageIntent { encoded(picture, "PNG"), QStringLiteral("sky.png") }.perform(QString());
    QImage returned;
    ASSERT_TRUE(returned.loadFromData(file.data, "PNG"));
    // PNG is lossless, so exact equality can be asked for. The decoder may choose another pixel
    // format, and images of different formats compare unequal, hence the conversion.
    EXPECT_EQ(returned.convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_EQ(file.fileName, "sky-redacted.png");
}
