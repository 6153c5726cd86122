/*
 * Runs whole folder batches on a workspace model and checks the copies, the record of done files,
 * the audit log and the history. A test fills the source folder, calls plan, which leaves out
 * finished files, and hands the plan to run, which writes copies into Redacted. Both answer
 * through callbacks, so the helpers wait for them. Some tests use the model's own redaction,
 * others a ScriptedProcessor that fails or pauses at a named file. The later tests start from what
 * a killed run leaves, made by hand or by a real child process, and check that the next run
 * completes it.
 */
#include "FolderBatch/FolderBatchManifest.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/Sha256.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <map>
#include <set>

namespace veilbrook::test {
namespace {

// Answers each file from a script: its bytes as text output unless told to
// fail it, to give an output that cannot be written, or to hold it back.
class ScriptedProcessor : public FolderItemProcessor {
public:
    // These sets hold bare file names, without the folder, so files of the same name in two
    // folders are treated alike.
    std::set<QString> itemErrors;
    std::set<QString> unwritable;
    std::set<QString> withoutPreview;
    // onHold runs while this file is under way, before its result is handed over. Tests use it to
    // cancel, start a second run or look at the disk at a known point.
    QString holdOn;
    std::function<void()> onHold;
    // Names in the order the batch asked for them, which shows how many files were started.
    QStringList seen;
    // Time between the request and the answer; it slows a batch down so that it can be killed
    // part-way.
    int delayMs = 0;

    void process(const QString& path, Completion done) override
    {
        const QString name = QFileInfo(path).fileName();
        seen << name;
        FolderItemResult result;
        if (itemErrors.count(name)) {
            // Carried as an exception pointer, so the batch gets a file's own failure as part of
            // the result and not as a throw from process.
            result.error = std::make_exception_ptr(FolderItemError::empty());
        } else {
            FolderItemOutput output;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                output.data = file.readAll();
            // A file that cannot be opened gives empty text here, not an error.
            output.text = QString::fromUtf8(output.data);
            // A name no file system takes: the write fails.
            output.fileExtension = unwritable.count(name) ? QString(300, QLatin1Char('x')) : QStringLiteral("txt");
            // Comes after the extension is chosen and replaces it, so a name in both sets gets png
            // and not the failing extension.
            if (withoutPreview.count(name)) {
                output.isImage = true;
                output.fileExtension = QStringLiteral("png");
                // These bytes do not decode as an image, so no history row can be made from them.
                output.previewPNG = QByteArray("not a png");
            }
            result.output = output;
        }
        if (name == holdOn && onHold)
            onHold();
        // Answers from a timer even at 0 ms, so done runs from the event loop and not inside
        // process. Both values are captured by copy because the locals are gone by then.
        QTimer::singleShot(delayMs, [done, result] { done(result); });
    }
};

class FolderBatchRunTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        m_source = m_root.filePath(QStringLiteral("Scans"));
        ASSERT_TRUE(QDir().mkpath(m_source));
    }

    // Makes missing parent folders and replaces an existing file. It checks with EXPECT because
    // ASSERT needs a function returning void.
    QString write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(m_source).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // The names have one digit each, so name order is number order: the first file is f0.txt and
    // the fourth is f3.txt.
    void tenFiles()
    {
        for (int i = 0; i < 10; ++i)
            write(QStringLiteral("f%1.txt").arg(i), "Alice " + QByteArray::number(i));
    }

    // Waits up to 20 seconds for the callback and gives an empty plan if none comes, so the caller
    // does not read an unset value.
    FolderBatchPlan plan(WorkspaceModel& model)
    {
        std::optional<FolderBatchPlan> plan;
        model.folderBatch().plan(m_source, [&](FolderBatchPlan p) { plan = std::move(p); });
        EXPECT_TRUE(waitFor([&] { return plan.has_value(); }, 20000));
        return plan.value_or(FolderBatchPlan {});
    }

    FolderBatchReport run(WorkspaceModel& model, const FolderBatchPlan& plan)
    {
        std::optional<FolderBatchReport> report;
        model.folderBatch().run(plan, [&](FolderBatchReport r) { report = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return report.has_value(); }, 30000));
        const FolderBatchReport result = report.value_or(FolderBatchReport {});
        // Holds however a run ends: a planned file is a success, a failure or not started. A copy
        // without a preview counts as a success.
        EXPECT_EQ(result.succeeded + static_cast<int>(result.failed.size()) + result.notStarted, result.plannedCount);
        // By the time the report is in, the batch has let go of the model, so a test may start
        // another run straight away.
        EXPECT_FALSE(model.folderBatch().running());
        EXPECT_FALSE(model.bulkImport());
        return result;
    }

    // Hidden files are left out, so the manifest, the journal and temporary files do not count as
    // copies.
    QStringList written() const { return QDir(destination()).entryList(QDir::Files, QDir::Name); }
    QString destination() const { return QDir(m_source).filePath(QStringLiteral("Redacted")); }
    // The skipped files an earlier run wrote (the walk also lists a row for
    // the destination folder it did not look into).
    static int doneBefore(const FolderBatchPlan& plan)
    {
        // Told by the start of the reason text, so rewording that reason would make this count 0.
        return static_cast<int>(std::count_if(plan.skipped.begin(), plan.skipped.end(),
            [](const FolderBatchIssue& issue) { return issue.reason.startsWith(QStringLiteral("done by")); }));
    }

    QString m_source;
};

