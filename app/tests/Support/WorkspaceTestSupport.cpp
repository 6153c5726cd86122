/*
 * Gives workspace tests a model whose time, detectors, text reader and stores are under the test's
 * control. SetUp points the data and cache directories into a temporary folder and builds the
 * stores, and makeModel() wires them into a model. A test then advances the manual scheduler to
 * start delayed work and pumps the event loop until the results are in. The gate detector and the
 * text reader can block the thread that calls them, so TearDown releases both before it waits for
 * the pools.
 */
#include "Support/WorkspaceTestSupport.h"

#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/RecognitionError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <stdexcept>

namespace veilbrook {

void WorkspaceModelTestAccess::loadVideo(WorkspaceModel& model, const QString& path)
{
    model.d->m_clip->m_video.pendingVideoURL = path;
    emit model.d->m_clip->pendingVideoURLChanged();
}

void WorkspaceModelTestAccess::showImage(WorkspaceModel& model, const QImage& source, const QImage& redacted)
{
    model.d->m_image.load(source);
    model.d->m_image.setInputBitmap(source);
    model.d->m_image.setRedactedBitmap(redacted);
    model.d->m_image.setOutput(redacted);
    model.refreshHasOutput();
}

namespace test {

ScheduledTaskHandle ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> action)
{
    // The entry holds only a weak reference, so a caller that lets go of its handle drops the
    // action, and advance() skips it.
    auto task = std::make_shared<ScheduledTask>(std::move(action));
    m_entries.push_back({ m_now + delay, task });
    ++m_scheduled;
    return task;
}

void ManualScheduler::advance(std::chrono::milliseconds by)
{
    const auto end = m_now + by;
    // The earliest entry is looked up afresh each round because a fired task may schedule another.
    // With advance(100) from 0, a task due at 30 that schedules one 50 later sees it fire at 80 in
    // the same call.
    for (;;) {
        auto next = std::min_element(
            m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.due < b.due; });
        if (next == m_entries.end() || next->due > end)
            break;
        m_now = next->due;
        auto task = next->task.lock();
        // Removed before it fires, since an action that schedules more would grow the vector and
        // invalidate `next`.
        m_entries.erase(next);
        if (task)
            task->fire();
    }
    m_now = end;
}

std::vector<DetectedEntity> WordDetector::detect(const DetectionInput& input, std::stop_token) const
{
    std::vector<DetectedEntity> found;
    const QString* text = input.textValue();
    if (!text)
        return found;
    for (const auto& word : m_words) {
        for (qsizetype at = text->indexOf(word.text); at >= 0; at = text->indexOf(word.text, at + word.text.size()))
            found.push_back(DetectedEntity::make(
                word.type, word.text, 0.9, source(), Locus::text({ at, at + word.text.size() }), word.disposition));
    }
    // Findings were gathered word by word, so "Bob met Alice" yields Alice at 8 before Bob at 0
    // until this sort.
    std::sort(found.begin(), found.end(),
        [](const DetectedEntity& a, const DetectedEntity& b) { return a.locus.range().start < b.locus.range().start; });
    return found;
}

std::vector<DetectedEntity> GateDetector::detect(const DetectionInput& input, std::stop_token) const
{
    const QString text = input.textValue() ? *input.textValue() : QString();
    std::unique_lock lock(m_lock);
    // Recorded before any wait, so a test can see through passes() that a held pass has begun. The
    // wait gives up the lock, which lets passes() and release() in meanwhile. The stop token is
    // not looked at, so a cancelled pass stays held as well.
    m_passes.push_back(text);
    m_changed.notify_all();
    if (text.contains(QLatin1String("slow")))
        m_changed.wait(lock, [this] { return m_released; });
    if (text.contains(QLatin1String("fail")))
        throw std::runtime_error("detector failed");
    return {};
}

void GateDetector::release()
{
    std::lock_guard lock(m_lock);
    // Stays set for good: after one release, later texts with "slow" pass straight through.
    m_released = true;
    m_changed.notify_all();
}

std::vector<QString> GateDetector::passes() const
{
    std::lock_guard lock(m_lock);
    return m_passes;
}

void FakeTextReader::script(QRgb key, std::vector<RecognizedTextLine> lines)
{
    std::lock_guard lock(m_lock);
    m_lines[key] = std::move(lines);
}

void FakeTextReader::hold(QRgb key)
{
    std::lock_guard lock(m_lock);
    m_held.push_back(key);
}

void FakeTextReader::release(QRgb key)
{
    std::lock_guard lock(m_lock);
    // 0 releases every reading held back.
    if (key == 0)
        m_held.clear();
    else
        std::erase(m_held, key);
    m_changed.notify_all();
}

void FakeTextReader::failOn(QRgb key)
{
    std::lock_guard lock(m_lock);
    m_failing.push_back(key);
}

int FakeTextReader::readings() const
{
    std::lock_guard lock(m_lock);
    return m_readings;
}

