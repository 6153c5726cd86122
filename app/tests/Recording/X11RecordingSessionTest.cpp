// The recording session over frames and a writer of the test's own (timing,
// queue, masking, interruption, failures), then over a private X server with
// the real grabber and H.264 writer, checked with ffprobe and by decoding.

#include "Recording/X11RecordingSession.h"

#include "VeilbrookPlatform/ScreenSource.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace veilbrook;
using namespace veilbrook::test;
using namespace std::chrono_literals;
using Kind = RecordingSession::FailureKind;

namespace {

// ---- Frames and a writer of the test's own ----

struct WriterLog {
    // Guards the lists and flags, which the session may change from a thread other than the
    // test's. The delays are read without it, so set them before the session starts.
    std::mutex mutex;
    std::vector<std::int64_t> ticks;
    std::vector<QImage> frames;
    bool finished = false;
    bool destroyed = false;
    // Compared with the number of frames already stored: 3 lets three appends through and fails
    // the fourth, while -1 never matches.
    int failAt = -1; // append number that throws
    std::chrono::milliseconds appendDelay { 0 };
    std::chrono::milliseconds finishDelay { 0 };
};

// Stands in for the movie writer and records each call in a log it shares with the test. The
// shared ownership lets the log outlive the writer, so a test can still see how the writer ended
// after the session has let go of it.
class FakeWriter final : public LiveMovieWriter {
public:
    explicit FakeWriter(std::shared_ptr<WriterLog> log)
        : m_log(std::move(log))
    {
    }
    // destroyed without finished is how a test recognises a writer that was dropped and not
    // completed.
    ~FakeWriter() override
    {
        const std::lock_guard lock(m_log->mutex);
        m_log->destroyed = true;
    }
    FakeWriter(const FakeWriter&) = delete;
    FakeWriter& operator=(const FakeWriter&) = delete;
    bool append(const QImage& frame, std::int64_t tick) override
    {
        // Sleeps before taking the lock, so a slow writer does not hold up a test or callback that
        // needs the log.
        std::this_thread::sleep_for(m_log->appendDelay);
        const std::lock_guard lock(m_log->mutex);
        // A failing append stores nothing, so ticks and frames keep the same length.
        if (int(m_log->ticks.size()) == m_log->failAt)
            throw MediaError(MediaError::Code::writeFailed, "the disk is full");
        m_log->ticks.push_back(tick);
        m_log->frames.push_back(frame);
        return true;
    }
    void finish() override
    {
        // The flag is set only after the delay; a test that gives up earlier still sees finished
        // as false.
        std::this_thread::sleep_for(m_log->finishDelay);
        const std::lock_guard lock(m_log->mutex);
        m_log->finished = true;
    }

private:
    std::shared_ptr<WriterLog> m_log;
};

// Answers each grab with what `next(n)` says for the n-th grab (from 0).
class FakeGrabber final : public DisplayFrameGrabber {
public:
    explicit FakeGrabber(std::function<DisplayGrab(int)> next)
        : m_next(std::move(next))
    {
    }
    // Ignores the windows to mask, so masking seen in these tests comes from the session's
    // rectangles. The count belongs to this grabber and begins again at 0 with a new one.
    DisplayGrab grab(const WindowsToMask&) override { return m_next(m_count++); }

private:
    std::function<DisplayGrab(int)> m_next;
    int m_count = 0;
};

// Bounds and pixel bounds are equal, one unit to a pixel, so mask rectangles in the tests can be
// read directly as pixel positions.
ScreenDisplay fakeDisplay()
{
    ScreenDisplay display;
    display.displayID = 7;
    display.bounds = QRectF(0, 0, 80, 60);
    display.pixelBounds = QRect(0, 0, 80, 60);
    return display;
}

// The image has the size the fixture configures, and the grab carries the display as it was at
// that moment, which a test can alter to imitate a moved display.
DisplayGrab frame(QRgb colour = 0xff808080)
{
    DisplayGrab grab;
    grab.status = DisplayGrab::Status::frame;
    grab.image = QImage(80, 60, QImage::Format_RGB32);
    grab.image.fill(colour);
    grab.display = fakeDisplay();
    return grab;
}

// Carries no image or display: for grabs that did not yield a frame.
DisplayGrab status(DisplayGrab::Status s)
{
    DisplayGrab grab;
    grab.status = s;
    return grab;
}

// Runs a session with the fake grabber and writer. Configuration, log and time limit are taken
// over when make is called, so a test changes them before that; a session made earlier keeps
// writing to its own log.
class FakeSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_config.display = fakeDisplay();
        m_config.pixelWidth = 80;
        m_config.pixelHeight = 60;
        m_config.fps = 50;
        m_config.outputPath = m_dir.filePath(QStringLiteral("raw.mov"));
        // The placeholder the scratch folder makes for the writer to replace.
        QFile placeholder(m_config.outputPath);
        // Because the file exists beforehand, finding it gone later proves that the session
        // removed it. The fake writer never touches it.
        ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
    }

    std::unique_ptr<RecordingSession> make(std::function<DisplayGrab(int)> next)
    {
        RecordingSessionParts parts;
        // Each grabber gets its own copy of next.
        parts.openGrabber = [next = std::move(next)] { return std::make_unique<FakeGrabber>(next); };
        // Holds the log itself and not the fixture, so a writer still finishing after the test has
        // moved on has a valid log.
        parts.openWriter = [log = m_log](const QString&, const LiveMovieWriter::Settings& settings) {
            EXPECT_EQ(settings.frameSize, QSize(80, 60));
            return std::make_unique<FakeWriter>(log);
        };
        parts.finishTimeout = m_finishTimeout;
        // Unreadable grabs must persist this long before they end the capture; the waits in the
        // tests are chosen around it.
        parts.failingLimit = 300ms;
        auto session = makeRecordingSession(m_config, std::move(parts));
        session->onInterruption = [this](const QString& text) {
            // The callback may come from a thread of the session, so the list shares the log's
            // mutex.
            const std::lock_guard lock(m_log->mutex);
            m_interruptions.push_back(text);
        };
        return session;
    }

    // Checks both the kind and the exact text. An exception of another type is not caught here and
    // fails the test by itself.
    template <typename Body> void expectFailure(Kind kind, const QString& text, Body body)
    {
        try {
            body();
            ADD_FAILURE() << "no failure";
        } catch (const RecordingSession::Failure& failure) {
            EXPECT_EQ(failure.kind(), kind);
            EXPECT_EQ(QString::fromUtf8(failure.what()), text);
        }
    }

    bool outputExists() const { return QFile::exists(m_config.outputPath); }

    QTemporaryDir m_dir;
    RecordingSession::Configuration m_config;
    std::shared_ptr<WriterLog> m_log = std::make_shared<WriterLog>();
    std::chrono::milliseconds m_finishTimeout = 5s;
    std::vector<QString> m_interruptions;
};

} // namespace

