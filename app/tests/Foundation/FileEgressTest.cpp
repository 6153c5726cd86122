/*
 * Checks that a write either puts the whole new content under the name or fails and leaves the
 * folder as it was. Each test writes into its own temporary directory and reads back the bytes,
 * the permission bits and the complete list of names, so a forgotten temporary shows up. The umask
 * belongs to the whole process, so a scope object holds each change to it.
 */
#include "Foundation/FileEgress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veilbrook;

namespace {

// Gives the permission bits without the file type. A failed stat gives 0, which no row below
// expects.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Returns a marker when the file cannot be opened, so that it is not mistaken for an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything in the folder, hidden names (the temporaries) included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the umask for its own lifetime and puts the old one back on destruction, also when a write
// throws.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST(FileEgress, ANewFileGetsWhatTheUmaskLeavesAndAReplacedFileKeepsItsMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Row {
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    // A new file gets 0666 less the umask's bits: 0666 with 027 cleared is 0640, with 077 cleared
    // 0600.
    const Row rows[] = {
        { 022, std::nullopt, 0644 },
        { 077, std::nullopt, 0600 },
        { 027, std::nullopt, 0640 },
        // The mode of the file replaced wins over the umask, both ways.
        { 022, 0600, 0600 },
        { 077, 0664, 0664 },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n);
        const QString path = dir.filePath(QStringLiteral("out-%1.txt").arg(n++));
        if (row.existing) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // If the old content were overwritten without being cut, its tail would follow the new
            // bytes and the comparison would fail.
            old.write("old bytes, longer than the new ones");
            old.close();
            // An explicit chmod is not reduced by the umask, so the old file has exactly the row's
            // mode.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *row.existing), 0);
        }
        // Set only after the old file is prepared, so the row's mask governs just the write under
        // test.
        const UmaskScope scope(row.umask);
        FileEgress::write(path, "new");
        EXPECT_EQ(contents(path), "new");
        EXPECT_EQ(modeOf(path), row.expected);
    }
    // One name per row; a temporary left behind would raise the count.
    EXPECT_EQ(entries(dir.path()).size(), std::size(rows));
}

TEST(FileEgress, AFailedWriteLeavesTheNameAsItWasAndNoTemporary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // Folders that cannot be written to: one whose permissions forbid it
    // (where the test's user is bound by them) and one that is a file.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    // Mode 0500 still allows listing, which entries() needs below, but refuses new names.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A path below a regular file cannot be created by any user, so this target works even for
    // root.
    QStringList targets { QDir(plain.fileName()).filePath(QStringLiteral("out.png")) };
    // Root passes this check in spite of the mode; the write would then succeed, so the target is
    // left out.
    if (::access(QFile::encodeName(locked).constData(), W_OK) != 0)
        targets << QDir(locked).filePath(QStringLiteral("out.png"));
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        try {
            FileEgress::write(target, "bytes");
            ADD_FAILURE() << "the write succeeded";
        } catch (const FileError& error) {
            EXPECT_NE(error.errnoValue(), 0);
            EXPECT_FALSE(FileEgress::reason(error).isEmpty());
        }
    }
    EXPECT_TRUE(entries(locked).isEmpty());
    ::chmod(QFile::encodeName(locked).constData(), 0700);

    // The name is a folder: the bytes are written, the rename fails, and the
    // temporary goes with it; the folder and what it holds stay.
    const QString taken = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkdir(taken));
    QFile inside(QDir(taken).filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("kept");
    inside.close();
    EXPECT_THROW(FileEgress::write(taken, QByteArray(64 * 1024, 'x')), FileError);
    // Hidden names are listed too, so a leftover temporary would break the equality.
    EXPECT_EQ(entries(dir.path()), QStringList({ "locked", "plain", "taken" }));
    EXPECT_EQ(entries(taken), QStringList({ "kept.txt" }));
    EXPECT_EQ(contents(QDir(taken).filePath(QStringLiteral("kept.txt"))), "kept");
}
