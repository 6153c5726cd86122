/*
 * Runs captures through CaptureRedactionService with chosen detectors and checks what a scan
 * leaves behind: regions, redacted picture and state on the item, a history entry, an audit entry
 * and, if switched on, a clipboard copy. Scans run in the background, so results are read after
 * the finished callback or a wait. Settings are changed through the fixture's m_defaults, and
 * setDetection swaps the engine between scans. Failing and holding detectors force the two hard
 * cases, a scan that breaks and two scans that overlap.
 */
#include "Capture/CaptureRedactionService.h"

#include "Capture/CaptureScanTestSupport.h"
#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/StoredNames.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QThread>

#include <atomic>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

using Scan = CaptureScanTest;

// Hash of the picture's PNG encoding. Audit entries are compared with it, so it has to encode
// through ImageRedactor::encodePNG; another encoder could give different bytes for equal pixels.
QString fingerprint(const QImage& image)
{
    return sha256Hex(*ImageRedactor::encodePNG(image));
}

// The listed words are what the detector looks for, not what it is bound to report: a word that is
// absent from the picture gives no finding.
std::shared_ptr<CaptureWordDetector> words(std::vector<CaptureWordDetector::Word> list)
{
    return std::make_shared<CaptureWordDetector>(std::move(list));
}

} // namespace

TEST_F(Scan, PaintsTheNameAndPublishesRegionsImageAndStateInThatOrder)
{
    auto service = makeService(stack());
    CaptureItem* item = addCapture();
    // Each signal adds its name as it fires, so the list records the order a listener would see.
    QStringList order;
    QObject::connect(item, &CaptureItem::regionsChanged, [&] { order << "regions"; });
    QObject::connect(item, &CaptureItem::redactedChanged, [&] { order << "redacted"; });
    QObject::connect(item, &CaptureItem::scanStateChanged,
        [&] { order << (item->scanState().phase == ScanState::Phase::done ? "done" : "other"); });
    scanAndWait(*service, item);

    // The reader may place the name more than once (overlapping boxes); each
    // placement is a finding of its own.
    const int found = static_cast<int>(item->regions().size());
    ASSERT_GE(found, 1);
    EXPECT_EQ(item->scanState(), ScanState::done(found));
    // Entries before the first "regions" are dropped, as state changes from the start of the scan
    // may come earlier. From there the order is strict: a listener that reacts to done can already
    // read the regions and the picture.
    EXPECT_EQ(order.mid(order.indexOf("regions")), (QStringList { "regions", "redacted", "done" }));
    for (const auto& region : item->regions()) {
        EXPECT_EQ(region.value, "Quimby");
        EXPECT_TRUE(region.isEnabled);
    }
    ASSERT_TRUE(item->redacted());
    // The name's box is painted over; the picture is otherwise the source.
    const QRect box = item->regions()[0].locus.rect().toAlignedRect();
    // The centre is sampled because toAlignedRect grows the box to whole pixels, so its rim may
    // lie outside the painted area.
    EXPECT_EQ(item->redacted()->pixelColor(box.center()), QColor(Qt::black));
    EXPECT_EQ(item->redacted()->size(), item->source.size());
    EXPECT_NE(fingerprint(*item->redacted()), fingerprint(item->source));
}

TEST_F(Scan, WritesTheHistoryEntryOfTheCapture)
{
    auto service = makeService(stack());
    CaptureItem* item = addCapture();
    scanAndWait(*service, item);

    ASSERT_EQ(m_history->sessions().size(), 1u);
    const HistorySession& entry = m_history->sessions().front();
    EXPECT_EQ(entry.id, item->sessionID);
    EXPECT_EQ(entry.date, item->capturedAt);
    EXPECT_TRUE(entry.isImage);
    const auto found = item->regions().size();
    EXPECT_EQ(entry.subtitle, QStringLiteral("%1 redacted").arg(found));
    EXPECT_EQ(entry.name, item->name);
    EXPECT_TRUE(entry.text.isEmpty());
    // Stops the test here if either picture is missing, since both are dereferenced below.
    ASSERT_TRUE(entry.thumbnail && entry.sourceImage);
    // The entry holds two pictures: the redacted one as thumbnail, at full size, and the
    // unredacted source beside it.
    EXPECT_EQ(fingerprint(*entry.thumbnail), fingerprint(*item->redacted()));
    EXPECT_EQ(fingerprint(*entry.sourceImage), fingerprint(item->source));
    EXPECT_EQ(entry.regions.size(), found);
    EXPECT_EQ(entry.style, RedactionStyle::solid);
    // The style values are filled in even where they have no visible effect, such as the gradient
    // colours under a solid style.
    EXPECT_EQ(entry.solidColor, RGBA(0, 0, 0, 1));
    EXPECT_EQ(entry.gradientStart, RGBA(0.58, 0.58, 0.61, 1));
    EXPECT_EQ(entry.gradientEnd, RGBA(0.88, 0.88, 0.91, 1));
    EXPECT_TRUE(entry.background.isNone());
    EXPECT_DOUBLE_EQ(entry.paddingRatio, 0.08);
    EXPECT_DOUBLE_EQ(entry.cornerRatio, 0.025);
    EXPECT_FALSE(entry.windowMockup);
    EXPECT_TRUE(entry.annotations.empty());
    EXPECT_FALSE(entry.pages);
    EXPECT_FALSE(entry.isFinalOutput);
    EXPECT_FALSE(entry.videoFilename);
    EXPECT_FALSE(entry.thumbnailPNG);

    // A second scan of the same capture replaces its entry.
    scanAndWait(*service, item);
    // Both scans belong to one item and so share its sessionID, the id the entry carries.
    EXPECT_EQ(m_history->sessions().size(), 1u);
}

