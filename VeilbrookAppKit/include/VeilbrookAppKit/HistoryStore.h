#pragma once

#include "VeilbrookAppKit/HistoryCipher.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStoreError.h"
#include "VeilbrookAppKit/HistoryWriter.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

class SecretKeyStore;

// The saved redaction sessions, newest first, kept in the sealed file
// "history.json" in the application's data folder together with the sealed
// video clips of the "videos" folder beside it. Lives on the GUI thread.
//
// Writers decide when the file is written: upsert() never saves, so that a
// writer can apply the retention period and then save once.
//
// The files are written by the store's HistoryWriter: a save takes a copy of
// the sessions and queues their encoding, sealing and writing; a clip's side
// file is sealed and a removed clip deleted through the same queue, so every
// file operation happens in the order it was asked for. The flags follow
// when a write has ended. A store writes where it is asked (on its own
// thread) until writeAside() hands its writes to a thread of their own.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveFailedChanged)
    Q_PROPERTY(bool historyWasReset READ historyWasReset NOTIFY historyWasResetChanged)
    Q_PROPERTY(bool encryptionUnavailable READ encryptionUnavailable NOTIFY encryptionUnavailableChanged)

public:
    static constexpr int defaultRetentionDays = 3;

    // Obtains the history key from `keyStore` at once; without it nothing is
    // ever read or written and encryptionUnavailable() is true.
    explicit HistoryStore(SecretKeyStore& keyStore, QObject* parent = nullptr);
    // A store whose key is still being read (the keyring is asked off the GUI
    // thread). It keeps what is written meanwhile in memory; adoptKey() reads
    // the file, keeps those sessions in front of the ones read, and saves.
    explicit HistoryStore(QObject* parent = nullptr);
    ~HistoryStore() override;

    // From now on the files are sealed and written on the writer's own
    // thread, one at a time in order; the flags are set when each write has
    // ended, through this thread's event loop. Call before the first write.
    void writeAside();
    // Blocks until every write asked for so far has ended, and sets the
    // flags from them (termination waits here).
    void finishWrites();

    // Takes the key (nothing when it could not be had). Only the first call
    // of a store made without a key counts.
    void adoptKey(std::optional<QByteArray> key);
    bool awaitingKey() const { return m_awaitingKey; }

    const std::vector<HistorySession>& sessions() const { return m_sessions; }
    // The last save did not store every session or did not reach the disk, or
    // a clip could not be added to the history.
    bool saveFailed() const { return m_saveFailed; }
    // An unreadable history file was set aside at load; cleared by the next
    // successful save.
    bool historyWasReset() const { return m_historyWasReset; }
    // Where the unreadable history was kept, byte for byte; nothing when it
    // could not be moved (it then stays as "history.json", never overwritten).
    const std::optional<QString>& setAsidePath() const { return m_setAsidePath; }
    bool encryptionUnavailable() const { return !m_awaitingKey && !m_cipher.has_value(); }
    // Something changed since the last save that reached the disk.
    bool hasUnsavedChanges() const { return m_dirty; }

    // Replaces the sessions with the file's. A file that does not open or
    // decode is moved aside to "history.json.corrupt" (numbered, never
    // replacing an earlier one) and the history starts empty. A file set aside
    // earlier that opens with the key now (the keyring that sealed it came
    // back) is read again: its sessions join the history, and once they are
    // saved it is removed.
    void load();
    // Writes every session that can be stored; sets the flags. While the key
    // is still awaited, the write waits for it.
    void save();
    // Saves only when something changed: frequent callers (the window losing
    // the focus) cost nothing otherwise.
    void saveIfChanged();
    // Replaces the session with the same id in place, else puts it first.
    void upsert(const HistorySession& session);
    // Removes the sessions and their clips, then saves.
    void remove(const QSet<QUuid>& ids);
    // Sets (or, for blank text, clears) a session's name, then saves.
    void rename(const QUuid& id, const QString& name);
    // Removes every session and its clip, then saves.
    void clear();
    // Removes sessions dated before now − days and their clips; saves only
    // when something was removed. A period below 1 day counts as 3.
    void applyRetention(int days, const QDateTime& now);

    // Seals the plain movie at `source` as the clip `filename` and deletes the
    // source. Without a key or videos folder the source is deleted, saveFailed
    // is set and HistoryStoreError is thrown; other failures throw and leave
    // the source in place. Waits for the writer.
    void writeEncryptedSidecar(const QString& source, const QString& filename);
    // The same, queued on the writer: an invalid name, a missing key or
    // videos folder throw here as above; otherwise `done` is called on this
    // store's thread once the clip is written (a null failure) or could not
    // be (what was thrown), unless the store is gone by then.
    void writeEncryptedSidecar(
        const QString& source, const QString& filename, std::function<void(std::exception_ptr failure)> done);
    // A new plain copy of the clip in the scratch folder, written only after
    // the clip authenticated; nothing without a key or videos folder. Throws
    // FileError, CryptoError. Waits for the writer first.
    std::optional<QString> decryptedSidecarURL(const QString& filename);

    // "<data>/videos", created when asked for; nothing when the data folder
    // cannot be obtained.
    static std::optional<QString> videosDirectory();
    // Clip names are one plain file name: letters, digits, '.', '_' and '-',
    // not starting with '.'. Anything else is never read, written or deleted.
    static bool isValidSidecarName(const QString& filename);

signals:
    void sessionsChanged();
    void encryptionUnavailableChanged();
    void saveFailedChanged(bool saveFailed);
    void historyWasResetChanged(bool historyWasReset);

private:
    struct SaveOutcome {
        bool written = false;
        std::size_t stored = 0;
        std::size_t total = 0;
    };
    static std::optional<QString> fileURL();
    // Runs `apply` on this store's thread: at once when called there, else
    // through its event loop (dropped when the store is gone).
    void deliver(std::function<void(HistoryStore&)> apply);
    void applySaveOutcome(std::uint64_t changes, const SaveOutcome& outcome);
    void setAsideUnreadableHistory(const QString& path);
    void readSetAsideHistories(const QString& file);
    static void sweepOrphanVideos(const std::vector<HistorySession>& keeping);
    void deleteSidecar(const std::optional<QString>& filename);
    void setSaveFailed(bool value);
    void setHistoryWasReset(bool value);

    std::vector<HistorySession> m_sessions;
    std::optional<HistoryCipher> m_cipher;
    void markChanged();

    bool m_saveFailed = false;
    bool m_awaitingKey = false;
    bool m_dirty = false;
    bool m_historyWasReset = false;
    // Changes made to the sessions, counted; the count a queued save wrote
    // (none while no save of the current sessions is queued or when it failed).
    std::uint64_t m_changes = 0;
    std::optional<std::uint64_t> m_queuedChanges;
    std::optional<QString> m_setAsidePath;
    // An existing history file could not be read or set aside: no save may
    // replace it during this run.
    bool m_existingFileKept = false;
    std::unique_ptr<HistoryWriter> m_writer;
};

} // namespace veilbrook
