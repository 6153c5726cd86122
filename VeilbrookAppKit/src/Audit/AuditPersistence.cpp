/*
 * Stores the audit log in one folder as a magic followed by length-prefixed sealed records, and
 * reads it back even when parts are damaged. A write first makes a durable marker, then writes the
 * data, then the head in the anchor store if asked, and removes the marker last, so an interrupted
 * write is noticed at the next start. Loading tells apart an empty, sealed, older, locked or
 * damaged file, and places where records were lost become gaps. The gaps are kept in a file of
 * their own. The folder lock is taken by hold() and not by the write methods themselves.
 */
#include "VeilbrookAppKit/AuditPersistence.h"

#include "Audit/AuditLogging.h"
#include "VeilbrookAppKit/AesGcm.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace veilbrook {

namespace {

constexpr qsizetype kMagicSize = 8;
constexpr qsizetype kMinimumBody = 28; // nonce and tag of a sealed box
// How long a writer waits for another process to let go of the folder.
constexpr auto kHoldWait = std::chrono::seconds(5);
// Looking for a record that opens in a damaged file: bodies longer than this
// are not tried, and at most this many bytes are opened in all.
constexpr quint32 kLongestProbedBody = 1 << 20;
constexpr qint64 kProbeBudget = qint64(64) << 20;
// Gaps kept in "audit.json.gaps", and the size of that file read.
constexpr std::size_t kMaxGaps = 10'000;
constexpr qint64 kMaxGapsFileBytes = 256 * 1024;

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    struct stat st;
    return ::lstat(encodedPath(path).constData(), &st) == 0;
}

// Reads up to `size` bytes from `offset` on; fewer at the file's end.
std::optional<QByteArray> readAt(int fd, qsizetype size, off_t offset)
{
    QByteArray out(size, Qt::Uninitialized);
    qsizetype got = 0;
    // pread may return fewer bytes than asked or be interrupted by a signal, so it is repeated
    // until the buffer is full or the file ends. It leaves the descriptor's own position alone,
    // which appendInPlace relies on.
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, static_cast<size_t>(size - got), offset + got);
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

std::optional<QByteArray> readPrefix(int fd, qsizetype size)
{
    return readAt(fd, size, 0);
}

quint32 readBigEndian32(const char* p)
{
    // Read as unsigned bytes, because a plain char of 0x80 or more could be sign-extended and
    // spoil the higher bits.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

} // namespace

const QByteArray& AuditPersistence::magic()
{
    static const QByteArray bytes("VEILAUD1", kMagicSize);
    return bytes;
}

// Touches no file. The key may be absent: sealed files then load as locked and writes fail. The
// anchor store is used without a null check by verify() and by writes that reanchor.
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
    // The folder is synced only when a marker was really removed. A failed sync is ignored, as it
    // can at worst bring the marker back after a crash.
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

// True means this call made the marker, false that one was already there from an earlier write,
// and no value that none could be made durable, in which case nothing should be written.
std::optional<bool> AuditPersistence::beginHeldWrite() const
{
    const auto mark = startWrite();
    if (!mark)
        return std::nullopt;
    return *mark == Mark::createdByThisWrite;
}

void AuditPersistence::endHeldWrite() const
{
    // Removes the marker whoever made it. After beginHeldWrite returned false, this would also
    // erase the trace of the earlier unfinished write.
    finishWrite(Mark::createdByThisWrite);
}

void AuditPersistence::removeAbandonedTemporaries() const
{
    // The gaps are written atomically too, under the same hold.
    for (const QString& path : { m_fileURL, sidePath(gapsName) }) {
        try {
            // Qualified because the member of the same name hides the free function. A failure on
            // one path does not keep the other from being tried.
            veilbrook::removeAbandonedTemporaries(path);
        } catch (const FileError&) {
            // Left for the next start; the unfinished write left its marker.
        }
    }
}

