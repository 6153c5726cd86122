/*
 * Runs whole captures through the coordinator against fakes: a screen that returns plain coloured
 * pictures, a picker the test answers by hand, a scanner that reports a chosen state, and a
 * desktop whose actions land in one ordered log. A typical test begins a capture, waits until the
 * picker is asked, answers it, waits for the scan, and then checks the log, the grab counters and
 * the stored items. Listings and grabs run on background threads, and the pause and the scan end
 * on later turns of the event loop, so each stage has to be awaited. The last tests check static
 * helpers for names, displays and delays.
 */
#include "Capture/CaptureCoordinator.h"

#include "Capture/CaptureEngine.h"
#include "Capture/CaptureScanner.h"
#include "Support/FakeCaptureDesktopSupport.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace veilbrook;

namespace {

constexpr std::uint32_t leftDisplay = 1;
constexpr std::uint32_t rightDisplay = 2;
// Different from the display ids, so that an id passed to the wrong kind of grab would show.
constexpr std::uint32_t editorWindow = 77;
constexpr std::uint32_t ownWindow = 88;

// Two displays side by side (the right one at twice the pixels) and two
// windows: an editor's and one of this process.
ShareableContent twoDisplays()
{
    ShareableContent content;
    content.displays.push_back({ leftDisplay, "DP-1", QRectF(0, 0, 200, 100), QRect(0, 0, 200, 100), 1.0, true });
    // 100 by 100 points but 200 by 200 pixels. A point inside this display is doubled and then
    // moved by the pixel origin: (10, 20) becomes (220, 40) on the whole screen.
    content.displays.push_back({ rightDisplay, "DP-2", QRectF(200, 0, 100, 100), QRect(200, 0, 200, 200), 2.0, false });
    ScreenApplication editor { 4242, "Gedit", "gedit", false };
    // The last value marks this process as the owner. Its window is the one the display grabs are
    // expected to mask.
    ScreenApplication self { 1, "veilbrook-app", "veilbrook-app", true };
    content.windows.push_back({ editorWindow, QRectF(10, 10, 50, 40), QRect(10, 10, 50, 40), "notes", editor, false });
    content.windows.push_back({ ownWindow, QRectF(100, 10, 30, 30), QRect(100, 10, 30, 30), "VeilBrook", self, false });
    content.applications = { editor, self };
    return content;
}

// The screen as a test sets it: what a listing answers (call by call) and
// what grabs return. Called from the background threads.
class FakeScreen final : public ScreenSource {
public:
    // Answers by call number. With two listings set, call 0 gets the first and each later call the
    // second, which lets a window vanish between the pick and the grab. A failing call is counted
    // too, and `listed` must hold at least one entry because the last one is repeated.
    ShareableContent content() override
    {
        const std::lock_guard held(m_lock);
        const std::size_t call = m_listings++;
        if (call < failingListings.size() && failingListings[call])
            throw ScreenListingError("no display");
        return call < listed.size() ? listed[call] : listed.back();
    }
    // Records what was asked for and returns a blue picture of the requested size, or a null image
    // when grabs are set to fail. The lock is needed because the coordinator grabs off the main
    // thread.
    QImage grabDisplayArea(const QRect& pixelRect, const QSize& outputSize,
        const std::vector<std::uint32_t>& maskedWindows, bool showsCursor) override
    {
        const std::lock_guard held(m_lock);
        ++displayGrabs;
        lastPixelRect = pixelRect;
        lastMasked = maskedWindows;
        lastCursor = showsCursor;
        return grabsFail ? QImage() : filled(outputSize, Qt::blue);
    }
    // Green where a display grab is blue, with a counter of its own, so the two kinds of grab
    // cannot be confused.
    QImage grabWindow(std::uint32_t windowID, const QSize& outputSize, bool showsCursor) override
    {
        const std::lock_guard held(m_lock);
        ++windowGrabs;
        lastWindow = windowID;
        lastCursor = showsCursor;
        return grabsFail ? QImage() : filled(outputSize, Qt::green);
    }

    static QImage filled(const QSize& size, Qt::GlobalColor colour)
    {
        QImage image(size, QImage::Format_RGBA8888_Premultiplied);
        image.fill(colour);
        return image;
    }

    // Sets the call number back to 0 so that the next capture starts with the first listing again.
    // The last* fields keep their values from the previous grab.
    void reset()
    {
        const std::lock_guard held(m_lock);
        listed = { twoDisplays() };
        failingListings.clear();
        grabsFail = false;
        displayGrabs = windowGrabs = 0;
        m_listings = 0;
    }

