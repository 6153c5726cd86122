/*
 * Checks the picker that lays one overlay window over each display and answers with an area, a
 * window or nothing. A fake screen source supplies two displays and three windows, and the capture
 * engine built on it feeds the controller. Most tests start a selection, wait for both windows,
 * send mouse or key input to a view, then look at the answer and the frame left to take. The last
 * two work as a pair: one starts this same executable again on a private X server and drags with
 * the real pointer, while the other is the child that shows the picker and prints its answer.
 */
#include "Capture/SelectionOverlayController.h"

#include "Capture/SelectionOverlayView.h"
#include "VeilbrookAppKit/ExcludedApps.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// These values also appear in the output of the child process, where an answer on the right
// display is printed as 2.
constexpr std::uint32_t leftDisplay = 1;
constexpr std::uint32_t rightDisplay = 2;

// Two displays side by side, each grabbed as one solid colour; records
// whether an overlay was up when it grabbed. `content` may be held until
// released, to stand for a slow listing.
class TwoDisplaySource final : public ScreenSource {
public:
    // Open to the tests, which pass it to the controller and may change the displays before the
    // engine is built.
    ShareableContent listing;
    // Atomic, as are the counters, because calls can arrive from another thread: a held listing
    // blocks its caller while the test itself carries on.
    std::atomic<bool> overlayShown { false };
    std::atomic<int> grabsWhileShown { 0 };
    std::atomic<int> grabs { 0 };
    std::atomic<int> listings { 0 };

    TwoDisplaySource()
    {
        // Both displays measure 640 × 400 points, but the right one has scale 2 and so 1280 × 800
        // pixels. A mix-up of points and pixels therefore shows up in the size of a frame.
        listing.displays = {
            { leftDisplay, QStringLiteral("left"), QRectF(0, 0, 640, 400), QRect(0, 0, 640, 400), 1.0, true },
            { rightDisplay, QStringLiteral("right"), QRectF(640, 0, 640, 400), QRect(640, 0, 1280, 800), 2.0, false },
        };
        ScreenApplication editor { 100, QStringLiteral("Editor"), QStringLiteral("editor"), false };
        ScreenApplication secret { 101, QStringLiteral("SecretNotes"), QStringLiteral("secretnotes"), false };
        ScreenApplication own { 102, QStringLiteral("VeilBrook"), QStringLiteral("veilbrook"), true };
        // The first two windows cover (10, 10) to (310, 310) and the editor covers (100, 50) to
        // (400, 250). That leaves points such as (20, 20) on the first two alone, and points such
        // as (150, 100) on all three.
        listing.windows = {
            { 30, QRectF(10, 10, 300, 300), {}, QStringLiteral("Own"), own, false },
            { 31, QRectF(10, 10, 300, 300), {}, QStringLiteral("Secret"), secret, false },
            { 32, QRectF(100, 50, 300, 200), {}, QStringLiteral("Editor"), editor, false },
        };
        listing.applications = { own, secret, editor };
    }

    // Call this before the listing is asked for; one that has already got past the wait is not
    // held back.
    void holdListings()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void releaseListings()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        // Notifying after the lock is released lets a woken caller take the mutex at once.
        m_released.notify_all();
    }

    ShareableContent content() override
    {
        // Counted before the wait, so a test can tell that a call has arrived while it is still
        // blocked.
        ++listings;
        std::unique_lock lock(m_mutex);
        // The condition covers spurious wake-ups, and lets the call straight through when nothing
        // is held.
        m_released.wait(lock, [this] { return !m_held; });
        return listing;
    }

    QImage grabDisplayArea(
        const QRect& pixelRect, const QSize& outputSize, const std::vector<std::uint32_t>&, bool) override
    {
        ++grabs;
        // Tells whether a still was taken with the overlay already up, in which case the overlay
        // could have been captured in it.
        if (overlayShown)
            ++grabsWhileShown;
        QImage image(outputSize, QImage::Format_RGBA8888_Premultiplied);
        // The origin of the rectangle tells the displays apart: the left one starts at x = 0 and
        // turns red, the right one at 640 and turns blue.
        image.fill(pixelRect.x() < 640 ? QColor(Qt::red) : QColor(Qt::blue));
        return image;
    }

    QImage grabWindow(std::uint32_t, const QSize&, bool) override { return {}; }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};

