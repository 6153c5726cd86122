// The folder batch: planning a folder into the files to redact, and running
// the plan one file after another into the "Redacted" folder inside it, with
// its resume record, audit entries and history entries.

#include "FolderBatch/FolderBatchRun.h"

#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/FolderEnumerator.h"
#include "VeilbrookKit/ImageDownscaler.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace veilbrook {

namespace {

// Write failures in a row that stop a run.
constexpr int kStopAfterFailedWrites = 3;
// Numbered names tried for one output before the write counts as failed.
constexpr int kMaxNumberedNames = 100'000;
// Copies written between two saves of the history while a run goes on: a
// run cut off by a crash loses the history rows of at most these.
constexpr int kSaveHistoryEvery = 10;

QString destinationOf(const QString& source)
{
    return QDir(source).filePath(QString::fromLatin1(FolderBatchPlan::destinationName));
}

QString lastComponent(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// Why a file operation failed, in the system's words.
QString systemReason(const FileError& error)
{
    return error.errnoValue() ? QString::fromLocal8Bit(std::strerror(error.errnoValue()))
                              : QString::fromUtf8(error.what());
}

// What writing one output came to.
struct WriteOutcome {
    std::optional<QString> written;
    QString outputFingerprint;
    QString failure;
};

// Writes `data` into `destination` as base.ext, or base-2.ext, base-3.ext …,
// the first name nothing has. The name is taken in the same step the bytes
// appear under it, so a file that turns up meanwhile is never written over,
// and until then the bytes sit under a hidden temporary name.
WriteOutcome writeOutput(const QString& destination, const QString& base, const QString& extension,
    const QByteArray& data, FolderBatchManifest::Journal* journal, const QString& key,
    const std::optional<FolderBatchManifest::HistoryNote>& history, std::optional<FolderBatchManifest::AuditNote> audit)
{
    const QString fingerprint = sha256Hex(data);
    if (audit)
        audit->outputFingerprint = fingerprint;
    WriteOutcome outcome;
    const QDir dir(destination);
    const QString suffix = QStringLiteral(".") + extension;
    try {
        for (int n = 1; n <= kMaxNumberedNames; ++n) {
            const QString name = n == 1 ? base + suffix : base + QStringLiteral("-") + QString::number(n) + suffix;
            const QString candidate = dir.filePath(name);
            const QFileInfo info(candidate);
            if (info.exists() || info.isSymLink())
                continue;
            // What a write of this name cut short by a crash left behind.
            try {
                removeAbandonedTemporaries(candidate);
            } catch (const FileError&) {
                // Left for a later write of the name.
            }
            AtomicFileWriter writer(candidate, 0644);
            writer.write(data);
            // Noted before the copy takes its name: a run killed after this
            // point has its file skipped next time when the copy is there,
            // and redacted again when it is not.
            if (journal)
                journal->note(key, name, history, audit);
            // The folder is synced once, as the run ends.
            if (writer.commitWithoutReplacing(AtomicFileWriter::FolderSync::byCaller)) {
                outcome.written = candidate;
                outcome.outputFingerprint = fingerprint;
                return outcome;
            }
        }
        outcome.failure = QStringLiteral("no free name was left for the copy");
    } catch (const FileError& error) {
        outcome.failure = systemReason(error);
    } catch (const std::exception& error) {
        outcome.failure = QString::fromUtf8(error.what());
    }
    return outcome;
}

QString auditInputFingerprint(const FolderItemOutput& output)
{
    return output.sourceFingerprint.value_or(QStringLiteral("unavailable"));
}

// The report a run of the plan starts from.
FolderBatchReport reportOf(const FolderBatchPlan& plan)
{
    FolderBatchReport report;
    report.id = QUuid::createUuid();
    report.sourceName = lastComponent(plan.source);
    report.destination = plan.destination;
    report.plannedCount = static_cast<int>(plan.files.size());
    report.skipped = plan.skipped;
    report.truncatedFrom = plan.truncatedFrom;
    return report;
}

// A history row of a copy written by a run that was killed before it saved
// the history, made again from the copy itself.
struct RebuiltRow {
    FolderBatchManifest::JournalCopy copy;
    std::optional<QString> text;
    std::optional<QImage> thumbnail;
    std::optional<QByteArray> png;
};

// Whether the copy under `name` is still the one a journal line noted: its
// bytes hash to the noted fingerprint.
bool copyIsAsNoted(const QString& destination, const QString& name, const QString& fingerprint)
{
    const QString path = QDir(destination).filePath(name);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > LiveFolderItemProcessor::maxFileBytes)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && sha256Hex(file.readAll()) == fingerprint;
}

// Reads the copy back: its text, or a preview of its picture (the first page
// of a PDF). Nothing when the copy is gone, too large or does not read.
std::optional<RebuiltRow> rebuildRow(const QString& destination, const FolderBatchManifest::JournalCopy& copy)
{
    const QString path = QDir(destination).filePath(copy.outputName);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > LiveFolderItemProcessor::maxFileBytes)
        return std::nullopt;
    RebuiltRow row { copy, {}, {}, {} };
    if (!copy.history->picture) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        row.text = QString::fromUtf8(file.readAll());
        return row;
    }
    QImage picture;
    if (info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        if (const auto pages = DocumentDecoder::PdfPages::open(path))
            picture = pages->render(0, 1.0);
    } else {
        picture.load(path, "PNG");
    }
    if (picture.isNull())
        return std::nullopt;
    const auto small = ImageDownscaler::thumbnail(picture, LiveFolderItemProcessor::defaultThumbnailMaxDimension);
    if (!small)
        return std::nullopt;
    row.png = ImageRedactor::encodePNG(*small);
    row.thumbnail = small->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    return row;
}

} // namespace

