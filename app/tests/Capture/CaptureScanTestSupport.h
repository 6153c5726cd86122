#pragma once

// Shared fixture of the capture scan and card action tests: private history,
// audit and settings stores, a fake clipboard, pictures with a known name
// written on them, and detectors that find it, fail, or hold a scan back.

#include "Capture/CaptureRedactionService.h"
#include "Capture/CaptureStore.h"
#include "Support/FakeClipboardSupport.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace veilbrook::test {

// Finds each listed word of a picture's text as a finding of its type.
class CaptureWordDetector : public EntityDetector {
public:
    struct Word {
        QString text;
        EntityType type;
    };
    explicit CaptureWordDetector(std::vector<Word> words)
        : m_words(std::move(words))
    {
    }
    DetectionSource source() const override { return DetectionSource::regex; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;

private:
    std::vector<Word> m_words;
};

// Fails every pass, so that an engine holding only it fails the scan.
class FailingDetector : public EntityDetector {
public:
    DetectionSource source() const override { return DetectionSource::regex; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
};

// Holds every pass back until released, and says when one is waiting.
class HoldingDetector : public EntityDetector {
public:
    DetectionSource source() const override { return DetectionSource::regex; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void release();
    bool isHolding() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable int m_waiting = 0;
    bool m_released = false;
};

// Pumps the event loop until `done` or a time-out (then fails the test).
bool waitForCapture(const std::function<bool()>& done, int timeoutMs = 20000);

class CaptureScanTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "Jonah Quimby" in black on white, 900 by 200 pixels.
    static QImage namePicture();
    // A stack over the detectors; by default one finding "Quimby" as a name.
    DetectionStack stack(std::vector<EntityDetectorPtr> detectors = {}) const;
    std::unique_ptr<CaptureRedactionService> makeService(const DetectionStack& detection);
    // A capture of the name picture (by default), owned by the fixture's store.
    CaptureItem* addCapture(CaptureKind kind = CaptureKind::area, std::optional<QImage> picture = std::nullopt,
        std::optional<QString> app = QStringLiteral("Chart Viewer"));
    // Scans and waits until the scan's `finished` ran.
    void scanAndWait(CaptureRedactionService& service, CaptureItem* item);
    // The audit entries with that action.
    std::vector<AuditEntry> auditEntries(const QString& action) const;

    QTemporaryDir m_root;
    QByteArray m_oldData, m_oldCache, m_oldConfig;
    QDateTime m_now = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::UTC);
    std::shared_ptr<SecretKeyStore> m_keys;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<AuditStore> m_audit;
    std::unique_ptr<CaptureStore> m_store;
    FakeClipboard m_clipboard;
    std::function<Watermark::Content()> m_watermark;
    std::vector<std::shared_ptr<HoldingDetector>> m_holders;
};

} // namespace veilbrook::test
