#include "VeilbrookAppKit/AuditPersistence.h"

#include "Audit/AuditLogging.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace veilbrook {

namespace {

constexpr qsizetype kMagicSize = 8;
constexpr qsizetype kMinimumBody = 28; // nonce and tag of a sealed box

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(encodedPath(path).constData(), &st) == 0;
}

// Reads up to `size` bytes from the start of the file; fewer at its end.
std::optional<QByteArray> readPrefix(int fd, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, static_cast<size_t>(size - got), got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    out.truncate(got);
    return out;
}

quint32 readBigEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

} // namespace

const QByteArray& AuditPersistence::magic()
{
    static const QByteArray bytes("VEILAUD1", kMagicSize);
    return bytes;
}

AuditPersistence::AuditPersistence(
    const QString& directory, std::optional<QByteArray> key, std::shared_ptr<AuditAnchorStore> anchor)
    : m_directory(directory)
    , m_fileURL(QDir(directory).filePath(QString::fromLatin1(fileName)))
    , m_key(std::move(key))
    , m_anchor(std::move(anchor))
{
}

QString AuditPersistence::sidePath(const char* name) const
{
    return QDir(m_directory).filePath(QString::fromLatin1(name));
}

bool AuditPersistence::hasUnfinishedWrite() const
{
    return exists(sidePath(markerName));
}

void AuditPersistence::forgetUnfinishedWrite() const
{
    if (::unlink(encodedPath(sidePath(markerName)).constData()) == 0) {
        try {
            syncDirectory(m_directory);
        } catch (const FileError&) {
        }
    }
}

bool AuditPersistence::markUnfinishedWrite() const
{
    return startWrite().has_value();
}

std::optional<bool> AuditPersistence::beginHeldWrite() const
{
    const auto mark = startWrite();
    if (!mark)
        return std::nullopt;
    return *mark == Mark::createdByThisWrite;
}

void AuditPersistence::endHeldWrite() const
{
    finishWrite(Mark::createdByThisWrite);
}

void AuditPersistence::removeAbandonedTemporaries() const
{
    try {
        veilbrook::removeAbandonedTemporaries(m_fileURL);
    } catch (const FileError&) {
        // Left for the next start; the unfinished write left its marker.
    }
}

std::optional<QByteArray> AuditPersistence::framed(const QByteArray& sealed)
{
    if (sealed.size() < kMinimumBody || static_cast<quint64>(sealed.size()) > 0xFFFFFFFFull)
        return std::nullopt;
    const auto length = static_cast<quint32>(sealed.size());
    QByteArray record;
    record.reserve(4 + sealed.size());
    record.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    record.append(sealed);
    return record;
}

// ---- reading ----

AuditFileState AuditPersistence::load() const
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileIfExists(m_fileURL);
    } catch (const FileError&) {
        qCWarning(lcAudit) << "the audit file exists but cannot be read";
        return AuditFileState::with(AuditFileState::Kind::unopenable);
    }
    if (!bytes)
        return AuditFileState::with(AuditFileState::Kind::empty);
    if (bytes->startsWith(magic()))
        return readRecords(*bytes);

    if (m_key) {
        try {
            return AuditFileState::with(AuditFileState::Kind::sealedLegacy, AuditLog::decrypt(*bytes, *m_key));
        } catch (const std::exception&) {
        }
    }
    try {
        auto log = std::make_shared<AuditLog>(AuditLog::decodeEntries(*bytes));
        return AuditFileState::with(AuditFileState::Kind::plaintext, std::move(log));
    } catch (const std::exception&) {
    }
    if (bytes->size() >= kMinimumBody)
        return AuditFileState::with(AuditFileState::Kind::lockedSealed);
    qCWarning(lcAudit) << "the audit file is damaged; moving it aside";
    return AuditFileState::with(
        preserveCorruptFile() ? AuditFileState::Kind::damaged : AuditFileState::Kind::unopenable);
}

AuditFileState AuditPersistence::readRecords(const QByteArray& bytes) const
{
    if (!m_key)
        return AuditFileState::with(AuditFileState::Kind::lockedSealed);
    std::vector<AuditEntry> entries;
    auto torn = [&] {
        qCWarning(lcAudit) << "the audit file breaks off after" << entries.size() << "records";
        return AuditFileState::with(AuditFileState::Kind::unreadable, std::make_shared<AuditLog>(std::move(entries)));
    };
    if (bytes.size() <= kMagicSize)
        return torn();
    qsizetype offset = kMagicSize;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 4)
            return torn();
        const quint32 length = readBigEndian32(bytes.constData() + offset);
        if (length < kMinimumBody)
            return torn();
        if (static_cast<quint64>(length) > static_cast<quint64>(bytes.size() - offset - 4))
            return torn();
        try {
            entries.push_back(AuditLog::openRecord(bytes.mid(offset + 4, length), *m_key));
        } catch (const std::exception&) {
            if (entries.empty())
                return AuditFileState::with(AuditFileState::Kind::lockedSealed);
            return torn();
        }
        offset += 4 + static_cast<qsizetype>(length);
    }
    return AuditFileState::with(AuditFileState::Kind::sealed, std::make_shared<AuditLog>(std::move(entries)));
}