void FolderBatchRun::plan(QObject* context, const QString& source, std::function<void(FolderBatchPlan)> done)
{
    const QString destination = destinationOf(source);
    struct Walked {
        FolderScan scan;
        FolderBatchManifest manifest;
    };
    runInBackground(
        context,
        [source, destination]() -> std::shared_ptr<Walked> {
            auto walked = std::make_shared<Walked>();
            walked->scan = FolderEnumerator::scan(source, { destination });
            walked->manifest = FolderBatchManifest::read(destination);
            return walked;
        },
        [source, destination, done = std::move(done)](const std::shared_ptr<Walked>& walked) {
            FolderBatchPlan plan;
            plan.id = QUuid::createUuid();
            plan.source = source;
            plan.destination = destination;
            plan.scanError = walked->scan.error;
            for (const SkippedFile& skipped : walked->scan.skipped)
                plan.skipped.push_back({ QFileInfo(skipped.url).fileName(), skipped.reason });
            const QString already = QStringLiteral("done by an earlier run — delete its copy in ")
                + lastComponent(destination) + QStringLiteral(" to redact it again");
            for (const QString& file : walked->scan.accepted) {
                const QString key = FolderBatchManifest::key(file, source);
                if (walked->manifest.isDone(key, destination))
                    plan.skipped.push_back({ QFileInfo(file).fileName(), already });
                else
                    plan.files.append(file);
            }
            if (plan.files.size() > FolderBatchPlan::maxFiles) {
                plan.truncatedFrom = static_cast<int>(plan.files.size());
                plan.files = plan.files.mid(0, FolderBatchPlan::maxFiles);
            }
            done(std::move(plan));
        },
        QThread::HighPriority);
}

std::optional<QString> FolderBatchRun::makeDestination(const FolderBatchPlan& plan)
{
    try {
        makeDirectories(plan.destination);
    } catch (const FileError& error) {
        return QStringLiteral("the ") + lastComponent(plan.destination)
            + QStringLiteral(" folder could not be created (") + systemReason(error) + QStringLiteral(")");
    }
    if (!QFileInfo(plan.destination).isDir()) {
        return QStringLiteral("the ") + lastComponent(plan.destination)
            + QStringLiteral(" folder could not be created (") + QString::fromLocal8Bit(std::strerror(ENOTDIR))
            + QStringLiteral(")");
    }
    return std::nullopt;
}

FolderBatchReport FolderBatchRun::refused(const FolderBatchPlan& plan, const QString& why)
{
    FolderBatchReport report = reportOf(plan);
    report.runError = why;
    report.notStarted = report.plannedCount;
    return report;
}

FolderBatchRun::FolderBatchRun(const FolderBatchPlan& plan, Setup setup, QObject* parent)
    : QObject(parent)
    , m_plan(plan)
    , m_report(reportOf(plan))
    , m_setup(std::move(setup))
    , m_manifest(FolderBatchManifest::read(plan.destination))
    , m_journal(FolderBatchManifest::Journal::open(plan.destination))
{
}

FolderBatchRun::~FolderBatchRun() = default;

void FolderBatchRun::start()
{
    m_setup.audit->beginRecordingRun();
    restoreFromJournal();
}

