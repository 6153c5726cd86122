/*
 * Drives a whole scrolling capture without a real screen, clock or picker. The fixture gives the
 * controller a scripted screen, a picker that waits for the test's answer, and a scheduler that
 * only queues its waits. A test calls startOn() to pick an area, advance() to let one wait end and
 * one grab happen, and stop() to have the kept frames stitched. The result arrives in
 * `m_handedOver`, and the capture stays in its finishing phase until the test calls `m_scanned`.
 * Two further tests check the static helpers for the interval and the region.
 */
#include "Capture/ScrollingCaptureController.h"

#include "Capture/CaptureEngine.h"
#include "Support/FakeCaptureDesktopSupport.h"
#include "VeilbrookAppKit/ScrollingStitcher.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QJsonValue>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <mutex>

using namespace veilbrook;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t leftDisplay = 1;
constexpr std::uint32_t rightDisplay = 2;
constexpr std::uint32_t straddlingWindow = 77;

// The right display is 100 × 100 in layout units but 200 × 200 in pixels, as its scale is 2. The
// window runs from x = 150 to 250 and so lies half on each display, whose border is at 200.
ShareableContent twoDisplays()
{
    ShareableContent content;
    content.displays.push_back({ leftDisplay, "DP-1", QRectF(0, 0, 200, 100), QRect(0, 0, 200, 100), 1.0, true });
    content.displays.push_back({ rightDisplay, "DP-2", QRectF(200, 0, 100, 100), QRect(200, 0, 200, 200), 2.0, false });
    ScreenApplication editor { 4242, "Gedit", "gedit", false };
    content.windows.push_back(
        { straddlingWindow, QRectF(150, 20, 100, 60), QRect(150, 20, 100, 60), "notes", editor, false });
    content.applications = { editor };
    return content;
}

// A frame of a page whose rows are grey steps: `offset` rows scrolled down.
// Every row differs from its neighbours, so any scroll moves the signature.
QImage page(const QSize& size, int offset)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        // 37 shares no factor with 256, so a grey comes back only after 256 rows. Row 0 at offset
        // 10 is 370 % 256 = 114, the same as row 10 at offset 0, which is what lets the stitcher
        // find the overlap.
        const int grey = ((y + offset) * 37) % 256;
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(grey, grey, grey));
    }
    return image;
}

// The screen as a test scripts it: grab n answers frames[n] (a null image is
// a failed grab; past the end, the last answer again).
class FakeScreen final : public ScreenSource {
public:
    ShareableContent content() override
    {
        const std::lock_guard held(m_lock);
        // A listing that throws still uses up its number, so `failingListings` and `listed` are
        // indexed by the same count of calls.
        const std::size_t call = m_listings++;
        if (call < failingListings.size() && failingListings[call])
            throw ScreenListingError("no display");
        return call < listed.size() ? listed[call] : listed.back();
    }
    QImage grabDisplayArea(
        const QRect& pixelRect, const QSize& outputSize, const std::vector<std::uint32_t>&, bool showsCursor) override
    {
        const std::lock_guard held(m_lock);
        lastPixelRect = pixelRect;
        lastCursor = showsCursor;
        const std::size_t n = m_grabs++;
        // The script runs with the lock held, so it must not call grabs(): the mutex is not
        // recursive.
        if (answer)
            return answer(n, outputSize);
        return page(outputSize, 0);
    }
    // No test here depends on a window grab, so it answers with a null image.
    QImage grabWindow(std::uint32_t, const QSize&, bool) override { return {}; }

    std::size_t grabs() const
    {
        // The test thread reads the count while a worker may be grabbing.
        const std::lock_guard held(m_lock);
        return m_grabs;
    }

    std::vector<ShareableContent> listed { twoDisplays() };
    std::vector<bool> failingListings;
    std::function<QImage(std::size_t grab, const QSize& size)> answer;
    QRect lastPixelRect;
    bool lastCursor = false;

private:
    mutable std::mutex m_lock;
    std::size_t m_listings = 0;
    std::size_t m_grabs = 0;
};