    // Takes the lock because a listing may be running on a background thread while the test reads
    // the count.
    std::size_t listings() const
    {
        const std::lock_guard held(m_lock);
        return m_listings;
    }

    std::vector<ShareableContent> listed { twoDisplays() };
    std::vector<bool> failingListings;
    bool grabsFail = false;
    int displayGrabs = 0;
    int windowGrabs = 0;
    QRect lastPixelRect;
    std::vector<std::uint32_t> lastMasked;
    bool lastCursor = false;
    std::uint32_t lastWindow = 0;

private:
    mutable std::mutex m_lock;
    std::size_t m_listings = 0;
};

// A picker the test answers by hand.
class FakePicker final : public SelectionPicker {
public:
    // Keeps the callback without calling it, so the pick stays open until answer() is called. Only
    // the latest request is held.
    void select(
        SelectionMode mode, const ShareableContent&, std::function<void(std::optional<SelectionResult>)> done) override
    {
        ++selects;
        lastMode = mode;
        pending = std::move(done);
    }
    // Hands the frame out once and leaves nothing behind, so a second call returns empty.
    std::optional<QImage> takeAreaFrame() override { return std::exchange(areaFrame, std::nullopt); }
    std::optional<RunningApplication> takeLastActivatedApp() override
    {
        return std::exchange(lastActivated, std::nullopt);
    }
    // Moves the callback out before calling it. The picker then no longer counts as pending, and a
    // pick started from inside the callback would not be overwritten.
    void answer(std::optional<SelectionResult> result)
    {
        ASSERT_TRUE(pending);
        auto done = std::exchange(pending, nullptr);
        done(result);
    }

    int selects = 0;
    SelectionMode lastMode = SelectionMode::area;
    std::function<void(std::optional<SelectionResult>)> pending;
    std::optional<QImage> areaFrame;
    std::optional<RunningApplication> lastActivated;
};

// Finishes every scan on the next turn with the state the test chose.
class FakeScanner final : public CaptureScanner {
public:
    void scan(CaptureItem* item, std::function<void()> finished) override
    {
        scanned.push_back(item);
        // The item is the timer's context, so the callback is dropped if the item is destroyed
        // first. The outcome is copied now, which means a later change to it affects later scans
        // only, and the state is set before `finished` so that the follow-up sees it.
        QTimer::singleShot(0, item, [item, finished = std::move(finished), state = outcome] {
            item->setScanState(state);
            finished();
        });
    }
    ScanState outcome = ScanState::done(2);
    std::vector<CaptureItem*> scanned;
};

// The second value is the process id, the place where the test for this application's own menu
// puts its real one.
const RunningApplication terminal { 501, 9, "XTerm" };
const RunningApplication browser { 502, 10, "Firefox" };

class CaptureCoordinatorTest : public ::testing::Test {
protected:
    // Builds the fakes first and the coordinator last, since it takes references to the store,
    // settings, scanner, desktop and scheduler.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("settings.json"));
        m_screen = std::make_shared<FakeScreen>();
        auto picker = std::make_unique<FakePicker>();
        // Ownership moves into the coordinator below. This plain pointer lets the test go on
        // answering the picker and is valid only while the coordinator lives.
        m_picker = picker.get();
        // The front application and the one to hand back to differ, so the name in a "yield" entry
        // shows which of them was used.
        m_desktop.frontApplication = terminal;
        m_desktop.handBack = browser;
        // The second display, so that a full-screen capture which ignored the pointer and took the
        // first display would be noticed.
        m_desktop.pointerScreen = QStringLiteral("DP-2");
        // The settle pause ends on the next turn of the loop.
        m_scheduler.onSchedule = [this](test::StepScheduler::Step step) {
            // Logged next to the desktop's own entries, which lets a test check that the pause
            // comes before the focus change and the shutter.
            m_log << "pause";
            QTimer::singleShot(0, std::move(step.fire));
        };
        // The follow-up callbacks only record. Panels go into the shared log, where their order
        // against the shutter counts, while dismissed and opened items are kept as pointers to
        // compare.
        m_coordinator = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Dependencies { .store = m_store,
            .defaults = *m_defaults,
            .engine = std::make_shared<CaptureEngine>(*m_defaults, m_screen),
            .picker = std::move(picker),
            .scanner = m_scanner,
            .desktop = m_desktop,
            .scheduler = m_scheduler,
            .followUp = { .scheduleAutoDismiss = [this](CaptureItem* item) { m_dismissing.push_back(item); },
                .openInWorkspace = [this](CaptureItem* item) { m_opened.push_back(item); },
                .showCopiedPanel = [this](int count) { m_log << QStringLiteral("copied panel %1").arg(count); },
                .showFailedPanel = [this] { m_log << "failed panel"; } } });
    }

    // Runs the event loop until `done` holds; false after 5 s.
    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
    // Lets queued work and finished background work land.
    static void settle() { QTest::qWait(50); }

    // The number of picks is counted over the whole test and not per capture, so a third pick is
    // awaited with 3. The callback must be there too, or answer() would have nothing to call.
    bool pickerAsked(int selects = 1)
    {
        return until([&] { return m_picker->selects == selects && m_picker->pending; });
    }
    bool scannedCount(std::size_t n)
    {
        return until([&] { return m_scanner.scanned.size() == n; });
    }
    bool logged(const QString& entry)
    {
        return until([&] { return m_log.contains(entry); });
    }

    QTemporaryDir m_dir;
    test::FakeCaptureDesktop m_desktop;
    test::StepScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    CaptureStore m_store;
    std::shared_ptr<FakeScreen> m_screen;
    FakePicker* m_picker = nullptr;
    FakeScanner m_scanner;
    // Declared after the objects it refers to, so it is destroyed before them.
    std::unique_ptr<CaptureCoordinator> m_coordinator;
    // The same list the fake desktop writes to, not a copy, so entries from both sides keep their
    // true order. The desktop must therefore be declared first.
    QStringList& m_log = m_desktop.log;
    std::vector<std::function<void(bool)>>& m_countdowns = m_desktop.countdowns;
    std::vector<CaptureItem*> m_dismissing;
    std::vector<CaptureItem*> m_opened;
};

} // namespace