// A run killed before it saved the history leaves copies whose rows never
// reached the file; their journal lines say which rows they were given, and
// each one the history does not hold is made again from its copy before this
// run goes on, so that the history lists every copy the folder holds. A kill
// between a copy and its audit entry is mended the same way: the entry the
// journal noted is recorded, with the time of the copy, when the copy is there
// as written and the log holds no entry for it.
void FolderBatchRun::restoreFromJournal()
{
    QSet<QUuid> known;
    for (const HistorySession& session : m_setup.history->sessions())
        known.insert(session.id);
    // A name noted twice (a write killed before its copy took the name, then
    // the file written again) holds the later write: only its note counts.
    std::vector<FolderBatchManifest::JournalCopy> copies = FolderBatchManifest::journalCopies(m_report.destination);
    QSet<QString> names;
    std::vector<FolderBatchManifest::JournalCopy> missing;
    std::vector<FolderBatchManifest::JournalCopy> unaudited;
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
        if (names.contains(copy->outputName))
            continue;
        names.insert(copy->outputName);
        if (copy->audit && !isAudited(*copy))
            unaudited.push_back(*copy);
        if (copy->history && !known.contains(copy->history->session)) {
            known.insert(copy->history->session);
            missing.push_back(std::move(*copy));
        }
    }
    std::reverse(missing.begin(), missing.end());
    std::reverse(unaudited.begin(), unaudited.end());
    if (missing.empty() && unaudited.empty()) {
        runNext();
        return;
    }
    struct Restored {
        std::vector<RebuiltRow> rows;
        std::vector<FolderBatchManifest::JournalCopy> audited;
    };
    runInBackground(
        this,
        [destination = m_report.destination, missing = std::move(missing), unaudited = std::move(unaudited)] {
            Restored restored;
            for (const FolderBatchManifest::JournalCopy& copy : missing)
                if (auto row = rebuildRow(destination, copy))
                    restored.rows.push_back(std::move(*row));
            for (const FolderBatchManifest::JournalCopy& copy : unaudited)
                if (copyIsAsNoted(destination, copy.outputName, copy.audit->outputFingerprint))
                    restored.audited.push_back(copy);
            return restored;
        },
        [this](const Outcome<Restored>& restored) {
            if (restored.succeeded()) {
                for (const FolderBatchManifest::JournalCopy& copy : restored.value().audited) {
                    const FolderBatchManifest::AuditNote& note = *copy.audit;
                    m_setup.audit->record(AuditAction::export_, note.picture ? AuditMedia::image : AuditMedia::text,
                        note.tier, note.mode, note.counts, note.inputFingerprint, note.outputFingerprint,
                        QDir(m_report.destination).filePath(copy.outputName), std::nullopt, note.date);
                }
            }
            if (restored.succeeded() && !restored.value().rows.empty()) {
                const HistoryEntryBuilder entries = m_setup.entries();
                for (const RebuiltRow& row : restored.value().rows) {
                    const FolderBatchManifest::HistoryNote& note = *row.copy.history;
                    const EntryIdentity identity { note.session, note.date,
                        QFileInfo(row.copy.key).completeBaseName() };
                    m_setup.history->upsert(row.text
                            ? entries.folderText(identity, *row.text)
                            : entries.folderPicture(identity, *row.thumbnail, note.redactedCount, row.png));
                }
                m_setup.saveHistory();
            }
            runNext();
        },
        QThread::HighPriority);
}

bool FolderBatchRun::isAudited(const FolderBatchManifest::JournalCopy& copy) const
{
    const std::vector<AuditEntry> entries = m_setup.audit->log()->entries();
    // A log cleared after the copy no longer holds its entry, and is not
    // meant to.
    if (!entries.empty() && entries.front().action() == rawValue(AuditAction::cleared)
        && entries.front().timestamp() > copy.audit->date)
        return true;
    return std::any_of(entries.begin(), entries.end(), [&](const AuditEntry& entry) {
        return entry.action() == rawValue(AuditAction::export_) && entry.sourceName() == copy.outputName
            && entry.outputFingerprint() == copy.audit->outputFingerprint;
    });
}

void FolderBatchRun::runNext()
{
    if (m_index >= m_report.plannedCount) {
        end();
        return;
    }
    if (m_setup.cancelled && m_setup.cancelled()) {
        m_report.cancelled = true;
        m_report.notStarted = m_report.plannedCount - m_index;
        end();
        return;
    }
    const QString path = m_plan.files[m_index];
    QPointer<FolderBatchRun> self(this);
    m_setup.processor->process(path, [self, path](FolderItemResult result) {
        if (self)
            self->finishItem(path, std::move(result));
    });
}

void FolderBatchRun::advance()
{
    ++m_index;
    emit progressed(m_index, m_report.plannedCount);
    runNext();
}