// Puts a four-byte big-endian length before the sealed body: 300 bytes become 00 00 01 2C and then
// the body, 304 bytes in all. Bodies too short for nonce and tag, or too long for the length
// field, give no value.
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
    // The order of the attempts matters: first the magic, then the older sealed layout, then plain
    // JSON, and only then the signs of damage. Moving the file aside comes last, for content that
    // fits none of them.
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileIfExists(m_fileURL);
    } catch (const FileError&) {
        // A file that is there but cannot be read must not pass for an empty log, or a later write
        // could replace it.
        qCWarning(lcAudit) << "the audit file exists but cannot be read";
        return AuditFileState::with(AuditFileState::Kind::unopenable);
    }
    // No file is a normal start. The default tail records that the file was absent, so endsAs can
    // later tell whether another process has made one.
    if (!bytes) {
        AuditFileState state = AuditFileState::with(AuditFileState::Kind::empty);
        state.tail = AuditDiskTail {};
        return state;
    }
    if (bytes->startsWith(magic()))
        return readRecords(*bytes);

    // Failure here only means that the bytes are not such a body under this key, so the next
    // layout is tried.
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
    if (bytes->size() >= kMinimumBody) {
        // Records this key opens behind a damaged magic: the file is this
        // store's own, damaged, not sealed under a key it lacks.
        if (m_key && keyOpensSomeRecord(*bytes)) {
            qCWarning(lcAudit) << "the audit file's magic is damaged";
            return readFrames(*bytes, false);
        }
        // Long enough for a sealed body but not readable with this key, or no key is present: the
        // file stays where it is, since the right key may still open it.
        return AuditFileState::with(AuditFileState::Kind::lockedSealed);
    }
    qCWarning(lcAudit) << "the audit file is damaged; moving it aside";
    // Reported as damaged only when the file has really been moved away; otherwise it still stands
    // in the place of a new log.
    return AuditFileState::with(
        preserveCorruptFile() ? AuditFileState::Kind::damaged : AuditFileState::Kind::unopenable);
}

AuditFileState AuditPersistence::readRecords(const QByteArray& bytes) const
{
    // readFrames uses the key without checking it, so the missing key is dealt with here; load()
    // calls readFrames directly only after testing the key itself.
    if (!m_key)
        return AuditFileState::with(AuditFileState::Kind::lockedSealed);
    return readFrames(bytes, true);
}

