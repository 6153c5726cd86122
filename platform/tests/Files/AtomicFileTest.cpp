/*
 * Exercises the whole-file helpers on real folders: atomic replacement, numbered set-aside,
 * reading that tells absence from failure, private folder creation and the clean-up of leftover
 * temporaries. Each test works in its own QTemporaryDir, which goes away with its contents when
 * the test ends, so no state passes between tests.
 */
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veilbrook;

namespace {
// A missing or unreadable file gives the same empty array as an empty one, so the tests compare
// against text that is not empty.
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
    // Temporaries have names that start with a dot, so without QDir::Hidden a leftover one would
    // go uncounted.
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
        // At 0500 the folder accepts no new entry, so no temporary can be made beside the file.
        // The file itself is still writable by its owner, so a write in place would succeed here
        // and lose the old text. The mode goes back to 0700 so that QTemporaryDir can clean up.
        EXPECT_THROW(writeFileAtomically(path, "lost"), FileError);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
    EXPECT_EQ(contents(path), "keep");
}

TEST(AtomicFile, MoveAsideNumbersWithoutReplacing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("audit.json");
    // Each round moves audit.json away, so the next write starts a new file. The first takes the
    // bare name, the later ones .2 and .3; there is no .1.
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
    // A missing file is an ordinary answer that tests false, not an exception, so a caller can
    // tell it from the failures below.
    EXPECT_FALSE(readFileIfExists(dir.filePath("none")));
    writeFileAtomically(dir.filePath("f"), "data");
    EXPECT_EQ(readFileIfExists(dir.filePath("f")), QByteArray("data"));
    EXPECT_THROW(readFileIfExists(dir.path()), FileError); // a folder cannot be read as a file
    // A link to a file that is gone is not an absent file: what it led to (on
    // a drive not mounted now) may hold what the caller needs.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("link")));
    EXPECT_THROW(readFileIfExists(dir.filePath("link")), FileError);
    ASSERT_TRUE(QFile::link(dir.filePath("f"), dir.filePath("good-link")));
    EXPECT_EQ(readFileIfExists(dir.filePath("good-link")), QByteArray("data"));
    // A FIFO is refused at once, not waited on for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    EXPECT_THROW(readFileIfExists(dir.filePath("fifo")), FileError);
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

TEST(AtomicFile, AbandonedTemporariesOfOneFileAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("audit.json");
    writeFileAtomically(path, "kept");
    // A temporary is named with a dot, the file's name, another dot and six letters or digits. The
    // names in the next list each break one part of that pattern.
    const QStringList abandoned = { ".audit.json.Ab12Cd", ".audit.json.000000" };
    const QStringList others = {
        ".audit.json.Ab12C", // too short for a temporary
        ".audit.json.Ab12Cde", // too long
        ".audit.json.Ab-2Cd", // not mkostemp's alphabet
        "audit.json.Ab12Cd", // not hidden
        ".history.json.Ab12Cd", // another file's temporary
        "audit.json.corrupt", // set-aside bytes
        "audit.json.unsynced",
    };
    for (const QString& name : abandoned + others) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // This folder and the link after it fit the pattern exactly, so their type alone must spare
    // them. The link leads to a regular file, so a check that followed it would take it for a
    // temporary.
    ASSERT_TRUE(QDir(dir.path()).mkdir(".audit.json.Fo1der"));
    ASSERT_TRUE(QFile::link(path, dir.filePath(".audit.json.L1nk00")));

    EXPECT_EQ(removeAbandonedTemporaries(path), 2);
    for (const QString& name : abandoned)
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    for (const QString& name : others + QStringList { ".audit.json.Fo1der", ".audit.json.L1nk00" })
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).exists() || QFileInfo(dir.filePath(name)).isSymLink())
            << name.toStdString();
    EXPECT_EQ(contents(path), "kept");
    // A missing folder has nothing to remove, which counts as 0 and not as an error.
    EXPECT_EQ(removeAbandonedTemporaries(dir.filePath("missing/audit.json")), 0);
}
