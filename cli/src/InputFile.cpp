/*
 * Decides whether a path can serve as an input file, and reads such a file whole within a size
 * cap. inputFileProblem looks at the path without opening it, while readInputFile repeats the same
 * tests on the descriptor it has opened, because the path may name something else by then. Both
 * take their wording from describe.
 */
#include "InputFile.h"

#include "VeilbrookPlatform/FileDescriptor.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veilbrook::cli {

namespace {

QString tooLarge(const QString& path, qint64 maxBytes)
{
    // Whole MiB, rounded down: the default cap of 1 << 30 bytes shows as 1024.
    return QStringLiteral("%1 is larger than the %2 MiB this tool reads; nothing was written")
        .arg(path)
        .arg(maxBytes >> 20);
}

QString describe(const QString& path, const struct stat& st, qint64 maxBytes)
{
    // The kind comes before the size, since st_size says nothing useful about a device or pipe. A
    // file of exactly maxBytes passes.
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file (a folder, device or pipe is not read); nothing was written")
            .arg(path);
    if (st.st_size > maxBytes)
        return tooLarge(path, maxBytes);
    return {};
}

QString openFailure(const QString& path, int error)
{
    return QStringLiteral("Couldn't read the file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString inputFileProblem(const QString& path, qint64 maxBytes)
{
    struct stat st { };
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("%1: no such file").arg(path) : openFailure(path, errno);
    return describe(path, st, maxBytes);
}

std::optional<QByteArray> readInputFile(const QString& path, QString* error, qint64 maxBytes)
{
    // Opened without waiting on a FIFO, checked on the descriptor itself.
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        *error = openFailure(path, errno);
        return std::nullopt;
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0) {
        *error = openFailure(path, errno);
        return std::nullopt;
    }
    if (QString problem = describe(path, st, maxBytes); !problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    QByteArray data;
    data.resize(qsizetype(st.st_size));
    qsizetype at = 0;
    // The size from fstat is only a first guess; the end is reached when read returns 0. A 3 MiB
    // file fills its buffer, which grows to 4 MiB, and the next read finds the end.
    while (true) {
        if (at == data.size()) {
            // The file grew while it was read: at most the cap is taken.
            if (data.size() >= maxBytes) {
                // One byte more tells a file that ends exactly at the cap from one that goes past
                // it.
                char probe = 0;
                if (::read(fd.get(), &probe, 1) > 0) {
                    *error = tooLarge(path, maxBytes);
                    return std::nullopt;
                }
                break;
            }
            data.resize(std::min<qsizetype>(maxBytes, data.size() + (qsizetype(1) << 20)));
        }
        const ssize_t n = ::read(fd.get(), data.data() + at, std::size_t(data.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = openFailure(path, errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        at += n;
    }
    // Cuts off the room that was never filled, whether added above or left by a file that shrank.
    data.truncate(at);
    return data;
}

QString outputReplacesInput(const QString& output)
{
    return QStringLiteral("the output %1 is the input file itself; choose another name, so that the original is "
                          "kept; nothing was written")
        .arg(output);
}

} // namespace veilbrook::cli