TEST_F(Scan, AuditsTheCaptureWithItsFacts)
{
    auto service = makeService(stack());
    CaptureItem* item = addCapture(CaptureKind::window);
    scanAndWait(*service, item);

    const auto entries = auditEntries("capture");
    ASSERT_EQ(entries.size(), 1u);
    const AuditEntry& entry = entries.front();
    EXPECT_EQ(entry.inputType(), "image");
    EXPECT_EQ(entry.tier(), "deterministic");
    EXPECT_EQ(entry.outputMode(), "redact");
    // Counts are kept per entity type, and each placement of the name counts once, just as in the
    // regions.
    EXPECT_EQ(entry.entityCounts(), (AuditCounts { { "name", std::int64_t(item->regions().size()) } }));
    EXPECT_EQ(entry.inputFingerprint(), fingerprint(item->source));
    EXPECT_EQ(entry.outputFingerprint(), fingerprint(*item->redacted()));
    // The time comes from the fixture's m_now, which makes an exact comparison possible.
    EXPECT_EQ(entry.timestamp(), m_now);
    EXPECT_EQ(entry.user(), std::nullopt);
    // A fresh capture has no file name to record; the export test further down is where a source
    // name appears.
    EXPECT_EQ(entry.sourceName(), std::nullopt);
    EXPECT_EQ(entry.sourceKind(), "window");
    EXPECT_EQ(entry.sourceApp(), "Chart Viewer");
}

TEST_F(Scan, NothingFoundEndsDoneWithZeroAndIsStillRecordedAndCopied)
{
    m_defaults->setValue(stored::settingCaptureAutoCopy, true);
    // The picture does not contain this word, so detection succeeds with no findings, which is a
    // different outcome from a detection that fails.
    auto service = makeService(stack({ words({ { "Nobody", EntityType::Kind::name } }) }));
    CaptureItem* item = addCapture(CaptureKind::area, std::nullopt, std::nullopt);
    scanAndWait(*service, item);

    EXPECT_EQ(item->scanState(), ScanState::done(0));
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions().front().subtitle, "0 redacted");
    const auto captures = auditEntries("capture");
    ASSERT_EQ(captures.size(), 1u);
    // No findings means an empty map, not a "name" entry with a count of zero.
    EXPECT_TRUE(captures.front().entityCounts().empty());
    EXPECT_EQ(captures.front().sourceApp(), std::nullopt);
    // The clipboard receives the same bytes the item offers for sharing, and the copy gets its own
    // audit entry besides the capture's.
    EXPECT_EQ(m_clipboard.imagePNG, item->shareablePNGData());
    EXPECT_EQ(auditEntries("copy").size(), 1u);
}