std::vector<RecognizedTextLine> FakeTextReader::recognize(const QImage& image, const QStringList&) const
{
    // The key includes alpha, so opaque red is 0xffff0000, not 0x00ff0000. A null image reads as
    // key 0.
    const QRgb key = image.isNull() ? 0 : image.pixel(0, 0);
    std::unique_lock lock(m_lock);
    // Counted before the hold, so a reading still held back, or one that then fails, is already in
    // readings().
    ++m_readings;
    m_changed.wait(lock, [&] { return std::find(m_held.begin(), m_held.end(), key) == m_held.end(); });
    if (std::find(m_failing.begin(), m_failing.end(), key) != m_failing.end())
        throw RecognitionError("the reader failed");
    const auto found = m_lines.find(key);
    return found == m_lines.end() ? std::vector<RecognizedTextLine> {} : found->second;
}

RecognizedTextLine textLine(const QString& text, const QRectF& box)
{
    RecognizedTextLine line { text, box, {} };
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    double x = box.x();
    for (const QString& word : words) {
        // Width is shared out by character, with one character's width as the gap. "Alice Bob" in
        // a box 90 wide at x 0 gives 10 a character: Alice spans 0 to 50 and Bob 60 to 90.
        const double width = box.width() * word.size() / std::max<qsizetype>(1, text.size());
        line.words.push_back({ word, QRectF(x, box.y(), width, box.height()) });
        x += width + box.width() / std::max<qsizetype>(1, text.size());
    }
    return line;
}

QImage solidPicture(QColor color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

std::vector<DetectedEntity> QuietImageDetector::detect(const DetectionInput&, std::stop_token) const
{
    if (m_failing)
        throw std::runtime_error("the search could not run");
    return {};
}

void WorkspaceTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    // SetUp does not change this variable; saving it lets TearDown put it back if a test does.
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    QDir(m_root.path()).mkpath(QStringLiteral("data"));
    QDir(m_root.path()).mkpath(QStringLiteral("cache"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
    m_keys = std::make_shared<InMemoryKeyStore>(QByteArray(32, 'h'));
    m_pseudonymKeys = std::make_shared<InMemoryKeyStore>(QByteArray(32, 'p'));
    m_defaults = std::make_unique<UserDefaults>(m_root.filePath(QStringLiteral("settings.json")));
    m_history = std::make_unique<HistoryStore>(*m_keys);
    m_history->load();
    // The clock reads m_now at each call, as the one in makeModel() does, so a test that moves
    // m_now moves both.
    m_audit = std::make_unique<AuditStore>(
        m_keys, m_root.filePath(QStringLiteral("audit")), std::make_shared<InMemoryAuditAnchor>(std::nullopt, false),
        nullptr, [this] { return m_now; }, [] { return QString(); });
    m_words = std::make_shared<WordDetector>(std::vector<WordDetector::Word> {
        { QStringLiteral("Alice"), EntityType::Kind::name },
        { QStringLiteral("Bob"), EntityType::Kind::name },
        { QStringLiteral("alice@example.org"), EntityType::Kind::email },
        { QStringLiteral("555-0100"), EntityType::Kind::phone },
        { QStringLiteral("E11.9"), EntityType::other(QStringLiteral("icd10")), Disposition::flag },
    });
    m_gate = std::make_shared<GateDetector>();
}

void WorkspaceTest::TearDown()
{
    // A pass still held back must not outlive the test.
    m_gate->release();
    m_reader->release(0);
    // Waiting comes after the releases, since a held pass would keep its thread from finishing.
    // Events are processed next so that results the workers queued are delivered while the fixture
    // still exists.
    backgroundPool().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CACHE_HOME", m_oldCache);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

DetectionStack WorkspaceTest::stack(std::vector<EntityDetectorPtr> detectors) const
{
    // An empty list means the defaults, so a stack without detectors cannot be asked for this way.
    if (detectors.empty())
        detectors = { m_words, m_gate };
    UserRuleState rules { {}, {}, UserRuleStorageLocation::isolated(m_root.path()),
        std::make_shared<UserRuleDiagnostics>() };
    return DetectionStack { DetectionEngine(std::move(detectors)), DetectionTier::deterministic, true,
        std::move(rules) };
}

// The environment gets a raw pointer to the settings and a clock that captures the fixture, so the
// model must not outlive the test.
std::unique_ptr<WorkspaceModel> WorkspaceTest::makeModel(std::vector<EntityDetectorPtr> detectors)
{
    WorkspaceEnvironment env;
    env.scheduler = m_scheduler;
    env.now = [this] { return m_now; };
    env.keyStore = m_pseudonymKeys;
    env.defaults = m_defaults.get();
    env.textRecognition = m_reader;
    env.faceDetector = m_faces;
    env.barcodeDetector = m_codes;
    env.watermark = m_watermark;
    return std::make_unique<WorkspaceModel>(*m_history, *m_audit, stack(std::move(detectors)), env);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested first, so one that already holds returns without processing events.
    // A time-out marks the test failed but does not end it; callers that must stop check the
    // result.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            ADD_FAILURE() << "timed out waiting";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void WorkspaceTest::waitForIdle(WorkspaceModel& model)
{
    waitFor([&] { return !model.isProcessing(); });
}

void WorkspaceTest::typeAndDetect(WorkspaceModel& model, const QString& text)
{
    model.setInputText(text);
    // Real time does not move this scheduler, so without this step the delayed detection would not
    // start. With the default detectors, a text containing "slow" times out in the wait below
    // unless the gate was released before.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    waitForIdle(model);
}

} // namespace test
} // namespace veilbrook