TEST_F(FakeSessionTest, FramesGoOutOnTheGrabClockAndTheDurationRunsFromFirstToLast)
{
    auto session = make([](int) { return frame(); });
    session->start();
    std::this_thread::sleep_for(400ms);
    const auto outcome = session->stop();
    ASSERT_TRUE(m_log->finished);
    const auto& ticks = m_log->ticks;
    // Half of the 20 frames expected in 0.4 s, which also makes front and back valid below.
    ASSERT_GE(ticks.size(), 10u);
    EXPECT_EQ(ticks.front(), 0);
    // Ticks may skip numbers when a grab comes late, but must never repeat or go back.
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GT(ticks[i], ticks[i - 1]);
    // 0.4 s at 50 frames a second, give or take a loaded machine.
    EXPECT_NEAR(double(ticks.back()), 20, 6);
    // Ticks count frame intervals, so ticks 0 to 20 at 50 frames a second give 0.4 s.
    EXPECT_DOUBLE_EQ(outcome.duration, double(ticks.back() - ticks.front()) / 50);
    EXPECT_FALSE(outcome.interruption);
    EXPECT_TRUE(m_interruptions.empty());
}

TEST_F(FakeSessionTest, AOneFrameRecordingLastsOneFrameInterval)
{
    // Only grab 0 yields a frame. The unreadable ones after it last about 100 ms, below the 300 ms
    // limit, so the capture is still running when stop is called.
    auto session = make([](int n) { return n == 0 ? frame() : status(DisplayGrab::Status::unreadable); });
    session->start();
    std::this_thread::sleep_for(100ms);
    const auto outcome = session->stop();
    EXPECT_EQ(m_log->ticks.size(), 1u);
    // First and last tick are the same, which would give a length of zero; the session reports one
    // interval instead, 1/50 = 0.02 s.
    EXPECT_DOUBLE_EQ(outcome.duration, 1.0 / 50);
    EXPECT_TRUE(m_log->finished);
}

