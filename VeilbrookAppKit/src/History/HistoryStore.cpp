#include "VeilbrookAppKit/HistoryStore.h"

#include "History/HistorySessionCoding.h"
#include "VeilbrookAppKit/DecryptedVideoScratch.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/AtomicFileWriter.h"
#include "VeilbrookPlatform/FileDescriptor.h"
#include "VeilbrookPlatform/ThreadAffinity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veilbrook {

namespace {

const QString kFileName = QStringLiteral("history.json");
const QString kAsideName = QStringLiteral("history.json.corrupt");
constexpr qint64 kSecondsPerDay = 86400;
// The writer's coalescing key of the history file's writes.
constexpr std::uint32_t kHistoryFileWrite = 1;

// The folder under which the application's data folder lives, created when
// missing; nothing when it cannot be.
std::optional<QString> dataHome()
{
    const QString home = AppPaths::dataHome();
    try {
        makeDirectories(home, 0700);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return home;
}

// Opens a file for reading, keeping the system's reason on failure.
void openForReading(QFile& file, const QString& path)
{
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        throw FileError("cannot open " + path.toStdString() + ": " + std::strerror(err), err);
    }
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw FileError("cannot open " + path.toStdString(), EIO);
    fd.release(); // the file closes it now
}

// The hidden temporary of a clip whose writing never finished (the process
// ended half-way): ".<name>.mov." followed by six random characters. Only
// this store writes there, and never while it sweeps.
bool isUnfinishedClip(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.mov\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

[[noreturn]] void refuseName(const QString& filename)
{
    throw FileError("not a clip name of the history: " + filename.toStdString(), EINVAL);
}

} // namespace

HistoryStore::HistoryStore(SecretKeyStore& keyStore, QObject* parent)
    : QObject(parent)
    , m_writer(std::make_unique<HistoryWriter>(HistoryWriter::Runs::whereQueued))
{
    try {
        QByteArray key = keyStore.key(stored::historyKeyAccount);
        if (key.size() == 32)
            m_cipher.emplace(std::move(key));
    } catch (const std::exception&) {
        // No key: nothing is read or written, and the pane says so.
    }
}

HistoryStore::HistoryStore(QObject* parent)
    : QObject(parent)
    , m_awaitingKey(true)
    , m_writer(std::make_unique<HistoryWriter>(HistoryWriter::Runs::whereQueued))
{
}

void HistoryStore::writeAside()
{
    assertOwnThread(this);
    if (m_writer->runs() == HistoryWriter::Runs::aside)
        return;
    m_writer->finish();
    m_writer = std::make_unique<HistoryWriter>(HistoryWriter::Runs::aside);
}

void HistoryStore::finishWrites()
{
    assertOwnThread(this);
    m_writer->finish();
    // What the writes ended with waits in this thread's queue: taken now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void HistoryStore::deliver(std::function<void(HistoryStore&)> apply)
{
    if (QThread::currentThread() == thread()) {
        apply(*this);
        return;
    }
    // The store waits for its writer before it goes, so it is here to post to.
    QMetaObject::invokeMethod(
        this, [this, apply = std::move(apply)] { apply(*this); }, Qt::QueuedConnection);
}

void HistoryStore::adoptKey(std::optional<QByteArray> key)
{
    assertOwnThread(this);
    if (!m_awaitingKey)
        return;
    m_awaitingKey = false;
    if (key && key->size() == 32)
        m_cipher.emplace(std::move(*key));
    emit encryptionUnavailableChanged();
    // What was written while the key was awaited is newer than the file.
    std::vector<HistorySession> written = std::move(m_sessions);
    m_sessions.clear();
    load();
    if (written.empty())
        return;
    std::vector<HistorySession> merged = written;
    for (HistorySession& read : m_sessions)
        if (std::none_of(written.begin(), written.end(), [&](const HistorySession& s) { return s.id == read.id; }))
            merged.push_back(std::move(read));
    m_sessions = std::move(merged);
    markChanged();
    save();
}

void HistoryStore::markChanged()
{
    m_dirty = true;
    ++m_changes;
    emit sessionsChanged();
}

void HistoryStore::saveIfChanged()
{
    // A save of these very sessions already queued is not queued again.
    if (m_dirty && m_queuedChanges != m_changes)
        save();
}

HistoryStore::~HistoryStore()
{
    // Every write asked for reaches the disk before the store goes.
    m_writer.reset();
}

std::optional<QString> HistoryStore::fileURL()
{
    if (!dataHome())
        return std::nullopt;
    return AppPaths::appDataDir() + QLatin1Char('/') + kFileName;
}

std::optional<QString> HistoryStore::videosDirectory()
{
    if (!dataHome())
        return std::nullopt;
    const QString dir = AppPaths::appDataDir() + QStringLiteral("/videos");
    try {
        makeDirectories(dir, 0700);
    } catch (const FileError&) {
        // Reported by the operation that needs the folder.
    }
    return dir;
}

bool HistoryStore::isValidSidecarName(const QString& filename)
{
    if (filename.isEmpty() || filename.size() > 255 || filename.front() == QLatin1Char('.'))
        return false;
    return std::all_of(filename.begin(), filename.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
            || u == '-';
    });
}

void HistoryStore::setSaveFailed(bool value)
{
    if (m_saveFailed == value)
        return;
    m_saveFailed = value;
    emit saveFailedChanged(value);
}

void HistoryStore::setHistoryWasReset(bool value)
{
    if (m_historyWasReset == value)
        return;
    m_historyWasReset = value;
    emit historyWasResetChanged(value);
}

void HistoryStore::load()
{
    assertOwnThread(this);
    // The file and the clips are read, and swept, only once nothing is being written.
    finishWrites();
    const std::optional<QString> file = fileURL();
    if (!file)
        return;
    // A save that was killed half-way leaves its temporary beside the file.
    try {
        removeAbandonedTemporaries(*file);
    } catch (const FileError&) {
    }
    if (!m_cipher)
        return;

    std::optional<QByteArray> sealed;
    try {
        sealed = readFileIfExists(*file);
    } catch (const FileError&) {
        // It exists but cannot be read: start empty, and never let a save
        // replace what may still be the user's whole history.
        m_existingFileKept = true;
        return;
    }
    if (!sealed)
        return; // No file yet: an empty history.

    std::vector<PersistedSession> stored;
    try {
        stored = HistorySessionCoding::decode(m_cipher->open(*sealed));
    } catch (const std::exception&) {
        setAsideUnreadableHistory(*file);
        readSetAsideHistories(*file);
        return;
    }

    std::vector<HistorySession> sessions;
    sessions.reserve(stored.size());
    for (const PersistedSession& s : stored)
        sessions.push_back(HistorySessionCoding::reconstruct(s));
    m_sessions = std::move(sessions);
    emit sessionsChanged();
    readSetAsideHistories(*file);
    sweepOrphanVideos(m_sessions);
}

void HistoryStore::readSetAsideHistories(const QString& file)
{
    if (m_existingFileKept)
        return;
    // Histories set aside because they did not open: the one set aside just
    // now is passed over, the others are tried with the key this run has.
    const QDir folder = QFileInfo(file).absoluteDir();
    QStringList names { kAsideName };
    for (int n = 2; n <= 1000; ++n)
        names << kAsideName + QStringLiteral(".%1").arg(n);
    std::vector<QString> opened;
    std::vector<HistorySession> found;
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (path == m_setAsidePath || !QFileInfo(path).isFile())
            continue;
        try {
            const auto sealed = readFileIfExists(path);
            if (!sealed)
                continue;
            for (const PersistedSession& s : HistorySessionCoding::decode(m_cipher->open(*sealed)))
                found.push_back(HistorySessionCoding::reconstruct(s));
            opened.push_back(path);
        } catch (const std::exception&) {
            // Still sealed under another key, or damaged: kept as it is.
        }
    }
    if (opened.empty())
        return;
    for (HistorySession& session : found)
        if (std::none_of(
                m_sessions.begin(), m_sessions.end(), [&](const HistorySession& s) { return s.id == session.id; }))
            m_sessions.push_back(std::move(session));
    std::stable_sort(m_sessions.begin(), m_sessions.end(),
        [](const HistorySession& a, const HistorySession& b) { return a.date > b.date; });
    markChanged();
    save();
    finishWrites();
    // Its sessions are in the history file now: kept any longer, it would
    // bring back the ones deleted from here on.
    if (!m_dirty && !m_saveFailed)
        for (const QString& path : opened)
            QFile::remove(path);
}