// Another error than the processor's own reasons: counts toward the stop.
void FolderBatchRun::otherFailure(const QString& name, const QString& why)
{
    m_report.failed.push_back({ name, why });
    if (++m_failedWritesInARow >= kStopAfterFailedWrites) {
        m_report.runError = QStringLiteral("stopped after three writes in a row failed — check the disk has ")
            + QStringLiteral("space and ") + lastComponent(m_report.destination) + QStringLiteral(" is still there");
        m_report.notStarted = m_report.plannedCount - m_index - 1;
        end();
        return;
    }
    advance();
}

void FolderBatchRun::finishItem(const QString& path, FolderItemResult result)
{
    const QString name = QFileInfo(path).fileName();
    if (!result.output) {
        try {
            if (result.error)
                std::rethrow_exception(result.error);
            throw Error("the file produced nothing");
        } catch (const Cancelled&) {
            m_report.cancelled = true;
            m_report.notStarted = m_report.plannedCount - m_index;
            end();
        } catch (const FolderItemError& error) {
            m_report.failed.push_back({ name, error.reason() });
            advance();
        } catch (const std::exception& error) {
            otherFailure(name, QString::fromUtf8(error.what()));
        } catch (...) {
            otherFailure(name, QStringLiteral("unknown error"));
        }
        return;
    }

    const QString base = QFileInfo(path).completeBaseName();
    auto output = std::make_shared<FolderItemOutput>(std::move(*result.output));
    // Made before the write, so that the journal can note which row the copy
    // is given.
    auto entry = std::make_shared<std::optional<HistorySession>>(historyEntry(*output, base));
    std::optional<FolderBatchManifest::HistoryNote> note;
    if (*entry)
        note
            = FolderBatchManifest::HistoryNote { (*entry)->id, (*entry)->date, output->redactedCount, output->isImage };
    // The entry recordAudit() makes, less the output's fingerprint, which the
    // write adds.
    const FolderBatchManifest::AuditNote audit { m_setup.now(), output->isImage, output->mode, output->tier,
        output->counts, auditInputFingerprint(*output), {} };
    runInBackground(
        this,
        [destination = m_report.destination, base, extension = output->fileExtension, data = output->data,
            journal = m_journal, key = FolderBatchManifest::key(path, m_plan.source), note,
            audit] { return writeOutput(destination, base, extension, data, journal.get(), key, note, audit); },
        [this, path, name, output, entry](const WriteOutcome& outcome) {
            if (!outcome.written) {
                otherFailure(name, outcome.failure);
                return;
            }
            m_manifest.add(FolderBatchManifest::key(path, m_plan.source), QFileInfo(*outcome.written).fileName());
            if (*entry) {
                m_setup.history->upsert(**entry);
                if (++m_unsavedHistory >= kSaveHistoryEvery) {
                    m_unsavedHistory = 0;
                    m_setup.saveHistory();
                }
            } else {
                ++m_report.withoutPreview;
            }
            recordAudit(*output, *outcome.written, outcome.outputFingerprint);
            ++m_report.succeeded;
            m_failedWritesInARow = 0;
            advance();
        },
        QThread::HighPriority);
}

void FolderBatchRun::end()
{
    // The history first: folding the journal into the manifest drops the
    // notes the next run would restore unsaved rows from.
    m_setup.saveHistory();
    runInBackground(
        this,
        [manifest = m_manifest, destination = m_report.destination, journal = std::move(m_journal)] {
            FolderBatchManifest::save(manifest, destination);
            // Makes the names of the run's copies durable.
            try {
                syncDirectory(destination);
            } catch (const FileError&) {
                // The copies are written; only a power cut could lose a name.
            }
            return true;
        },
        [this](bool) {
            m_setup.audit->endRecordingRun();
            emit finished(m_report);
        },
        QThread::HighPriority);
}

std::optional<HistorySession> FolderBatchRun::historyEntry(const FolderItemOutput& output, const QString& name) const
{
    std::optional<QImage> thumbnail;
    if (output.previewPNG) {
        QImage decoded;
        if (decoded.loadFromData(*output.previewPNG, "PNG"))
            thumbnail = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    if (output.isImage && !thumbnail)
        return std::nullopt;
    const HistoryEntryBuilder entries = m_setup.entries();
    const EntryIdentity identity { QUuid::createUuid(), m_setup.now(), name };
    if (!output.isImage)
        return entries.folderText(identity, output.text);
    return entries.folderPicture(identity, *thumbnail, output.redactedCount, output.previewPNG);
}

void FolderBatchRun::recordAudit(
    const FolderItemOutput& output, const QString& written, const QString& outputFingerprint)
{
    // The mode and tier the file was made with, whatever the window has
    // switched to since.
    m_setup.audit->record(AuditAction::export_, output.isImage ? AuditMedia::image : AuditMedia::text, output.tier,
        output.mode, output.counts, auditInputFingerprint(output), outputFingerprint, written);
}

} // namespace veilbrook
