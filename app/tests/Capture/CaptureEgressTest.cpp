#include "Capture/CaptureEgress.h"

#include "Capture/CaptureScanTestSupport.h"
#include "Capture/PinWindowManager.h"
#include "Foundation/AppRouter.h"
#include "Foundation/BackgroundWork.h"
#include "Support/FakeCaptureDesktopSupport.h"
#include "VeilbrookKit/StoredNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <limits>
#include <thread>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Fixture that wires an egress object to a fake desktop, clipboard and scheduler, and to a save
// prompt and sharer that only record what they are given. Nothing opens a dialog, and delayed work
// runs only when a test calls it.
class Egress : public CaptureScanTest {
protected:
    void SetUp() override
    {
        CaptureScanTest::SetUp();
        service = makeService(stack());
        pins = std::make_unique<PinWindowManager>(m_clipboard);
        // Steps are collected instead of being run, so a test can change the card or the store
        // between scheduling and firing, and no test waits out a delay.
        scheduler.onSchedule = [this](test::StepScheduler::Step step) {
            scheduled.push_back({ step.delay, std::move(step.fire) });
        };
        egress = std::make_unique<CaptureEgress>(
            *m_store, *service, router, *m_defaults, m_clipboard, *pins, desktop, scheduler);
        // Whatever the test left in saveAnswer is the user's choice; an empty value acts as a
        // cancelled dialog.
        egress->setSavePrompt([this](const QString& proposed) {
            proposedNames << proposed;
            return saveAnswer;
        });
        egress->setSharingAvailable(true);
        egress->setSharer([this](const QByteArray& png, const QString& name) {
            shared << name;
            sharedPNG = png;
            return std::optional<QString>();
        });
    }
    void TearDown() override
    {
        // The egress object was built with a reference to the pins, so it goes before them, and
        // both go before the base class tears down its own state.
        egress.reset();
        pins.reset();
        CaptureScanTest::TearDown();
    }

    // A capture whose scan finished with the name painted.
    CaptureItem* scannedCapture()
    {
        CaptureItem* item = addCapture();
        scanAndWait(*service, item);
        return item;
    }
    // The audit counts of a capture whose enabled findings are all names.
    static AuditCounts nameCounts(const CaptureItem* item)
    {
        // Valid only while each region of the item is an enabled name, because the total number of
        // regions is used as the name count.
        return { { QStringLiteral("name"), std::int64_t(item->regions().size()) } };
    }
    CaptureItem* failedCapture()
    {
        // The failing detector is in place just for this one scan. The normal engine is put back
        // before returning, so captures scanned later in the same test succeed.
        service->setDetection(DetectionEngine({ std::make_shared<FailingDetector>() }), nullptr);
        CaptureItem* item = addCapture();
        scanAndWait(*service, item);
        service->setDetection(stack().engine, nullptr);
        return item;
    }

    // One delayed step as the scheduler received it: how long it should wait and what it would
    // then run.
    struct Scheduled {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };

    test::FakeCaptureDesktop desktop;
    test::StepScheduler scheduler;
    AppRouter router;
    std::unique_ptr<CaptureRedactionService> service;
    std::unique_ptr<PinWindowManager> pins;
    std::unique_ptr<CaptureEgress> egress;
    std::optional<QString> saveAnswer;
    QStringList proposedNames, shared;
    // Refers to the fake desktop's own list, so alerts raised through the desktop show up here.
    // Each is written as title and reason joined by a bar.
    QStringList& alerts = desktop.alerts;
    QByteArray sharedPNG;
    std::vector<Scheduled> scheduled;
};

} // namespace