void HistoryStore::setAsideUnreadableHistory(const QString& path)
{
    // Kept, not deleted: under the right key (a restored keyring, say) the
    // file and every clip it names can still be read. The clips stay too.
    try {
        m_setAsidePath = moveAsideNumbered(path, kAsideName);
    } catch (const FileError&) {
    }
    if (!m_setAsidePath)
        m_existingFileKept = true;
    setHistoryWasReset(true);
}

void HistoryStore::save()
{
    assertOwnThread(this);
    if (m_awaitingKey) {
        m_dirty = true; // written by adoptKey()
        return;
    }
    const std::optional<QString> file = fileURL();
    if (!file || !m_cipher || m_existingFileKept) {
        setSaveFailed(true);
        return;
    }

    // The sessions as they are now, shared rather than copied, and the
    // cipher travel to the writer; it encodes, seals and writes them.
    const std::uint64_t changes = m_changes;
    m_queuedChanges = changes;
    m_writer->enqueue(
        [this, sessions = m_sessions, cipher = *m_cipher, path = *file, changes] {
            SaveOutcome outcome;
            outcome.total = sessions.size();
            std::vector<PersistedSession> stored;
            stored.reserve(sessions.size());
            for (const HistorySession& session : sessions)
                if (auto persisted = HistorySessionCoding::persist(session))
                    stored.push_back(std::move(*persisted));
            outcome.stored = stored.size();
            try {
                const QByteArray sealed = cipher.seal(HistorySessionCoding::encode(stored));
                makeDirectories(QFileInfo(path).absolutePath(), 0700);
                writeFileAtomically(path, sealed, 0600);
                outcome.written = true;
            } catch (const std::exception&) {
            }
            deliver([changes, outcome](HistoryStore& store) { store.applySaveOutcome(changes, outcome); });
        },
        kHistoryFileWrite);
}