TEST_F(CaptureCoordinatorTest, CancellingAPickEndsWithoutAlertSoundOrCardAndHandsTheFocusBack)
{
    for (CaptureMode mode : { CaptureMode::area, CaptureMode::window }) {
        m_log.clear();
        m_coordinator->beginCapture(mode, 0);
        ASSERT_TRUE(pickerAsked(mode == CaptureMode::area ? 1 : 2));
        EXPECT_EQ(m_picker->lastMode, mode == CaptureMode::area ? SelectionMode::area : SelectionMode::window);
        m_picker->answer(std::nullopt);
        // Gives stray work time to reach the log, so that a late alert or shutter would fail the
        // comparison below.
        settle();
        EXPECT_EQ(m_log, QStringList { "yield XTerm" });
        EXPECT_TRUE(m_store.items().empty());
        EXPECT_TRUE(m_scanner.scanned.empty());
        EXPECT_FALSE(m_coordinator->picking());
    }
    // The application the user switched to during the pick wins over the one remembered before it.
    m_log.clear();
    m_coordinator->beginCapture(CaptureMode::area, 0);
    ASSERT_TRUE(pickerAsked(3));
    // Set before the answer because it is read while the pick ends. The log is checked right
    // after, without waiting, so the focus is handed back inside the answer itself.
    m_picker->lastActivated = browser;
    m_picker->answer(std::nullopt);
    EXPECT_EQ(m_log, QStringList { "yield Firefox" });
}

TEST_F(CaptureCoordinatorTest, ACaptureAskedForFromThisApplicationsOwnMenuHandsTheFocusBackToIt)
{
    // Asked for from the window's Capture menu: this application is in
    // front, another one was before it. The focus comes back here, not to
    // the window that happens to lie behind.
    const RunningApplication self { 503, static_cast<std::uint32_t>(QCoreApplication::applicationPid()), "VeilBrook" };
    m_desktop.frontApplication = self;
    // A decoy: were the focus given to the application that was in front earlier, the log would
    // read "yield XTerm".
    m_desktop.handBack = terminal;
    m_coordinator->beginCapture(CaptureMode::area, 0);
    ASSERT_TRUE(pickerAsked());
    m_picker->answer(std::nullopt);
    EXPECT_EQ(m_log, QStringList { "yield VeilBrook" });

    m_log.clear();
    m_coordinator->beginCapture(CaptureMode::window, 0);
    ASSERT_TRUE(pickerAsked(2));
    m_picker->answer(SelectionResult::window(editorWindow));
    ASSERT_TRUE(scannedCount(1));
    // The same target applies when a pick leads to a capture, where the focus moves after the
    // pause and before the shutter.
    EXPECT_EQ(m_log, (QStringList { "pause", "yield VeilBrook", "shutter" }));
}