// ---- writing ----

bool AuditPersistence::preserveCorruptFile() const
{
    try {
        return moveAsideNumbered(m_fileURL, QString::fromLatin1(corruptName)).has_value();
    } catch (const FileError&) {
        return false;
    }
}

bool AuditPersistence::moveFileAside() const
{
    return preserveCorruptFile();
}

bool AuditPersistence::holdsForeignFile() const
{
    const FileDescriptor fd(::open(encodedPath(m_fileURL).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno != ENOENT;
    const auto prefix = readPrefix(fd.get(), kMagicSize);
    return !prefix || *prefix != magic();
}

std::optional<AuditPersistence::Mark> AuditPersistence::startWrite() const
{
    try {
        makeDirectories(m_directory);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const QString marker = sidePath(markerName);
    if (exists(marker))
        return Mark::alreadyThere;
    // The marker must outlive a crash of the write it announces: make it
    // durable before any audit byte is touched.
    FileDescriptor fd(::open(encodedPath(marker).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return std::nullopt;
    const bool synced = ::fsync(fd.get()) == 0;
    if (!fd.close() || !synced)
        return std::nullopt;
    try {
        syncDirectory(m_directory);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return Mark::createdByThisWrite;
}

bool AuditPersistence::finishWrite(Mark mark) const
{
    if (mark == Mark::alreadyThere)
        return true;
    if (::unlink(encodedPath(sidePath(markerName)).constData()) != 0)
        return false;
    try {
        syncDirectory(m_directory);
    } catch (const FileError&) {
        // The data and the anchor are written; a marker that comes back after a
        // crash only makes the next start more careful.
    }
    return true;
}

bool AuditPersistence::appendInPlace(const QByteArray& record) const
{
    const FileDescriptor file(::open(encodedPath(m_fileURL).constData(), O_RDWR | O_CLOEXEC));
    if (!file)
        return false;
    const int fd = file.get();
    const auto prefix = readPrefix(fd, kMagicSize);
    if (!prefix || *prefix != magic())
        return false;
    const off_t oldLength = ::lseek(fd, 0, SEEK_END);
    if (oldLength < 0)
        return false;
    // The file's name is durable since it was made; the record needs only
    // the file's own sync.
    const bool ok = writeAll(fd, record.constData(), record.size()) && ::fsync(fd) == 0;
    if (!ok) {
        // Cut the partial or unconfirmed record back off; best effort.
        [[maybe_unused]] const int t = ::ftruncate(fd, oldLength);
        [[maybe_unused]] const int s = ::fsync(fd);
        return false;
    }
    return true;
}

bool AuditPersistence::append(const AuditEntry& entry, bool reanchor) const
{
    const auto mark = startWrite();
    if (!mark || !m_key)
        return false;
    std::optional<QByteArray> record;
    try {
        record = framed(AuditLog::sealedRecord(entry, *m_key));
    } catch (const std::exception&) {
        return false;
    }
    if (!record)
        return false;

    if (!exists(m_fileURL)) {
        try {
            writeFileAtomically(m_fileURL, magic() + *record);
        } catch (const FileError&) {
            return false;
        }
    } else if (!appendInPlace(*record)) {
        qCWarning(lcAudit) << "appending to the audit file failed";
        return false;
    }
    if (reanchor && !m_anchor->write(entry.entryHash()))
        return false;
    return finishWrite(*mark);
}

bool AuditPersistence::rewrite(const AuditLog& log, bool reanchor, bool keepingExistingBytes) const
{
    const auto mark = startWrite();
    if (!mark || !m_key)
        return false;
    if (keepingExistingBytes && exists(m_fileURL) && !preserveCorruptFile())
        return false;

    const std::vector<AuditEntry> entries = log.entries();
    QByteArray file = magic();
    try {
        for (const AuditEntry& entry : entries) {
            const auto record = framed(AuditLog::sealedRecord(entry, *m_key));
            if (!record)
                return false;
            file += *record;
        }
        writeFileAtomically(m_fileURL, file);
    } catch (const std::exception&) {
        return false;
    }
    // The head of exactly what was written, even if the log grew meanwhile.
    const QString head = entries.empty() ? AuditLog::genesis : entries.back().entryHash();
    if (reanchor && !m_anchor->write(head))
        return false;
    return finishWrite(*mark);
}

bool AuditPersistence::verify(const AuditLog& log) const
{
    // A keyring that cannot answer vouches for nothing; only a missing item
    // means that no head was ever anchored.
    const AnchorReading anchored = m_anchor->read();
    return !anchored.failed && log.verifyIntegrity(anchored.hash);
}

} // namespace veilbrook
