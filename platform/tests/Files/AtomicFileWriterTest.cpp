/*
 * Follows a chunked writer to its possible ends: commit, destruction without commit, explicit
 * abandon, and a commit that gives way when the name is taken. Data must show under the target
 * name after a successful commit and not before. Listings of the folder reveal a temporary left
 * behind as an extra entry.
 */
#include "VeilbrookPlatform/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Subfolders and hidden names are listed too. QDir sorts by name by default, and the comparisons
// with fixed lists rely on that order.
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
    // This writer lives until the test ends, so the listing below holds only if abandon() itself
    // removes the temporary, without waiting for the destructor.
    explicitAbandon.abandon();
    // A commit after abandon() must throw; a quiet return would let the caller believe that the
    // data was saved.
    EXPECT_THROW(explicitAbandon.commit(), FileError);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(everything(dir.path()), QStringList({ "clip.mov" }));
}

TEST(AtomicFileWriter, MissingFolderFailsAtOnce)
{
    QTemporaryDir dir;
    // The constructor throws, so a caller learns of the missing folder before producing any data.
    EXPECT_THROW(AtomicFileWriter(dir.filePath("missing/clip.mov")), FileError);
}

TEST(AtomicFileWriter, WritingWithoutReplacingNeverTouchesATakenName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    EXPECT_TRUE(writeFileWithoutReplacing(path, "first", 0644));
    EXPECT_EQ(contents(path), "first");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mode passed as the third argument applies; the writer in the first test, given none,
    // left 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A file, a folder or a dangling link already under the name.
    EXPECT_FALSE(writeFileWithoutReplacing(path, "second"));
    EXPECT_EQ(contents(path), "first");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
    EXPECT_FALSE(writeFileWithoutReplacing(dir.filePath("folder.txt"), "x"));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("link.txt")));
    EXPECT_FALSE(writeFileWithoutReplacing(dir.filePath("link.txt"), "x"));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(QFile::exists(dir.filePath("nowhere")));

    // A name that appears between the write and the commit is not taken over.
    {
        AtomicFileWriter writer(dir.filePath("late.txt"));
        writer.write("mine");
        {
            QFile other(dir.filePath("late.txt"));
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("theirs");
        }
        // The name was free when the writer was made, so the check has to happen at the commit
        // itself.
        EXPECT_FALSE(writer.commitWithoutReplacing());
    }
    EXPECT_EQ(contents(dir.filePath("late.txt")), "theirs");
    // link.txt is not in the list because QDir leaves out links to missing targets unless
    // QDir::System is given; the next line looks for it directly.
    EXPECT_EQ(everything(dir.path()), QStringList({ "folder.txt", "late.txt", "report.txt" }));
    EXPECT_TRUE(QFileInfo(dir.filePath("link.txt")).isSymLink());

    // Other failures are errors, not a taken name.
    EXPECT_THROW(writeFileWithoutReplacing(dir.filePath("missing/x.txt"), "x"), FileError);
}