TEST_F(Egress, CopyPutsTheRedactedImageOnTheClipboardAndAuditsIt)
{
    CaptureItem* item = scannedCapture();
    egress->copy(item);
    EXPECT_EQ(m_clipboard.imagePNG, item->shareablePNGData());
    const auto copies = auditEntries("copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().entityCounts(), nameCounts(item));
    // A copy goes to no file, so the entry has no source name, unlike an export.
    EXPECT_EQ(copies.front().sourceName(), std::nullopt);
}

TEST_F(Egress, ACopyTheClipboardRefusedIsNotAudited)
{
    CaptureItem* item = scannedCapture();
    m_clipboard.refuseWrites = true;
    egress->copy(item);
    // The one counted write shows that the copy was attempted. The audit therefore has to depend
    // on the clipboard's answer and not on the attempt.
    EXPECT_EQ(m_clipboard.writes, 1);
    EXPECT_TRUE(auditEntries("copy").empty());
}

TEST_F(Egress, NothingLeavesFromAFailedOrUnfinishedCapture)
{
    // The text put there beforehand would be lost if a refused copy cleared the clipboard. It does
    // not count as a write, so the total below stays 0.
    m_clipboard.copyFromElsewhere(QStringLiteral("earlier text"));
    saveAnswer = m_root.filePath(QStringLiteral("out.png"));
    // A visible card panel and a save path are both ready, so neither can be the reason that
    // sharing or saving does nothing. Only the state of the capture is left to explain it.
    auto* panel = new QWidget();
    panel->show();
    egress->setCardPanel(panel);
    CaptureItem* failed = failedCapture();
    // Added but not handed to the service, so this capture has no finished scan.
    CaptureItem* scanning = addCapture();
    for (CaptureItem* item : { failed, scanning }) {
        egress->copy(item);
        egress->save(item);
        egress->share(item);
        egress->pin(item);
        // The snapshot and the record use different tokens on purpose: neither a pending entry nor
        // a direct audit may come from such a capture.
        egress->snapshotDragAudit(item, QUuid::createUuid());
        egress->recordDragAudit(item, QStringLiteral("out.png"), QUuid::createUuid());
    }
    EXPECT_EQ(m_clipboard.content, "earlier text");
    EXPECT_EQ(m_clipboard.writes, 0);
    EXPECT_TRUE(proposedNames.isEmpty());
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(pins->cascade(), 0);
    EXPECT_EQ(egress->pendingDragAudits(), 0);
    // The whole log is checked, not just copies and exports, so an entry of any kind would fail
    // the test.
    EXPECT_TRUE(m_audit->log()->entries().empty());
    delete panel;
}

TEST_F(Egress, SaveWritesThePNGAndAuditsTheFile)
{
    CaptureItem* item = scannedCapture();
    const QString path = m_root.filePath(QStringLiteral("saved.png"));
    saveAnswer = path;
    egress->save(item);
    EXPECT_EQ(proposedNames, QStringList { "Capture 2026-03-10 at 12.00.00.png" });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *item->shareablePNGData());
    const auto exports = auditEntries("export");
    ASSERT_EQ(exports.size(), 1u);
    // The audit holds the bare file name without its folder.
    EXPECT_EQ(exports.front().sourceName(), "saved.png");
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(Egress, AFailedSaveShowsTheSystemsReasonAndWritesNoAudit)
{
    CaptureItem* item = scannedCapture();
    // The parent folders do not exist, so opening the file fails and the system's own text for
    // that error becomes the second half of the alert.
    saveAnswer = m_root.filePath(QStringLiteral("missing/folder/saved.png"));
    egress->save(item);
    EXPECT_EQ(alerts, QStringList { "Capture failed|No such file or directory" });
    EXPECT_TRUE(auditEntries("export").empty());
    EXPECT_FALSE(QFile::exists(*saveAnswer));

    // Cancelling the dialog does nothing.
    saveAnswer.reset();
    egress->save(item);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(auditEntries("export").empty());
}

TEST_F(Egress, FileNamesNeverHoldAPathSeparator)
{
    auto* item = new CaptureItem(CaptureKind::area, namePicture(), QStringLiteral("Capture 10/03/2026 at 12:00"), {});
    m_store->add(item);
    // Each slash becomes an underscore and the colon stays: 10/03/2026 turns into 10_03_2026, and
    // the .png ending is added. A slash left in place would be read as a folder.
    EXPECT_EQ(CaptureEgress::fileName(*item), "Capture 10_03_2026 at 12:00.png");
}

TEST_F(Egress, ShareNeedsTheCardPanelAndWritesNoAudit)
{
    CaptureItem* item = scannedCapture();
    // No card panel has been set yet, so the sharer must not be reached even though the capture
    // itself is ready.
    egress->share(item);
    EXPECT_TRUE(shared.isEmpty());

    auto* panel = new QWidget();
    panel->show();
    egress->setCardPanel(panel);
    egress->share(item);
    EXPECT_EQ(shared, QStringList { "Capture 2026-03-10 at 12.00.00.png" });
    EXPECT_EQ(sharedPNG, *item->shareablePNGData());
    // Equal sizes mean that the log holds nothing but entries of the capture kind, so the share
    // added none.
    EXPECT_EQ(auditEntries("capture").size(), m_audit->log()->entries().size());
    // The egress object is not told about the deletion. The next share has to notice that the
    // panel is gone and stop, which leaves the count at 1.
    delete panel;
    egress->share(item);
    EXPECT_EQ(shared.size(), 1);
}

TEST_F(Egress, WithoutAPortalTheCardsOfferNoShareAndNothingIsShared)
{
    // The panel set below is visible and the scan is finished, so the availability switch is the
    // only thing holding the share back.
    egress->setSharingAvailable(false);
    EXPECT_FALSE(egress->actions().shareAvailable);
    CaptureItem* item = scannedCapture();
    QWidget panel;
    panel.show();
    egress->setCardPanel(&panel);
    egress->share(item);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
    egress->setSharingAvailable(true);
    // Each call to actions() reports the switch as it stands at that moment, so cards need a fresh
    // set of actions to see a change.
    EXPECT_TRUE(egress->actions().shareAvailable);
}

TEST_F(Egress, PinningTheSameCaptureTwiceKeepsOnePin)
{
    CaptureItem* item = scannedCapture();
    egress->pin(item);
    egress->pin(item);
    // The cascade moves on once per new pin, so 1 after two calls means the second call found the
    // existing pin.
    EXPECT_EQ(pins->cascade(), 1);
    PinWindow* pin = pins->window(item->id);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->image(), *item->redacted());
    EXPECT_TRUE(pin->windowFlags() & Qt::WindowStaysOnTopHint);

    // The pin's copy and save are audited through the capture's snapshot.
    EXPECT_TRUE(pin->copyImage());
    const QString path = m_root.filePath(QStringLiteral("pinned.png"));
    EXPECT_EQ(pin->saveImage(path), std::nullopt);
    // saveImage() returns nothing on success and an error text on failure. This failed save must
    // leave the export count at 1.
    EXPECT_EQ(pin->saveImage(m_root.filePath(QStringLiteral("missing/pinned.png"))).has_value(), true);
    ASSERT_EQ(auditEntries("copy").size(), 1u);
    ASSERT_EQ(auditEntries("export").size(), 1u);
    EXPECT_EQ(auditEntries("export").front().sourceName(), "pinned.png");
    EXPECT_EQ(auditEntries("copy").front().entityCounts(), nameCounts(item));
}