// Records what a selection reported. The callback keeps a pointer to this object, so it must stay
// in place and outlive any selection that can still answer. The call count separates "not answered
// yet" from "answered with nothing", which leave the same empty result.
struct Answer {
    int calls = 0;
    std::optional<SelectionResult> result;
    std::function<void(std::optional<SelectionResult>)> callback()
    {
        return [this](std::optional<SelectionResult> value) {
            ++calls;
            result = value;
        };
    }
};

// Runs the event loop in slices of 10 ms until the condition holds. The condition is tested before
// the deadline, so one that becomes true during the last slice still counts as met.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

class SelectionOverlayControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Puts the owner of window 31 on the excluded list, so that the window tests have
        // something that must not be offered.
        ExcludedApps::add(defaults, { QStringLiteral("SecretNotes"), QStringLiteral("Secret Notes") });
    }

    // Starts a selection and waits until its windows are up.
    void startSelection(SelectionOverlayController& controller, SelectionMode mode, Answer& answer)
    {
        // Raises the flag at the moment the controller announces its overlays; grabs after that
        // are counted separately. It is connected before select so that the signal cannot be
        // missed.
        QObject::connect(&controller, &SelectionOverlayController::presented, [this] { source->overlayShown = true; });
        controller.select(mode, source->listing, answer.callback());
        // Stills are shot before the windows come up, so the views do not exist as soon as select
        // returns. A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return controller.views().size() == 2; }));
    }

    SelectionOverlayView* viewOf(SelectionOverlayController& controller, std::uint32_t displayID)
    {
        for (SelectionOverlayView* view : controller.views())
            if (view->displayID() == displayID)
                return view;
        // No window for that display, for example before the overlays are up.
        return nullptr;
    }

    // The order of these members matters: each is built from those above it and destroyed before
    // them, so the engine goes before the settings and the source, and the folder goes last.
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("settings.json")) };
    std::shared_ptr<TwoDisplaySource> source = std::make_shared<TwoDisplaySource>();
    CaptureEngine engine { defaults, source };
};

} // namespace

TEST_F(SelectionOverlayControllerTest, ShootsEveryStillBeforeAnyOverlayIsShownAndShowsOneWindowPerDisplay)
{
    SelectionOverlayController controller(engine, defaults);
    Answer answer;
    startSelection(controller, SelectionMode::area, answer);
    EXPECT_EQ(source->grabs, 2);
    // Two grabs were made, one for each display, and both came before the overlays were announced.
    EXPECT_EQ(source->grabsWhileShown, 0);
    SelectionOverlayView* right = viewOf(controller, rightDisplay);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->displayBounds(), QRectF(640, 0, 640, 400));
    EXPECT_TRUE(right->isVisible());
    EXPECT_TRUE(right->windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_TRUE(right->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(right->windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(right));
    // Ends the selection, so that it does not stay active for the tests that follow.
    QTest::keyClick(right, Qt::Key_Escape);
    EXPECT_EQ(answer.calls, 1);
}

TEST_F(SelectionOverlayControllerTest, AnAreaOnTheSecondDisplayComesBackInItsLocalPointsWithTheStillSeen)
{
    SelectionOverlayController controller(engine, defaults);
    Answer answer;
    startSelection(controller, SelectionMode::area, answer);
    SelectionOverlayView* right = viewOf(controller, rightDisplay);
    ASSERT_TRUE(right);
    // Drags from the lower right to the upper left. The corners (300, 200) and (100, 50) must come
    // out as a rectangle at (100, 50) of 200 × 150, counted from the display's own corner and not
    // from x = 640.
    QTest::mousePress(right, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(right, QPoint(200, 120));
    QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(100, 50));
    // No wait is needed: the answer is given while the release is being handled.
    ASSERT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->kind, SelectionResult::Kind::area);
    EXPECT_EQ(answer.result->displayID, rightDisplay);
    EXPECT_EQ(answer.result->rect, QRectF(100, 50, 200, 150));
    EXPECT_FALSE(controller.isSelecting());
    EXPECT_FALSE(SelectionOverlayController::anySelectionRunning());
    // The windows are removed by deferred deletion. Delivering those events by hand completes it
    // without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(controller.views().empty());

    // The frame is the right display's still at its own scale, handed over once.
    const auto frame = controller.takeAreaFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(1280, 800));
    EXPECT_EQ(frame->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_FALSE(controller.takeAreaFrame());
}