void HistoryStore::applySaveOutcome(std::uint64_t changes, const SaveOutcome& outcome)
{
    if (!outcome.written) {
        if (m_queuedChanges == changes)
            m_queuedChanges.reset();
        setSaveFailed(true);
        return;
    }
    // Sessions changed after this write was queued still wait for theirs.
    if (changes == m_changes)
        m_dirty = false;
    setSaveFailed(outcome.stored < outcome.total);
    setHistoryWasReset(false);
}

void HistoryStore::upsert(const HistorySession& session)
{
    assertOwnThread(this);
    auto it = std::find_if(
        m_sessions.begin(), m_sessions.end(), [&](const HistorySession& s) { return s.id == session.id; });
    if (it != m_sessions.end())
        *it = session;
    else
        m_sessions.insert(m_sessions.begin(), session);
    markChanged();
}

void HistoryStore::remove(const QSet<QUuid>& ids)
{
    assertOwnThread(this);
    const auto matches = [&](const HistorySession& s) { return ids.contains(s.id); };
    for (const HistorySession& s : m_sessions)
        if (matches(s))
            deleteSidecar(s.videoFilename);
    const auto removed = std::erase_if(m_sessions, matches);
    if (removed > 0)
        markChanged();
    save();
}

void HistoryStore::rename(const QUuid& id, const QString& name)
{
    assertOwnThread(this);
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](const HistorySession& s) { return s.id == id; });
    if (it == m_sessions.end())
        return;
    const QString trimmed = name.trimmed();
    it->name = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    markChanged();
    save();
}

void HistoryStore::clear()
{
    assertOwnThread(this);
    for (const HistorySession& s : m_sessions)
        deleteSidecar(s.videoFilename);
    const bool hadSessions = !m_sessions.empty();
    m_sessions.clear();
    if (hadSessions)
        markChanged();
    save();
}

void HistoryStore::applyRetention(int days, const QDateTime& now)
{
    assertOwnThread(this);
    if (days < 1)
        days = defaultRetentionDays;
    const QDateTime cutoff = now.addSecs(-static_cast<qint64>(days) * kSecondsPerDay);
    const auto expired = [&](const HistorySession& s) { return s.date < cutoff; };
    if (std::none_of(m_sessions.begin(), m_sessions.end(), expired))
        return;
    for (const HistorySession& s : m_sessions)
        if (expired(s))
            deleteSidecar(s.videoFilename);
    std::erase_if(m_sessions, expired);
    markChanged();
    save();
}

