#pragma once

#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace veilbrook {

// The same as writeFileAtomically, but the file is only ever created: when
// something already has that name it is left alone and the answer is false.
// The name is claimed in the same step that puts the bytes in place, so no
// file that appears meanwhile is written over. Throws FileError.
bool writeFileWithoutReplacing(const QString& path, const QByteArray& data, mode_t mode = 0600);

// Renames `from` to `to` unless `to` exists (renameat2 with RENAME_NOREPLACE,
// or link and unlink where the file system lacks it). 0, or -1 with errno set
// (EEXIST when the name is taken).
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to);

// Writes a file chunk by chunk so that it appears whole or not at all: the
// bytes go to a temporary file beside the target, and commit() fsyncs it,
// renames it over the target and fsyncs the folder. Until commit() nothing is
// visible under the target's name; a writer destroyed without a successful
// commit removes its temporary file.
class AtomicFileWriter {
public:
    // Creates the temporary file with `mode`. Throws FileError.
    explicit AtomicFileWriter(const QString& path, mode_t mode = 0600);
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    const QString& path() const { return m_path; }

    // Throws FileError; the writer is then abandoned.
    void write(const char* data, qsizetype size);
    void write(const QByteArray& data) { write(data.constData(), data.size()); }

    // Makes the file durable and puts it in place. Throws FileError, leaving
    // the target as it was.
    void commit();
    // Whether a commit also syncs the folder, or leaves that to its caller,
    // who syncs it once after writing many files into it.
    enum class FolderSync { now, byCaller };
    // The same, but never over an existing file: false, with the temporary
    // removed and the target untouched, when something already has that name.
    bool commitWithoutReplacing(FolderSync folderSync = FolderSync::now);

    // Removes the temporary file; the target is left as it was.
    void abandon() noexcept;

private:
    [[noreturn]] void failAndAbandon(const char* what, int err);

    QString m_path;
    QByteArray m_tempPath;
    FileDescriptor m_fd;
};

} // namespace veilbrook