TEST_F(SelectionOverlayControllerTest, ANewSelectionDropsAFrameNobodyTook)
{
    SelectionOverlayController controller(engine, defaults);
    Answer first;
    startSelection(controller, SelectionMode::area, first);
    SelectionOverlayView* left = viewOf(controller, leftDisplay);
    left->pressAt({ 10, 10 });
    left->releaseAt({ 60, 60 });
    // The area was answered, but its frame is deliberately left untaken.
    ASSERT_TRUE(first.result);
    Answer second;
    controller.select(SelectionMode::area, source->listing, second.callback());
    // Checked right after select, before the new windows are up: the old frame goes when a
    // selection starts, not when it ends.
    EXPECT_FALSE(controller.takeAreaFrame());
    ASSERT_TRUE(waitUntil([&] { return controller.views().size() == 2; }));
    QTest::keyClick(viewOf(controller, leftDisplay), Qt::Key_Escape);
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(second.result);
    // A cancelled selection leaves no frame either.
    EXPECT_FALSE(controller.takeAreaFrame());
}

TEST_F(SelectionOverlayControllerTest, SpaceSwitchesModeAndClearsTheRectangleEscCancelsAndOtherKeysDoNothing)
{
    SelectionOverlayController controller(engine, defaults);
    Answer answer;
    startSelection(controller, SelectionMode::area, answer);
    SelectionOverlayView* left = viewOf(controller, leftDisplay);
    // The session belongs to the running selection, so this pointer is not used again after
    // Escape.
    SelectionSession* session = controller.session();
    left->pressAt({ 10, 10 });
    // Without a release the rectangle stays pending, which gives the switch of mode something to
    // clear.
    left->dragTo({ 60, 60 });
    ASSERT_TRUE(session->pendingRect());

    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(session->mode(), SelectionMode::window);
    EXPECT_FALSE(session->pendingRect());
    EXPECT_FALSE(session->pendingDisplayID());
    // The drag begun in area mode ends nothing in window mode.
    left->releaseAt({ 60, 60 });
    // The switch back works only because the stray release left the selection running.
    QTest::keyClick(left, Qt::Key_Space);
    EXPECT_EQ(session->mode(), SelectionMode::area);

    // Each of these keys must leave both the selection and its mode alone; Return in particular
    // does not confirm anything.
    for (const Qt::Key key : { Qt::Key_A, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backspace })
        QTest::keyClick(left, key);
    EXPECT_TRUE(controller.isSelecting());
    EXPECT_EQ(session->mode(), SelectionMode::area);
    EXPECT_EQ(answer.calls, 0);

    QTest::keyClick(left, Qt::Key_Escape);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.result);
    EXPECT_FALSE(controller.takeAreaFrame());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(controller.views().empty());
}

TEST_F(SelectionOverlayControllerTest, AWindowClickPicksTheHoveredTargetAndNeverAHiddenOrOwnWindow)
{
    SelectionOverlayController controller(engine, defaults);
    Answer answer;
    startSelection(controller, SelectionMode::window, answer);
    const auto& targets = controller.session()->targets();
    // Of the three windows listed, 30 is our own and 31 belongs to the excluded application, so
    // only 32 is left to offer.
    ASSERT_EQ(targets.size(), 1U);
    EXPECT_EQ(targets[0].id, 32U);

    // (20, 20) lies on our own and the excluded window only: nothing to pick.
    SelectionOverlayView* left = viewOf(controller, leftDisplay);
    QTest::mouseMove(left, QPoint(20, 20));
    EXPECT_FALSE(controller.session()->hoveredWindowID());
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(20, 20));
    // A click with nothing under it gives no answer at all, so the user can go on choosing. A
    // cancel would have given an empty one.
    EXPECT_EQ(answer.calls, 0);

    // This point lies inside all three windows. The two listed first are no targets, so they do
    // not block the editor's window.
    QTest::mouseMove(left, QPoint(150, 100));
    EXPECT_EQ(controller.session()->hoveredWindowID(), 32U);
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(150, 100));
    ASSERT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->kind, SelectionResult::Kind::window);
    EXPECT_EQ(answer.result->windowID, 32U);
    // Only an area leaves a frame behind; a window pick is answered by its number alone.
    EXPECT_FALSE(controller.takeAreaFrame());
    EXPECT_FALSE(controller.takeLastActivatedApp());
}