TEST_F(Scan, ADisabledCategoryIsKeptSwitchedOffAndNeitherPaintedNorCounted)
{
    // The stray commas leave empty parts in the list, which must not disturb the "names" between
    // them.
    m_defaults->setValue(stored::settingDisabledCategories, QStringLiteral(",names,,"));
    auto service = makeService(stack());
    CaptureItem* item = addCapture();
    scanAndWait(*service, item);

    EXPECT_EQ(item->scanState(), ScanState::done(0));
    ASSERT_FALSE(item->regions().empty());
    for (const auto& region : item->regions())
        EXPECT_FALSE(region.isEnabled);
    // With every region switched off nothing is painted, so the redacted picture encodes to the
    // same bytes as the source.
    EXPECT_EQ(fingerprint(*item->redacted()), fingerprint(item->source));
    EXPECT_EQ(m_history->sessions().front().subtitle, "0 redacted");
    // The history keeps the switched-off regions as well, although its subtitle counts none of
    // them.
    ASSERT_EQ(m_history->sessions().front().regions.size(), item->regions().size());
    EXPECT_FALSE(m_history->sessions().front().regions[0].isEnabled);
    EXPECT_TRUE(auditEntries("capture").front().entityCounts().empty());
}

TEST(CaptureCategoryPolicy, SwitchesEachFindingByTheStoredList)
{
    struct Case {
        QString stored;
        bool name, domain, code;
    };
    // A listed category flips its default. Names start on, so listing "names" switches them off;
    // domains and clinical codes start off, so listing them switches them on. With
    // "clinicalCodes,domains" all three end up on. Matching is case-sensitive, so "Names" changes
    // nothing.
    const std::vector<Case> cases {
        { "", true, false, false },
        { "names", false, false, false },
        { ",,names,", false, false, false },
        { " names", true, false, false }, // parts are not trimmed
        { "domains", true, true, false },
        { "clinicalCodes,domains", true, true, true },
        { "Names", true, false, false },
    };
    for (const auto& c : cases) {
        std::vector<DetectedEntity> findings {
            DetectedEntity::make(EntityType::Kind::name, "Quimby", 0.9, DetectionSource::regex,
                Locus::region(QRectF(0, 0, 4, 4)), Disposition::flag),
            DetectedEntity::make(EntityType::other("domain"), "example.org", 0.9, DetectionSource::regex,
                Locus::region(QRectF(0, 0, 4, 4))),
            DetectedEntity::make(
                EntityType::other("icd10"), "E11.9", 0.9, DetectionSource::regex, Locus::region(QRectF(0, 0, 4, 4))),
        };
        CaptureRedactionService::applyCategoryPolicy(findings, c.stored);
        // The policy edits the findings in place and drops none, so a switched-off finding can
        // still be shown and stored.
        ASSERT_EQ(findings.size(), 3u);
        EXPECT_EQ(findings[0].isEnabled, c.name) << c.stored.toStdString();
        EXPECT_EQ(findings[1].isEnabled, c.domain) << c.stored.toStdString();
        EXPECT_EQ(findings[2].isEnabled, c.code) << c.stored.toStdString();
    }
}

TEST_F(Scan, OnlyAStoredFalseKeepsCapturesOutOfTheHistory)
{
    struct Case {
        std::optional<QJsonValue> stored;
        bool written;
    };
    // Only the JSON boolean false opts out. A missing value, the string "no" and the number 0 all
    // leave the history on.
    const std::vector<Case> cases {
        { std::nullopt, true },
        { QJsonValue(true), true },
        { QJsonValue(QStringLiteral("no")), true },
        { QJsonValue(0), true },
        { QJsonValue(false), false },
    };
    // One service serves every case, so the setting has to be read anew for each scan.
    auto service = makeService(stack());
    for (const auto& c : cases) {
        if (c.stored)
            m_defaults->setValue(stored::settingCaptureAddToHistory, *c.stored);
        else
            m_defaults->remove(stored::settingCaptureAddToHistory);
        // Entries pile up from case to case, so each case is judged by the growth and not by the
        // total.
        const std::size_t before = m_history->sessions().size();
        scanAndWait(*service, addCapture());
        EXPECT_EQ(m_history->sessions().size() - before, c.written ? 1u : 0u);
        // The capture is audited either way.
    }
    EXPECT_EQ(auditEntries("capture").size(), cases.size());
}

TEST_F(Scan, OnlyWindowCapturesAreFramedOnTheBackdrop)
{
    m_defaults->setValue(stored::settingWindowCaptureBackdropEnabled, true);
    auto service = makeService(stack());
    CaptureItem* window = addCapture(CaptureKind::window);
    CaptureItem* area = addCapture(CaptureKind::area);
    scanAndWait(*service, window);
    scanAndWait(*service, area);

    // The backdrop adds room around a window shot, so the result is wider than its source; the
    // area shot keeps its size under the same setting.
    EXPECT_GT(window->redacted()->width(), window->source.width());
    EXPECT_EQ(area->redacted()->size(), area->source.size());
    const auto& entries = m_history->sessions();
    const auto windowEntry = std::find_if(
        entries.begin(), entries.end(), [&](const HistorySession& s) { return s.id == window->sessionID; });
    ASSERT_NE(windowEntry, entries.end());
    EXPECT_EQ(fingerprint(*windowEntry->thumbnail), fingerprint(*window->redacted()));
    // The frame is already part of the thumbnail's pixels, while the entry itself names no
    // background.
    EXPECT_TRUE(windowEntry->background.isNone());
    // The window was scanned first, so its audit entry is at the front. The fingerprint covers the
    // framed picture, not the bare redaction.
    EXPECT_EQ(auditEntries("capture").front().outputFingerprint(), fingerprint(*window->redacted()));
}

