// The folder batch: planning a folder into the files to redact, and running
// the plan one file after another into the "Redacted" folder inside it, with
// its resume record, audit entries and history entries.

#include "FolderBatch/FolderBatchManifest.h"
#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/FolderEnumerator.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/AtomicFileWriter.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/WorkspaceModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cstring>

namespace veilbrook {

namespace {

// Write failures in a row that stop a run.
constexpr int kStopAfterFailedWrites = 3;
// Characters of the redacted text shown as a text entry's subtitle.
constexpr qint64 kSubtitleLength = 48;
// Numbered names tried for one output before the write counts as failed.
constexpr int kMaxNumberedNames = 100'000;

QString firstCharacters(const QString& text, qint64 count)
{
    const GraphemeIndex index(text);
    if (index.count() <= count)
        return text;
    return text.left(index.boundary(count));
}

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
    const QByteArray& data, FolderBatchManifest::Journal* journal, const QString& key)
{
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
                journal->note(key, name);
            // The folder is synced once, as the run ends.
            if (writer.commitWithoutReplacing(AtomicFileWriter::FolderSync::byCaller)) {
                outcome.written = candidate;
                outcome.outputFingerprint = sha256Hex(data);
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

} // namespace

// One run under way.
struct WorkspaceModel::FolderBatchRun {
    FolderBatchPlan plan;
    FolderBatchReport report;
    std::shared_ptr<FolderItemProcessor> processor;
    FolderBatchManifest manifest;
    std::shared_ptr<FolderBatchManifest::Journal> journal;
    int index = 0;
    int failedWritesInARow = 0;
    std::function<void(FolderBatchReport)> done;
};

void WorkspaceModel::setFolderItemProcessor(std::shared_ptr<FolderItemProcessor> processor)
{
    m_folderItemProcessor = std::move(processor);
}

std::shared_ptr<FolderItemProcessor> WorkspaceModel::makeFolderItemProcessor()
{
    assertOwnThread(this);
    LiveFolderItemProcessor::Setup setup { imagePipeline(), m_pipeline, m_mode, m_activeTier, std::nullopt, {},
        LiveFolderItemProcessor::defaultThumbnailMaxDimension };
    if (m_mode == OutputMode::pseudonymise)
        setup.pseudonymiser = pseudonymiserIfNeeded();
    setup.policyAllows = [model = QPointer<WorkspaceModel>(this)](
                             const EntityType& type) { return !model || model->policyAllows(type); };
    return std::make_shared<LiveFolderItemProcessor>(std::move(setup));
}

void WorkspaceModel::planFolderBatch(const QString& source, std::function<void(FolderBatchPlan)> done)
{
    assertOwnThread(this);
    const QString destination = destinationOf(source);
    struct Walked {
        FolderScan scan;
        FolderBatchManifest manifest;
    };
    runInBackground(
        this,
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

void WorkspaceModel::importFolderBatch(const FolderBatchPlan& plan, std::function<void(FolderBatchReport)> done)
{
    assertOwnThread(this);
    auto run = std::make_shared<FolderBatchRun>();
    run->plan = plan;
    run->done = std::move(done);
    FolderBatchReport& report = run->report;
    report.id = QUuid::createUuid();
    report.sourceName = lastComponent(plan.source);
    report.destination = plan.destination;
    report.plannedCount = static_cast<int>(plan.files.size());
    report.skipped = plan.skipped;
    report.truncatedFrom = plan.truncatedFrom;

    const auto refuse = [&](const QString& why) {
        report.runError = why;
        report.notStarted = report.plannedCount;
        run->done(std::move(report));
    };
    if (plan.scanError) {
        refuse(*plan.scanError);
        return;
    }
    if (m_folderBatchRunning) {
        refuse(QString::fromUtf8(folderBatchBusy));
        return;
    }
    if (m_mode == OutputMode::pseudonymise && m_awaitingKeys) {
        // Pseudonyms made with a stand-by key would match no other run.
        refuse(QStringLiteral("the key for keyed pseudonyms is still being read — try again in a moment"));
        return;
    }
    try {
        makeDirectories(plan.destination);
    } catch (const FileError& error) {
        refuse(QStringLiteral("the ") + lastComponent(plan.destination)
            + QStringLiteral(" folder could not be created (") + systemReason(error) + QStringLiteral(")"));
        return;
    }
    if (!QFileInfo(plan.destination).isDir()) {
        refuse(QStringLiteral("the ") + lastComponent(plan.destination)
            + QStringLiteral(" folder could not be created (") + QString::fromLocal8Bit(std::strerror(ENOTDIR))
            + QStringLiteral(")"));
        return;
    }
    run->processor = m_folderItemProcessor ? m_folderItemProcessor : makeFolderItemProcessor();
    run->manifest = FolderBatchManifest::read(plan.destination);
    run->journal = FolderBatchManifest::Journal::open(plan.destination);
    setFolderBatchCancelled(false);
    setFolderBatchRunning(true);
    setBulkImport(std::pair { 0, report.plannedCount });
    m_audit.beginRecordingRun();
    runNextFolderItem(std::move(run));
}

void WorkspaceModel::runNextFolderItem(std::shared_ptr<FolderBatchRun> run)
{
    FolderBatchReport& report = run->report;
    if (run->index >= report.plannedCount) {
        endFolderBatch(std::move(run));
        return;
    }
    if (m_folderBatchCancelled) {
        report.cancelled = true;
        report.notStarted = report.plannedCount - run->index;
        endFolderBatch(std::move(run));
        return;
    }
    const QString path = run->plan.files[run->index];
    QPointer<WorkspaceModel> self(this);
    run->processor->process(path, [self, run, path](FolderItemResult result) {
        if (self)
            self->finishFolderItem(run, path, std::move(result));
    });
}

void WorkspaceModel::finishFolderItem(std::shared_ptr<FolderBatchRun> run, const QString& path, FolderItemResult result)
{
    FolderBatchReport& report = run->report;
    const QString name = QFileInfo(path).fileName();
    const int planned = report.plannedCount;

    // Another error than the processor's own reasons: counts toward the stop.
    const auto otherFailure = [this, run, name, planned](const QString& why) {
        FolderBatchReport& runReport = run->report;
        runReport.failed.push_back({ name, why });
        if (++run->failedWritesInARow >= kStopAfterFailedWrites) {
            runReport.runError = QStringLiteral("stopped after three writes in a row failed — check the disk has ")
                + QStringLiteral("space and ") + lastComponent(runReport.destination)
                + QStringLiteral(" is still there");
            runReport.notStarted = planned - run->index - 1;
            endFolderBatch(run);
            return;
        }
        ++run->index;
        setBulkImport(std::pair { run->index, planned });
        runNextFolderItem(run);
    };

    if (!result.output) {
        try {
            if (result.error)
                std::rethrow_exception(result.error);
            throw Error("the file produced nothing");
        } catch (const Cancelled&) {
            report.cancelled = true;
            report.notStarted = planned - run->index;
            endFolderBatch(run);
        } catch (const FolderItemError& error) {
            report.failed.push_back({ name, error.reason() });
            ++run->index;
            setBulkImport(std::pair { run->index, planned });
            runNextFolderItem(run);
        } catch (const std::exception& error) {
            otherFailure(QString::fromUtf8(error.what()));
        } catch (...) {
            otherFailure(QStringLiteral("unknown error"));
        }
        return;
    }

    const QString base = QFileInfo(path).completeBaseName();
    auto output = std::make_shared<FolderItemOutput>(std::move(*result.output));
    runInBackground(
        this,
        [destination = report.destination, base, extension = output->fileExtension, data = output->data,
            journal = run->journal, key = FolderBatchManifest::key(path, run->plan.source)] {
            return writeOutput(destination, base, extension, data, journal.get(), key);
        },
        [this, run, path, output, otherFailure, planned](const WriteOutcome& outcome) {
            if (!outcome.written) {
                otherFailure(outcome.failure);
                return;
            }
            FolderBatchReport& runReport = run->report;
            run->manifest.add(FolderBatchManifest::key(path, run->plan.source), QFileInfo(*outcome.written).fileName());
            if (auto entry = folderHistoryEntry(*output, QFileInfo(path).completeBaseName()))
                m_history.upsert(*entry);
            else
                ++runReport.withoutPreview;
            recordFolderAudit(*output, *outcome.written, outcome.outputFingerprint);
            ++runReport.succeeded;
            run->failedWritesInARow = 0;
            ++run->index;
            setBulkImport(std::pair { run->index, planned });
            runNextFolderItem(run);
        },
        QThread::HighPriority);
}

void WorkspaceModel::endFolderBatch(std::shared_ptr<FolderBatchRun> run)
{
    runInBackground(
        this,
        [manifest = run->manifest, destination = run->report.destination, journal = std::move(run->journal)] {
            FolderBatchManifest::save(manifest, destination);
            // Makes the names of the run's copies durable.
            try {
                syncDirectory(destination);
            } catch (const FileError&) {
                // The copies are written; only a power cut could lose a name.
            }
            return true;
        },
        [this, run](bool) {
            m_audit.endRecordingRun();
            if (m_persistHistory)
                m_persistHistory();
            else
                m_history.save();
            setBulkImport(std::nullopt);
            setFolderBatchRunning(false);
            run->done(std::move(run->report));
        },
        QThread::HighPriority);
}

std::optional<HistorySession> WorkspaceModel::folderHistoryEntry(
    const FolderItemOutput& output, const QString& name) const
{
    std::optional<QImage> thumbnail;
    if (output.previewPNG) {
        QImage decoded;
        if (decoded.loadFromData(*output.previewPNG, "PNG"))
            thumbnail = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    if (output.isImage && !thumbnail)
        return std::nullopt;
    HistorySession session;
    session.id = QUuid::createUuid();
    session.date = now();
    session.isImage = output.isImage;
    session.thumbnail = thumbnail;
    session.subtitle = output.isImage ? QString::number(output.redactedCount) + QStringLiteral(" redacted")
                                      : firstCharacters(output.text, kSubtitleLength);
    session.name = name;
    session.text = output.isImage ? QString() : output.text;
    session.sourceImage = thumbnail;
    session.style = RedactionStyle::solid;
    session.solidColor = m_solidColor;
    session.gradientStart = m_gradientStart;
    session.gradientEnd = m_gradientEnd;
    session.background = Backgrounds::none();
    session.paddingRatio = m_paddingRatio;
    session.cornerRatio = m_cornerRatio;
    session.windowMockup = false;
    session.isFinalOutput = true;
    session.thumbnailPNG = output.previewPNG;
    return session;
}

void WorkspaceModel::recordFolderAudit(
    const FolderItemOutput& output, const QString& written, const QString& outputFingerprint)
{
    // The mode and tier the file was made with, whatever the window has
    // switched to since.
    m_audit.record(AuditAction::export_, output.isImage ? AuditMedia::image : AuditMedia::text, output.tier,
        output.mode, output.counts, output.sourceFingerprint.value_or(QStringLiteral("unavailable")), outputFingerprint,
        written);
}

} // namespace veilbrook
