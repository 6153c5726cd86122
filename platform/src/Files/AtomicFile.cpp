/*
 * Writes, moves, cleans up and reads files, reporting most system failures as a FileError that
 * carries errno. Writing goes through an AtomicFileWriter and takes effect with its commit call;
 * moving aside uses a rename that never overwrites, followed by a sync of the folder. Two
 * functions do not throw for a failed system call: renameWithoutReplacing returns -1 and leaves
 * the reason in errno, which moveAsideNumbered relies on, and isSameFile answers false.
 */
#include "VeilbrookPlatform/AtomicFile.h"

#include "VeilbrookPlatform/AtomicFileWriter.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veilbrook {

namespace {

[[noreturn]] void fail(const std::string& what, const QString& path, int err)
{
    throw FileError(what + " " + path.toStdString() + ": " + std::strerror(err), err);
}

} // namespace

int renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
#ifdef SYS_renameat2
    int r = static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE));
    // EINVAL means that the file system does not know the flag, ENOSYS that the kernel lacks the
    // call; only these go on to the fallback. Any other error, such as EEXIST for a taken name, is
    // final. In the fallback the file bears both names for a moment.
    if (r == 0 || (errno != EINVAL && errno != ENOSYS))
        return r;
#endif
    // File systems without renameat2: link then unlink never replaces either.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

// Syncing a file does not make its name durable: a new or renamed entry survives a crash only once
// the folder itself is synced.
void syncDirectory(const QString& dirPath)
{
    const FileDescriptor fd(::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        fail("cannot open folder", dirPath, errno);
    const int r = ::fsync(fd.get());
    const int err = errno;
    // Some file systems cannot sync a folder and answer EINVAL; that is not treated as a failure.
    if (r != 0 && err != EINVAL)
        fail("cannot sync folder", dirPath, err);
}

// Creates missing parents first: with only /a present, /a/b/c makes /a/b and then /a/b/c. The
// mode, less the umask, goes to each folder made here; existing ones keep theirs.
void makeDirectories(const QString& path, mode_t mode)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).path();
    // The root is its own parent, which ends the recursion.
    if (parent != clean)
        makeDirectories(parent, mode);
    // Another process may create the folder after the check above, so EEXIST is accepted.
    if (::mkdir(QFile::encodeName(clean).constData(), mode) != 0 && errno != EEXIST)
        fail("cannot create folder", clean, errno);
}

void writeFileAtomically(const QString& path, const QByteArray& data, mode_t mode)
{
    AtomicFileWriter writer(path, mode);
    writer.write(data);
    writer.commit();
}

bool writeFileWithoutReplacing(const QString& path, const QByteArray& data, mode_t mode)
{
    AtomicFileWriter writer(path, mode);
    writer.write(data);
    return writer.commitWithoutReplacing();
}

std::optional<QString> moveAsideNumbered(const QString& path, const QString& sideName)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    const QByteArray from = QFile::encodeName(info.absoluteFilePath());
    // Tries sideName, then sideName.2 and so on up to sideName.1000. The rename itself is the test
    // for a free name, so no other process can take the name between a check and the move. When
    // all are taken, the file stays where it is.
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? sideName : sideName + QStringLiteral(".") + QString::number(n);
        const QString target = dir.filePath(name);
        if (renameWithoutReplacing(from, QFile::encodeName(target)) == 0) {
            syncDirectory(dir.absolutePath());
            return target;
        }
        if (errno != EEXIST)
            fail("cannot move aside", path, errno);
    }
    return std::nullopt;
}

// The name alone marks a temporary, and one still being written looks the same as an abandoned
// one. Call this only while no writer for `path` is at work.
int removeAbandonedTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray prefix = QFile::encodeName(QStringLiteral(".") + info.fileName() + QStringLiteral("."));
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        // A folder that does not exist holds no leftovers, so this is a normal result of 0.
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        fail("cannot list", folder, errno);
    }
    // The names AtomicFileWriter gives its temporaries: mkostemp's six
    // characters after ".<name>.".
    const auto isOurs = [&](const char* name) {
        const std::size_t length = std::strlen(name);
        // For notes.txt the prefix ".notes.txt." has 11 bytes, so only names of exactly 17 bytes
        // can match; ".notes.txt.bak" with 14 is kept.
        if (length != static_cast<std::size_t>(prefix.size()) + 6
            || std::strncmp(name, prefix.constData(), prefix.size()) != 0)
            return false;
        return std::all_of(name + prefix.size(), name + length,
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    };
    int removed = 0;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOurs(entry->d_name))
            continue;
        struct stat st;
        // The entry itself is examined, not what a link points to, so the test below spares links,
        // folders and other users' files.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        syncDirectory(folder);
    return removed;
}

std::optional<QByteArray> readFileIfExists(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Not blocking on open: a FIFO in the file's place would wait for a writer for ever.
    const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        const int err = errno;
        // A link whose target is gone is not an absent file: what it pointed
        // to (a file on a drive not mounted now) may hold what the caller needs.
        struct stat link { };
        if (err == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            throw FileError("cannot open " + path.toStdString() + ": it is a link to a file that does not exist", err);
        if (err == ENOENT)
            return std::nullopt;
        fail("cannot open", path, err);
    }
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        fail("cannot read", path, errno);
    // The check is made on the open descriptor, so it concerns the very file that is read. Folders
    // pass it and then fail in read(), whose error gives the reason.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw FileError("cannot read " + path.toStdString() + ": it is not a regular file", EINVAL);
    QByteArray out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            // A signal that interrupts the read before any data arrived is no error; the read is
            // repeated.
            if (errno == EINTR)
                continue;
            fail("cannot read", path, errno);
        }
        if (n == 0)
            break;
        out.append(buf, n);
    }
    return out;
}

// Device and inode together identify a file, so two hard links, or a symbolic link and its target,
// count as the same. A path that cannot be examined gives false.
bool isSameFile(const QString& a, const QString& b)
{
    struct stat first { };
    struct stat second { };
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 || ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace veilbrook