TEST_F(Scan, TheWatermarkIsStampedOnTheRedactedImage)
{
    auto plain = makeService(stack());
    CaptureItem* unstamped = addCapture();
    scanAndWait(*plain, unstamped);
    // Set after the first scan has finished, so that the first picture is certain to be free of
    // the stamp.
    m_watermark = [] { return Watermark::Content { std::nullopt, QStringLiteral("Ward 7") }; };
    auto stamping = makeService(stack());
    CaptureItem* stamped = addCapture();
    scanAndWait(*stamping, stamped);
    // Equal sizes show that the stamp is drawn inside the picture and adds no margin.
    EXPECT_EQ(stamped->redacted()->size(), unstamped->redacted()->size());
    EXPECT_NE(fingerprint(*stamped->redacted()), fingerprint(*unstamped->redacted()));
}

TEST_F(Scan, AFailedDetectionChangesOnlyTheState)
{
    // Automatic copying is switched on so that the absence of a clipboard write below says
    // something about the failure.
    m_defaults->setValue(stored::settingCaptureAutoCopy, true);
    auto service = makeService(stack({ std::make_shared<FailingDetector>() }));
    CaptureItem* item = addCapture();
    scanAndWait(*service, item);

    EXPECT_EQ(item->scanState(), ScanState::failed());
    EXPECT_TRUE(item->regions().empty());
    EXPECT_FALSE(item->redacted());
    EXPECT_TRUE(m_history->sessions().empty());
    EXPECT_TRUE(m_audit->log()->entries().empty());
    EXPECT_EQ(m_clipboard.writes, 0);
    EXPECT_FALSE(service->egressAuditor(item));
}

TEST_F(Scan, AFailedRetryKeepsTheFirstResult)
{
    auto service = makeService(stack());
    CaptureItem* item = addCapture();
    scanAndWait(*service, item);
    const QString first = fingerprint(*item->redacted());
    const auto found = item->regions().size();

    // Swapping the engine on the same service makes the second scan fail while the item still
    // holds the first result.
    service->setDetection(DetectionEngine({ std::make_shared<FailingDetector>() }), nullptr);
    scanAndWait(*service, item);
    // The state reads failed although a redacted picture is present, so the picture alone does not
    // tell whether the latest scan succeeded.
    EXPECT_EQ(item->scanState(), ScanState::failed());
    ASSERT_TRUE(item->redacted());
    EXPECT_EQ(fingerprint(*item->redacted()), first);
    EXPECT_EQ(item->regions().size(), found);
    EXPECT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(auditEntries("capture").size(), 1u);
}

TEST_F(Scan, AnOlderScanNeverOverwritesANewerOne)
{
    auto holder = std::make_shared<HoldingDetector>();
    m_holders.push_back(holder);
    // The first engine looks for a different name from the second, so a late result from it would
    // show up in the region values.
    auto service = makeService(stack({ holder, words({ { "Jonah", EntityType::Kind::name } }) }));
    CaptureItem* item = addCapture();
    bool firstFinished = false, secondFinished = false;
    service->scan(item, [&] { firstFinished = true; });
    // The swap has to wait until the detector is holding; only then is the first scan known to be
    // under way with the old engine.
    ASSERT_TRUE(waitForCapture([&] { return holder->isHolding(); }));

    // The reloaded rules reach the next scan only; the held one keeps its engine.
    service->setDetection(DetectionEngine({ words({ { "Quimby", EntityType::Kind::name } }) }), nullptr);
    service->scan(item, [&] { secondFinished = true; });
    ASSERT_TRUE(waitForCapture([&] { return secondFinished; }));
    // The first scan's callback has already run although its detector is still held. A finished
    // callback therefore also fires for a scan that was overtaken, and does not promise a result
    // of its own.
    EXPECT_TRUE(firstFinished);
    EXPECT_FALSE(service->isScanning(item));

    holder->release();
    // The held scan must run to its end on the worker, and then processEvents delivers whatever it
    // queued for this thread. Without both steps a late overwrite would go unnoticed.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    ASSERT_FALSE(item->regions().empty());
    for (const auto& region : item->regions())
        EXPECT_EQ(region.value, "Quimby");
    EXPECT_EQ(item->scanState(), ScanState::done(int(item->regions().size())));
    // One entry for two scans: the overtaken one leaves no trace in the audit or the history.
    EXPECT_EQ(auditEntries("capture").size(), 1u);
    EXPECT_EQ(m_history->sessions().size(), 1u);
}

