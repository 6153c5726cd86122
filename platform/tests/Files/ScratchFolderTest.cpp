/*
 * Tests a private root under which scratch folders and files are made and later removed. One test
 * walks through normal use, from creation over refused names to removal and a final sweep. The
 * other puts a symbolic link in the root's place and expects the operations tried on it to fail,
 * since following it would lead elsewhere.
 */
#include "VeilbrookPlatform/ScratchFolder.h"

#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veilbrook;

namespace {

// lstat() describes a link itself, not its target. The mask 07777 keeps the setuid, setgid and
// sticky bits, so a match with 0700 also shows that those are clear. A failed call gives 0, which
// no test expects.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

// The folders of a drag or a share: made inside a private root, each removed
// whole, and nothing outside the root is ever removed through it.
TEST(ScratchFolder, FoldersInsideAPrivateRootAreMadeExclusivelyAndRemovedWhole)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Neither deep nor DragOut exists yet, so the missing parents have to be made along the way.
    const QString rootPath = home.filePath(QStringLiteral("deep/DragOut"));
    const ScratchFolder root = ScratchFolder::at(rootPath);

    const QString folder = root.createFolder(QStringLiteral("token"));
    EXPECT_EQ(folder, rootPath + QStringLiteral("/token"));
    EXPECT_EQ(modeOf(rootPath), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // A name in use is refused, not shared, so two callers cannot end up in one folder.
    EXPECT_THROW(root.createFolder(QStringLiteral("token")), FileError);
    // An empty name would mean the root itself, ".." its parent, and "a/b" a place more than one
    // level down.
    for (const QString& name : { QString(), QStringLiteral(".."), QStringLiteral("a/b") })
        EXPECT_THROW(root.createFolder(name), FileError) << name.toStdString();

    const QString file = root.createFile(QStringLiteral(".png"));
    EXPECT_TRUE(file.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(modeOf(file), 0600u);

    // What lies outside, or behind a link inside, stays.
    const QString outside = home.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkdir(outside));
    writeFileAtomically(outside + QStringLiteral("/keep.txt"), "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + "/link").constData()), 0);
    EXPECT_FALSE(root.remove(outside));
    EXPECT_FALSE(root.remove(folder + QStringLiteral("/link")));
    // The folder still holds the link here, so removal must delete the link without descending
    // into its target.
    EXPECT_TRUE(root.remove(folder));
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));

    // Nothing above removed the .png file, so it is the sweep that has to leave the root empty.
    root.sweep();
    EXPECT_TRUE(QDir(rootPath).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(ScratchFolder, ARootThatIsALinkIsRefused)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString real = home.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkdir(real));
    const QString link = home.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_THROW(ScratchFolder::at(link).directory(), FileError);
    EXPECT_THROW(ScratchFolder::at(link).createFile(QStringLiteral(".mov")), FileError);
    // remove() answers false where the other two throw. It also shows that at() accepts a link and
    // that the refusal comes on use.
    EXPECT_FALSE(ScratchFolder::at(link).remove(link + QStringLiteral("/x")));
}