TEST_F(CaptureCoordinatorTest, ASecondPickRequestWhileOneRunsEndsAtOnceAndLeavesThePickAlone)
{
    m_coordinator->beginCapture(CaptureMode::area, 0);
    ASSERT_TRUE(pickerAsked());
    m_coordinator->beginCapture(CaptureMode::window, 0);
    m_coordinator->beginCapture(CaptureMode::area, 0);
    settle();
    EXPECT_EQ(m_picker->selects, 1);
    // One listing in total, so the two refused requests ended before asking the screen for
    // anything.
    EXPECT_EQ(m_screen->listings(), 1u);
    EXPECT_TRUE(m_log.isEmpty()); // no alert, no focus moved away from the open pick
    EXPECT_TRUE(m_coordinator->picking());

    // The open pick goes on to its capture.
    m_picker->areaFrame = FakeScreen::filled(QSize(200, 200), Qt::red);
    m_picker->answer(SelectionResult::area(rightDisplay, QRectF(10, 20, 30, 40)));
    ASSERT_TRUE(scannedCount(1));
    EXPECT_FALSE(m_coordinator->picking());
}

TEST_F(CaptureCoordinatorTest, AnAreaIsCutFromThePickersFrameWithoutASecondGrabOrPause)
{
    m_coordinator->beginCapture(CaptureMode::area, 0);
    ASSERT_TRUE(pickerAsked());
    // The right display's preview at its two pixels per point, with a marked corner.
    QImage frame = FakeScreen::filled(QSize(200, 200), Qt::red);
    // The picked area starts at point (10, 20), which is pixel (20, 40) of this frame. Cut
    // correctly, the yellow pixel becomes (0, 0) of a picture of 30 x 2 by 40 x 2, that is 60 by
    // 80 pixels.
    frame.setPixelColor(20, 40, Qt::yellow);
    m_picker->areaFrame = frame;
    m_picker->answer(SelectionResult::area(rightDisplay, QRectF(10, 20, 30, 40)));
    ASSERT_TRUE(scannedCount(1));

    CaptureItem* item = m_scanner.scanned.front();
    EXPECT_EQ(item->kind, CaptureKind::area);
    EXPECT_EQ(item->source.size(), QSize(60, 80));
    EXPECT_EQ(item->source.pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(item->redactionSource, (RedactionSource { RedactionSource::Kind::area, QStringLiteral("Gedit") }));
    // Only the listing made for the pick. The frame already holds the pixels, so neither a new
    // listing, a grab nor a pause is needed.
    EXPECT_EQ(m_screen->listings(), 1u);
    EXPECT_EQ(m_screen->displayGrabs, 0);
    EXPECT_EQ(m_log, (QStringList { "yield XTerm", "shutter" }));
    EXPECT_EQ(m_store.items(), std::vector<CaptureItem*> { item });
    EXPECT_FALSE(m_picker->takeAreaFrame()); // taken, so not kept
    // Dismissal is scheduled only after the scan has reported back, so it needs a wait of its own.
    ASSERT_TRUE(until([&] { return m_dismissing.size() == 1; }));
    EXPECT_EQ(m_dismissing.front(), item);
}

TEST_F(CaptureCoordinatorTest, AnAreaWithoutAFrameIsGrabbedAfterThePauseWithoutThePointer)
{
    // Switched on to show that an area grab leaves the pointer out even so.
    m_defaults->setValue(stored::settingCaptureShowsCursor, true);
    m_coordinator->beginCapture(CaptureMode::area, 0);
    ASSERT_TRUE(pickerAsked());
    m_picker->answer(SelectionResult::area(rightDisplay, QRectF(10, 20, 30, 40)));
    ASSERT_TRUE(scannedCount(1));

    CaptureItem* item = m_scanner.scanned.front();
    EXPECT_EQ(item->kind, CaptureKind::area);
    EXPECT_EQ(item->source.size(), QSize(60, 80));
    // One listing for the pick and a fresh one after the pause, so the grab works from what is on
    // the screen by then.
    EXPECT_EQ(m_screen->listings(), 2u);
    EXPECT_EQ(m_screen->displayGrabs, 1);
    // The area's corner in points, (10, 20), doubled and moved by the display's pixel origin: x =
    // 200 + 20 and y = 0 + 40.
    EXPECT_EQ(m_screen->lastPixelRect, QRect(220, 40, 60, 80));
    EXPECT_FALSE(m_screen->lastCursor);
    EXPECT_EQ(m_screen->lastMasked, std::vector<std::uint32_t> { ownWindow });
    EXPECT_EQ(m_log, (QStringList { "pause", "yield XTerm", "shutter" }));
}

TEST_F(CaptureCoordinatorTest, AWindowIsListedAgainAfterThePauseAndNamedAfterItsOwner)
{
    m_defaults->setValue(stored::settingCaptureShowsCursor, true);
    // Another application is in front, yet the item must be named after Gedit, which owns the
    // picked window.
    m_desktop.frontmost = QStringLiteral("Firefox");
    m_coordinator->beginCapture(CaptureMode::window, 0);
    ASSERT_TRUE(pickerAsked());
    m_picker->answer(SelectionResult::window(editorWindow));
    ASSERT_TRUE(scannedCount(1));

    CaptureItem* item = m_scanner.scanned.front();
    EXPECT_EQ(item->kind, CaptureKind::window);
    EXPECT_EQ(item->redactionSource, (RedactionSource { RedactionSource::Kind::window, QStringLiteral("Gedit") }));
    EXPECT_EQ(item->source.size(), QSize(50, 40));
    EXPECT_EQ(m_screen->listings(), 2u);
    EXPECT_EQ(m_screen->lastWindow, editorWindow);
    // Unlike the area grab, a window grab follows the pointer setting.
    EXPECT_TRUE(m_screen->lastCursor);
    EXPECT_EQ(m_log, (QStringList { "pause", "yield XTerm", "shutter" }));
}

// Each case passes the pick and then fails at a later stage, at the second listing or at the grab.
// The outcome must be the same: one alert, no scan and no focus handed away.
TEST_F(CaptureCoordinatorTest, FailuresAfterThePickShowTheFailureAlertAndKeepTheFocus)
{
    struct Case {
        const char* what;
        SelectionResult result;
        std::function<void(FakeScreen&)> arrange;
    };
    ShareableContent windowGone = twoDisplays();
    // The editor's window is first in the list, so this leaves only the window of this process.
    windowGone.windows.erase(windowGone.windows.begin());
    ShareableContent displayGone = twoDisplays();
    // Removes the right display, the one the matching case picks its area on.
    displayGone.displays.pop_back();
    const std::vector<Case> cases {
        { "window closed during the pause", SelectionResult::window(editorWindow),
            [&](FakeScreen& s) {
                // The first listing serves the pick and the second the grab, so the window
                // disappears between them.
                s.listed = { twoDisplays(), windowGone };
            } },
        { "display gone during the pause", SelectionResult::area(rightDisplay, QRectF(0, 0, 10, 10)),
            [&](FakeScreen& s) {
                s.listed = { twoDisplays(), displayGone };
            } },
        { "second listing fails", SelectionResult::window(editorWindow),
            [](FakeScreen& s) {
                // The flags go by call number: the pick's listing succeeds and the one after the
                // pause throws.
                s.failingListings = { false, true };
            } },
        { "window grab fails", SelectionResult::window(editorWindow), [](FakeScreen& s) { s.grabsFail = true; } },
        { "area grab fails", SelectionResult::area(leftDisplay, QRectF(0, 0, 10, 10)),
            [](FakeScreen& s) { s.grabsFail = true; } },
    };
    int selects = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restarts the listing count for each case. The picker is not reset, which is why the
        // expected number of picks keeps growing.
        m_screen->reset();
        c.arrange(*m_screen);
        m_log.clear();
        m_coordinator->beginCapture(
            c.result.kind == SelectionResult::Kind::window ? CaptureMode::window : CaptureMode::area, 0);
        ASSERT_TRUE(pickerAsked(++selects));
        m_picker->answer(c.result);
        ASSERT_TRUE(logged("alert Capture failed"));
        // The alert is the last entry expected. The extra wait would let a late "yield" or
        // "shutter" reach the log and fail the comparison.
        settle();
        EXPECT_EQ(m_log, (QStringList { "pause", "alert Capture failed" }));
        EXPECT_TRUE(m_scanner.scanned.empty());
    }
}