class FakePicker final : public SelectionPicker {
public:
    // Keeps the callback instead of calling it, which holds the controller in its selecting phase
    // until the test calls answer().
    void select(
        SelectionMode, const ShareableContent&, std::function<void(std::optional<SelectionResult>)> done) override
    {
        ++selects;
        pending = std::move(done);
    }
    // Taking empties the field, so a test can see afterwards whether the controller asked for the
    // frame.
    std::optional<QImage> takeAreaFrame() override { return std::exchange(areaFrame, std::nullopt); }
    std::optional<RunningApplication> takeLastActivatedApp() override
    {
        return std::exchange(lastActivated, std::nullopt);
    }
    void answer(std::optional<SelectionResult> result)
    {
        ASSERT_TRUE(pending);
        // The callback is cleared before it runs, so it can't be used twice and a new select()
        // made from inside it is not wiped out.
        auto done = std::exchange(pending, nullptr);
        done(result);
    }

    int selects = 0;
    std::function<void(std::optional<SelectionResult>)> pending;
    std::optional<QImage> areaFrame;
    std::optional<RunningApplication> lastActivated;
};

// Its name differs from the window's owner, Gedit, and from the frontmost application, Firefox, so
// a test can tell which of the three the controller reports.
const RunningApplication terminal { 501, 9, "XTerm" };

class ScrollingCaptureControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Settings live in a file of the test's own, so stored values start out empty and don't
        // leak between tests.
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("settings.json"));
        m_screen = std::make_shared<FakeScreen>();
    }

    // Kept apart from SetUp() so that a test can store settings, script the screen and choose the
    // limits before the controller exists.
    void build(
        int frameCap = FrameAccumulator::defaultCap, std::int64_t pixelBudget = FrameAccumulator::defaultPixelBudget)
    {
        auto picker = std::make_unique<FakePicker>();
        // The controller takes ownership of the picker below; this pointer is good for as long as
        // the controller lives.
        m_picker = picker.get();
        m_desktop.frontmost = QStringLiteral("Firefox");
        m_desktop.handBack = terminal;
        // The clock is the test's: a wait runs only when the test says.
        m_scheduler.onSchedule = [this](test::StepScheduler::Step step) {
            m_waits.push_back({ step.delay, std::move(step.fire) });
        };
        m_controller = std::make_unique<ScrollingCaptureController>(
            ScrollingCaptureController::Dependencies { .defaults = *m_defaults,
                .engine = std::make_shared<CaptureEngine>(*m_defaults, m_screen),
                .picker = std::move(picker),
                .desktop = m_desktop,
                .scheduler = m_scheduler,
                .handOver =
                    [this](const QImage& image, const std::optional<QString>& app, std::function<void()> done) {
                        m_handedOver.push_back(image);
                        m_handedOverApp = app;
                        // Keeping `done` uncalled is what leaves the controller in its finishing
                        // phase; a test ends the capture by calling m_scanned().
                        m_scanned = std::move(done);
                    },
                .frameCap = frameCap,
                .pixelBudget = pixelBudget });
    }

    // Starts a capture and picks `rect` on the left display; returns once
    // the pause before the first grab is waiting.
    void startOn(const QRectF& rect)
    {
        // Needs an idle controller and an empty `m_waits`, so a test that captures twice must
        // clear the queue in between. The selection opens only after the screen has been listed,
        // hence the wait for `pending`.
        m_controller->toggle();
        ASSERT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::selecting);
        ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(m_picker->pending); }, 5000));
        m_picker->answer(SelectionResult::area(leftDisplay, rect));
        ASSERT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::capturing);
        ASSERT_EQ(m_waits.size(), 1U);
        EXPECT_EQ(m_waits.front().delay, ScrollingCaptureController::settleDelay);
    }

    // Lets the next wait end and returns once the work it started asked
    // for its own wait (or the loop ended); the delay that was waited.
    std::chrono::milliseconds advance()
    {
        if (m_waits.empty()) {
            ADD_FAILURE() << "nothing is waiting";
            return {};
        }
        // The wait leaves the queue before it runs, because running it may queue the next one, and
        // the condition below looks for exactly that new entry.
        Wait next = std::move(m_waits.front());
        m_waits.pop_front();
        next.then();
        // A grab runs on a worker; its answer comes back through the event loop.
        QTest::qWaitFor(
            [&] {
                return !m_waits.empty() || m_controller->hud().reachedLimit()
                    || m_controller->phase() != ScrollingCaptureController::Phase::capturing;
            },
            5000);
        // This is the delay of the wait that just ended, not of the one now queued: the first call
        // after startOn() gives the settle delay, later ones the interval.
        return next.delay;
    }

    // Stops and waits for the stitched picture or the end of the capture.
    void stop()
    {
        // Returns at once if `m_handedOver` still holds an earlier picture, so clear it before a
        // second capture.
        m_controller->toggle();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_controller->phase() == ScrollingCaptureController::Phase::idle || !m_handedOver.empty(); },
            10000));
    }

    struct Wait {
        std::chrono::milliseconds delay;
        std::function<void()> then;
    };

    QTemporaryDir m_dir;
    test::FakeCaptureDesktop m_desktop;
    test::StepScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<FakeScreen> m_screen;
    FakePicker* m_picker = nullptr;
    std::unique_ptr<ScrollingCaptureController> m_controller;
    std::deque<Wait> m_waits;
    // Refers to the desktop's own log and must therefore be declared after `m_desktop`.
    QStringList& m_log = m_desktop.log;
    std::vector<QImage> m_handedOver;
    std::optional<QString> m_handedOverApp;
    std::function<void()> m_scanned;
};

} // namespace

