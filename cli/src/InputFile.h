#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace veilbrook::cli {

// The largest file any form of the tool reads.
inline constexpr qint64 maxInputFileBytes = qint64(1) << 30;

// A sentence saying why `path` cannot be read as an input file: it is
// missing, not a regular file (a device, a FIFO, a folder: never waited on or
// read without end), or larger than `maxBytes`. Empty when it can be read.
QString inputFileProblem(const QString& path, qint64 maxBytes = maxInputFileBytes);

// The whole regular file at `path`, at most `maxBytes` read; nothing with the
// reason in `error`.
std::optional<QByteArray> readInputFile(const QString& path, QString* error, qint64 maxBytes = maxInputFileBytes);

// The sentence for an output that would replace its input.
QString outputReplacesInput(const QString& output);

} // namespace veilbrook::cli
