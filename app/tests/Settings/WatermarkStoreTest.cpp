/*
 * Runs WatermarkStore against a temporary folder and checks how it keeps a wording in UserDefaults
 * and a logo as a picture file. The fixture supplies the folder, the defaults and helpers that
 * write input files, good and bad. Tests compare what the store reports with the setting or file
 * behind it, and count didChange signals to tell a real change from a refused or repeated one. A
 * second store over the same folder and defaults plays the part of a restart.
 */
#include "Settings/WatermarkStore.h"

#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veilbrook;

namespace {

// The CRC-32 that ends a PNG chunk, worked bit by bit from the low end. The mask 0u - (crc & 1u)
// is all ones when the low bit is set and zero otherwise, so the polynomial is mixed in without a
// branch.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // Without the cast, a byte such as 0x89 could be sign-extended and flip the upper 24 bits
        // too.
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header declares `width` × `height` pixels, with a tiny body.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray ihdr("IHDR");
    char be[4];
    qToBigEndian(width, be);
    ihdr.append(be, 4);
    qToBigEndian(height, be);
    ihdr.append(be, 4);
    // The length is passed because the data holds zero bytes; as a plain C string it would end
    // after two.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length field counts the data alone, 4 + 4 + 5 = 13 bytes. The four letters of the chunk
    // type are left out of it but do go into the checksum.
    qToBigEndian(quint32(13), be);
    png.append(be, 4);
    png.append(ihdr);
    qToBigEndian(crc32(ihdr), be);
    png.append(be, 4);
    return png + QByteArray(64, '\0');
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    // A path that cannot be examined gives 0, which matches neither 0700 nor 0600, so a missing
    // file fails the comparison.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

class WatermarkStoreTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.filePath("data/VeilBrook"); }
    QString logoFile() const { return QDir(folder()).filePath(WatermarkStore::logoFileName); }

    std::unique_ptr<WatermarkStore> makeStore()
    {
        return std::make_unique<WatermarkStore>(m_defaults, [this] { return std::optional<QString>(folder()); });
    }

    // The suffix of the name decides the format QImage writes, so "logo.jpg" really is a JPEG.
    QString picture(const QString& name, QSize size, QColor color = Qt::red)
    {
        QImage image(size, QImage::Format_RGBA8888);
        image.fill(color);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    // Has to stay below m_dir, whose path it needs while being initialised.
    UserDefaults m_defaults { m_dir.filePath("settings.json") };
};

} // namespace

TEST_F(WatermarkStoreTest, StartsEmptyAndMakesItsPrivateFolder)
{
    auto store = makeStore();
    EXPECT_EQ(store->text(), "");
    EXPECT_FALSE(store->logo());
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_FALSE(m_defaults.contains(stored::settingWatermarkText));
}

TEST_F(WatermarkStoreTest, WordingIsStoredAsTypedExceptWhiteSpaceAlone)
{
    auto store = makeStore();
    QSignalSpy changes(store.get(), &WatermarkStore::didChange);
    const struct {
        QString typed;
        QString kept;
        int announcements;
    } rows[] = {
        { "  Acme  ", "  Acme  ", 1 },
        { "  Acme  ", "  Acme  ", 0 }, // the same text again
        { "   ", "", 1 },
        { "\n\t ", "", 0 }, // white space alone is already empty
        { "Ward 4", "Ward 4", 1 },
    };
    // The rows share one store and build on each other: the fourth announces nothing only because
    // the third has already emptied the text.
    for (const auto& row : rows) {
        changes.clear();
        store->setText(row.typed);
        EXPECT_EQ(store->text(), row.kept) << row.typed.toStdString();
        EXPECT_EQ(m_defaults.stringValue(stored::settingWatermarkText), row.kept);
        EXPECT_EQ(changes.count(), row.announcements) << row.typed.toStdString();
    }
    EXPECT_EQ(makeStore()->text(), "Ward 4");
}

