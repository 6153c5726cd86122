/*
 * Gives each history test its own data and cache folders and sample sessions to store in them.
 * SetUp points the XDG variables into a temporary folder, so it has to run before a store is made
 * or a path is used. The stores and the JSON helpers share one key, which lets a test read what a
 * store sealed, or plant a file for a store to open.
 */
#include "Support/HistoryTestSupport.h"

#include <QDir>
#include <QFile>

namespace veilbrook::test {

void HistoryTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath("cache")));
    m_key = QByteArray(32, '\x5a');
}

void HistoryTest::TearDown()
{
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CACHE_HOME", m_oldCache);
    // Folders a test made unreadable must not stop the clean-up.
    QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The folder's permissions have to come back first, because without its execute bit the file
    // inside can't be reached.
    QFile::setPermissions(historyFile(), QFile::ReadOwner | QFile::WriteOwner);
}

std::unique_ptr<HistoryStore> HistoryTest::makeStore()
{
    // The key store ends with this function, so HistoryStore must not keep a reference to it after
    // construction.
    InMemoryKeyStore keys(m_key);
    return std::make_unique<HistoryStore>(keys);
}

std::unique_ptr<HistoryStore> HistoryTest::makeStoreWithoutKey()
{
    struct Failing : SecretKeyStore {
        // Throws for every name asked for, which gives the store a keyring failure instead of a
        // key.
        QByteArray key(const QString&) override { throw KeyStoreError::unexpectedStatus(-1); }
    } keys;
    return std::make_unique<HistoryStore>(keys);
}

QString HistoryTest::dataDir() const
{
    return m_root.filePath("data/VeilBrook");
}
QString HistoryTest::historyFile() const
{
    return dataDir() + "/history.json";
}
QString HistoryTest::videosDir() const
{
    return dataDir() + "/videos";
}
QString HistoryTest::scratchDir() const
{
    return m_root.filePath("cache/VeilBrook/DecryptedVideoScratch");
}

nlohmann::json HistoryTest::readStoredArray() const
{
    const QByteArray plain = HistoryCipher(m_key).open(readAll(historyFile()));
    return nlohmann::json::parse(plain.constBegin(), plain.constEnd());
}

void HistoryTest::writeStoredJson(const QByteArray& json) const
{
    // A test may plant a file before any store has made the folder.
    QDir().mkpath(dataDir());
    writeFile(historyFile(), HistoryCipher(m_key).seal(json));
}

QString HistoryTest::writeFile(const QString& path, const QByteArray& bytes) const
{
    QFile f(path);
    // A failed open is reported as a test failure, but the function goes on and still returns the
    // path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    return path;
}

QByteArray HistoryTest::readAll(const QString& path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty bytes as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList HistoryTest::entries(const QString& dir)
{
    // Hidden and system entries are listed as well, so a leftover dot file shows up in a
    // comparison. The sort is case-sensitive, which puts "B" before "a".
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QImage solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

namespace {

HistorySession base(const QDateTime& date)
{
    HistorySession s;
    // A fresh id keeps two sessions apart even when their dates and contents are equal.
    s.id = QUuid::createUuid();
    s.date = date;
    s.subtitle = "subtitle";
    s.gradientStart = RGBA(0.58, 0.58, 0.61, 1);
    s.gradientEnd = RGBA(0.88, 0.88, 0.91, 1);
    s.paddingRatio = 0.08;
    s.cornerRatio = 0.025;
    return s;
}

} // namespace

HistorySession textSession(const QString& text, const QDateTime& date)
{
    HistorySession s = base(date);
    s.isImage = false;
    s.text = text;
    return s;
}

HistorySession imageSession(const QDateTime& date)
{
    HistorySession s = base(date);
    s.isImage = true;
    s.thumbnail = solidImage(8, 6, Qt::red);
    s.sourceImage = solidImage(8, 6, Qt::blue);
    s.isFinalOutput = false;
    return s;
}

HistorySession videoSession(const QString& filename, const QDateTime& date)
{
    HistorySession s = base(date);
    // Videos carry the image flag too; the filename and duration set them apart. No file of that
    // name is created here.
    s.isImage = true;
    s.thumbnail = solidImage(4, 4, Qt::green);
    s.videoFilename = filename;
    s.videoDuration = 12.5;
    return s;
}

HistorySession documentSession(int pages, const QDateTime& date)
{
    HistorySession s = base(date);
    s.isImage = true;
    // Creating the list before the loop gives a document of zero pages an empty list rather than
    // none.
    s.pages.emplace();
    // Each page has its own shade: three pages get red 0, 10 and 20 and the labels Page 1 to Page
    // 3. The red value stays within 255 up to i = 25.
    for (int i = 0; i < pages; ++i)
        s.pages->push_back(DocumentPageImage { solidImage(5, 7, QColor(10 * i, 0, 0)), QString("Page %1").arg(i + 1) });
    return s;
}

} // namespace veilbrook::test