TEST_F(CaptureCoordinatorTest, AFailedFirstListingShowsThePermissionAlertAndPicksNothing)
{
    // One failing listing for each of the two captures below. Neither may get as far as a picker
    // or a grab.
    m_screen->failingListings = { true, true };
    m_coordinator->beginCapture(CaptureMode::area, 0);
    ASSERT_TRUE(logged("permission alert"));
    m_coordinator->beginCapture(CaptureMode::fullscreen, 0);
    // The first alert is already in the log, so waiting for the text alone would succeed at once;
    // the count shows that the second one arrived.
    ASSERT_TRUE(until([&] { return m_log.count("permission alert") == 2; }));
    settle();
    EXPECT_EQ(m_log, (QStringList { "permission alert", "permission alert" }));
    EXPECT_EQ(m_picker->selects, 0);
    EXPECT_FALSE(m_coordinator->picking()); // a later pick may run
}

TEST_F(CaptureCoordinatorTest, FullScreenAtOnceTakesTheDisplayUnderThePointer)
{
    m_defaults->setValue(stored::settingCaptureShowsCursor, true);
    m_coordinator->beginCapture(CaptureMode::fullscreen, 0);
    ASSERT_TRUE(scannedCount(1));
    CaptureItem* item = m_scanner.scanned.front();
    EXPECT_EQ(item->kind, CaptureKind::fullscreen);
    EXPECT_EQ(item->source.size(), QSize(200, 200));
    // The whole of DP-2 in screen pixels, the display the pointer was placed on in SetUp.
    EXPECT_EQ(m_screen->lastPixelRect, QRect(200, 0, 200, 200));
    EXPECT_TRUE(m_screen->lastCursor);
    EXPECT_EQ(m_screen->lastMasked, std::vector<std::uint32_t> { ownWindow });
    EXPECT_EQ(m_log, QStringList { "shutter" }); // no countdown, no pause, no focus change
    EXPECT_EQ(m_picker->selects, 0);
}