TEST(ScrollingCaptureIntervalTest, TheStoredIntervalIsAWholeNumberOfMillisecondsFrom100To60Seconds)
{
    // Only whole numbers above zero are clamped: 50 becomes 100 and 1e12 becomes 60 000. Anything
    // else falls back to 350 ms, including 0 and -20, which are not raised to 100, and 250.5,
    // which is not rounded. A number stored as text does not count as a number.
    const std::vector<std::pair<QJsonValue, std::chrono::milliseconds>> cases {
        { QJsonValue(QJsonValue::Undefined), 350ms },
        { QJsonValue(QStringLiteral("750")), 350ms },
        { QJsonValue(true), 350ms },
        { QJsonValue(50), 100ms },
        { QJsonValue(100), 100ms },
        { QJsonValue(750), 750ms },
        { QJsonValue(60'000), 60'000ms },
        { QJsonValue(1e12), 60'000ms },
        { QJsonValue(0), 350ms },
        { QJsonValue(-20), 350ms },
        { QJsonValue(250.5), 350ms },
        { QJsonValue(std::numeric_limits<double>::infinity()), 350ms },
        { QJsonValue(std::numeric_limits<double>::quiet_NaN()), 350ms },
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(ScrollingCaptureController::interval(stored), expected)
            << stored.toVariant().toString().toStdString();
}

TEST(ScrollingCaptureRegionTest, AWindowIsCapturedOnTheFirstDisplayItTouchesRelativeToThatDisplay)
{
    const ShareableContent content = twoDisplays();
    const auto window = ScrollingCaptureController::region(SelectionResult::window(straddlingWindow), content);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->displayID, leftDisplay);
    EXPECT_EQ(window->rect, QRectF(150, 20, 100, 60)); // not clipped to the display

    // An area already names its display and is relative to it, so it passes through unchanged.
    const auto area
        = ScrollingCaptureController::region(SelectionResult::area(rightDisplay, QRectF(5, 6, 7, 8)), content);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->displayID, rightDisplay);
    EXPECT_EQ(area->rect, QRectF(5, 6, 7, 8));

    // There is no region for a window that isn't listed, nor for one that touches no display, such
    // as the one moved to -500, -500 below.
    EXPECT_FALSE(ScrollingCaptureController::region(SelectionResult::window(999), content));
    ShareableContent offScreen = content;
    offScreen.windows.front().frame = QRectF(-500, -500, 50, 50);
    EXPECT_FALSE(ScrollingCaptureController::region(SelectionResult::window(straddlingWindow), offScreen));
}

TEST_F(ScrollingCaptureControllerTest, FramesOfAScrolledPageAreJoinedAndHandedOnWithTheApplication)
{
    m_defaults->setValue(stored::settingScrollingIntervalMS, 50);
    // Scrolls 10 rows a grab for three grabs, then stays.
    m_screen->answer
        = [](std::size_t grab, const QSize& size) { return page(size, int(std::min<std::size_t>(grab, 3)) * 10); };
    // Grabs 0 to 3 show the page at 0, 10, 20 and 30 rows down; later grabs repeat the last view.
    build();
    // Set only to see that the controller takes it from the picker.
    m_picker->areaFrame = page(QSize(200, 100), 0);
    QStringList phases;
    QObject::connect(
        m_controller.get(), &ScrollingCaptureController::phaseChanged, [&](ScrollingCaptureController::Phase phase) {
            phases << QString::fromLatin1(
                QMetaEnum::fromType<ScrollingCaptureController::Phase>().valueToKey(int(phase)));
        });
    startOn(QRectF(10, 10, 40, 60));
    // The picker's still of the screen is not kept; the focus went back.
    EXPECT_FALSE(m_picker->areaFrame);
    EXPECT_TRUE(m_log.contains("yield XTerm"));
    EXPECT_EQ(m_controller->sourceApp(), QStringLiteral("XTerm"));
    ASSERT_TRUE(m_controller->hud().isShowing());
    ASSERT_NE(m_controller->outline().panel(), nullptr);

    EXPECT_EQ(advance(), ScrollingCaptureController::settleDelay);
    // The left display starts at 0, 0 and has scale 1, so the picked area and the grabbed pixels
    // have the same numbers.
    EXPECT_EQ(m_screen->lastPixelRect, QRect(10, 10, 40, 60));
    EXPECT_FALSE(m_screen->lastCursor);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(advance(), 100ms); // 50 reads as 100
    // Six grabs were made, but the last two looked like the fourth and were not kept.
    EXPECT_EQ(m_controller->frameCount(), 4);
    EXPECT_EQ(m_controller->hud().frameCount(), 4);
    EXPECT_FALSE(m_controller->hud().reachedLimit());

    stop();
    ASSERT_EQ(m_handedOver.size(), 1U);
    // The first frame gives 60 rows and each of the three others adds the 10 rows it scrolled: 60
    // + 3 × 10 = 90.
    EXPECT_EQ(m_handedOver.front().size(), QSize(40, 90));
    // Pictures in different formats don't compare equal, so both sides are converted to one format
    // first.
    EXPECT_EQ(m_handedOver.front().convertToFormat(QImage::Format_RGBA8888),
        page(QSize(40, 90), 0).convertToFormat(QImage::Format_RGBA8888));
    EXPECT_EQ(m_handedOverApp, QStringLiteral("XTerm"));
    EXPECT_FALSE(m_controller->hud().isShowing());
    EXPECT_EQ(m_controller->outline().panel(), nullptr);
    // Idle once the picture has been scanned and opened.
    EXPECT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::finishing);
    // A toggle while finishing must do nothing; the phase list and the count of selections below
    // would show a new capture.
    m_controller->toggle();
    ASSERT_TRUE(m_scanned);
    m_scanned();
    EXPECT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::idle);
    EXPECT_EQ(phases, (QStringList { "selecting", "capturing", "finishing", "idle" }));
    EXPECT_EQ(m_picker->selects, 1);
    EXPECT_TRUE(m_desktop.alerts.isEmpty());
}

