#include "VeilbrookPlatform/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veilbrook;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList everything(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AtomicFileWriter, ChunksAppearTogetherOnlyAtCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mov");
    QFile::remove(path);
    {
        AtomicFileWriter writer(path);
        writer.write("first ");
        writer.write(QByteArray("second"));
        EXPECT_FALSE(QFile::exists(path));
        writer.commit();
    }
    EXPECT_EQ(contents(path), "first second");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(everything(dir.path()), QStringList({ "clip.mov" }));
}

TEST(AtomicFileWriter, AbandonedWriterLeavesTheOldFileAndNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mov");
    {
        AtomicFileWriter first(path);
        first.write("old");
        first.commit();
    }
    {
        AtomicFileWriter writer(path);
        writer.write("half of the new");
    } // destroyed without commit, as when an exception unwinds
    AtomicFileWriter explicitAbandon(path);
    explicitAbandon.write("x");
    explicitAbandon.abandon();
    EXPECT_THROW(explicitAbandon.commit(), FileError);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(everything(dir.path()), QStringList({ "clip.mov" }));
}

TEST(AtomicFileWriter, MissingFolderFailsAtOnce)
{
    QTemporaryDir dir;
    EXPECT_THROW(AtomicFileWriter(dir.filePath("missing/clip.mov")), FileError);
}