TEST_F(FakeSessionTest, AFrameThatFindsTheQueueFullIsDroppedAndCounted)
{
    // Frames come every 10 ms but take 100 ms to write: in 500 ms there are about 50 grabs and
    // about 5 writes, so the queue fills and most frames are dropped.
    m_log->appendDelay = 100ms;
    m_config.fps = 100;
    auto session = make([](int) { return frame(); });
    session->start();
    std::this_thread::sleep_for(500ms);
    const auto outcome = session->stop();
    EXPECT_GT(outcome.droppedFrames, 10);
    // What the queue held when grabbing stopped was still written.
    EXPECT_GE(m_log->ticks.size(), size_t(recordingQueueDepth));
}

TEST_F(FakeSessionTest, MaskRectanglesAreBlackInEveryFrameAndAMovedDisplayDropsFrames)
{
    // Covers x 10 to 29 and y 10 to 24. The pixel (29, 24) is therefore the last one masked and
    // (30, 25) lies just outside.
    m_config.maskDisplayLocalRects = { QRectF(10, 10, 20, 15) };
    // The arrangement the rectangles were measured in. They apply only while the grabbed display
    // still has these bounds.
    m_config.maskDisplayBounds = QRectF(0, 0, 80, 60);
    auto session = make([](int) { return frame(0xffffffff); });
    session->start();
    std::this_thread::sleep_for(150ms);
    session->stop();
    ASSERT_FALSE(m_log->frames.empty());
    for (const QImage& image : m_log->frames) {
        EXPECT_EQ(image.pixel(10, 10), 0xff000000);
        EXPECT_EQ(image.pixel(29, 24), 0xff000000);
        EXPECT_EQ(image.pixel(30, 25), 0xffffffff);
    }

    // The display moved in the arrangement: no rectangle says where to mask.
    m_log = std::make_shared<WriterLog>();
    auto moved = make([](int) {
        DisplayGrab grab = frame(0xffffffff);
        // The grab succeeds, but its display now starts at x 1920 and not at 0 as configured. The
        // frame must be dropped, because writing it could show what was to be hidden.
        grab.display.bounds.moveLeft(1920);
        return grab;
    });
    moved->start();
    std::this_thread::sleep_for(100ms);
    // With each frame dropped the session has nothing to keep, so stop fails and the file is
    // removed.
    expectFailure(Kind::noFramesCaptured, QStringLiteral("No frames were captured."), [&] { moved->stop(); });
    EXPECT_TRUE(m_log->frames.empty());
    EXPECT_FALSE(outputExists());
}