TEST_F(ScrollingCaptureControllerTest, APageThatNeverMovesGivesItsOneFrameUnchanged)
{
    // The grab must pass this setting on, which `lastCursor` shows; the test before left it unset
    // and saw no cursor.
    m_defaults->setValue(stored::settingCaptureShowsCursor, true);
    build();
    startOn(QRectF(0, 0, 30, 40));
    // No interval is stored here, so the waits after the first use the default of 350 ms.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(advance(), i == 0 ? ScrollingCaptureController::settleDelay : 350ms);
    EXPECT_TRUE(m_screen->lastCursor);
    EXPECT_EQ(m_controller->frameCount(), 1);
    stop();
    ASSERT_EQ(m_handedOver.size(), 1U);
    // Compared without converting, so a single frame must keep its pixel format as well as its
    // pixels.
    EXPECT_EQ(m_handedOver.front(), page(QSize(30, 40), 0));
}

TEST_F(ScrollingCaptureControllerTest, TheFrameLimitEndsGrabbingAndStitchJoinsEveryKeptFrame)
{
    m_screen->answer = [](std::size_t grab, const QSize& size) { return page(size, int(grab) * 4); };
    build();
    startOn(QRectF(0, 0, 8, 40));
    advance();
    // At the limit the controller queues no further wait, which ends the loop. The bound of 200
    // grabs stops the test from running on if the limit fails.
    while (!m_waits.empty() && m_screen->grabs() < 200)
        advance();
    EXPECT_EQ(m_screen->grabs(), std::size_t(FrameAccumulator::defaultCap));
    EXPECT_EQ(m_controller->frameCount(), FrameAccumulator::defaultCap);
    EXPECT_TRUE(m_controller->hud().reachedLimit());
    // Reaching the limit ends the grabbing only; the frames are held until the user toggles.
    EXPECT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::capturing);
    stop();
    ASSERT_EQ(m_handedOver.size(), 1U);
    // The first frame is whole and each later one adds the 4 rows it scrolled.
    EXPECT_EQ(m_handedOver.front().height(), 40 + (FrameAccumulator::defaultCap - 1) * 4);
}

