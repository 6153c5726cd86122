#include "VeilbrookPlatform/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veilbrook {

AtomicFileWriter::AtomicFileWriter(const QString& path, mode_t mode)
    : m_path(QFileInfo(path).absoluteFilePath())
{
    const QFileInfo info(m_path);
    m_tempPath = QFile::encodeName(
        QDir(info.absolutePath()).filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX")));
    m_fd = ::mkostemp(m_tempPath.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        m_tempPath.clear();
        throw FileError(
            "cannot create a temporary file beside " + m_path.toStdString() + ": " + std::strerror(err), err);
    }
    if (::fchmod(m_fd, mode) != 0)
        failAndAbandon("cannot set permissions of", errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

void AtomicFileWriter::abandon() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
    }
}

void AtomicFileWriter::failAndAbandon(const char* what, int err)
{
    abandon();
    throw FileError(std::string(what) + " " + m_path.toStdString() + ": " + std::strerror(err), err);
}

void AtomicFileWriter::write(const char* data, qsizetype size)
{
    if (m_fd < 0)
        throw FileError("write after the file was finished: " + m_path.toStdString(), EBADF);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failAndAbandon("cannot write", errno);
        }
        data += n;
        size -= n;
    }
}

void AtomicFileWriter::commit()
{
    if (m_fd < 0)
        throw FileError("commit after the file was finished: " + m_path.toStdString(), EBADF);
    if (::fsync(m_fd) != 0)
        failAndAbandon("cannot sync", errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        failAndAbandon("cannot close", errno);
    if (::rename(m_tempPath.constData(), QFile::encodeName(m_path).constData()) != 0)
        failAndAbandon("cannot replace", errno);
    m_tempPath.clear();
    syncDirectory(QFileInfo(m_path).absolutePath());
}

} // namespace veilbrook
