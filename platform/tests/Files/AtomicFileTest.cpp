#include "VeilbrookPlatform/AtomicFile.h"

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
} // namespace

TEST(AtomicFile, ReplacesContentsPrivatelyAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.json");
    writeFileAtomically(path, "one");
    writeFileAtomically(path, "two");
    EXPECT_EQ(contents(path), "two");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileUntouched)
{
    QTemporaryDir dir;
    EXPECT_THROW(writeFileAtomically(dir.filePath("missing/a.json"), "x"), FileError);
    const QString path = dir.filePath("a.json");
    writeFileAtomically(path, "keep");
    if (::geteuid() != 0) { // root ignores folder permissions
        ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
        EXPECT_THROW(writeFileAtomically(path, "lost"), FileError);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
    EXPECT_EQ(contents(path), "keep");
}

TEST(AtomicFile, MoveAsideNumbersWithoutReplacing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("audit.json");
    for (const char* body : { "first", "second", "third" }) {
        writeFileAtomically(path, body);
        ASSERT_TRUE(moveAsideNumbered(path, "audit.json.corrupt"));
    }
    EXPECT_EQ(contents(dir.filePath("audit.json.corrupt")), "first");
    EXPECT_EQ(contents(dir.filePath("audit.json.corrupt.2")), "second");
    EXPECT_EQ(contents(dir.filePath("audit.json.corrupt.3")), "third");
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AtomicFile, ReadTellsAbsentFromUnreadable)
{
    QTemporaryDir dir;
    EXPECT_FALSE(readFileIfExists(dir.filePath("none")));
    writeFileAtomically(dir.filePath("f"), "data");
    EXPECT_EQ(readFileIfExists(dir.filePath("f")), QByteArray("data"));
    EXPECT_THROW(readFileIfExists(dir.path()), FileError); // a folder cannot be read as a file
}

TEST(AtomicFile, MakeDirectoriesCreatesPrivateFolders)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath("a/b/c");
    makeDirectories(deep);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(deep).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