TEST_F(CaptureCoordinatorTest, TimedFullScreenCountsDownThenShootsAfterThePauseWithTheNameReadAfterwards)
{
    m_coordinator->beginCapture(CaptureMode::fullscreen, 5);
    // The countdown's callback is held by the fake desktop, so the capture stands still until the
    // test calls it.
    ASSERT_TRUE(until([&] { return m_countdowns.size() == 1; }));
    EXPECT_EQ(m_log, QStringList { "countdown 5" });
    m_desktop.frontmost = QStringLiteral("Firefox"); // the user moved on during the countdown
    // True means the countdown ran to its end; false, in the next test, that another one took its
    // place.
    m_countdowns.front()(true);
    ASSERT_TRUE(scannedCount(1));
    EXPECT_EQ(m_log, (QStringList { "countdown 5", "pause", "shutter" }));
    EXPECT_EQ(m_scanner.scanned.front()->redactionSource.app, QStringLiteral("Firefox"));
    // Listed again after the countdown, so what opened meanwhile is masked too.
    EXPECT_EQ(m_screen->listings(), 2u);
}

TEST_F(CaptureCoordinatorTest, AReplacedCountdownStopsItsCaptureSilently)
{
    m_coordinator->beginCapture(CaptureMode::fullscreen, 5);
    ASSERT_TRUE(until([&] { return m_countdowns.size() == 1; }));
    // A replaced countdown ends the capture without an alert, since nothing failed and its
    // successor is what the user asked for.
    m_countdowns.front()(false);
    settle();
    EXPECT_EQ(m_log, QStringList { "countdown 5" });
    EXPECT_EQ(m_screen->displayGrabs, 0);
    EXPECT_TRUE(m_scanner.scanned.empty());
}

TEST_F(CaptureCoordinatorTest, FullScreenWithNothingListedFails)
{
    ShareableContent empty;
    // The listing itself succeeds but holds no display, so this is reported as a failed capture
    // and not as a missing permission.
    m_screen->listed = { empty };
    m_coordinator->beginCapture(CaptureMode::fullscreen, 0);
    ASSERT_TRUE(logged("alert Capture failed"));
    EXPECT_EQ(m_screen->displayGrabs, 0);
}