TEST_F(SelectionOverlayControllerTest, OnlyOnePickerRunsInTheWholeApplication)
{
    SelectionOverlayController first(engine, defaults);
    SelectionOverlayController second(engine, defaults);
    Answer running;
    startSelection(first, SelectionMode::area, running);
    Answer refused;
    // Two attempts are refused while the first runs: one from another controller, and one from the
    // controller that is already busy. The second asks for window mode, which must not change the
    // running session.
    second.select(SelectionMode::area, source->listing, refused.callback());
    Answer refusedAgain;
    first.select(SelectionMode::window, source->listing, refusedAgain.callback());
    // Refusals come through the event loop, so a caller does not get its callback while it is
    // still inside select.
    EXPECT_EQ(refused.calls, 0) << "answered later, on the event loop";
    ASSERT_TRUE(waitUntil([&] { return refused.calls == 1 && refusedAgain.calls == 1; }));
    EXPECT_FALSE(refused.result);
    EXPECT_FALSE(refusedAgain.result);
    EXPECT_FALSE(second.isSelecting());
    EXPECT_TRUE(first.isSelecting());
    EXPECT_EQ(first.session()->mode(), SelectionMode::area);
    EXPECT_EQ(first.views().size(), 2U);
    EXPECT_EQ(running.calls, 0);

    // Escape frees the single place in the application, and the other controller can start
    // straight away.
    QTest::keyClick(first.views().front(), Qt::Key_Escape);
    EXPECT_EQ(running.calls, 1);
    Answer afterwards;
    second.select(SelectionMode::area, source->listing, afterwards.callback());
    EXPECT_TRUE(second.isSelecting());
    ASSERT_TRUE(waitUntil([&] { return second.views().size() == 2; }));
    QTest::keyClick(second.views().front(), Qt::Key_Escape);
    EXPECT_EQ(afterwards.calls, 1);
}

TEST_F(SelectionOverlayControllerTest, LiveFramesReplaceTheStillAndStopWhenTheSelectionEnds)
{
    // The grabber holds its own share of these counters, so they exist for as long as it can be
    // called.
    auto grabs = std::make_shared<std::atomic<int>>(0);
    auto rightGrabs = std::make_shared<std::atomic<int>>(0);
    // This function supplies the live previews in place of the source. Green occurs in neither
    // still, so a green frame can only have come from here.
    SelectionOverlayController controller(engine, defaults,
        [grabs, rightGrabs](const ScreenDisplay& display, const ShareableContent&, const QSize& size) {
            ++*grabs;
            if (display.displayID == rightDisplay)
                ++*rightGrabs;
            QImage image(size, QImage::Format_RGBA8888_Premultiplied);
            image.fill(Qt::green);
            return image;
        });
    Answer answer;
    startSelection(controller, SelectionMode::area, answer);
    // The right display is counted separately because a total could be reached by grabs of the
    // left one alone. Asking for two there makes it likely that the first has already reached the
    // view.
    ASSERT_TRUE(waitUntil([&] { return controller.runningStreams() == 2 && *rightGrabs >= 2; }));
    SelectionOverlayView* right = viewOf(controller, rightDisplay);
    right->pressAt({ 10, 10 });
    right->releaseAt({ 60, 60 });
    const auto frame = controller.takeAreaFrame();
    ASSERT_TRUE(frame);
    // The right display's pixel size: 640 × 400 points at scale 2.
    EXPECT_EQ(frame->size(), QSize(1280, 800));
    EXPECT_EQ(frame->pixelColor(0, 0), QColor(Qt::green));
    // Both streams have stopped by the time the release has been handled, without another turn of
    // the event loop.
    EXPECT_EQ(controller.runningStreams(), 0);
    const int afterwards = *grabs;
    QTest::qWait(150);
    // Allows for one grab per stream that was already under way when the selection ended. Streams
    // still running would go on adding to the count.
    EXPECT_LE(*grabs, afterwards + 2);
}

TEST_F(SelectionOverlayControllerTest, APreviewThatWouldStartAfterItsSelectionEndedIsNeverStarted)
{
    auto grabs = std::make_shared<std::atomic<int>>(0);
    SelectionOverlayController controller(
        engine, defaults, [grabs](const ScreenDisplay&, const ShareableContent&, const QSize& size) {
            ++*grabs;
            return QImage(size, QImage::Format_RGBA8888_Premultiplied);
        });
    // The fresh listing the previews wait for is slow; the user cancels meanwhile.
    source->holdListings();
    Answer answer;
    // The windows come up although the listing is held, because the stills use the listing passed
    // to select.
    startSelection(controller, SelectionMode::area, answer);
    // Makes sure the request for the fresh listing is really waiting before the selection is
    // cancelled; otherwise the late start would not be put to the test.
    ASSERT_TRUE(waitUntil([&] { return source->listings == 1; }));
    QTest::keyClick(controller.views().front(), Qt::Key_Escape);
    ASSERT_EQ(answer.calls, 1);
    source->releaseListings();
    // Leaves time for the released listing to arrive and for a preview to start wrongly.
    QTest::qWait(200);
    EXPECT_EQ(controller.runningStreams(), 0);
    EXPECT_EQ(*grabs, 0);
}