TEST_F(Egress, OpenInWorkspacePostsARequestAndRaisesTheWindow)
{
    CaptureItem* item = scannedCapture();
    egress->openInWorkspace(item);
    const auto first = router.openCaptureRequest();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->captureID, item->id);
    egress->openInWorkspace(item);
    // A new request id is made on each call even for the same capture, so a repeated request can
    // be told apart from the one before it.
    EXPECT_NE(router.openCaptureRequest()->id, first->id);
    EXPECT_EQ(desktop.raised, 2);
}

TEST_F(Egress, RetryIsIgnoredWhileAScanRunsAndRescansOtherwise)
{
    // This detector keeps the scan open until release() is called, which guarantees that the first
    // retry arrives while the scan is still running.
    auto holder = std::make_shared<HoldingDetector>();
    m_holders.push_back(holder);
    service->setDetection(DetectionEngine({ holder }), nullptr);
    CaptureItem* item = addCapture();
    bool finished = false;
    service->scan(item, [&] { finished = true; });
    const auto generation = service->scanGeneration(item);
    egress->retry(item);
    // The generation goes up with each new scan, so an unchanged number proves that the retry
    // started nothing.
    EXPECT_EQ(service->scanGeneration(item), generation);
    holder->release();
    ASSERT_TRUE(waitForCapture([&] { return finished; }));

    service->setDetection(stack().engine, nullptr);
    egress->retry(item);
    EXPECT_GT(service->scanGeneration(item), generation);
    ASSERT_TRUE(waitForCapture([&] { return item->scanState().phase == ScanState::Phase::done; }));
    EXPECT_TRUE(scheduled.empty()); // a retry schedules no dismissal
}