TEST_F(CaptureCoordinatorTest, WithCardsOffTheCaptureIsScannedAndOnlyTheResultPanelFollows)
{
    struct Case {
        const char* what;
        QJsonValue autoCopy;
        ScanState outcome;
        QStringList panel;
    };
    // The copied panel needs both auto-copy and a finished scan, and a missing setting counts as
    // off. The failed panel appears with auto-copy on or off.
    const std::vector<Case> cases {
        { "auto-copy, done", true, ScanState::done(3), { "copied panel 3" } },
        { "auto-copy missing, done", QJsonValue(QJsonValue::Undefined), ScanState::done(3), {} },
        { "auto-copy, failed", true, ScanState::failed(), { "failed panel" } },
        { "no auto-copy, failed", false, ScanState::failed(), { "failed panel" } },
    };
    m_defaults->setValue(stored::settingOverlayEnabled, false);
    std::size_t scans = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.autoCopy.isUndefined())
            m_defaults->remove(stored::settingCaptureAutoCopy);
        else
            m_defaults->setValue(stored::settingCaptureAutoCopy, c.autoCopy);
        m_scanner.outcome = c.outcome;
        m_log.clear();
        // Enters after the grab, so no pick, listing or pause is involved and the log starts with
        // the shutter.
        m_coordinator->ingest(FakeScreen::filled(QSize(8, 8), Qt::red), CaptureKind::fullscreen, std::nullopt);
        ASSERT_TRUE(scannedCount(++scans));
        settle();
        EXPECT_EQ(m_log, QStringList { "shutter" } + c.panel);
        // With cards off the picture is scanned without being put in the store, so no card exists
        // that could be dismissed.
        EXPECT_TRUE(m_store.items().empty());
        EXPECT_TRUE(m_dismissing.empty());
    }
    // A stored value that is not a boolean leaves the cards on.
    m_defaults->setValue(stored::settingOverlayEnabled, QStringLiteral("no"));
    m_coordinator->ingest(FakeScreen::filled(QSize(8, 8), Qt::red), CaptureKind::area, std::nullopt);
    // Checked without a wait, because an item with a card is stored before the scan starts to
    // report.
    EXPECT_EQ(m_store.items().size(), 1u);
}

TEST_F(CaptureCoordinatorTest, AScrollingCaptureIsAlwaysStoredAndOpenedOnceScanned)
{
    m_defaults->setValue(stored::settingOverlayEnabled, false);
    // The scrolling capture learns when its picture was scanned and opened.
    std::size_t openedWhenScanned = 99;
    // The callback notes how many items were opened when it ran. The starting value of 99 cannot
    // occur, so the 1 expected below proves both that it was called and that the item had been
    // opened by then.
    m_coordinator->ingestScrollingAndOpen(FakeScreen::filled(QSize(8, 30), Qt::red), QStringLiteral("Firefox"),
        [&] { openedWhenScanned = m_opened.size(); });
    // Stored by the time the call returns, even though cards are off, and still being scanned at
    // that moment.
    ASSERT_EQ(m_store.items().size(), 1u);
    CaptureItem* item = m_store.items().front();
    EXPECT_EQ(item->kind, CaptureKind::scrolling);
    EXPECT_EQ(item->name, "Scrolling Capture 2025-03-07 at 14.05.09");
    EXPECT_EQ(item->scanState(), ScanState::scanning());
    ASSERT_TRUE(until([&] { return m_opened.size() == 1; }));
    EXPECT_EQ(m_opened.front(), item);
    EXPECT_EQ(openedWhenScanned, 1u);
    // An item opened in the workspace is not scheduled for dismissal.
    EXPECT_TRUE(m_dismissing.empty());
    EXPECT_EQ(m_log, QStringList { "shutter" });
}

TEST_F(CaptureCoordinatorTest, ACaptureMadeWhileTheExcludedListIsUnreadableSaysSo)
{
    // Text that breaks off in the middle of its JSON, so the list of excluded applications cannot
    // be parsed.
    m_defaults->setValue(QStringLiteral("veilbrook.excludedApps"), QStringLiteral("[{"));
    m_coordinator->beginCapture(CaptureMode::fullscreen, 0);
    ASSERT_TRUE(scannedCount(1));
    EXPECT_TRUE(m_scanner.scanned.front()->exclusionListUnreadable);
    // Only this process's own windows could be filled, and the capture went on.
    EXPECT_EQ(m_screen->lastMasked, std::vector<std::uint32_t> { ownWindow });
    // A stitched page grabbed meanwhile says so too.
    m_coordinator->ingestScrollingAndOpen(FakeScreen::filled(QSize(8, 30), Qt::red), std::nullopt);
    ASSERT_TRUE(scannedCount(2));
    EXPECT_TRUE(m_scanner.scanned.back()->exclusionListUnreadable);

    // A list that is absent is not an unreadable one, so the warning must be gone from the next
    // capture.
    m_defaults->remove(QStringLiteral("veilbrook.excludedApps"));
    m_coordinator->beginCapture(CaptureMode::fullscreen, 0);
    ASSERT_TRUE(scannedCount(3));
    EXPECT_FALSE(m_scanner.scanned.back()->exclusionListUnreadable);
}