// The whole road on an X server of the test's own: a child process shows the
// picker there, xdotool drags a rectangle with the real pointer, and the
// child prints what the picker answered.
TEST(SelectionOverlayDriveTest, ARealDragOnThePrivateDisplaySelectsItsRectangle)
{
    PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool";
    // The child must reach the private server, so its display is replaced, the xcb platform is
    // forced and the Wayland variable is taken away.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess child;
    child.setProcessEnvironment(env);
    // Runs this same executable with a filter for the one child test. Its DISABLED_ prefix keeps
    // it out of ordinary runs, which is why the extra flag is needed.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=SelectionOverlayDriveChild.DISABLED_AnswersOneSelection") });
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    const auto readUntil = [&](const QByteArray& word) {
        return waitUntil(
            [&] {
                // Output is collected across reads, because a word may arrive in pieces and one
                // read may hold more than the word waited for.
                output += child.readAllStandardOutput();
                return output.contains(word);
            },
            20000);
    };
    ASSERT_TRUE(readUntil("overlay-ready")) << output.toStdString() << child.readAllStandardError().toStdString();
    // The pointer starts on the right half (the child's second display) and
    // drags up and to the left, staying on it.
    const QStringList drag = { "mousemove", "940", "200", "mousedown", "1", "sleep", "0.1", "mousemove", "900", "150",
        "sleep", "0.1", "mousemove", "800", "50", "sleep", "0.1", "mouseup", "1" };
    // The right display starts at x = 640, so the press at (940, 200) is local (300, 200) and the
    // release at (800, 50) is local (160, 50). That gives the rectangle at 160,50 of 140x150
    // expected below. The pauses keep the steps apart as in a drag by hand.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), drag));
    ASSERT_TRUE(readUntil("answer")) << output.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains("answer area 2 160,50 140x150")) << output.toStdString();
    // Every overlay window is gone from the server while the child still runs.
    const auto tree = display.run(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-tree") });
    ASSERT_TRUE(tree);
    EXPECT_FALSE(tree->contains("\"VeilBrook\"")) << tree->toStdString();
    EXPECT_TRUE(child.waitForFinished(10000));
}

TEST(SelectionOverlayDriveChild, DISABLED_AnswersOneSelection)
{
    // On any other platform the picker would not appear on the private X server.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    auto source = std::make_shared<TwoDisplaySource>();
    // The private display is 1280 × 800: two displays of 640 × 800 side by side.
    source->listing.displays[0].bounds = QRectF(0, 0, 640, 800);
    source->listing.displays[1].bounds = QRectF(640, 0, 640, 800);
    // At scale 1 points and pixels agree, so the pointer positions sent by the parent can be
    // compared directly with the printed rectangle.
    source->listing.displays[1].scale = 1.0;
    CaptureEngine engine(defaults, source);
    SelectionOverlayController controller(engine, defaults);
    std::optional<SelectionResult> result;
    bool answered = false;
    QObject::connect(&controller, &SelectionOverlayController::presented, [] {
        // The grabs are taken once the server has mapped the windows.
        QTimer::singleShot(300, [] {
            std::printf("overlay-ready\n");
            // Standard output is a pipe here and is buffered, so without the flush the parent
            // would go on waiting for the word.
            std::fflush(stdout);
        });
    });
    controller.select(SelectionMode::area, source->listing, [&](std::optional<SelectionResult> value) {
        result = value;
        answered = true;
    });
    // Must keep the event loop turning, since the real pointer events arrive through it.
    ASSERT_TRUE(waitUntil([&] { return answered; }, 30000));
    // Both branches print the word "answer", so the parent stops waiting in either case and can
    // show what came instead of the rectangle.
    if (result && result->kind == SelectionResult::Kind::area)
        std::printf("answer area %u %g,%g %gx%g\n", result->displayID, result->rect.x(), result->rect.y(),
            result->rect.width(), result->rect.height());
    else
        std::printf("answer none\n");
    std::fflush(stdout);
    // Stays alive for a while after answering, with the event loop running, so that the windows
    // are removed by the picker itself and the parent can list the server's windows before the
    // process ends.
    QTest::qWait(1500);
}
