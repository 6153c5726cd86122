#pragma once

#include "Capture/CaptureScanner.h"
#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/Watermark.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

class AuditStore;
class CaptureItem;
class ClipboardAccess;
class HistoryStore;
class UserDefaults;
struct DetectionStack;
struct DetectedEntity;

// Appends one audit entry for an egress of a capture: the image that left, the
// action, and the file it was written to when there is one.
using EgressAuditor
    = std::function<void(const QImage& image, AuditAction action, const std::optional<QString>& output)>;

// Turns one still capture into its redacted form and audits every egress of
// it. Detection and the finishing of the picture (painting, framing,
// watermark, PNG bytes, fingerprints) run on the background pool; the GUI
// thread keeps the results, adds the history entry (written by the history's
// own writer) and the audit entry. One per process, built by the service
// container.
//
// Each scan of an item takes the next generation number of that item; only
// the latest generation's result is applied, so a scan that was overtaken by
// a newer one of the same item writes nothing (no item fields, no history, no
// audit, no copy). Its `finished` runs when the latest one ends.
class CaptureRedactionService : public QObject, public CaptureScanner {
    Q_OBJECT
public:
    // Framing of window captures and the look recorded in their history entries.
    static constexpr double paddingRatio = 0.08;
    static constexpr double cornerRatio = 0.025;

    // The user's watermark as it is now (the application's watermark store).
    using WatermarkSource = std::function<Watermark::Content()>;

    // `detection` gives the engine, the tier (kept for the service's life) and
    // the user rules' diagnostics; the stores, settings and clipboard must
    // outlive the service. Without a watermark source nothing is stamped.
    CaptureRedactionService(const DetectionStack& detection, HistoryStore& history, AuditStore& audit,
        UserDefaults& defaults, WatermarkSource watermark, ClipboardAccess& clipboard, QObject* parent = nullptr);
    ~CaptureRedactionService() override;

    // The user's rules were reloaded: later scans use this engine and
    // diagnostics; a scan already running keeps the ones it started with.
    void setDetection(DetectionEngine engine, UserRuleDiagnosticsPtr diagnostics);
    const DetectionEngine& engine() const { return m_engine; }
    const UserRuleDiagnosticsPtr& userRuleDiagnostics() const { return m_diagnostics; }
    DetectionTier tier() const { return m_tier; }

    // CaptureScanner.
    void scan(CaptureItem* item, std::function<void()> finished) override;
    // Whether a scan of the item is under way.
    bool isScanning(const CaptureItem* item) const;
    // The generation of the item's latest scan (0 before its first); every
    // scan of any item takes a larger number than all before it.
    std::uint64_t scanGeneration(const CaptureItem* item) const;

    // An auditor holding the capture's audit facts as they are now; nothing
    // unless its scan is done and it has a redacted image.
    std::optional<EgressAuditor> egressAuditor(const CaptureItem* item) const;
    // Appends one audit entry for the item now.
    void record(const CaptureItem* item, const QImage& redacted, AuditAction action,
        const std::optional<QString>& output = std::nullopt);

    // Switches every finding on or off by the category policy over the stored
    // "veilbrook.disabledCategories" value; every finding is kept.
    static void applyCategoryPolicy(std::vector<DetectedEntity>& findings, const QString& disabledCategories);

    // Called on the thread that finishes each capture's picture (the policy,
    // painting, framing, watermark, PNG bytes and fingerprints), just before
    // it does: a test sees there that it is not the GUI thread.
    void setFinishingProbe(std::function<void()> probe);

private:
    struct Run {
        std::uint64_t generation = 0;
        std::vector<std::function<void()>> finished;
    };
    struct Snapshot;
    struct FinishingOrder;
    struct FinishedCapture;

    // The finishing of a scanned capture, on the worker. Throws Error when
    // the picture cannot be painted or encoded.
    static FinishedCapture finish(
        const QImage& source, std::vector<DetectedEntity> findings, const FinishingOrder& order);
    void complete(
        QPointer<CaptureItem> item, const QUuid& id, std::uint64_t generation, std::optional<FinishedCapture> finished);
    void endRun(const QUuid& id);
    bool addsToHistory() const;
    void persistToHistory(const CaptureItem& item, const QImage& redacted);
    void autoCopyIfEnabled(
        const CaptureItem& item, const std::optional<QImage>& decoded, const QString& outputFingerprint);
    Snapshot snapshot(const CaptureItem& item) const;
    void append(
        const Snapshot& snapshot, const QImage& image, AuditAction action, const std::optional<QString>& output) const;
    void append(const Snapshot& snapshot, const std::optional<QString>& outputFingerprint, AuditAction action,
        const std::optional<QString>& output) const;

    DetectionEngine m_engine;
    UserRuleDiagnosticsPtr m_diagnostics;
    const DetectionTier m_tier;
    HistoryStore& m_history;
    AuditStore& m_audit;
    UserDefaults& m_defaults;
    WatermarkSource m_watermark;
    ClipboardAccess& m_clipboard;
    QHash<QUuid, Run> m_runs;
    QHash<QUuid, std::uint64_t> m_latestGeneration;
    // Each item's source fingerprint, taken on the worker that finished it.
    QHash<QUuid, QString> m_inputFingerprints;
    std::function<void()> m_finishingProbe;
    std::uint64_t m_nextGeneration = 0;
};

} // namespace veilbrook
