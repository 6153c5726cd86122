/*
 * Runs capture scans against stores that live in a temporary directory, with detectors whose
 * outcome a test can choose. A test builds a detection stack, makes a service over it, adds a
 * picture to the store and scans it, then reads the result from the item or the audit log. Scans
 * finish through the event loop, so waiting here means pumping events on the test's thread.
 * Tear-down depends on its order: held detectors are let go and background work drained before the
 * store is destroyed.
 */
#include "Capture/CaptureScanTestSupport.h"

#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <stdexcept>

namespace veilbrook::test {

// Searches case-sensitively for one word after the other, so findings are grouped by word and not
// sorted by their place in the text. Listed words must not be empty, since the search moves on by
// the word's length. In "Jonah Quimby" the word "Quimby" is found at 6 and gets the range 6 to 12,
// end excluded.
std::vector<DetectedEntity> CaptureWordDetector::detect(const DetectionInput& input, std::stop_token) const
{
    std::vector<DetectedEntity> found;
    const QString* text = input.textValue();
    // Input that carries no text gives no findings and is not an error.
    if (!text)
        return found;
    for (const auto& word : m_words)
        for (qsizetype at = text->indexOf(word.text); at >= 0; at = text->indexOf(word.text, at + word.text.size()))
            found.push_back(DetectedEntity::make(
                word.type, word.text, 0.9, source(), Locus::text({ at, at + word.text.size() }), Disposition::redact));
    return found;
}

// Throws instead of returning an empty list, which would look like a picture with nothing to find.
std::vector<DetectedEntity> FailingDetector::detect(const DetectionInput&, std::stop_token) const
{
    throw std::runtime_error("detector failed");
}

// Blocks the calling thread until release is called; the stop token is ignored, so a stop request
// does not end the wait. Waiting gives up the mutex, which lets isHolding and release take it
// meanwhile.
std::vector<DetectedEntity> HoldingDetector::detect(const DetectionInput&, std::stop_token) const
{
    std::unique_lock lock(m_lock);
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
    --m_waiting;
    return {};
}

// The flag stays set: every held pass wakes up, and a pass that starts later goes straight
// through.
void HoldingDetector::release()
{
    std::lock_guard lock(m_lock);
    m_released = true;
    m_changed.notify_all();
}

bool HoldingDetector::isHolding() const
{
    std::lock_guard lock(m_lock);
    return m_waiting > 0;
}

// The condition is tested before the clock, so one that already holds returns true without
// handling events. A time-out is recorded as a non-fatal failure, and the caller carries on unless
// it looks at the result.
bool waitForCapture(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            ADD_FAILURE() << "timed out waiting";
            return false;
        }
        // Results posted back to this thread are delivered only while its events are processed;
        // sleeping alone would run into the time-out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The XDG variables are redirected before any store is built, and the keys come before the
// history, which dereferences them.
void CaptureScanTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    QDir(m_root.path()).mkpath(QStringLiteral("data"));
    QDir(m_root.path()).mkpath(QStringLiteral("cache"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
    m_keys = std::make_shared<InMemoryKeyStore>(QByteArray(32, 'h'));
    m_defaults = std::make_unique<UserDefaults>(m_root.filePath(QStringLiteral("settings.json")));
    m_history = std::make_unique<HistoryStore>(*m_keys);
    m_history->load();
    // The clock reads m_now at each call, so a test can move the time after set-up.
    m_audit = std::make_unique<AuditStore>(
        m_keys, m_root.filePath(QStringLiteral("audit")), std::make_shared<InMemoryAuditAnchor>(std::nullopt, false),
        nullptr, [this] { return m_now; }, [] { return QString(); });
    m_store = std::make_unique<CaptureStore>();
}

// The pool is waited for without a limit, so a detector still holding would block here for good.
// Events are pumped while the store still exists, because callbacks of finished scans may refer to
// its items.
void CaptureScanTest::TearDown()
{
    // A scan still held back must not outlive the test.
    for (const auto& holder : m_holders)
        holder->release();
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    m_store.reset();
    // processEvents does not carry out deferred deletions, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CACHE_HOME", m_oldCache);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

// The size is set in pixels so that the text does not scale with the screen's resolution; 40,120
// is the left end of the baseline, not the top of the text.
QImage CaptureScanTest::namePicture()
{
    QImage image(900, 200, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(40, 120), QStringLiteral("Jonah Quimby"));
    return image;
}

DetectionStack CaptureScanTest::stack(std::vector<EntityDetectorPtr> detectors) const
{
    if (detectors.empty())
        detectors.push_back(std::make_shared<CaptureWordDetector>(
            std::vector<CaptureWordDetector::Word> { { QStringLiteral("Quimby"), EntityType::Kind::name } }));
    UserRuleState rules { {}, {}, UserRuleStorageLocation::isolated(m_root.path()),
        std::make_shared<UserRuleDiagnostics>() };
    return DetectionStack { DetectionEngine(std::move(detectors)), DetectionTier::deterministic, true,
        std::move(rules) };
}

// Needs the stores that SetUp built. The watermark function is empty unless the test has set it
// beforehand.
std::unique_ptr<CaptureRedactionService> CaptureScanTest::makeService(const DetectionStack& detection)
{
    return std::make_unique<CaptureRedactionService>(
        detection, *m_history, *m_audit, *m_defaults, m_watermark, m_clipboard);
}

// The returned pointer is borrowed. The store drops its oldest finished items beyond five, so a
// test that adds many should not rely on an early one.
CaptureItem* CaptureScanTest::addCapture(CaptureKind kind, std::optional<QImage> picture, std::optional<QString> app)
{
    auto* item = new CaptureItem(
        kind, picture ? *picture : namePicture(), QStringLiteral("Capture 2026-03-10 at 12.00.00"), std::move(app));
    m_store->add(item);
    return item;
}

void CaptureScanTest::scanAndWait(CaptureRedactionService& service, CaptureItem* item)
{
    bool finished = false;
    service.scan(item, [&finished] { finished = true; });
    waitForCapture([&finished] { return finished; });
}

std::vector<AuditEntry> CaptureScanTest::auditEntries(const QString& action) const
{
    std::vector<AuditEntry> found;
    for (const auto& entry : m_audit->log()->entries())
        if (entry.action() == action)
            found.push_back(entry);
    return found;
}

} // namespace veilbrook::test
