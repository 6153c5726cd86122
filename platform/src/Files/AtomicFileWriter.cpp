/*
 * Builds a file under a hidden temporary name in the target's own folder and renames it only after
 * its contents are synced, so the target name never shows a half-written file. Any number of
 * write() calls come first, then one of the two commits ends the writer's use. An open m_fd marks
 * a writer still in use; a non-empty m_tempPath marks a file that abandon() must unlink.
 */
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
    // Replaces the X's inside m_tempPath itself, which from here on holds the real name.
    m_fd.reset(::mkostemp(m_tempPath.data(), O_CLOEXEC));
    if (!m_fd) {
        const int err = errno;
        m_tempPath.clear();
        throw FileError(
            "cannot create a temporary file beside " + m_path.toStdString() + ": " + std::strerror(err), err);
    }
    if (::fchmod(m_fd.get(), mode) != 0)
        failAndAbandon("cannot set permissions of", errno);
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

void AtomicFileWriter::abandon() noexcept
{
    m_fd.reset();
    if (!m_tempPath.isEmpty()) {
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
    }
}

// Callers pass errno as an argument, so it is read before the cleanup can change it.
void AtomicFileWriter::failAndAbandon(const char* what, int err)
{
    abandon();
    throw FileError(std::string(what) + " " + m_path.toStdString() + ": " + std::strerror(err), err);
}

void AtomicFileWriter::write(const char* data, qsizetype size)
{
    if (!m_fd)
        throw FileError("write after the file was finished: " + m_path.toStdString(), EBADF);
    if (!writeAll(m_fd.get(), data, size))
        failAndAbandon("cannot write", errno);
}

void AtomicFileWriter::commit()
{
    if (!m_fd)
        throw FileError("commit after the file was finished: " + m_path.toStdString(), EBADF);
    // The contents must be on disk before the rename, or a crash could leave the final name on
    // incomplete data.
    if (::fsync(m_fd.get()) != 0)
        failAndAbandon("cannot sync", errno);
    if (!m_fd.close())
        failAndAbandon("cannot close", errno);
    if (::rename(m_tempPath.constData(), QFile::encodeName(m_path).constData()) != 0)
        failAndAbandon("cannot replace", errno);
    // The temporary name no longer exists, so the destructor must not try to unlink it.
    m_tempPath.clear();
    syncDirectory(QFileInfo(m_path).absolutePath());
}

bool AtomicFileWriter::commitWithoutReplacing(FolderSync folderSync)
{
    if (!m_fd)
        throw FileError("commit after the file was finished: " + m_path.toStdString(), EBADF);
    if (::fsync(m_fd.get()) != 0)
        failAndAbandon("cannot sync", errno);
    if (!m_fd.close())
        failAndAbandon("cannot close", errno);
    if (renameWithoutReplacing(m_tempPath, QFile::encodeName(m_path)) != 0) {
        if (errno == EEXIST) {
            // The existing target stays untouched and only the temporary file goes.
            abandon();
            return false;
        }
        failAndAbandon("cannot create", errno);
    }
    m_tempPath.clear();
    if (folderSync == FolderSync::now)
        syncDirectory(QFileInfo(m_path).absolutePath());
    return true;
}

} // namespace veilbrook
