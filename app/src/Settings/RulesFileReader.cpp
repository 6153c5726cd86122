/*
 * Reads and decodes a rules file, turning each failure it meets into a line for the user. The
 * checks run from cheap to costly: name, opening, kind, size, contents, decoding. The first
 * failure fills the error text and ends the read, so callers test that text before using the
 * rules.
 */
#include "Settings/RulesFileReader.h"

#include "VeilbrookKit/UserRuleStore.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veilbrook::RulesFileReader {

namespace {

QString tooLarge(const QString& name, qint64 size)
{
    // Whole kilobytes, rounded down: 2,048,000 bytes reads as "2000 KB".
    return name + QStringLiteral(" is too large to be a rules file (") + QString::number(size / 1024)
        + QStringLiteral(" KB).");
}

QString couldNotImport(const QString& name, const QString& why)
{
    return QStringLiteral("Couldn't import ") + name + QStringLiteral(" \u2014 ") + why;
}

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

} // namespace

bool hasRulesExtension(const QString& fileName)
{
    // suffix() is the part after the last dot, so "Rules.JSON" passes and "rules.json.txt" does
    // not.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("json") || suffix == QLatin1String("veilbrookrules");
}

Result read(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    Result result;
    if (!hasRulesExtension(name)) {
        result.error = name + QStringLiteral(" isn't a rules file \u2014 expected .json or .veilbrookrules.");
        return result;
    }
    // Non-blocking, so opening a pipe with no writer returns at once.
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        result.error = couldNotImport(name, systemWords(errno));
        return result;
    }
    struct stat info { };
    // Asks the open descriptor, not the path, so the answer concerns the very file that is read
    // below, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        result.error = couldNotImport(name, systemWords(errno));
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = couldNotImport(name, QStringLiteral("It isn't a regular file."));
        return result;
    }
    if (info.st_size >= tooLargeBytes) {
        result.error = tooLarge(name, info.st_size);
        return result;
    }
    QByteArray data;
    data.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    // At most one byte past the limit: enough to tell a file that grew.
    while (data.size() < tooLargeBytes) {
        // After 15 full buffers, 983,040 bytes, only 16,961 are still wanted, so the data stops at
        // exactly tooLargeBytes.
        const auto want = std::min<qint64>(sizeof buffer, tooLargeBytes - data.size());
        const ssize_t got = ::read(fd.get(), buffer, static_cast<size_t>(want));
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so it is tried again.
            if (errno == EINTR)
                continue;
            result.error = couldNotImport(name, systemWords(errno));
            return result;
        }
        if (got == 0)
            break;
        data.append(buffer, got);
    }
    // The size check above saw the file at one moment only, and this catches growth since then.
    if (data.size() >= tooLargeBytes) {
        result.error = tooLarge(name, std::max<qint64>(data.size(), info.st_size));
        return result;
    }
    // The decoder reports bad contents by throwing, and the catch turns that into the user's error
    // line.
    try {
        UserRuleStore::DecodeResult decoded = UserRuleStore::decodeDetailed(data);
        result.rules = std::move(decoded.rules);
        result.total = decoded.total;
    } catch (const std::exception& e) {
        result.error = couldNotImport(name, QString::fromUtf8(e.what()));
    }
    return result;
}

} // namespace veilbrook::RulesFileReader