TEST(CaptureCoordinatorNames, FollowTheDatePatternAndNeverHoldASeparator)
{
    // Single-digit month, day, minute and second, so that a missing leading zero would show. The
    // time is written with dots, because a colon is not allowed in file names on some systems.
    const QDateTime at(QDate(2025, 3, 7), QTime(14, 5, 9));
    EXPECT_EQ(CaptureCoordinator::captureName(CaptureKind::area, at), "Capture 2025-03-07 at 14.05.09");
    EXPECT_EQ(CaptureCoordinator::captureName(CaptureKind::window, at), "Capture 2025-03-07 at 14.05.09");
    EXPECT_EQ(CaptureCoordinator::captureName(CaptureKind::fullscreen, at), "Capture 2025-03-07 at 14.05.09");
    EXPECT_EQ(CaptureCoordinator::captureName(CaptureKind::scrolling, at), "Scrolling Capture 2025-03-07 at 14.05.09");
    // The same pattern checked on the current time, so the expected form does not hang on one
    // chosen date.
    const QRegularExpression shape(QStringLiteral(R"(^Capture \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d$)"));
    EXPECT_TRUE(
        shape.match(CaptureCoordinator::captureName(CaptureKind::area, QDateTime::currentDateTime())).hasMatch());
    // A locale whose digits or separators differ still gives a name fit for a file.
    const QLocale saved;
    for (const char* name : { "ar_EG", "fa_IR", "de_DE" }) {
        // The default locale holds for the whole process, so it has to be put back after the loop
        // or later tests would run under the last one.
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QString captured = CaptureCoordinator::captureName(CaptureKind::area, at);
        // A slash would be read as a directory separator when the name is used for a file.
        EXPECT_FALSE(captured.contains(u'/')) << name;
        EXPECT_TRUE(captured.startsWith("Capture ")) << name;
    }
    QLocale::setDefault(saved);
}

TEST(CaptureCoordinatorDisplays, TheScreenUnderThePointerIsMatchedByName)
{
    const ShareableContent content = twoDisplays();
    // Turns "no display" into 0, an id neither fake display uses, so that each case can be
    // compared as a plain number.
    const auto id = [](const std::optional<ScreenDisplay>& d) { return d ? d->displayID : 0u; };
    EXPECT_EQ(id(CaptureDesktop::displayNamed(content, QStringLiteral("DP-2"))), rightDisplay);
    EXPECT_EQ(id(CaptureDesktop::displayNamed(content, QStringLiteral("DP-1"))), leftDisplay);
    // A name that matches nothing falls back to the first display listed, as does having no name
    // at all. Only an empty listing gives no display.
    EXPECT_EQ(id(CaptureDesktop::displayNamed(content, QStringLiteral("HDMI-9"))), leftDisplay); // first
    EXPECT_EQ(id(CaptureDesktop::displayNamed(content, std::nullopt)), leftDisplay); // no screen
    EXPECT_EQ(id(CaptureDesktop::displayNamed(ShareableContent {}, QStringLiteral("DP-1"))), 0u);
}

TEST(CaptureCoordinatorDelays, CountWholeSecondsFromOneToSixty)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions round up, so 0.2 gives 1 and 2.5 gives 3, and large values stop at 60. The limit
    // has to apply before the conversion to int, because 1e300 does not fit in one. Zero,
    // negative, NaN and infinite delays give no countdown.
    const std::vector<std::pair<double, std::optional<int>>> cases { { 0, std::nullopt }, { -3, std::nullopt },
        { nan, std::nullopt }, { -inf, std::nullopt }, { 0.2, 1 }, { 1, 1 }, { 2.5, 3 }, { 5, 5 }, { 600, 60 },
        { inf, std::nullopt }, { 1e300, 60 } };
    for (const auto& [delay, seconds] : cases)
        EXPECT_EQ(CaptureCoordinator::countdownSeconds(delay), seconds) << delay;
}