TEST_F(ScrollingCaptureControllerTest, ThePixelBudgetEndsGrabbingAsTheFrameLimitDoes)
{
    m_screen->answer = [](std::size_t grab, const QSize& size) { return page(size, int(grab) * 4); };
    // Room for three frames of 10 × 40 and a half.
    build(FrameAccumulator::defaultCap, 3 * 400 + 200);
    startOn(QRectF(0, 0, 10, 40));
    advance();
    while (!m_waits.empty() && m_screen->grabs() < 50)
        advance();
    // Three frames take 1200 of the 1400 pixels. The fourth is grabbed but would make 1600, so it
    // is dropped, and the picture is 40 + 2 × 4 = 48 rows high.
    EXPECT_EQ(m_screen->grabs(), 4U);
    EXPECT_EQ(m_controller->frameCount(), 3);
    EXPECT_TRUE(m_controller->hud().reachedLimit());
    stop();
    ASSERT_EQ(m_handedOver.size(), 1U);
    EXPECT_EQ(m_handedOver.front().height(), 48);
}

TEST_F(ScrollingCaptureControllerTest, AFailedGrabIsSkippedSilentlyButOnlyFailuresEndWithTheAlert)
{
    m_screen->answer
        = [](std::size_t grab, const QSize& size) { return grab == 1 ? QImage() : page(size, int(grab) * 5); };
    build();
    startOn(QRectF(0, 0, 20, 40));
    for (int i = 0; i < 4; ++i)
        advance();
    // Grabs 0, 2 and 3 are kept. Frame 2 is 10 rows on from frame 0, so 30 of its 40 rows still
    // overlap and the gap leaves no hole.
    EXPECT_EQ(m_controller->frameCount(), 3);
    stop();
    EXPECT_EQ(m_handedOver.size(), 1U);
    EXPECT_TRUE(m_desktop.alerts.isEmpty());

    // Makes the fixture ready for a second capture: stop() would take the old picture for the new
    // one, and startOn() expects an empty queue.
    m_handedOver.clear();
    m_waits.clear();
    // Brings the controller back to idle; until then the toggle in startOn() would be ignored.
    m_scanned();
    m_screen->answer = [](std::size_t, const QSize&) { return QImage(); };
    startOn(QRectF(0, 0, 20, 40));
    for (int i = 0; i < 3; ++i)
        advance();
    EXPECT_EQ(m_controller->frameCount(), 0);
    stop();
    EXPECT_TRUE(m_handedOver.empty());
    // The fake desktop logs an alert as its title and text joined by a bar.
    EXPECT_EQ(m_desktop.alerts,
        QStringList { ScrollingCaptureController::failureTitle + u'|' + ScrollingCaptureController::noFramesText() });
    EXPECT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::idle);
}