TEST_F(Egress, DiscardRemovesTheCard)
{
    CaptureItem* item = scannedCapture();
    // The id is copied first because the item must not be read once it has been discarded.
    const QUuid id = item->id;
    egress->discard(item);
    EXPECT_EQ(m_store->item(id), nullptr);
}

TEST_F(Egress, NineDragsKeepEightAndTheDroppedOneIsAuditedDirectly)
{
    CaptureItem* item = scannedCapture();
    const AuditCounts counts = nameCounts(item);
    std::vector<QUuid> tokens;
    // The limit is eight pending snapshots. The ninth pushes out the oldest, so tokens[0] has no
    // entry left while tokens[1] to tokens[8] still do.
    for (int i = 0; i < 9; ++i) {
        tokens.push_back(QUuid::createUuid());
        egress->snapshotDragAudit(item, tokens.back());
    }
    EXPECT_EQ(egress->pendingDragAudits(), CaptureEgress::maxPendingDragAudits);

    // The first one's entry was dropped: it is audited from the capture as it is now.
    egress->recordDragAudit(item, QStringLiteral("first.png"), tokens[0]);
    // Still 8, because the first token had no pending entry to remove.
    EXPECT_EQ(egress->pendingDragAudits(), 8);
    // The last one's snapshot is used and removed.
    item->setRegions({});
    // The capture's regions have just been cleared, so counting them now would give no names.
    // Getting the earlier counts for last.png proves that they come from the snapshot taken when
    // the drag began.
    egress->recordDragAudit(item, QStringLiteral("last.png"), tokens[8]);
    EXPECT_EQ(egress->pendingDragAudits(), 7);
    const auto exports = auditEntries("export");
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0].sourceName(), "first.png");
    EXPECT_EQ(exports[0].entityCounts(), counts);
    EXPECT_EQ(exports[1].sourceName(), "last.png");
    EXPECT_EQ(exports[1].entityCounts(), counts);
}

TEST_F(Egress, ACancelledDragWritesNothing)
{
    CaptureItem* item = scannedCapture();
    const QUuid token = QUuid::createUuid();
    egress->snapshotDragAudit(item, token);
    // Snapshots are kept by token, so taking the same one twice leaves a single entry that one
    // cancel removes.
    egress->snapshotDragAudit(item, token);
    egress->cancelDragAudit(token);
    EXPECT_EQ(egress->pendingDragAudits(), 0);
    EXPECT_TRUE(auditEntries("export").empty());
}

TEST_F(Egress, TheDismissalDelayIsReadAsAClampedNumber)
{
    // An empty stored value means that the setting is absent, and an empty number of milliseconds
    // means that the card is not dismissed by time.
    struct Case {
        std::optional<QJsonValue> stored;
        std::optional<qint64> milliseconds;
    };
    // The setting is in seconds and the result in milliseconds: 0.25 gives 250, and the text "10"
    // is read as a number and gives 10000. Zero, negative, non-finite and unreadable values turn
    // the dismissal off. Huge values are capped at one day, 86,400,000 ms, which also keeps 1e300
    // from overflowing the integer conversion.
    const std::vector<Case> cases {
        { std::nullopt, std::nullopt },
        { QJsonValue(0), std::nullopt },
        { QJsonValue(-5), std::nullopt },
        { QJsonValue(5), 5000 },
        { QJsonValue(0.25), 250 },
        { QJsonValue(QStringLiteral("10")), 10000 },
        { QJsonValue(QStringLiteral("nan")), std::nullopt },
        { QJsonValue(QStringLiteral("inf")), std::nullopt },
        { QJsonValue(QStringLiteral("soon")), std::nullopt },
        { QJsonValue(1e300), 24LL * 60 * 60 * 1000 },
        { QJsonValue(std::numeric_limits<double>::max()), 24LL * 60 * 60 * 1000 },
    };
    for (const auto& c : cases) {
        if (c.stored)
            m_defaults->setValue(stored::settingOverlayTimeoutSeconds, *c.stored);
        else
            m_defaults->remove(stored::settingOverlayTimeoutSeconds);
        const auto timeout = egress->overlayTimeout();
        EXPECT_EQ(timeout ? std::optional<qint64>(timeout->count()) : std::nullopt, c.milliseconds)
            << (c.stored ? c.stored->toVariant().toString().toStdString() : "missing");
    }
}

