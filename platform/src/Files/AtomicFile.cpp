#include "VeilbrookPlatform/AtomicFile.h"

#include "VeilbrookPlatform/AtomicFileWriter.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veilbrook {

namespace {

[[noreturn]] void fail(const std::string& what, const QString& path, int err)
{
    throw FileError(what + " " + path.toStdString() + ": " + std::strerror(err), err);
}

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
#ifdef SYS_renameat2
    int r = static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE));
    if (r == 0 || (errno != EINVAL && errno != ENOSYS))
        return r;
#endif
    // File systems without renameat2: link then unlink never replaces either.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

} // namespace

void syncDirectory(const QString& dirPath)
{
    const FileDescriptor fd(::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        fail("cannot open folder", dirPath, errno);
    const int r = ::fsync(fd.get());
    const int err = errno;
    if (r != 0 && err != EINVAL)
        fail("cannot sync folder", dirPath, err);
}

void makeDirectories(const QString& path, mode_t mode)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        makeDirectories(parent, mode);
    if (::mkdir(QFile::encodeName(clean).constData(), mode) != 0 && errno != EEXIST)
        fail("cannot create folder", clean, errno);
}

void writeFileAtomically(const QString& path, const QByteArray& data, mode_t mode)
{
    AtomicFileWriter writer(path, mode);
    writer.write(data);
    writer.commit();
}

std::optional<QString> moveAsideNumbered(const QString& path, const QString& sideName)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    const QByteArray from = QFile::encodeName(info.absoluteFilePath());
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? sideName : sideName + QStringLiteral(".") + QString::number(n);
        const QString target = dir.filePath(name);
        if (renameNoReplace(from, QFile::encodeName(target)) == 0) {
            syncDirectory(dir.absolutePath());
            return target;
        }
        if (errno != EEXIST)
            fail("cannot move aside", path, errno);
    }
    return std::nullopt;
}

std::optional<QByteArray> readFileIfExists(const QString& path)
{
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot open", path, errno);
    }
    QByteArray out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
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

} // namespace veilbrook