TEST_F(ScrollingCaptureControllerTest, StoppingBeforeTheFirstGrabEndsWithNothingAndNoWord)
{
    build();
    startOn(QRectF(0, 0, 20, 40));
    stop();
    EXPECT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::idle);
    EXPECT_FALSE(m_controller->hud().isShowing());
    EXPECT_EQ(m_controller->outline().panel(), nullptr);
    // The pause ends into a capture that is over.
    ASSERT_EQ(m_waits.size(), 1U);
    // The queued wait can't be withdrawn from the test's queue, so it is fired late on purpose:
    // the controller has to notice that its capture has ended.
    m_waits.front().then();
    m_waits.clear();
    // Gives a grab started by mistake the time to show up in the count.
    QTest::qWait(50);
    EXPECT_EQ(m_screen->grabs(), 0U);
    EXPECT_TRUE(m_handedOver.empty());
    EXPECT_TRUE(m_desktop.alerts.isEmpty());
}

TEST_F(ScrollingCaptureControllerTest, CancellingThePickHandsTheFocusBackAndASecondToggleIsIgnored)
{
    build();
    m_controller->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(m_picker->pending); }, 5000));
    m_controller->toggle();
    // Leaves time for a second listing to reach the picker, had the toggle started one.
    QTest::qWait(20);
    EXPECT_EQ(m_picker->selects, 1);
    m_picker->answer(std::nullopt);
    EXPECT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::idle);
    EXPECT_EQ(m_log, QStringList { "yield XTerm" });
    EXPECT_FALSE(m_controller->hud().isShowing());
    EXPECT_TRUE(m_waits.empty());
}

TEST_F(ScrollingCaptureControllerTest, AnUnlistableScreenOrAVanishedDisplayEndsTheCapture)
{
    m_screen->failingListings = { true };
    build();
    m_controller->toggle();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_controller->phase() == ScrollingCaptureController::Phase::idle; }, 5000));
    // The failed listing ends the capture before the picker opens, so there is no focus to hand
    // back and no "yield" entry.
    EXPECT_EQ(m_log, QStringList { "permission alert" });
    EXPECT_EQ(m_picker->selects, 0);

    // The display is gone by the time grabbing would start: no word.
    m_log.clear();
    ShareableContent withoutLeft = twoDisplays();
    withoutLeft.displays.erase(withoutLeft.displays.begin());
    // Listing 0 was used up by the failure above, so the selection gets entry 1, with both
    // displays, and the listing before the first grab gets entry 2, without the left one.
    m_screen->listed = { twoDisplays(), twoDisplays(), withoutLeft };
    startOn(QRectF(0, 0, 20, 40));
    m_waits.front().then();
    m_waits.clear();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_controller->phase() == ScrollingCaptureController::Phase::idle; }, 5000));
    EXPECT_EQ(m_log, QStringList { "yield XTerm" });
    EXPECT_FALSE(m_controller->hud().isShowing());
    EXPECT_EQ(m_screen->grabs(), 0U);
}

TEST_F(ScrollingCaptureControllerTest, APageTooTallToStitchFailsWithTheAlert)
{
    // Flat frames one grey step apart: every seam overlaps by the least
    // rows, so 40 frames of 2 000 rows pass the tallest picture made.
    m_screen->answer = [](std::size_t grab, const QSize& size) {
        QImage image(size, QImage::Format_RGBA8888_Premultiplied);
        // The greys run 0, 5, 10 up to 195 over the 40 grabs, so each frame differs from the one
        // before and is kept.
        const int grey = int(grab * 5 % 250);
        image.fill(QColor(grey, grey, grey));
        return image;
    };
    ShareableContent tall;
    // The display has to be tall enough to hold the picked area of 2000 rows; an area 1 pixel wide
    // keeps the frames small.
    tall.displays.push_back({ leftDisplay, "DP-1", QRectF(0, 0, 100, 4000), QRect(0, 0, 100, 4000), 1.0, true });
    m_screen->listed = { tall };
    build();
    startOn(QRectF(0, 0, 1, 2000));
    for (int i = 0; i < 40; ++i)
        advance();
    ASSERT_EQ(m_controller->frameCount(), 40);
    stop();
    // The frames are given up as a whole: no shortened picture is handed over.
    EXPECT_TRUE(m_handedOver.empty());
    EXPECT_EQ(m_desktop.alerts,
        QStringList { ScrollingCaptureController::failureTitle + u'|' + ScrollingCaptureController::tooTallText() });
    EXPECT_EQ(m_controller->phase(), ScrollingCaptureController::Phase::idle);
}