TEST_F(WatermarkStoreTest, APictureBecomesThePrivateLogoFileAndSurvivesARestart)
{
    auto store = makeStore();
    QSignalSpy changes(store.get(), &WatermarkStore::didChange);
    ASSERT_TRUE(store->setLogo(picture("logo.jpg", { 120, 40 })));
    ASSERT_TRUE(store->logo());
    EXPECT_EQ(store->logo()->size(), QSize(120, 40));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(modeOf(logoFile()), 0600u);
    EXPECT_EQ(QImage(logoFile()).size(), QSize(120, 40));
    EXPECT_EQ(makeStore()->logo()->size(), QSize(120, 40));
}

TEST_F(WatermarkStoreTest, RefusedPicturesLeaveThePreviousLogo)
{
    auto store = makeStore();
    ASSERT_TRUE(store->setLogo(picture("first.png", { 30, 30 }, Qt::blue)));
    const QByteArray before = [&] {
        QFile f(logoFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QSignalSpy changes(store.get(), &WatermarkStore::didChange);
    // At 4 bytes a pixel, 60000 × 60000 would take 14.4 GB, while 20000 × 10 takes just 800,000
    // bytes; the pair covers a huge area and a single long side.
    const QString refused[] = {
        file("notes.png", "this is not a picture"),
        // A header that declares a picture far too large to decode.
        file("bomb.png", pngDeclaring(60000, 60000)), file("wide.png", pngDeclaring(20000, 10)),
        m_dir.filePath("missing.png"),
        m_dir.path(), // a folder
    };
    for (const QString& path : refused) {
        EXPECT_FALSE(store->setLogo(path)) << path.toStdString();
        ASSERT_TRUE(store->logo());
        EXPECT_EQ(store->logo()->size(), QSize(30, 30));
    }
    EXPECT_EQ(changes.count(), 0);
    // Comparing bytes also notices a rewrite that happens to give a picture of the same size.
    QFile after(logoFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(WatermarkStoreTest, LargePicturesAreScaledDownForStorageKeepingTheirShape)
{
    auto store = makeStore();
    ASSERT_TRUE(store->setLogo(picture("big.png", { 4000, 1000 })));
    // The longer side comes down to 1024 and the other follows: 1000 × 1024 / 4000 = 256.
    EXPECT_EQ(store->logo()->size(), QSize(1024, 256));
    EXPECT_EQ(QImage(logoFile()).size(), QSize(1024, 256));
}

TEST_F(WatermarkStoreTest, ALogoFileThatBecameUnreadableGivesNoLogoAndCanBeCleared)
{
    // Opening a file for writing does not create its parent folders, so they are made first.
    QDir().mkpath(folder());
    file("data/VeilBrook/" + WatermarkStore::logoFileName, "garbage");
    auto store = makeStore();
    EXPECT_FALSE(store->logo());
    QSignalSpy changes(store.get(), &WatermarkStore::didChange);
    EXPECT_TRUE(store->clearLogo());
    EXPECT_FALSE(QFileInfo::exists(logoFile()));
    EXPECT_EQ(changes.count(), 1);
    // Clearing when there never was a logo still counts as removed.
    EXPECT_TRUE(store->clearLogo());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(WatermarkStoreTest, ALogoThatCannotBeDeletedStaysTheMark)
{
    auto store = makeStore();
    ASSERT_TRUE(store->setLogo(picture("logo.png", { 10, 10 })));
    // Something that a file removal cannot take away, whoever runs the test.
    ASSERT_TRUE(QFile::remove(logoFile()));
    // A folder now has the logo's name, and QFile::remove does not delete folders. The logo
    // expected below can therefore only come from what the store already held.
    ASSERT_TRUE(QDir().mkpath(logoFile() + "/inside"));
    QSignalSpy changes(store.get(), &WatermarkStore::didChange);
    EXPECT_FALSE(store->clearLogo());
    EXPECT_TRUE(store->logo());
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(WatermarkStoreTest, WithoutADataFolderNoLogoIsSetButClearingSucceeds)
{
    WatermarkStore store(m_defaults, [] { return std::optional<QString>(); });
    QSignalSpy changes(&store, &WatermarkStore::didChange);
    EXPECT_FALSE(store.setLogo(picture("logo.png", { 10, 10 })));
    EXPECT_FALSE(store.logo());
    EXPECT_TRUE(store.clearLogo());
    // The one signal belongs to the clearing; the refused setLogo announced nothing.
    EXPECT_EQ(changes.count(), 1);
}