TEST_F(Egress, OnlyACleanCardIsDismissedAfterTheDelay)
{
    m_defaults->setValue(stored::settingOverlayTimeoutSeconds, 5);
    // The detector looks for a word that the picture does not contain, so the scan finishes with
    // no findings. That is what makes this card clean.
    service->setDetection(DetectionEngine({ std::make_shared<CaptureWordDetector>(
                              std::vector<CaptureWordDetector::Word> { { "Nobody", EntityType::Kind::name } }) }),
        nullptr);
    CaptureItem* clean = addCapture();
    scanAndWait(*service, clean);
    const QUuid cleanID = clean->id;
    egress->scheduleAutoDismiss(clean);
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].delay, std::chrono::milliseconds(5000));
    // Fired by hand in place of the five-second wait.
    scheduled[0].work();
    EXPECT_EQ(m_store->item(cleanID), nullptr);

    // A card with a finding stays.
    service->setDetection(stack().engine, nullptr);
    CaptureItem* found = scannedCapture();
    egress->scheduleAutoDismiss(found);
    // The count is still 1 from the clean card, so a card with a finding is turned away when
    // scheduling, not when the delay ends.
    EXPECT_EQ(scheduled.size(), 1u);

    // With the setting at 0 nothing is scheduled.
    m_defaults->setValue(stored::settingOverlayTimeoutSeconds, 0);
    service->setDetection(DetectionEngine({ std::make_shared<CaptureWordDetector>(
                              std::vector<CaptureWordDetector::Word> { { "Nobody", EntityType::Kind::name } }) }),
        nullptr);
    CaptureItem* kept = addCapture();
    scanAndWait(*service, kept);
    egress->scheduleAutoDismiss(kept);
    // This card is clean as well, so the setting of 0 is the only reason that no second step
    // appears.
    EXPECT_EQ(scheduled.size(), 1u);
}

TEST_F(Egress, ACardRescannedBeforeTheDelayStays)
{
    m_defaults->setValue(stored::settingOverlayTimeoutSeconds, 5);
    service->setDetection(DetectionEngine({ std::make_shared<CaptureWordDetector>(
                              std::vector<CaptureWordDetector::Word> { { "Nobody", EntityType::Kind::name } }) }),
        nullptr);
    CaptureItem* item = addCapture();
    scanAndWait(*service, item);
    egress->scheduleAutoDismiss(item);
    ASSERT_EQ(scheduled.size(), 1u);

    // The new scan also ends with zero findings, so the card looks just as it did when the step
    // was scheduled. The state alone cannot show that a rescan took place.
    egress->retry(item);
    ASSERT_TRUE(waitForCapture([&] { return item->scanState() == ScanState::done(0); }));
    // This step belongs to the scan before the retry and must not remove the card that has since
    // been scanned again.
    scheduled[0].work();
    EXPECT_EQ(m_store->item(item->id), item);

    // A card removed meanwhile, and a store that is gone, are left alone.
    egress->scheduleAutoDismiss(item);
    ASSERT_EQ(scheduled.size(), 2u);
    // The item may not be used after this, so the step has to find out for itself that the card is
    // gone.
    m_store->remove(item->id);
    scheduled[1].work();
    CaptureItem* clean = addCapture();
    scanAndWait(*service, clean);
    egress->scheduleAutoDismiss(clean);
    ASSERT_EQ(scheduled.size(), 3u);
    // The store is destroyed while a step is still outstanding. The step must check that the store
    // exists before looking up the card.
    m_store.reset();
    scheduled[2].work();
}

