#pragma once

#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/OutputMode.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace veilbrook {

// The resume record of a folder batch, ".veilbrook-batch.json" in the
// destination folder: the keys of the source files that a batch over the
// folder has written, and for each the name of its copy. A later plan skips a
// listed file while its copy is still there.
//
// The file is one compact JSON object: "done", the sorted keys, and
// "outputs", each key's copy name (left out while no copy name is known).
// Files with "done" alone, as earlier versions wrote them, read the same way;
// their files stay skipped whatever became of the copies.
//
// While a run goes on, each copy is also noted in a journal beside the
// manifest (one JSON line per copy, noted just before the copy takes its
// name), so that a run that is killed still leaves a record of what it wrote;
// reading takes the journal in, and saving folds it into the manifest.
struct FolderBatchManifest {
    static constexpr const char* fileName = ".veilbrook-batch.json";
    static constexpr const char* journalName = ".veilbrook-batch.journal";
    // Larger files are not read (they are treated as no manifest).
    static constexpr qint64 maxFileBytes = 64LL * 1024 * 1024;

    // Orders keys by Unicode scalar values after canonical composition.
    struct KeyOrder {
        bool operator()(const QString& a, const QString& b) const;
    };

    std::set<QString, KeyOrder> done;
    // Copy name (in the destination folder) by key.
    std::map<QString, QString> outputs;

    // The file's path relative to the source folder, both with links
    // resolved and "." and ".." removed; its whole resolved path when it
    // lies outside. Never fails.
    static QString key(const QString& file, const QString& source);

    // The manifest in `destination`. Missing, unreadable, damaged or without
    // a list of strings under "done": an empty manifest, silently.
    static FolderBatchManifest read(const QString& destination);

    // Replaces the file in `destination` atomically; a failure is not
    // reported and leaves the old file as it was.
    static void save(const FolderBatchManifest& manifest, const QString& destination);
    // The bytes save() writes.
    QByteArray encoded() const;

    // Whether a plan leaves the file with this key alone: it is listed, and
    // its copy, when its name is known, still exists in `destination`.
    bool isDone(const QString& key, const QString& destination) const;

    // The manifest file alone, without the journal.
    static FolderBatchManifest readFile(const QString& destination);

    // Records a written copy.
    void add(const QString& key, const QString& outputName);

    // The history row a copy was given, noted in the journal with the copy so
    // that the next run can add the row when a kill came before the history
    // was saved. The row itself is rebuilt from the copy.
    struct HistoryNote {
        QUuid session;
        QDateTime date;
        int redactedCount = 0;
        bool picture = false;
    };
    // The audit entry a copy is given, noted with it so that the next run
    // can record the entry when a kill came between the copy and its entry.
    struct AuditNote {
        QDateTime date;
        bool picture = false;
        OutputMode mode = OutputMode::redact;
        DetectionTier tier = DetectionTier::deterministic;
        std::map<QString, std::int64_t> counts;
        QString inputFingerprint;
        // SHA-256 of the copy's bytes: the copy found under the name is the
        // one written only when they agree.
        QString outputFingerprint;
    };
    // One copy the journal notes.
    struct JournalCopy {
        QString key;
        QString outputName;
        std::optional<HistoryNote> history;
        std::optional<AuditNote> audit;
    };
    // The copies the journal in `destination` notes, in the order noted;
    // lines cut short or that do not decode are passed over.
    static std::vector<JournalCopy> journalCopies(const QString& destination);

    // The journal of a run, open for appending. Not safe to share between
    // threads; used by one write at a time.
    class Journal {
    public:
        // Nothing when the journal cannot be opened (the run goes on without).
        static std::unique_ptr<Journal> open(const QString& destination);
        ~Journal();
        Journal(const Journal&) = delete;
        Journal& operator=(const Journal&) = delete;
        // Notes one copy, the history row and the audit entry it is given; a
        // failure is not reported.
        void note(const QString& key, const QString& outputName,
            const std::optional<HistoryNote>& history = std::nullopt,
            const std::optional<AuditNote>& audit = std::nullopt);

    private:
        explicit Journal(int fd);
        int m_fd;
    };
};

} // namespace veilbrook