// Names are padded to four digits so that name order is number order. Unpadded, n1000 would come
// before n2 and the cut at 1000 would fall elsewhere.
TEST_F(FolderBatchRunTest, APlanTakesTheFirstThousandFilesAndLeavesOutWhatAnEarlierRunWrote)
{
    for (int i = 0; i < 1005; ++i)
        write(QStringLiteral("n%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
    auto model = makeModel();
    FolderBatchPlan first = plan(*model);
    EXPECT_EQ(first.files.size(), 1000);
    EXPECT_EQ(first.truncatedFrom, 1005);
    EXPECT_EQ(QFileInfo(first.files.front()).fileName(), QStringLiteral("n0000.txt"));
    EXPECT_EQ(QFileInfo(first.files.back()).fileName(), QStringLiteral("n0999.txt"));
    EXPECT_EQ(first.destination, destination());

    FolderBatchManifest manifest;
    // These keys have no copy names, so they count as done although Redacted holds no copies.
    for (int i = 0; i < 10; ++i)
        manifest.done.insert(QStringLiteral("n%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    QDir().mkpath(destination());
    FolderBatchManifest::save(manifest, destination());
    const FolderBatchPlan second = plan(*model);
    // 1005 less the 10 done are 995, which is under the limit, so nothing is cut. Done files are
    // taken out before the limit is applied; the other way round, 990 would be left.
    EXPECT_EQ(second.files.size(), 995);
    EXPECT_FALSE(second.truncatedFrom);
    ASSERT_EQ(second.skipped.size(), 10u);
    EXPECT_EQ(second.skipped.front(),
        (FolderBatchIssue { QStringLiteral("n0000.txt"),
            QStringLiteral("done by an earlier run \u2014 delete its copy in Redacted to redact it again") }));
}

TEST_F(FolderBatchRunTest, CopiesGoSideBySideUnderNamesNothingHasAndAreNeverWrittenOver)
{
    write(QStringLiteral("a/report.txt"), "Alice called");
    write(QStringLiteral("b/report.txt"), "Bob called");
    auto model = makeModel();
    FolderBatchReport report = run(*model, plan(*model));
    EXPECT_EQ(report.succeeded, 2);
    // The two sources share a name, so the second copy gets -2. In name order the hyphen comes
    // before the dot, which puts report-2.txt first.
    EXPECT_EQ(written(), (QStringList { QStringLiteral("report-2.txt"), QStringLiteral("report.txt") }));
    QFile first(QDir(destination()).filePath(QStringLiteral("report.txt")));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // The plain name went to a/report.txt, the first in path order.
    EXPECT_EQ(first.readAll(), QByteArray("[NAME_1] called"));

    // A second run over the same folder has nothing left to do.
    const FolderBatchPlan again = plan(*model);
    EXPECT_TRUE(again.files.isEmpty());
    EXPECT_EQ(doneBefore(again), 2);

    // Without the record, both are redacted again, beside the first copies.
    QFile::remove(QDir(destination()).filePath(QString::fromLatin1(FolderBatchManifest::fileName)));
    report = run(*model, plan(*model));
    EXPECT_EQ(report.succeeded, 2);
    // Names on disk are passed over even when no record mentions them: report.txt and report-2.txt
    // are taken, so the new copies get -3 and -4.
    EXPECT_EQ(written(),
        (QStringList { QStringLiteral("report-2.txt"), QStringLiteral("report-3.txt"), QStringLiteral("report-4.txt"),
            QStringLiteral("report.txt") }));
    // With hidden files listed too, the manifest is the one extra: a finished run leaves no
    // journal and no temporary file.
    EXPECT_EQ(QDir(destination()).entryList(QDir::Hidden | QDir::Files),
        (QStringList { QStringLiteral(".veilbrook-batch.json"), QStringLiteral("report-2.txt"),
            QStringLiteral("report-3.txt"), QStringLiteral("report-4.txt"), QStringLiteral("report.txt") }));
}

TEST_F(FolderBatchRunTest, AFileWhoseCopyWasDeletedIsRedactedAgain)
{
    write(QStringLiteral("a.txt"), "Alice");
    write(QStringLiteral("b.txt"), "Bob");
    auto model = makeModel();
    run(*model, plan(*model));
    // The name is free again in Redacted, so the new copy takes a.txt and not a numbered name.
    QFile::remove(QDir(destination()).filePath(QStringLiteral("a.txt")));
    const FolderBatchPlan again = plan(*model);
    ASSERT_EQ(again.files.size(), 1);
    EXPECT_EQ(QFileInfo(again.files.front()).fileName(), QStringLiteral("a.txt"));
    EXPECT_EQ(run(*model, again).succeeded, 1);
    EXPECT_EQ(written(), (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt") }));
}

TEST_F(FolderBatchRunTest, AnEmptyPlanStillMakesTheFolderAndKeepsTheRecord)
{
    auto model = makeModel();
    QDir().mkpath(destination());
    FolderBatchManifest manifest;
    manifest.done = { QStringLiteral("gone.txt") };
    FolderBatchManifest::save(manifest, destination());
    // Takes the manifest along with the folder, so the run has to make both anew.
    QDir(destination()).removeRecursively();
    const FolderBatchPlan empty = plan(*model);
    EXPECT_TRUE(empty.files.isEmpty());
    const FolderBatchReport report = run(*model, empty);
    EXPECT_EQ(report.plannedCount, 0);
    EXPECT_EQ(report.succeeded, 0);
    EXPECT_FALSE(report.runError);
    EXPECT_TRUE(QFileInfo(destination()).isDir());
    EXPECT_TRUE(QFileInfo::exists(QDir(destination()).filePath(QStringLiteral(".veilbrook-batch.json"))));
}

TEST_F(FolderBatchRunTest, CancellingLetsTheFileUnderWayFinishAndStartsNoOther)
{
    tenFiles();
    auto model = makeModel();
    auto processor = std::make_shared<ScriptedProcessor>();
    // f2.txt is the third file, so cancel() comes with two copies written and one under way. That
    // one is still written, which gives 3 done and 7 not started.
    processor->holdOn = QStringLiteral("f2.txt");
    processor->onHold = [&] { model->folderBatch().cancel(); };
    model->folderBatch().setItemProcessor(processor);
    const FolderBatchReport report = run(*model, plan(*model));
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.succeeded, 3);
    EXPECT_EQ(report.notStarted, 7);
    EXPECT_EQ(processor->seen.size(), 3);
    // What was written is recorded for the next run.
    EXPECT_EQ(plan(*model).files.size(), 7);
}

TEST_F(FolderBatchRunTest, ThreeFailedWritesInARowStopTheRunAndItsOwnReasonsDoNotBreakTheSeries)
{
    tenFiles();
    auto model = makeModel();
    auto processor = std::make_shared<ScriptedProcessor>();
    // The batch shares this object with the test, so changing its sets between runs changes the
    // script.
    model->folderBatch().setItemProcessor(processor);
    const QString stop = QStringLiteral(
        "stopped after three writes in a row failed \u2014 check the disk has space and Redacted is still there");

    // The 4th, 5th and 6th files.
    processor->unwritable = { QStringLiteral("f3.txt"), QStringLiteral("f4.txt"), QStringLiteral("f5.txt") };
    // f0 to f2 are written, then three failures in a row end the run with f6 to f9 not started.
    FolderBatchReport report = run(*model, plan(*model));
    EXPECT_EQ(report.runError, stop);
    EXPECT_EQ(report.succeeded, 3);
    EXPECT_EQ(report.failed.size(), 3u);
    EXPECT_EQ(report.notStarted, 4);
    EXPECT_EQ(report.failed.front().name, QStringLiteral("f3.txt"));
    // This is the system's own message: the 300-letter extension makes the name longer than a file
    // system allows.
    EXPECT_EQ(report.failed.front().reason, QStringLiteral("File name too long"));

    // A file of its own failure between two failed writes.
    QDir(destination()).removeRecursively();
    // Removing the folder took the record along, so the plan has ten files again. f4 fails for a
    // reason of its own, which neither adds to the count nor resets it: f3, f5 and f6 make three,
    // and f7 to f9 are not started.
    processor->unwritable = { QStringLiteral("f3.txt"), QStringLiteral("f5.txt"), QStringLiteral("f6.txt") };
    processor->itemErrors = { QStringLiteral("f4.txt") };
    report = run(*model, plan(*model));
    EXPECT_EQ(report.runError, stop);
    EXPECT_EQ(report.failed.size(), 4u);
    EXPECT_EQ(report.failed[1], (FolderBatchIssue { QStringLiteral("f4.txt"), QStringLiteral("the file is empty") }));
    EXPECT_EQ(report.notStarted, 3);

    // A written file in between resets the count.
    QDir(destination()).removeRecursively();
    processor->unwritable
        = { QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f4.txt"), QStringLiteral("f5.txt") };
    processor->itemErrors.clear();
    report = run(*model, plan(*model));
    EXPECT_FALSE(report.runError);
    // f3 is written between the two pairs of failures, so the count goes 1, 2, 0, 1, 2 and does
    // not reach three. The six copies are f0, f3 and f6 to f9.
    EXPECT_EQ(report.succeeded, 6);
    EXPECT_EQ(report.notStarted, 0);
}

TEST_F(FolderBatchRunTest, ASecondRunIsRefusedWhileOneRunsAndARunThatCannotStartTouchesNothing)
{
    tenFiles();
    auto model = makeModel();
    auto processor = std::make_shared<ScriptedProcessor>();
    model->folderBatch().setItemProcessor(processor);
    const FolderBatchPlan theirs = plan(*model);
    std::optional<FolderBatchReport> refused;
    processor->holdOn = QStringLiteral("f0.txt");
    // Asks for a second run from inside the first. The refusal arrives as an ordinary report with
    // its ten files not started, and the first run goes on to finish.
    processor->onHold = [&] { model->folderBatch().run(theirs, [&](FolderBatchReport r) { refused = std::move(r); }); };
    const FolderBatchReport report = run(*model, theirs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->runError, QString::fromUtf8(WorkspaceFolderBatch::busy));
    EXPECT_EQ(refused->notStarted, 10);
    EXPECT_EQ(report.succeeded, 10);

    // A folder that could not be walked.
    FolderBatchPlan broken = theirs;
    // A plan that carries a scan error is turned away before anything is made: no folder and no
    // audit entry.
    broken.scanError = QStringLiteral("the folder could not be read");
    QDir(destination()).removeRecursively();
    const auto entries = m_audit->log()->entries().size();
    const FolderBatchReport none = run(*model, broken);
    EXPECT_EQ(none.runError, broken.scanError);
    EXPECT_EQ(none.notStarted, 10);
    EXPECT_FALSE(QFileInfo::exists(destination()));
    EXPECT_EQ(m_audit->log()->entries().size(), entries);

    // A destination that cannot be made.
    write(QStringLiteral("Redacted"), "a file in the way");
    const FolderBatchReport blocked = run(*model, theirs);
    ASSERT_TRUE(blocked.runError);
    // A plain file has the folder's name, so the folder cannot be created. What stands in the
    // brackets is left unchecked.
    EXPECT_TRUE(blocked.runError->startsWith(QStringLiteral("the Redacted folder could not be created (")))
        << blocked.runError->toStdString();
    EXPECT_EQ(blocked.notStarted, 10);
}

TEST_F(FolderBatchRunTest, EachCopyIsAuditedWithHowItWasMadeAndKeptInTheHistory)
{
    write(QStringLiteral("a.txt"), "slow: Alice wrote this long note about her visit to the clinic today");
    write(QStringLiteral("b.txt"), "Bob");
    auto model = makeModel();
    model->setMode(OutputMode::pseudonymise);
    const FolderBatchPlan batch = plan(*model);
    std::optional<FolderBatchReport> report;
    // Started directly and not through the run helper, because the test has to step in before the
    // report comes.
    model->folderBatch().run(batch, [&](FolderBatchReport r) { report = std::move(r); });
    // The mode changes while the first file is being scanned.
    ASSERT_TRUE(waitFor([&] { return !m_gate->passes().empty(); }));
    // Both entries below still say pseudonymise, even for b.txt, which comes after the change: the
    // mode is fixed for the whole run when it starts.
    model->setMode(OutputMode::redact);
    m_gate->release();
    ASSERT_TRUE(waitFor([&] { return report.has_value(); }, 20000));
    EXPECT_EQ(report->succeeded, 2);

    const auto entries = m_audit->log()->entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const AuditEntry& entry : entries) {
        EXPECT_EQ(entry.action(), QStringLiteral("export"));
        EXPECT_EQ(entry.outputMode(), QStringLiteral("pseudonymise"));
        EXPECT_EQ(entry.inputType(), QStringLiteral("text"));
        EXPECT_EQ(entry.tier(), QStringLiteral("deterministic"));
        QFile copy(QDir(destination()).filePath(*entry.sourceName()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The fingerprint is compared with the bytes on disk, so it has to describe the copy
        // exactly as it was written.
        EXPECT_EQ(entry.outputFingerprint(), sha256Hex(copy.readAll()));
    }
    QFile source(QDir(m_source).filePath(QStringLiteral("b.txt")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Audit entries follow the order of the files, so b.txt is at index 1. The history below has
    // the newest first, so there index 1 is a.txt.
    EXPECT_EQ(entries[1].inputFingerprint(), sha256Hex(source.readAll()));

    const auto& sessions = m_history->sessions();
    ASSERT_EQ(sessions.size(), 2u);
    const HistorySession& longNote = sessions[1];
    EXPECT_EQ(longNote.name, QStringLiteral("a"));
    EXPECT_TRUE(longNote.isFinalOutput);
    EXPECT_FALSE(longNote.isImage);
    // The subtitle is the start of the redacted text, cut to 48 characters.
    EXPECT_EQ(longNote.subtitle.size(), 48);
    EXPECT_TRUE(longNote.text.startsWith(longNote.subtitle));
}

TEST_F(FolderBatchRunTest, ACopyWhosePreviewCannotBeReadHasNoHistoryRowButCounts)
{
    write(QStringLiteral("shot.png"), "pixels");
    auto model = makeModel();
    auto processor = std::make_shared<ScriptedProcessor>();
    processor->withoutPreview = { QStringLiteral("shot.png") };
    model->folderBatch().setItemProcessor(processor);
    int saves = 0;
    model->folderBatch().setPersistHistory([&] { ++saves; });
    const FolderBatchReport report = run(*model, plan(*model));
    EXPECT_EQ(report.succeeded, 1);
    // The copy is written and counted among the successes; this number says only that its history
    // row is missing.
    EXPECT_EQ(report.withoutPreview, 1);
    EXPECT_TRUE(m_history->sessions().empty());
    ASSERT_EQ(m_audit->log()->entries().size(), 1u);
    EXPECT_EQ(m_audit->log()->entries().front().inputType(), QStringLiteral("image"));
    // One save for the run, although no row was added.
    EXPECT_EQ(saves, 1);
}

TEST_F(FolderBatchRunTest, ARunCutShortByAKillResumesFromItsJournal)
{
    tenFiles();
    // What a run killed after four copies leaves: the copies, the journal
    // naming them and the file it was writing, and that file's temporary.
    QDir().mkpath(destination());
    {
        // The inner scope closes the journal before the model plans from it.
        const auto journal = FolderBatchManifest::Journal::open(destination());
        for (int i = 0; i < 5; ++i)
            journal->note(QStringLiteral("f%1.txt").arg(i), QStringLiteral("f%1.txt").arg(i));
    }
    // Empty copies are enough: planning asks whether the noted copy exists, not what it holds.
    for (int i = 0; i < 4; ++i) {
        QFile copy(QDir(destination()).filePath(QStringLiteral("f%1.txt").arg(i)));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    }
    QFile partial(QDir(destination()).filePath(QStringLiteral(".f4.txt.Xy12Zq")));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("[NAME_");
    partial.close();

    auto model = makeModel();
    const FolderBatchPlan rest = plan(*model);
    // f4.txt was noted but has no copy under that name, so it counts as not done, along with f5 to
    // f9.
    ASSERT_EQ(rest.files.size(), 6);
    EXPECT_EQ(QFileInfo(rest.files.front()).fileName(), QStringLiteral("f4.txt"));
    const FolderBatchReport report = run(*model, rest);
    EXPECT_EQ(report.succeeded, 6);
    // Nothing redone, nothing numbered, nothing half-written left.
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << QStringLiteral("f%1.txt").arg(i);
    // f4.txt gets its plain name: a note in the journal does not take a name, only a file on disk
    // does.
    EXPECT_EQ(written(), expected);
    // The run that picks up the folder also removes the temporary file left in it.
    EXPECT_FALSE(partial.exists());
    EXPECT_FALSE(QFileInfo::exists(QDir(destination()).filePath(QStringLiteral(".veilbrook-batch.journal"))));
    EXPECT_EQ(FolderBatchManifest::read(destination()).done.size(), 10u);
}

TEST_F(FolderBatchRunTest, TheHistoryIsSavedAsTheRunGoesSoACrashLosesAtMostAFewRows)
{
    for (int i = 0; i < 25; ++i)
        write(QStringLiteral("p%1.txt").arg(i, 2, 10, QLatin1Char('0')), "Alice " + QByteArray::number(i));
    auto model = makeModel();
    auto processor = std::make_shared<ScriptedProcessor>();
    // Where a crash would strike: what is on disk by the 23rd file.
    std::optional<std::size_t> savedMidRun;
    processor->holdOn = QStringLiteral("p22.txt");
    processor->onHold = [&] {
        // Loads a second store from disk with the same keys, as a fresh start after a crash would.
        HistoryStore onDisk(*m_keys);
        onDisk.load();
        savedMidRun = onDisk.sessions().size();
    };
    model->folderBatch().setItemProcessor(processor);
    const FolderBatchReport report = run(*model, plan(*model));
    EXPECT_EQ(report.succeeded, 25);
    ASSERT_TRUE(savedMidRun);
    // 22 files are finished when the 23rd is held, so at most 2 of their rows may still be
    // unsaved.
    EXPECT_GE(*savedMidRun, 20u) << "the history was only saved at the end";
    HistoryStore onDisk(*m_keys);
    onDisk.load();
    EXPECT_EQ(onDisk.sessions().size(), 25u) << "a clean end saves every row";
}

TEST_F(FolderBatchRunTest, RowsAKilledRunNeverSavedAreAddedFromItsCopiesByTheNextRun)
{
    tenFiles();
    QDir().mkpath(destination());
    const QDateTime noted = QDateTime::fromString(QStringLiteral("2026-12-16T09:30:00Z"), Qt::ISODate);
    auto writeCopy = [&](const QString& name, const QByteArray& bytes) {
        QFile copy(QDir(destination()).filePath(name));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    };
    // A real PNG, because the restored row for a picture is made from the copy itself.
    QImage picture(64, 48, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::black);
    QByteArray png;
    {
        // The inner scope ends the buffer before png is used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QUuid saved = QUuid::createUuid();
    const QUuid unsavedText = QUuid::createUuid();
    const QUuid unsavedPicture = QUuid::createUuid();
    const QUuid overwritten = QUuid::createUuid();
    const QUuid deletedCopy = QUuid::createUuid();
    // A kill after five copies: one row reached the history before it, one
    // copy has been deleted since, and one name was noted by a write the kill
    // cut short before that file was written again.
    {
        const auto journal = FolderBatchManifest::Journal::open(destination());
        // The id in a note is that of the copy's history row, which lets the next run tell whether
        // the row reached the history.
        journal->note(QStringLiteral("f0.txt"), QStringLiteral("f0.txt"),
            FolderBatchManifest::HistoryNote { saved, noted, 1, false });
        journal->note(QStringLiteral("f1.txt"), QStringLiteral("f1.txt"),
            FolderBatchManifest::HistoryNote { unsavedText, noted, 1, false });
        journal->note(QStringLiteral("f2.txt"), QStringLiteral("f2.png"),
            FolderBatchManifest::HistoryNote { overwritten, noted, 2, true });
        // The second note for f2.txt replaces the first, so the restored row gets the id given
        // here and the earlier id must not appear.
        journal->note(QStringLiteral("f2.txt"), QStringLiteral("f2.png"),
            FolderBatchManifest::HistoryNote { unsavedPicture, noted, 3, true });
        journal->note(QStringLiteral("f3.txt"), QStringLiteral("f3.txt"),
            FolderBatchManifest::HistoryNote { deletedCopy, noted, 1, false });
    }
    writeCopy(QStringLiteral("f0.txt"), "[NAME_1] 0");
    writeCopy(QStringLiteral("f1.txt"), "[NAME_1] 1");
    writeCopy(QStringLiteral("f2.png"), png);

    auto model = makeModel();
    // The row that did reach the history, under the id noted for f0.txt. The run must recognise it
    // and not add it a second time.
    HistorySession before;
    before.id = saved;
    before.date = noted;
    before.text = QStringLiteral("[NAME_1] 0");
    m_history->upsert(before);
    auto processor = std::make_shared<ScriptedProcessor>();
    model->folderBatch().setItemProcessor(processor);
    const FolderBatchPlan rest = plan(*model);
    // f0, f1 and f2 have their copies. f3, whose copy is missing, is redacted again with f4 to f9.
    ASSERT_EQ(rest.files.size(), 7);
    const FolderBatchReport report = run(*model, rest);
    EXPECT_EQ(report.succeeded, 7);

    // One row per copy in the folder, the restored ones under the ids noted.
    HistoryStore onDisk(*m_keys);
    onDisk.load();
    std::map<QUuid, HistorySession> byID;
    for (const HistorySession& session : onDisk.sessions())
        byID[session.id] = session;
    // Counted on the list and not on byID, since the map would hide two rows with one id. There
    // are ten: one saved before, two restored and seven new.
    EXPECT_EQ(onDisk.sessions().size(), static_cast<std::size_t>(written().size()));
    ASSERT_TRUE(byID.count(unsavedText));
    EXPECT_EQ(byID[unsavedText].text, QStringLiteral("[NAME_1] 1"));
    EXPECT_EQ(byID[unsavedText].name.value_or(QString()), QStringLiteral("f1"));
    // A restored row carries the time from the note, not the time of restoring.
    EXPECT_EQ(byID[unsavedText].date, noted);
    ASSERT_TRUE(byID.count(unsavedPicture));
    EXPECT_TRUE(byID[unsavedPicture].isImage);
    EXPECT_EQ(byID[unsavedPicture].name.value_or(QString()), QStringLiteral("f2"));
    EXPECT_FALSE(byID.count(overwritten));
    EXPECT_FALSE(byID.count(deletedCopy)) << "the deleted copy's file was redacted again under a new row";
    EXPECT_TRUE(byID.count(saved));
}

TEST_F(FolderBatchRunTest, ACopyAKilledRunNeverAuditedIsAuditedFromItsJournal)
{
    tenFiles();
    QDir().mkpath(destination());
    const QDateTime noted = QDateTime::fromString(QStringLiteral("2026-12-16T09:30:00Z"), Qt::ISODate);
    auto writeCopy = [&](const QString& name, const QByteArray& bytes) {
        QFile copy(QDir(destination()).filePath(name));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    };
    // Builds the note for one copy. The number also goes into the time and the source fingerprint,
    // so a mix-up between files would show.
    auto note = [&](const QByteArray& copy, int minute) {
        FolderBatchManifest::AuditNote audit;
        audit.date = noted.addSecs(60 * minute);
        audit.mode = OutputMode::pseudonymise;
        audit.counts = { { QStringLiteral("name"), 1 } };
        audit.inputFingerprint = sha256Hex(QStringLiteral("source %1").arg(minute));
        // Taken from the bytes the copy should hold, which allows a comparison with what is on
        // disk later.
        audit.outputFingerprint = sha256Hex(copy);
        return audit;
    };
    // A kill after five notes: the first copy's entry was recorded before
    // it; the second and the fifth were killed between the copy and its entry;
    // the third was cut off before its copy took the name; the fourth copy
    // has been replaced by other bytes since.
    m_audit->record(AuditAction::export_, AuditMedia::text, DetectionTier::deterministic, OutputMode::pseudonymise,
        { { QStringLiteral("name"), 1 } }, sha256Hex(QStringLiteral("source 0")), sha256Hex(QByteArray("[N] 0")),
        QDir(destination()).filePath(QStringLiteral("f0.txt")));
    {
        // The note for f0.txt matches the entry recorded above, fingerprints included, so the next
        // run must not write that entry again.
        const auto journal = FolderBatchManifest::Journal::open(destination());
        journal->note(QStringLiteral("f0.txt"), QStringLiteral("f0.txt"), std::nullopt, note("[N] 0", 0));
        journal->note(QStringLiteral("f1.txt"), QStringLiteral("f1.txt"), std::nullopt, note("[N] 1", 1));
        journal->note(QStringLiteral("f2.txt"), QStringLiteral("f2.txt"), std::nullopt, note("[N] 2", 2));
        journal->note(QStringLiteral("f3.txt"), QStringLiteral("f3.txt"), std::nullopt, note("[N] 3", 3));
        journal->note(QStringLiteral("f4.txt"), QStringLiteral("f4.txt"), std::nullopt, note("[N] 4", 4));
    }
    writeCopy(QStringLiteral("f0.txt"), "[N] 0");
    writeCopy(QStringLiteral("f1.txt"), "[N] 1");
    // These are not the bytes noted for f3.txt. The file still counts as done and is not redacted
    // again, but no entry is made for it.
    writeCopy(QStringLiteral("f3.txt"), "something else");
    writeCopy(QStringLiteral("f4.txt"), "[N] 4");

    auto model = makeModel();
    model->folderBatch().setItemProcessor(std::make_shared<ScriptedProcessor>());
    const FolderBatchReport report = run(*model, plan(*model));
    EXPECT_EQ(report.succeeded, 6); // f2, which lost its copy, and f5 … f9

    std::map<QString, std::vector<AuditEntry>> bySource;
    // Groups the entries by file. operator[] gives an empty list for a name without entries, so a
    // missing entry shows up below as size 0.
    for (const AuditEntry& entry : m_audit->log()->entries())
        bySource[entry.sourceName().value_or(QString())].push_back(entry);
    for (const char* name : { "f0.txt", "f1.txt", "f4.txt" }) {
        SCOPED_TRACE(name);
        ASSERT_EQ(bySource[QString::fromLatin1(name)].size(), 1u) << "a copy unaudited, or audited twice";
    }
    const AuditEntry& restored = bySource[QStringLiteral("f1.txt")].front();
    // One minute after noted, which is the time in the note for f1.txt, and not the time of this
    // run.
    EXPECT_EQ(restored.timestamp(), noted.addSecs(60));
    EXPECT_EQ(restored.outputMode(), QStringLiteral("pseudonymise"));
    EXPECT_EQ(restored.action(), QStringLiteral("export"));
    EXPECT_EQ(restored.inputFingerprint(), sha256Hex(QStringLiteral("source 1")));
    EXPECT_EQ(restored.outputFingerprint(), sha256Hex(QByteArray("[N] 1")));
    EXPECT_TRUE(bySource[QStringLiteral("f3.txt")].empty()) << "bytes the run never wrote were audited as its copy";
    // Every other copy in the folder has exactly one entry.
    for (const QString& name : written())
        if (name != QStringLiteral("f3.txt")) {
            // This also covers f2.txt and f5 to f9, which were redacted and audited in this run.
            EXPECT_EQ(bySource[name].size(), 1u) << name.toStdString();
        }
}

// Runs a slow batch over the folder named in the environment; the test
// below kills it part-way.
TEST_F(FolderBatchRunTest, DISABLED_SlowBatchForTheKillTest)
{
    // The DISABLED_ prefix keeps this out of a normal test run. The variable names the folder of
    // the test that started it; without it the test fails at once.
    const QString folder = qEnvironmentVariable("VEILBROOK_BATCH_KILL_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    // The helpers work from m_source, so the child takes the parent test's files and not its own
    // empty folder.
    m_source = folder;
    auto model = makeModel();
    auto processor = std::make_shared<ScriptedProcessor>();
    // 300 files at 15 ms each take at least 4.5 seconds, which leaves time for the kill.
    processor->delayMs = 15;
    model->folderBatch().setItemProcessor(processor);
    run(*model, plan(*model));
}

TEST_F(FolderBatchRunTest, ABatchKilledPartWayIsFinishedByTheNextWithoutRedoingOrOverwriting)
{
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("n%1.txt").arg(i, 3, 10, QLatin1Char('0')), "Alice " + QByteArray::number(i));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEILBROOK_BATCH_KILL_FOLDER"), m_source);
    // The child's fixture makes its own folder, which the kill leaves behind:
    // it is made inside ours, so it goes when ours does.
    env.insert(QStringLiteral("TMPDIR"), m_root.path());
    child.setProcessEnvironment(env);
    // The child's output and errors go into one buffer here and do not mix with this program's
    // output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The test program starts itself again, with a filter that picks the one disabled test.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=FolderBatchRunTest.DISABLED_SlowBatchForTheKillTest") });
    ASSERT_TRUE(child.waitForStarted());
    // Ends at 40 copies, or early if the child has stopped by itself, so a child that fails does
    // not cost the full minute. The SIGKILL that follows cannot be caught, so no destructor and no
    // final save runs in the child.
    ASSERT_TRUE(waitFor([&] { return written().size() >= 40 || child.state() == QProcess::NotRunning; }, 60000));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // Waits until the child is gone, so the list taken next cannot grow any more.
    child.waitForFinished();
    const QStringList before = written();
    ASSERT_LT(before.size(), 300) << "the batch finished before it could be killed";
    // QTemporaryDir names its folder after the application, and the TMPDIR set above puts the
    // child's folder into m_root.
    EXPECT_EQ(QDir(m_root.path())
                  .entryList({ QCoreApplication::applicationName() + QStringLiteral("-*") }, QDir::Dirs)
                  .size(),
        1)
        << "the killed child's folder is not inside the test's own";

    auto model = makeModel();
    auto processor = std::make_shared<ScriptedProcessor>();
    model->folderBatch().setItemProcessor(processor);
    const FolderBatchPlan rest = plan(*model);
    // Files still to do and files already done must add up to the 300, with none lost and none
    // counted twice.
    EXPECT_EQ(rest.files.size() + doneBefore(rest), 300);
    // A file is noted in the journal before its copy takes its name, so the copies found after the
    // kill must be known as done.
    EXPECT_GE(doneBefore(rest), before.size());
    const FolderBatchReport report = run(*model, rest);
    EXPECT_EQ(report.succeeded, rest.files.size());
    // One copy per note under its own name: nothing redone, nothing numbered.
    QStringList expected;
    for (int i = 0; i < 300; ++i)
        expected << QStringLiteral("n%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    // A file redacted a second time would show here under a numbered name such as n000-2.txt.
    EXPECT_EQ(written(), expected);
    for (const QString& name : before) {
        QFile copy(QDir(destination()).filePath(name));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The scripted processor hands the source bytes on unchanged, so a copy the killed run
        // wrote starts like its source.
        EXPECT_TRUE(copy.readAll().startsWith("Alice ")) << name.toStdString();
    }
    // No half-written file is left under any name.
    EXPECT_EQ(QDir(destination()).entryList(QDir::Hidden | QDir::Files).size(), 301);
    // Every copy has its history row: those the killed run never saved are
    // added from its journal.
    HistoryStore onDisk(*m_keys);
    // Read from disk and not from m_history, so the count also shows that the restored rows were
    // saved.
    onDisk.load();
    EXPECT_EQ(onDisk.sessions().size(), 300u);
}

} // namespace
} // namespace veilbrook::test
