/*
 * Owns descriptors, writes whole buffers and takes exclusive file locks. Failures below FileLock
 * are reported through the return value with errno; FileLock turns them into FileError.
 */
#include "VeilbrookPlatform/FileDescriptor.h"

#include "VeilbrookPlatform/AtomicFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veilbrook {

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0 && m_fd != fd) {
        // Keeps the errno of an earlier failure readable after the cleanup.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

bool FileDescriptor::close()
{
    // Gives up ownership first, so a failed close is never repeated on a number that may be
    // reused.
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may be partial: if 4 of 10 bytes are taken, the next round sends the remaining
        // 6.
        data += n;
        size -= n;
    }
    return true;
}

FileDescriptor openLockFile(const QString& path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

FileLock::FileLock(const QString& path)
    : m_fd(openLockFile(path))
{
    if (!m_fd) {
        const int err = errno;
        throw FileError("cannot open the lock file " + path.toStdString() + ": " + std::strerror(err), err);
    }
    // Blocks until the lock is free; a signal only restarts the wait.
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
        const int err = errno;
        if (err != EINTR)
            throw FileError("cannot lock " + path.toStdString() + ": " + std::strerror(err), err);
    }
}

} // namespace veilbrook