TEST_F(Scan, TheEgressAuditorExistsOnlyForADoneScanAndKeepsItsSnapshot)
{
    auto holder = std::make_shared<HoldingDetector>();
    m_holders.push_back(holder);
    auto service = makeService(stack({ holder }));
    CaptureItem* item = addCapture();
    bool finished = false;
    service->scan(item, [&] { finished = true; });
    EXPECT_FALSE(service->egressAuditor(item)); // while scanning
    holder->release();
    ASSERT_TRUE(waitForCapture([&] { return finished; }));

    service->setDetection(stack().engine, nullptr);
    scanAndWait(*service, item);
    const auto auditor = service->egressAuditor(item);
    ASSERT_TRUE(auditor);
    // Taken before the regions are cleared, because these are the counts the auditor must still
    // report afterwards.
    const AuditCounts counts { { "name", std::int64_t(item->regions().size()) } };
    // Later changes of the capture do not reach the snapshot.
    item->setRegions({});
    // A picture unrelated to the capture, which shows that the output fingerprint is taken from
    // the image handed over while the input fingerprint still belongs to the source.
    const QImage sent(10, 10, QImage::Format_RGBA8888_Premultiplied);
    (*auditor)(sent, AuditAction::export_, QStringLiteral("/tmp/out/Capture.png"));
    const auto exports = auditEntries("export");
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports.front().entityCounts(), counts);
    EXPECT_EQ(exports.front().inputFingerprint(), fingerprint(item->source));
    EXPECT_EQ(exports.front().outputFingerprint(), fingerprint(sent));
    // Only the last part of the path is recorded: "/tmp/out/Capture.png" becomes "Capture.png".
    EXPECT_EQ(exports.front().sourceName(), "Capture.png");
    EXPECT_EQ(exports.front().sourceKind(), "area");
}

TEST_F(Scan, AutoCopyIsOffUnlessSetAndAuditedOnlyWhenTheClipboardTookIt)
{
    auto service = makeService(stack());
    // No setting is stored yet, so this covers the default.
    scanAndWait(*service, addCapture());
    EXPECT_EQ(m_clipboard.writes, 0);

    m_defaults->setValue(stored::settingCaptureAutoCopy, true);
    m_clipboard.refuseWrites = true;
    scanAndWait(*service, addCapture());
    // The fake clipboard counts attempts, so a refused write still shows as 1. The attempt was
    // made, yet no copy is audited.
    EXPECT_EQ(m_clipboard.writes, 1);
    EXPECT_TRUE(auditEntries("copy").empty());
}

TEST_F(Scan, ThePictureIsFinishedOffTheGUIThreadAndTheGUIThreadKeepsItsBytes)
{
    auto service = makeService(stack());
    // Atomic because the probe writes it on another thread while the test reads it on this one.
    std::atomic<QThread*> finishedOn = nullptr;
    service->setFinishingProbe([&finishedOn] { finishedOn = QThread::currentThread(); });
    CaptureItem* item = addCapture(CaptureKind::window);
    scanAndWait(*service, item);

    ASSERT_EQ(item->scanState().phase, ScanState::Phase::done);
    // Checked on its own, because a probe that never ran would leave null, which also differs from
    // the current thread and would pass the next check.
    ASSERT_NE(finishedOn.load(), nullptr);
    EXPECT_NE(finishedOn.load(), QThread::currentThread());
    // The bytes made on the worker are the ones an encoding here would make,
    // and the audit entry fingerprints them.
    ASSERT_TRUE(item->redacted());
    // The right-hand side encodes the picture afresh on this thread, so equal bytes show that the
    // ones kept from the worker match the picture.
    EXPECT_EQ(item->shareablePNGData(), CaptureItem::shareablePNG(*item->redacted()));
    const auto entries = auditEntries("capture");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().outputFingerprint(), fingerprint(*item->redacted()));
}