TEST_F(FakeSessionTest, CaptureThatEndsByItselfKeepsWhatWasWrittenAndSaysWhy)
{
    const struct {
        DisplayGrab::Status status;
        const char* reason;
    } cases[] = {
        { DisplayGrab::Status::displayGone, "The display was disconnected." },
        { DisplayGrab::Status::displayResized, "The display changed its size." },
        { DisplayGrab::Status::connectionLost, "The connection to the display was lost." },
        { DisplayGrab::Status::unreadable, "The screen could not be read." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new log for each case, replaced before make so that the new session's writer uses it.
        m_log = std::make_shared<WriterLog>();
        m_interruptions.clear();
        const auto ending = c.status;
        // Grabs 0 to 4 are frames, about 100 ms at 50 a second, and the ending follows from grab 5
        // on. That is why exactly five ticks are expected below.
        auto session = make([ending](int n) { return n < 5 ? frame() : status(ending); });
        session->start();
        // Well past the end of capture (unreadable grabs end it after 0.3 s).
        std::this_thread::sleep_for(700ms);
        const auto outcome = session->stop();
        // An interruption is not a failure: stop returns normally, with the reason in the outcome
        // and the movie finished.
        EXPECT_EQ(outcome.interruption, QString::fromUtf8(c.reason));
        EXPECT_EQ(m_log->ticks.size(), 5u);
        EXPECT_TRUE(m_log->finished);
        // The ending status is returned for any further grab too, yet the callback may run only
        // once.
        ASSERT_EQ(m_interruptions.size(), 1u);
        EXPECT_EQ(m_interruptions[0], QString::fromUtf8(c.reason));
    }

    // Cut short before anything was written: nothing to keep.
    m_log = std::make_shared<WriterLog>();
    auto empty = make([](int n) {
        // Grab 0 must not be displayGone, since that would already make start fail. An unreadable
        // grab is tolerated, so the session starts and then ends without a frame.
        return n == 0 ? status(DisplayGrab::Status::unreadable) : status(DisplayGrab::Status::displayGone);
    });
    empty->start();
    std::this_thread::sleep_for(100ms);
    expectFailure(Kind::noFramesCaptured, QStringLiteral("No frames were captured."), [&] { empty->stop(); });
    // A writer that got no frame is dropped without finish.
    EXPECT_FALSE(m_log->finished);
    EXPECT_TRUE(m_log->destroyed);
    EXPECT_FALSE(outputExists());
}

TEST_F(FakeSessionTest, AWriterThatFailsLosesTheRecordingWithItsReason)
{
    // Frames 0 to 2 are stored and the fourth append throws while the capture is running. The
    // error is kept until stop, which reports it with the writer's own text after "Writing failed:
    // ".
    m_log->failAt = 3;
    auto session = make([](int) { return frame(); });
    session->start();
    std::this_thread::sleep_for(200ms);
    expectFailure(Kind::writeFailed, QStringLiteral("Writing failed: the disk is full"), [&] { session->stop(); });
    // After a failed append the writer is not asked to finish, and what it had written is removed.
    EXPECT_FALSE(m_log->finished);
    EXPECT_TRUE(m_log->destroyed);
    EXPECT_FALSE(outputExists());
}

TEST_F(FakeSessionTest, AFinishPastTheTimeOutFailsOnceAndTheSessionGoesWithoutWaiting)
{
    // finish takes 1500 ms against a limit of 200 ms, so stop has to give up long before the
    // writer is done.
    m_finishTimeout = 200ms;
    m_log->finishDelay = 1500ms;
    auto session = make([](int) { return frame(); });
    session->start();
    std::this_thread::sleep_for(100ms);
    const auto before = std::chrono::steady_clock::now();
    expectFailure(
        Kind::finishTimedOut, QStringLiteral("The file did not finish writing in time."), [&] { session->stop(); });
    session.reset();
    // The bound lies between the 200 ms limit and the 1500 ms finish: staying below it shows that
    // neither stop nor the destructor waited for the writer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);
    // The writer finishes in the background all the same.
    std::this_thread::sleep_for(2s);
    // The finish ran on a background thread that stop did not wait for, so the lock is needed to
    // read the flag.
    const std::lock_guard lock(m_log->mutex);
    EXPECT_TRUE(m_log->finished);
}

TEST_F(FakeSessionTest, AStartThatFailsLeavesNoFile)
{
    // The writer cannot be made.
    {
        RecordingSessionParts parts;
        parts.openGrabber = [] { return std::make_unique<FakeGrabber>([](int) { return frame(); }); };
        // Fails the way a writer does when it cannot open its file. The session turns the
        // MediaError into a startFailed failure and puts its own words in front of the reason.
        parts.openWriter = [](const QString&, const LiveMovieWriter::Settings&) -> std::unique_ptr<LiveMovieWriter> {
            throw MediaError(MediaError::Code::writeFailed, "cannot open the output: Permission denied");
        };
        auto session = makeRecordingSession(m_config, parts);
        expectFailure(Kind::startFailed,
            QStringLiteral("Could not start writing: cannot open the output: Permission denied"),
            [&] { session->start(); });
        EXPECT_FALSE(outputExists());
    }
    // The display cannot be grabbed: its reason is passed on, the writer goes.
    {
        // The case before removed the placeholder; without a new one the check for a missing file
        // would prove nothing.
        QFile(m_config.outputPath).open(QIODevice::WriteOnly);
        RecordingSessionParts parts;
        parts.openGrabber = []() -> std::unique_ptr<DisplayFrameGrabber> {
            throw ScreenListingError("the X display cannot be opened");
        };
        parts.openWriter = [log = m_log](const QString&, const LiveMovieWriter::Settings&) {
            return std::make_unique<FakeWriter>(log);
        };
        auto session = makeRecordingSession(m_config, parts);
        // Unlike the writer's error, the grabber's exception reaches the caller with its own type.
        EXPECT_THROW(session->start(), ScreenListingError);
        // Holds only if a writer had been opened, so this also covers cleaning up a start that got
        // halfway.
        EXPECT_TRUE(m_log->destroyed);
        EXPECT_FALSE(m_log->finished);
        EXPECT_FALSE(outputExists());
    }
    // The display is gone by the first grab.
    {
        QFile(m_config.outputPath).open(QIODevice::WriteOnly);
        // start makes the first grab itself, so a display that is already gone is reported there
        // and not at stop.
        auto session = make([](int) { return status(DisplayGrab::Status::displayGone); });
        EXPECT_THROW(session->start(), Error);
        EXPECT_FALSE(outputExists());
    }
    // A frame rate no writer takes.
    {
        QFile(m_config.outputPath).open(QIODevice::WriteOnly);
        // Must be refused before it is used, as a frame interval is one second divided by the
        // rate.
        m_config.fps = 0;
        auto session = make([](int) { return frame(); });
        EXPECT_THROW(session->start(), RecordingSession::Failure);
        EXPECT_FALSE(outputExists());
    }
}

// ---- The real session on an X server of the test's own ----

namespace {

// A top-level window of one colour, repainted in another on request.
class ColourWindow {
public:
    ColourWindow(const QString& display, QRect rect, QRgb colour)
    {
        const QByteArray name = display.toLocal8Bit();
        m_c = xcb_connect(name.constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        // Drops the alpha byte: 0xff2080e0 becomes the pixel value 0x2080e0, with red, green and
        // blue in the order a usual 24-bit visual takes.
        const std::uint32_t values[] = { colour & 0xffffffu };
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<std::int16_t>(rect.x()),
            static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
            static_cast<std::uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL, values);
        xcb_map_window(m_c, m_window);
        // Requests are buffered on the client side; without the flush the window might not appear.
        xcb_flush(m_c);
    }
    // Closing the connection also makes the server destroy the window.
    ~ColourWindow() { xcb_disconnect(m_c); }
    ColourWindow(const ColourWindow&) = delete;
    ColourWindow& operator=(const ColourWindow&) = delete;

    std::uint32_t id() const { return m_window; }
    void paint(QRgb colour)
    {
        // A new background does not change what is already on screen, so the window is cleared
        // afterwards to show it.
        const std::uint32_t values[] = { colour & 0xffffffu };
        xcb_change_window_attributes(m_c, m_window, XCB_CW_BACK_PIXEL, values);
        // A width and height of 0 reach to the window's edges, so the whole window is repainted.
        xcb_clear_area(m_c, 0, m_window, 0, 0, 0, 0);
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
};

// Runs the real grabber and writer against a private X server. Tests are skipped when that server
// or one of the tools is not available.
class X11RecordingSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_display.failure().isEmpty())
            GTEST_SKIP() << m_display.failure().toStdString();
        for (const char* tool : { "xrandr", "ffprobe" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        m_source = x11ScreenSource(X11ScreenOptions { m_display.name(), true });
    }

    // An empty name takes the first display listed. An unknown name gives a default display, so a
    // test that depends on a certain one should check what it got.
    ScreenDisplay displayNamed(const QString& name) const
    {
        for (const ScreenDisplay& d : m_source->content().displays)
            if (name.isEmpty() || d.name == name)
                return d;
        return {};
    }

    RecordingSession::Configuration configure(const ScreenDisplay& display, int fps) const
    {
        RecordingSession::Configuration config;
        config.display = display;
        // The movie has the size of the display in pixels, which may differ from its logical
        // bounds.
        config.pixelWidth = display.pixelBounds.width();
        config.pixelHeight = display.pixelBounds.height();
        config.fps = fps;
        config.showsCursor = false;
        config.outputPath = m_dir.filePath(QStringLiteral("raw.mov"));
        return config;
    }

    // The closures copy the display and the server's name, so they do not depend on the config or
    // the fixture staying alive. Limits not set here keep their defaults.
    std::unique_ptr<RecordingSession> make(const RecordingSession::Configuration& config) const
    {
        RecordingSessionParts parts;
        parts.openGrabber = [display = config.display, name = m_display.name()] {
            return openX11DisplayGrabber(display, { name, true, false });
        };
        parts.openWriter = [](const QString& path, const LiveMovieWriter::Settings& settings) {
            return openLiveMovieWriter(path, settings);
        };
        return makeRecordingSession(config, std::move(parts));
    }

    // Declared before m_source, so the server is still there when the source is destroyed.
    PrivateDisplay m_display;
    std::shared_ptr<ScreenSource> m_source;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(X11RecordingSessionTest, ThreeSecondsOfAChangingScreenBecomeAnH264MovieWithTheMaskedWindowFilled)
{
    ColourWindow changing(m_display.name(), { 50, 50, 400, 300 }, 0xff2080e0);
    ColourWindow excluded(m_display.name(), { 600, 200, 300, 200 }, 0xffe03020);
    // Gives the server time to show both windows before the display is read and recording begins.
    QTest::qWait(300);
    auto config = configure(displayNamed({}), 30);
    const std::uint32_t hidden = excluded.id();
    // Asked for the windows to mask during the recording; the id is copied, so the closure needs
    // nothing from the window object.
    config.windowsToMask = [hidden](const ShareableContent&) { return std::vector<std::uint32_t> { hidden }; };
    auto session = make(config);
    const auto starting = std::chrono::steady_clock::now();
    session->start();
    const auto begun = std::chrono::steady_clock::now();
    // Both windows change every 50 ms. The excluded one is repainted too, so a mask that failed
    // for even some frames would let one of its bright colours through.
    for (int i = 0; std::chrono::steady_clock::now() - begun < 3s; ++i) {
        changing.paint(i % 2 ? 0xff2080e0 : 0xff40c040);
        excluded.paint(i % 2 ? 0xffe03020 : 0xfff0f0f0);
        std::this_thread::sleep_for(50ms);
    }
    const auto stopping = std::chrono::steady_clock::now();
    const auto outcome = session->stop();
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_FALSE(outcome.interruption);
    // The movie lasts as long as the session ran: at least from just after
    // the start to the stop (less a frame or two), at most from just before
    // the start to the stop's return. A loaded machine stretches both alike.
    const double ran = std::chrono::duration<double>(stopping - begun).count();
    const double spanned = std::chrono::duration<double>(stopped - starting).count();
    // Allows 0.2 s below the shortest possible run and 0.1 s above the longest. It is used for the
    // session's own figure and for the one ffprobe reads from the file.
    const auto lastsAsLongAsTheSession = [&](double seconds) {
        EXPECT_GE(seconds, ran - 0.2);
        EXPECT_LE(seconds, spanned + 0.1);
    };
    lastsAsLongAsTheSession(outcome.duration);

    const QString path = config.outputPath;
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringLiteral("h264"));
    const ToolRun format = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=format_name,duration", "-of", "default=noprint_wrappers=1", path });
    ASSERT_TRUE(format.ok());
    EXPECT_TRUE(format.out.contains("format_name=mov")) << format.out.toStdString();
    // "duration=" has nine characters, so this takes the rest of the output after it; duration is
    // the last entry printed, which leaves only the number.
    lastsAsLongAsTheSession(format.out.mid(format.out.indexOf("duration=") + 9).trimmed().toDouble());
    // H.264 with the common 4:2:0 colour sampling needs even sides.
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("width")).toInt() % 2, 0);
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("height")).toInt() % 2, 0);

    // Every frame: the excluded window is black, never its own colours.
    VideoFrameReader reader(path);
    int frames = 0;
    std::set<QRgb> changingColours;
    while (reader.readNext()) {
        const QImage image = reader.frameImage();
        ++frames;
        // The excluded window covers x 600 to 899 and y 200 to 399. The points are its centre and
        // two spots about 10 pixels inside opposite corners, clear of edges that compression
        // blurs.
        for (const QPoint p : { QPoint(610, 210), QPoint(750, 300), QPoint(890, 390) }) {
            const QRgb c = image.pixel(p);
            // The encoding is lossy, so black may come back slightly off; the window's own colours
            // have channels far above 6.
            EXPECT_NEAR(qRed(c), 0, 6) << frames;
            EXPECT_NEAR(qGreen(c), 0, 6) << frames;
            EXPECT_NEAR(qBlue(c), 0, 6) << frames;
        }
        // Reads the centre of the changing window and keeps the top two bits of each channel:
        // 0x2080e0 becomes 0x0080c0 and 0x40c040 stays as it is. Seeing two values shows that the
        // movie follows the screen and does not repeat one picture.
        changingColours.insert(image.pixel(250, 200) & 0xffc0c0c0);
    }
    // A loaded machine grabs fewer frames than the rate asks for; a grabber
    // that stalls leaves far fewer than two in three.
    EXPECT_GE(frames, int(outcome.duration * 30 * 2 / 3));
    EXPECT_GE(changingColours.size(), 2u);
}

