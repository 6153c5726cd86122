#pragma once

#include "FolderBatch/FolderBatchManifest.h"
#include "FolderBatch/FolderBatchRecords.h"
#include "FolderBatch/FolderItemProcessor.h"
#include "VeilbrookAppKit/HistoryEntryBuilder.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookKit/RGBA.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace veilbrook {

class AuditStore;
class HistoryStore;

// One folder batch: the plan's files redacted one after another by the
// processor into the plan's destination, each written under a name nothing
// has, with one audit entry and, when it can, one history entry; what was
// written is recorded for a later run to resume from. Three failed writes in a
// row stop it; the processor's own reasons for a file do not count toward
// them. Lives on the GUI thread; reading, redacting and writing run on the
// background pool, one file at a time.
class FolderBatchRun : public QObject {
    Q_OBJECT
public:
    // What a run works with besides its plan, all on the GUI thread.
    struct Setup {
        std::shared_ptr<FolderItemProcessor> processor;
        HistoryStore* history = nullptr;
        AuditStore* audit = nullptr;
        // Makes the history entries of copies in the window's look at the
        // moment each copy is written.
        std::function<HistoryEntryBuilder()> entries;
        std::function<QDateTime()> now;
        // Asked before each file: true once the user asked the run to stop.
        std::function<bool()> cancelled;
        // Saves the history: every few copies while the run goes on, and as
        // it ends.
        std::function<void()> saveHistory;
    };

    // Walks the folder (off the GUI thread) and says what a batch would do:
    // the files to redact into its "Redacted" folder, in path order, at most
    // 1000, and the files left alone with their reasons, among them those an
    // earlier batch already wrote. `done` gets the plan on the thread of
    // `context`, unless `context` is gone by then.
    static void plan(QObject* context, const QString& source, std::function<void(FolderBatchPlan)> done);

    // Makes the plan's destination folder; why it could not, when it could not.
    static std::optional<QString> makeDestination(const FolderBatchPlan& plan);

    // The report of a plan that does not start, for the reason given: every
    // planned file not started.
    static FolderBatchReport refused(const FolderBatchPlan& plan, const QString& why);

    // Reads the destination's resume record and opens its journal; nothing
    // runs before start().
    FolderBatchRun(const FolderBatchPlan& plan, Setup setup, QObject* parent = nullptr);
    ~FolderBatchRun() override;

    // Begins the audit's run, adds the history rows and audit entries of
    // copies a killed run wrote but never recorded, and starts the first file.
    // `finished` follows, once.
    void start();

signals:
    // Files done (written, failed or refused) of those planned.
    void progressed(int done, int planned);
    // The run ended: its report. The audit's run is ended and the history
    // saved before this is sent.
    void finished(const veilbrook::FolderBatchReport& report);

private:
    void restoreFromJournal();
    bool isAudited(const FolderBatchManifest::JournalCopy& copy) const;
    void runNext();
    void finishItem(const QString& path, FolderItemResult result);
    void otherFailure(const QString& name, const QString& why);
    void advance();
    void end();
    std::optional<HistorySession> historyEntry(const FolderItemOutput& output, const QString& name) const;
    void recordAudit(const FolderItemOutput& output, const QString& written, const QString& outputFingerprint);

    FolderBatchPlan m_plan;
    FolderBatchReport m_report;
    Setup m_setup;
    FolderBatchManifest m_manifest;
    std::shared_ptr<FolderBatchManifest::Journal> m_journal;
    int m_index = 0;
    int m_failedWritesInARow = 0;
    // History rows added since the history was last saved.
    int m_unsavedHistory = 0;
};

} // namespace veilbrook
