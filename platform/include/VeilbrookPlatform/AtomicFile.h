#pragma once

#include "VeilbrookPlatform/Error.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace veilbrook {

class FileError : public Error {
public:
    FileError(const std::string& message, int errnoValue = 0)
        : Error(message)
        , m_errno(errnoValue)
    {
    }
    int errnoValue() const { return m_errno; }

private:
    int m_errno;
};

// Writes `data` to a temporary file in the same folder, fsyncs it, renames it
// over `path` and fsyncs the folder. The file is created with `mode`.
// Throws FileError; on failure `path` is untouched and no temporary is left.
void writeFileAtomically(const QString& path, const QByteArray& data, mode_t mode = 0600);

// Creates the folder and its missing parents; new folders get `mode`.
void makeDirectories(const QString& path, mode_t mode = 0700);

// fsync of a folder, so a rename or a new file in it is durable.
void syncDirectory(const QString& dirPath);

// Moves `path` to `sideName` beside it, or, when that exists, to "sideName.2"
// up to "sideName.1000", never replacing an existing file. Returns the new
// path, or nothing when every name is taken. Throws FileError on I/O errors.
std::optional<QString> moveAsideNumbered(const QString& path, const QString& sideName);

// Removes the temporaries that an atomic write of `path` leaves beside it when
// the process ends half-way (".<name>." and six random characters): regular
// files of that exact pattern, owned by this user. Call it only while nothing
// else writes `path`. Returns how many were removed; throws FileError when the
// folder cannot be listed (a missing folder holds none).
int removeAbandonedTemporaries(const QString& path);

// Reads a whole file. Nothing when it does not exist; throws FileError when it
// exists but cannot be read (permissions, I/O error), when it is a link to a
// file that does not exist, or when it is not a regular file (a FIFO, a device:
// never waited on).
std::optional<QByteArray> readFileIfExists(const QString& path);

// Whether `a` and `b` name one existing file (after links, hard links too), so
// that writing one would replace the other. False when either does not exist.
bool isSameFile(const QString& a, const QString& b);

} // namespace veilbrook