TEST_F(X11RecordingSessionTest, AMonitorRemovedMidRecordingLeavesAPlayableMovieCutShort)
{
    // Defines a monitor of 640 by 400 pixels at the origin, tied to no output, so it can be
    // removed later without touching real screen settings. The numbers after the slashes are
    // millimetres.
    ASSERT_TRUE(m_display.run(QStringLiteral("xrandr"),
        { QStringLiteral("--setmonitor"), QStringLiteral("REC"), QStringLiteral("640/169x400/106+0+0"),
            QStringLiteral("none") }));
    auto config = configure(displayNamed(QStringLiteral("REC")), 30);
    // Stops here if the monitor was not found, as displayNamed would then have returned a default
    // display.
    ASSERT_EQ(config.pixelWidth, 640);
    auto session = make(config);
    // Atomic because the callback may run on a thread of the session while the test reads it.
    std::atomic<int> told { 0 };
    session->onInterruption = [&](const QString&) { ++told; };
    session->start();
    QTest::qWait(1000);
    ASSERT_TRUE(m_display.run(QStringLiteral("xrandr"), { QStringLiteral("--delmonitor"), QStringLiteral("REC") }));
    QTest::qWait(500);
    // The callback has to come while the session is still open, before stop is called, and only
    // once.
    EXPECT_EQ(told.load(), 1);
    const auto outcome = session->stop();
    EXPECT_EQ(outcome.interruption, QStringLiteral("The display was disconnected."));
    EXPECT_GT(outcome.duration, 0.5);
    // The movie was finished despite the interruption, so it can be probed and decoded and still
    // has the removed monitor's width.
    EXPECT_EQ(probeStream(config.outputPath, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("640"));
    VideoFrameReader reader(config.outputPath);
    int frames = 0;
    while (reader.readNext())
        ++frames;
    // About one second at 30 frames a second was recorded before the removal; half of that is
    // enough on a loaded machine.
    EXPECT_GE(frames, 15);
}

TEST_F(X11RecordingSessionTest, NoFrameOrNoStartLeavesNoFile)
{
    // Every frame's window list is unreadable: nothing is ever written.
    auto config = configure(displayNamed({}), 30);
    config.windowsToMask = [](const ShareableContent&) -> std::vector<std::uint32_t> {
        // Without the list the session cannot tell what to hide, so it must drop the frame and not
        // write it unmasked. start still succeeds and the failure shows only at stop.
        throw std::runtime_error("the excluded applications cannot be read");
    };
    auto session = make(config);
    session->start();
    QTest::qWait(500);
    try {
        session->stop();
        ADD_FAILURE() << "a movie without frames";
    } catch (const RecordingSession::Failure& failure) {
        EXPECT_EQ(failure.kind(), Kind::noFramesCaptured);
    }
    // Checks the whole folder and not just the movie's path, so a leftover under another name
    // would be found too.
    EXPECT_TRUE(folderEntries(m_dir.path()).isEmpty());

    // A folder that cannot be written.
    auto unwritable = configure(displayNamed({}), 30);
    // The folder "missing" does not exist, so the real writer cannot open its file; the check at
    // the end shows that the folder is not created either.
    unwritable.outputPath = m_dir.filePath(QStringLiteral("missing/raw.mov"));
    try {
        make(unwritable)->start();
        ADD_FAILURE() << "started";
    } catch (const RecordingSession::Failure& failure) {
        EXPECT_EQ(failure.kind(), Kind::startFailed);
    }
    EXPECT_TRUE(folderEntries(m_dir.path()).isEmpty());
}
