#pragma once

#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace veilbrook {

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

    // Removes the temporary file; the target is left as it was.
    void abandon() noexcept;

private:
    [[noreturn]] void failAndAbandon(const char* what, int err);

    QString m_path;
    QByteArray m_tempPath;
    FileDescriptor m_fd;
};

} // namespace veilbrook
