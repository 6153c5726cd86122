/*
 * Tests the private cache folder that holds recordings in progress: how it is created, emptied and
 * cleared of single files. Each test gets its own temporary home, so the real cache is not
 * touched. Asking for the directory also creates it and restores its permissions, which is why the
 * tests do that first. Much of the rest concerns symbolic links and paths with "..", through which
 * a deletion could otherwise reach files outside the folder.
 */
#include "VeilbrookAppKit/RecordingScratchFolder.h"

#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info { };
    // lstat reports on a link itself, not on its target. A failure gives 0, which equals neither
    // 0700 nor 0600, so a missing file fails the mode checks too.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

class RecordingScratchFolderTest : public ::testing::Test {
protected:
    // Must be declared before m_xdg, which is built from it; members are destroyed in reverse
    // order, so the folder also outlasts the settings that refer to it.
    QTemporaryDir m_home;
    ScopedXdgFolders m_xdg { m_home };
};

} // namespace

TEST_F(RecordingScratchFolderTest, ThePrivateFolderSitsInTheMarkedCacheAndGivesPrivateFreshFiles)
{
    const QString dir = RecordingScratchFolder::directory();
    EXPECT_EQ(dir, qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/VeilBrook/RecordingScratch"));
    EXPECT_EQ(modeOf(dir), 0700u);
    // The tag lies one level up, in the VeilBrook folder, and so marks that whole cache folder
    // rather than just the scratch part.
    EXPECT_TRUE(QFile::exists(QFileInfo(dir).path() + QStringLiteral("/CACHEDIR.TAG")));

    const QString first = RecordingScratchFolder::createFile();
    const QString second = RecordingScratchFolder::createFile();
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).path(), dir);
    // An upper-case UUID with the ending .mov, which is what keeps two calls from returning the
    // same name.
    EXPECT_TRUE(QFileInfo(first).fileName().contains(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov$"))));
    EXPECT_EQ(modeOf(first), 0600u);

    // A folder left readable by others is made private again; what it holds stays.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    EXPECT_EQ(RecordingScratchFolder::directory(), dir);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_TRUE(QFile::exists(first));
}

TEST_F(RecordingScratchFolderTest, TheSweepEmptiesTheFolderWithoutFollowingLinksOutOfIt)
{
    const QString dir = RecordingScratchFolder::directory();
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("kept.mov"));
    ASSERT_TRUE(touch(kept));
    ASSERT_TRUE(touch(outside.filePath(QStringLiteral("inner.txt"))));

    ASSERT_TRUE(touch(RecordingScratchFolder::createFile()));
    ASSERT_TRUE(touch(dir + QStringLiteral("/.hidden.part")));
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("sub/deeper")));
    ASSERT_TRUE(touch(dir + QStringLiteral("/sub/deeper/.x")));
    ASSERT_TRUE(QFile::link(kept, dir + QStringLiteral("/link-to-file.mov")));
    // Links to a folder are placed at the top and one level down, since a recursive delete could
    // follow either of them and empty `outside`.
    ASSERT_TRUE(QFile::link(outside.path(), dir + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFile::link(outside.path(), dir + QStringLiteral("/sub/link-to-folder")));

    RecordingScratchFolder::sweep();

    // Hidden and System are needed here: without them, dot files and broken links would be left
    // out and the folder could look empty when it is not.
    EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("inner.txt"))));
    // A sweep of an empty (or new) folder changes nothing.
    RecordingScratchFolder::sweep();
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

TEST_F(RecordingScratchFolderTest, RemoveTakesOnlyWhatLiesInsideTheFolder)
{
    const QString dir = RecordingScratchFolder::directory();
    QTemporaryDir outside;
    const QString foreign = outside.filePath(QStringLiteral("foreign.mov"));
    ASSERT_TRUE(touch(foreign));
    // A link inside the folder that leads out of it.
    ASSERT_TRUE(QFile::link(outside.path(), dir + QStringLiteral("/out")));

    const QString own = RecordingScratchFolder::createFile();
    EXPECT_TRUE(RecordingScratchFolder::remove(own));
    EXPECT_FALSE(QFile::exists(own));
    // Twice, or a name that never existed: no trace, no error.
    EXPECT_TRUE(RecordingScratchFolder::remove(own));
    EXPECT_TRUE(RecordingScratchFolder::remove(dir + QStringLiteral("/never.mov")));

    // The path through "/out" begins with the folder's own name yet leads to the foreign file, so
    // comparing the text of the path is not enough. The folder itself, its parent and an empty
    // path are refused as well.
    const QStringList refused = {
        foreign,
        dir + QStringLiteral("/out/foreign.mov"),
        dir + QStringLiteral("/../RecordingScratch/../../foreign.mov"),
        dir + QStringLiteral("/.."),
        dir,
        QString(),
    };
    for (const QString& path : refused)
        EXPECT_FALSE(RecordingScratchFolder::remove(path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    // The link itself is the folder's own item, removed without touching its target.
    EXPECT_TRUE(RecordingScratchFolder::remove(dir + QStringLiteral("/out")));
    EXPECT_FALSE(QFileInfo(dir + QStringLiteral("/out")).isSymLink());
    EXPECT_TRUE(QFile::exists(foreign));
}