TEST_F(Egress, TheRecordingCardsReachTheRecorderAndDeletingStopsTheScanBeforeTheMovieGoes)
{
    // Filled in the order the handlers run, so the comparison further down checks their sequence
    // as well as their arguments.
    QStringList calls;
    egress->setRecordingHandlers(CaptureEgress::RecordingHandlers {
        .review = [&](RecordingItem* item) { calls << "review " + item->name; },
        .retryScan = [&](RecordingItem* item) { calls << "retry " + item->name; },
        .removeRawFile =
            [&](const QString& path) {
                calls << "remove " + path;
                // The card is gone from the store by the time its movie goes.
                EXPECT_TRUE(m_store->recordings().empty());
            },
    });
    auto* item = new RecordingItem(
        QUrl::fromLocalFile(QStringLiteral("/scratch/a.mov")), 20, QImage(), QStringLiteral("Recording"), {});
    m_store->insertRecording(item);
    // This sampler ends only when a stop is requested, and then reports it by throwing Cancelled.
    // The scan therefore cannot finish by itself, and whatever ends it has to be the deletion.
    item->scan->setSampler([](const QString&, double, const DetectionEngine&, const VideoRegionSampler::Progress&,
                               std::stop_token stop) -> VideoRegionTrack {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw Cancelled();
    });
    item->scan->start(item->rawURL, 20, DetectionEngine());

    const CaptureCardActions actions = egress->actions();
    actions.reviewRecording(item);
    actions.retryScan(item);
    // The pointer becomes null if the scan object is destroyed. The assertion after the deletion
    // needs it alive, since its state is read there.
    const QPointer<RecordingScan> scan(item->scan);
    actions.deleteRecording(item);
    ASSERT_TRUE(scan);
    // A cancelled scan counts as failed, and it has already stopped when deleteRecording()
    // returns. The sampler is then no longer at work on the movie.
    EXPECT_EQ(scan->state(), RecordingScan::State::failed);
    EXPECT_FALSE(scan->running());
    // The handler receives a local path, not the URL: the file URL of the item arrives as
    // /scratch/a.mov.
    EXPECT_EQ(calls, (QStringList { "review Recording", "retry Recording", "remove /scratch/a.mov" }));
    EXPECT_TRUE(m_store->recordings().empty());

    // Without handlers the card still goes.
    egress->setRecordingHandlers({});
    auto* other = new RecordingItem(QUrl(), 1, QImage(), QStringLiteral("Other"), {});
    m_store->insertRecording(other);
    // These actions were made before the handlers were cleared, so a missing handler has to be
    // noticed at the time of the call and skipped.
    actions.reviewRecording(other);
    actions.deleteRecording(other);
    EXPECT_TRUE(m_store->recordings().empty());
}

TEST_F(Egress, TheCallbacksDoNothingOnceTheActionsAreGone)
{
    CaptureItem* item = scannedCapture();
    // The actions are held by value, as a card would hold them, and so remain callable after the
    // egress object is destroyed.
    const CaptureCardActions actions = egress->actions();
    for (const bool set : { bool(actions.copy), bool(actions.save), bool(actions.share), bool(actions.pin),
             bool(actions.openInWorkspace), bool(actions.retry), bool(actions.discard), bool(actions.beginDragExport),
             bool(actions.dragExport), bool(actions.cancelDragExport), bool(actions.reviewRecording),
             bool(actions.deleteRecording), bool(actions.retryScan) })
        EXPECT_TRUE(set);
    actions.copy(item);
    EXPECT_EQ(auditEntries("copy").size(), 1u);
    // From here each callback has to detect that its target is gone. The copy count stays at 1 and
    // the discarded item is still in the store, so neither call had an effect.
    egress.reset();
    actions.copy(item);
    actions.discard(item);
    EXPECT_EQ(auditEntries("copy").size(), 1u);
    EXPECT_EQ(m_store->item(item->id), item);
}