void HistoryStore::deleteSidecar(const std::optional<QString>& filename)
{
    if (!filename || !isValidSidecarName(*filename))
        return;
    const std::optional<QString> dir = videosDirectory();
    if (!dir)
        return;
    // Best effort: a clip left behind is found by the sweep at the next load.
    // Queued, so that a clip still being sealed is removed after it is written.
    m_writer->enqueue([path = *dir + QLatin1Char('/') + *filename] { QFile::remove(path); });
}

void HistoryStore::sweepOrphanVideos(const std::vector<HistorySession>& keeping)
{
    const std::optional<QString> dir = videosDirectory();
    if (!dir)
        return;
    // While a set-aside history exists, the clips it names are not orphans:
    // they are readable again together with it.
    const QStringList asideHistories
        = QDir(AppPaths::appDataDir())
              .entryList({ kAsideName, kAsideName + QStringLiteral(".*") }, QDir::Files | QDir::Hidden | QDir::System);
    if (!asideHistories.isEmpty())
        return;
    QSet<QString> named;
    for (const HistorySession& s : keeping)
        if (s.videoFilename)
            named.insert(*s.videoFilename);
    const QFileInfoList items = QDir(*dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& item : items) {
        const bool orphan = item.suffix() == QLatin1String("mov") && !named.contains(item.fileName());
        if (orphan || isUnfinishedClip(item.fileName()))
            QFile::remove(item.absoluteFilePath());
    }
}

void HistoryStore::writeEncryptedSidecar(const QString& source, const QString& filename)
{
    std::exception_ptr failure;
    writeEncryptedSidecar(source, filename, [&failure](std::exception_ptr thrown) { failure = std::move(thrown); });
    finishWrites();
    if (failure)
        std::rethrow_exception(failure);
}

void HistoryStore::writeEncryptedSidecar(
    const QString& source, const QString& filename, std::function<void(std::exception_ptr failure)> done)
{
    assertOwnThread(this);
    if (!isValidSidecarName(filename))
        refuseName(filename);
    const std::optional<QString> dir = videosDirectory();
    if (!m_cipher || !dir) {
        // Never keep a plain copy where the history's sealed one should be.
        QFile::remove(source);
        setSaveFailed(true);
        throw HistoryStoreError(HistoryStoreError::Kind::encryptionUnavailable);
    }
    m_writer->enqueue([this, source, target = *dir + QLatin1Char('/') + filename, cipher = *m_cipher,
                          done = std::move(done)]() mutable {
        std::exception_ptr failure;
        try {
            QFile input;
            openForReading(input, source);
            AtomicFileWriter output(target, 0600);
            cipher.sealStream(input, [&](const char* data, qsizetype size) { output.write(data, size); });
            output.commit();
            input.close();
            QFile::remove(source);
        } catch (...) {
            failure = std::current_exception();
        }
        if (done)
            deliver([done = std::move(done), failure](HistoryStore&) { done(failure); });
    });
}

std::optional<QString> HistoryStore::decryptedSidecarURL(const QString& filename)
{
    assertOwnThread(this);
    // A clip still being sealed is read once it is written.
    finishWrites();
    if (!m_cipher)
        return std::nullopt;
    const std::optional<QString> dir = videosDirectory();
    if (!dir)
        return std::nullopt;
    if (!isValidSidecarName(filename))
        refuseName(filename);
    QFile input;
    openForReading(input, *dir + QLatin1Char('/') + filename);
    if (input.size() < HistoryCipher::overhead)
        throw CryptoError(CryptoError::Kind::incorrectSize, "the sealed body is too short");
    const QString target = DecryptedVideoScratch::directory() + QLatin1Char('/')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mov");
    // The plain copy becomes visible under its name only once the whole clip
    // has authenticated; until then it is a hidden temporary that a failure
    // removes.
    AtomicFileWriter output(target, 0600);
    m_cipher->openStream(input, [&](const char* data, qsizetype size) { output.write(data, size); });
    output.commit();
    return target;
}

} // namespace veilbrook
