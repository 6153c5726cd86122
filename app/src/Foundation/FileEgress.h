#pragma once

#include "VeilbrookPlatform/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace veilbrook {

// Writes a file the user chose (an export, a saved copy, a de-identified
// file): whole or not at all, and with one mode policy. The bytes go to a
// temporary file in the same folder, which is synced, renamed over the name
// and the folder synced; on any failure the name is left as it was and no
// temporary is left behind. A file that is replaced keeps its permission
// bits; a new file gets what the user's umask leaves of 0666, as any file an
// application saves.
//
// Records nothing: a caller that records an audit entry for what it saved
// does so after a write that succeeded, and says in its own words why one
// failed.
namespace FileEgress {

// Throws FileError.
void write(const QString& path, const QByteArray& data);

// The permission bits a write of `path` gives the file now.
mode_t modeFor(const QString& path);

// Why a write failed, for the user: the system's description of its error
// number, or the error's own text when it has none.
QString reason(const FileError& error);

} // namespace FileEgress

} // namespace veilbrook