// Walks the records by their lengths and, where one does not open, searches for the next that
// does. Only a file read without any damage gets a tail; otherwise the entries found come back
// together with the gaps between them.
AuditFileState AuditPersistence::readFrames(const QByteArray& bytes, bool magicIntact) const
{
    std::vector<AuditEntry> entries;
    std::vector<AuditGap> damage;
    // A stretch that does not read: the entries after it are looked for and
    // read on, and the place is kept as a gap, linked to the first entry read
    // past it.
    bool inDamage = false;
    // Failures in a row count as one gap until an entry opens again. Its position is the number of
    // entries read so far, which is the index the next entry will get.
    auto noteDamage = [&] {
        if (!inDamage)
            damage.push_back({ entries.size(), std::nullopt });
        inDamage = true;
    };
    // A wrong tag, broken JSON and a malformed entry all count the same: there is no usable record
    // at this offset.
    auto opened = [&](qsizetype offset, quint32 length) -> std::optional<AuditEntry> {
        try {
            return AuditLog::openRecord(bytes.mid(offset + 4, length), *m_key);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    // Checks that a length is plausible and that its body fits into the remaining bytes, so
    // `opened` is not asked to read past the end. The size is compared after subtracting, which
    // avoids an overflow of the sum.
    auto frameAt = [&](qsizetype offset) -> std::optional<quint32> {
        if (bytes.size() - offset < 4)
            return std::nullopt;
        const quint32 length = readBigEndian32(bytes.constData() + offset);
        if (length < kMinimumBody || static_cast<quint64>(length) > static_cast<quint64>(bytes.size() - offset - 4))
            return std::nullopt;
        return length;
    };
    // A damaged magic is a loss in front of the first entry and gives a gap at position 0, even if
    // all records open.
    if (bytes.size() > kMagicSize && !magicIntact)
        noteDamage();
    qsizetype offset = kMagicSize;
    qsizetype lastOffset = -1;
    qint64 probed = 0;
    while (offset < bytes.size()) {
        const auto length = frameAt(offset);
        std::optional<AuditEntry> entry = length ? opened(offset, *length) : std::optional<AuditEntry>();
        if (!entry) {
            // A first record that does not open is a sign of another key only
            // when no record of the file opens with this one.
            if (entries.empty() && damage.empty() && magicIntact && length && !keyOpensSomeRecord(bytes))
                return AuditFileState::with(AuditFileState::Kind::lockedSealed);
            noteDamage();
            // The next record where this one's length says it starts, else the
            // first offset at which a whole record opens.
            std::optional<qsizetype> next;
            if (length) {
                // For a record at offset 8 with length 100 the next one should start at 112. If
                // that is exactly the end of the file, only the last record is lost and no search
                // is needed.
                const qsizetype after = offset + 4 + static_cast<qsizetype>(*length);
                if (after == bytes.size()) {
                    offset = after;
                    break;
                }
                // The length is believed only if a record opens where it points; a damaged length
                // field would otherwise skip intact records.
                if (const auto l = frameAt(after); l && opened(after, *l))
                    next = after;
            }
            // Tries one byte after another, because a cut or inserted piece can shift the records
            // by any amount.
            for (qsizetype at = offset + 1; !next && at + 4 + kMinimumBody <= bytes.size(); ++at) {
                const auto l = frameAt(at);
                if (!l || *l > kLongestProbedBody)
                    continue;
                // The budget is shared by all searches of this read, so a file with many damaged
                // places cannot make loading take unbounded time. Once it is used up, the search
                // ends and the rest counts as part of the gap.
                probed += *l;
                if (probed > kProbeBudget)
                    break;
                if (opened(at, *l))
                    next = at;
            }
            if (!next)
                break;
            offset = *next;
            continue;
        }
        if (inDamage) {
            // The entry read past the loss names the hash of the one before it. Kept with the gap,
            // it lets findBreak go on across the loss. A gap at the end of the file has no such
            // entry and stays without a link.
            damage.back().previousHash = entry->previousHash();
            inDamage = false;
        }
        entries.push_back(std::move(*entry));
        lastOffset = offset;
        offset += 4 + static_cast<qsizetype>(*length);
    }
    if (bytes.size() <= kMagicSize)
        noteDamage();
    if (!damage.empty()) {
        qCWarning(lcAudit) << "the audit file is damaged in" << damage.size() << "places;" << entries.size()
                           << "records read";
        AuditFileState state
            = AuditFileState::with(AuditFileState::Kind::unreadable, std::make_shared<AuditLog>(std::move(entries)));
        state.damage = std::move(damage);
        return state;
    }
    AuditFileState state
        = AuditFileState::with(AuditFileState::Kind::sealed, std::make_shared<AuditLog>(std::move(entries)));
    // Reached only when at least one record was read and none failed, so `lastOffset` is valid and
    // the bytes from there to the end are the last record with its length field. The count comes
    // from the log because `entries` was moved into it.
    state.tail = AuditDiskTail { true, bytes.size(), bytes.mid(lastOffset), state.log->count() };
    return state;
}

// Tells a damaged file of this key from one sealed under another. False can also mean that the
// byte budget ran out before a record was found.
bool AuditPersistence::keyOpensSomeRecord(const QByteArray& bytes) const
{
    if (!m_key)
        return false;
    // Records may have been cut or shifted anywhere, so every offset is a
    // candidate start of a length field; one body that authenticates settles it.
    qint64 opened = 0;
    for (qsizetype offset = kMagicSize; offset + 4 + kMinimumBody <= bytes.size(); ++offset) {
        const quint32 length = readBigEndian32(bytes.constData() + offset);
        // Random bytes mostly give lengths that do not fit; dropping them first keeps decryption
        // to the few plausible offsets.
        if (length < kMinimumBody || length > kLongestProbedBody
            || static_cast<quint64>(length) > static_cast<quint64>(bytes.size() - offset - 4))
            continue;
        opened += length;
        if (opened > kProbeBudget)
            return false;
        try {
            // Only whether the tag fits is of interest, so the decrypted bytes are overwritten at
            // once.
            AesGcm::open(bytes.mid(offset + 4, length), *m_key).fill('\0');
            return true;
        } catch (const std::exception&) {
        }
    }
    return false;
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
    // Only a missing file counts as not foreign when opening fails. One that cannot be opened or
    // read, or is shorter than the magic, counts as foreign.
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
    // An earlier write did not finish. Its marker is kept, and finishWrite leaves it in place too,
    // so a later successful write does not hide the earlier failure.
    if (exists(marker))
        return Mark::alreadyThere;
    // The marker must outlive a crash of the write it announces: make it
    // durable before any audit byte is touched.
    FileDescriptor fd(::open(encodedPath(marker).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return std::nullopt;
    const bool synced = ::fsync(fd.get()) == 0;
    // Closing can report a write error as well, so both results must be good before the marker
    // counts as durable.
    if (!fd.close() || !synced)
        return std::nullopt;
    try {
        // Syncing the file does not make its name durable; without syncing the folder the marker
        // could vanish in a crash.
        syncDirectory(m_directory);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return Mark::createdByThisWrite;
}

bool AuditPersistence::finishWrite(Mark mark) const
{
    // Only the write that made the marker may remove it. Clearing an older one is left to
    // forgetUnfinishedWrite.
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

bool AuditPersistence::appendInPlace(const QByteArray& record, qint64* oldLengthOut) const
{
    const FileDescriptor file(::open(encodedPath(m_fileURL).constData(), O_RDWR | O_CLOEXEC));
    if (!file)
        return false;
    const int fd = file.get();
    const auto prefix = readPrefix(fd, kMagicSize);
    // Records are not added behind an older layout or a damaged magic, where a reader would not
    // expect them.
    if (!prefix || *prefix != magic())
        return false;
    // Seeking gives the length and also puts the descriptor at the end, where writeAll then
    // writes. The length is the point to cut back to if the write fails.
    const off_t oldLength = ::lseek(fd, 0, SEEK_END);
    if (oldLength < 0)
        return false;
    *oldLengthOut = oldLength;
    // The file's name is durable since it was made; the record needs only
    // the file's own sync.
    const bool ok = writeAll(fd, record.constData(), record.size()) && ::fsync(fd) == 0;
    if (!ok) {
        // Cut the partial or unconfirmed record back off; best effort.
        [[maybe_unused]] const int t = ::ftruncate(fd, oldLength);
        // The shortened length needs its own sync, or the partial record could be there again
        // after a crash.
        [[maybe_unused]] const int s = ::fsync(fd);
        return false;
    }
    return true;
}

// Adds one record to the file, which must already hold the entries before it; the chain is not
// checked here. A failure after the marker was made leaves it there, so the next start knows that
// file and anchor may disagree.
bool AuditPersistence::append(const AuditEntry& entry, bool reanchor, std::optional<AuditDiskTail>* tail) const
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

    qint64 oldLength = 0;
    // A new file is written whole together with the magic, so there is no moment at which a magic
    // without its first record can be seen.
    if (!exists(m_fileURL)) {
        try {
            writeFileAtomically(m_fileURL, magic() + *record);
        } catch (const FileError&) {
            return false;
        }
        // Describes the file as if it had held just the magic, so the update below fits both
        // cases: a record of 304 bytes gives length 8 + 304 = 312 and count 1.
        oldLength = kMagicSize;
        if (tail)
            *tail = AuditDiskTail { .exists = true, .length = kMagicSize, .lastRecord = {}, .count = 0 };
    } else if (!appendInPlace(*record, &oldLength)) {
        qCWarning(lcAudit) << "appending to the audit file failed";
        return false;
    }
    if (tail) {
        // The known tail is carried forward only if it matches the length found before the write.
        // Otherwise its count cannot be relied on, and it is reset to unknown.
        if (*tail && (*tail)->exists && (*tail)->length == oldLength)
            *tail = AuditDiskTail { true, oldLength + record->size(), *record, (*tail)->count + 1 };
        else
            tail->reset();
    }
    // The head is anchored after the record is durable. The other order could leave an anchor
    // naming an entry that the file does not have.
    if (reanchor && !m_anchor->write(entry.entryHash()))
        return false;
    return finishWrite(*mark);
}

// Writes the whole log anew, sealing all entries again. Without `keepingExistingBytes` the old
// file is replaced in one step and stays whole if sealing or writing fails.
bool AuditPersistence::rewrite(
    const AuditLog& log, bool reanchor, bool keepingExistingBytes, std::optional<AuditDiskTail>* tail) const
{
    const auto mark = startWrite();
    if (!mark || !m_key)
        return false;
    // If the old bytes cannot be moved aside, nothing is written, since the new file would replace
    // them. From here until the new file is in place the log has no file, which the marker covers.
    if (keepingExistingBytes && exists(m_fileURL) && !preserveCorruptFile())
        return false;

    const std::vector<AuditEntry> entries = log.entries();
    QByteArray file = magic();
    QByteArray lastRecord;
    try {
        for (const AuditEntry& entry : entries) {
            const auto record = framed(AuditLog::sealedRecord(entry, *m_key));
            // One entry that cannot be sealed or framed stops the rewrite before the file is
            // written, so a log with a missing record does not get stored.
            if (!record)
                return false;
            file += *record;
            lastRecord = *record;
        }
        writeFileAtomically(m_fileURL, file);
    } catch (const std::exception&) {
        return false;
    }
    if (tail)
        *tail = AuditDiskTail { true, file.size(), lastRecord, entries.size() };
    // The head of exactly what was written, even if the log grew meanwhile.
    const QString head = entries.empty() ? AuditLog::genesis : entries.back().entryHash();
    if (reanchor && !m_anchor->write(head))
        return false;
    return finishWrite(*mark);
}

// Takes the lock between processes for the whole folder. It is advisory: it holds back only those
// that ask for it too. Without `create`, a missing folder is not made.
std::optional<AuditPersistence::Hold> AuditPersistence::hold(bool create) const
{
    if (create) {
        try {
            makeDirectories(m_directory);
        } catch (const FileError&) {
            return std::nullopt;
        }
    }
    FileDescriptor fd = openLockFile(sidePath(lockName));
    if (!fd)
        return std::nullopt;
    // Measured on the steady clock, so a change of the system time neither shortens nor stretches
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + kHoldWait;
    // Asks without blocking and sleeps 2 ms between tries, because a blocking flock has no time
    // limit. An interrupted call is repeated at once; an error other than a held lock ends the
    // wait immediately.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            qCWarning(lcAudit) << "the audit folder is kept by another process";
            return std::nullopt;
        }
        QThread::msleep(2);
    }
    // The lock lasts as long as the descriptor moved into the Hold stays open, and the system
    // releases it if the process dies.
    return Hold(std::move(fd));
}

// Checks whether the file is still as this process last knew it, by its length and its last record
// instead of reading it all. When it returns false, the log in memory may be behind the file.
bool AuditPersistence::endsAs(const AuditDiskTail& tail) const
{
    const FileDescriptor fd(::open(encodedPath(m_fileURL).constData(), O_RDONLY | O_CLOEXEC));
    // A missing file matches only a tail that expected none; other errors on opening count as a
    // change.
    if (!fd)
        return !tail.exists && errno == ENOENT;
    struct stat st;
    if (!tail.exists || ::fstat(fd.get(), &st) != 0 || st.st_size != tail.length)
        return false;
    // Without a last record the file must consist of the magic alone.
    if (tail.lastRecord.isEmpty())
        return tail.length == kMagicSize && readPrefix(fd.get(), kMagicSize) == magic();
    const qsizetype size = tail.lastRecord.size();
    // With length 312 and a last record of 304 bytes, the 304 bytes from offset 8 are compared. A
    // failed or short read does not equal the record and gives false.
    return size <= tail.length && readAt(fd.get(), size, tail.length - size) == tail.lastRecord;
}

std::vector<AuditGap> AuditPersistence::gapRecords() const
{
    std::vector<AuditGap> gaps;
    QFile file(sidePath(gapsName));
    // A missing or unreadable file gives no gaps, the same as when none were recorded.
    if (!file.open(QIODevice::ReadOnly))
        return gaps;
    // One gap a line: its position, and after a space the previous hash of
    // the entry read past it, when there is one.
    for (const QByteArray& line : file.read(kMaxGapsFileBytes).split('\n')) {
        // Lines without a number in front, such as the empty one after the last line break, are
        // skipped, so one bad line does not cost the others.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        bool ok = false;
        const qulonglong position = fields.value(0).toULongLong(&ok);
        if (!ok || gaps.size() >= kMaxGaps)
            continue;
        AuditGap gap { static_cast<std::size_t>(position), std::nullopt };
        // A link of the wrong length is dropped but the position is kept: the loss stays known
        // even if it can no longer be bridged.
        if (fields.size() > 1 && fields[1].size() == AuditLog::genesis.size())
            gap.previousHash = QString::fromLatin1(fields[1]);
        gaps.push_back(gap);
    }
    // At the same position the order is descending by hash. An empty optional is smaller than any
    // value, so it comes last, and std::unique keeps the first of equals, which has a link if one
    // is known.
    std::sort(gaps.begin(), gaps.end(), [](const AuditGap& a, const AuditGap& b) {
        return a.position != b.position ? a.position < b.position : a.previousHash > b.previousHash;
    });
    // One gap a position; the one that knows its link wins.
    gaps.erase(std::unique(gaps.begin(), gaps.end(),
                   [](const AuditGap& a, const AuditGap& b) { return a.position == b.position; }),
        gaps.end());
    return gaps;
}

std::vector<std::size_t> AuditPersistence::recordedGaps() const
{
    std::vector<std::size_t> positions;
    for (const AuditGap& gap : gapRecords())
        positions.push_back(gap.position);
    return positions;
}

bool AuditPersistence::recordGap(std::size_t position) const
{
    return recordGaps({ AuditGap { position, std::nullopt } });
}

// Merges gaps into the recorded ones by position and writes the file only if needed.
bool AuditPersistence::recordGaps(const std::vector<AuditGap>& added) const
{
    std::vector<AuditGap> gaps = gapRecords();
    const std::size_t before = gaps.size();
    bool changed = false;
    for (const AuditGap& gap : added) {
        const auto same
            = std::find_if(gaps.begin(), gaps.end(), [&](const AuditGap& g) { return g.position == gap.position; });
        if (same != gaps.end()) {
            // A link can be added to a gap that had none, but a link already recorded is not
            // replaced by another.
            if (!same->previousHash && gap.previousHash) {
                same->previousHash = gap.previousHash;
                changed = true;
            }
            continue;
        }
        if (gaps.size() >= kMaxGaps)
            gaps.erase(gaps.begin() + 1); // the first gap stays: everything after it is in doubt anyway
        gaps.push_back(gap);
        changed = true;
    }
    // Everything was already on record, so the existing file is left untouched.
    if (!changed && before > 0)
        return true;
    // Positions are unique after the merge, so comparing them alone settles the order.
    std::sort(gaps.begin(), gaps.end(), [](const AuditGap& a, const AuditGap& b) { return a.position < b.position; });
    QByteArray text;
    for (const AuditGap& gap : gaps) {
        text += QByteArray::number(static_cast<qulonglong>(gap.position));
        if (gap.previousHash)
            text += ' ' + gap.previousHash->toLatin1();
        text += '\n';
    }
    try {
        writeFileAtomically(sidePath(gapsName), text);
    } catch (const FileError&) {
        return false;
    }
    return true;
}

void AuditPersistence::forgetGaps() const
{
    // If there is no file, unlink fails and nothing more is done. A failed folder sync is ignored;
    // the old gaps could then reappear after a crash.
    if (::unlink(encodedPath(sidePath(gapsName)).constData()) == 0) {
        try {
            syncDirectory(m_directory);
        } catch (const FileError&) {
        }
    }
}

bool AuditPersistence::verify(const AuditLog& log) const
{
    // A keyring that cannot answer vouches for nothing; only a missing item
    // means that no head was ever anchored.
    const AnchorReading anchored = m_anchor->read();
    // With no head anchored yet, `hash` is empty and only the chain itself is checked. Recorded
    // gaps are not passed on, so a log with lost entries does not verify here.
    return !anchored.failed && log.verifyIntegrity(anchored.hash);
}

} // namespace veilbrook
