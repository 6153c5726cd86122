// A scrolling capture of a real X screen: a terminal on an X server of the
// test's own shows a page a few lines at a time, scrolling between grabs;
// the stitched picture equals the same page shown whole in a taller terminal.

#include "Capture/CaptureEngine.h"
#include "Capture/ScrollingCaptureController.h"
#include "Support/FakeCaptureDesktopSupport.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// The steps must fill the page exactly: 10 rows and then 5 steps of 4 make 30 lines. A step must
// also stay smaller than the viewer, so that successive views overlap, here by 6 rows.
constexpr int pageLines = 30;
constexpr int viewerRows = 10;
constexpr int stepLines = 4;

// Lines of different lengths and words, so that no two look alike.
QString pageLine(int i)
{
    QString line = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    const int length = 6 + (i * 7) % 25;
    while (line.size() < length)
        line += QStringLiteral(" w%1").arg(i);
    return line.left(length);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Empty `bytes` also succeed, as 0 bytes are written and 0 expected; the "go" files are made
    // this way. The file is closed on return, so a shell can read it from then on.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class FixedPicker final : public SelectionPicker {
public:
    void select(
        SelectionMode, const ShareableContent&, std::function<void(std::optional<SelectionResult>)> done) override
    {
        // Held until the test knows where the viewer window is and can answer with its frame.
        pending = std::move(done);
    }
    std::optional<QImage> takeAreaFrame() override { return std::nullopt; }
    std::optional<RunningApplication> takeLastActivatedApp() override { return std::nullopt; }
    std::function<void(std::optional<SelectionResult>)> pending;
};

class ScrollingCaptureOnScreenTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The scripts end in a long sleep, so the terminals must be killed. This also runs after a
        // failed assertion or a skip, when one of them may never have started.
        for (QProcess* terminal : { &m_viewer, &m_reference })
            if (terminal->state() != QProcess::NotRunning) {
                terminal->kill();
                terminal->waitForFinished(5000);
            }
    }

    void startTerminal(QProcess& process, const QString& display, const QString& title, int rows, const QString& x,
        const QString& script)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        // Set for the child process only; the test's own $DISPLAY stays as it is.
        env.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(env);
        // The scripts name their files without a path, so they have to run in this directory.
        process.setWorkingDirectory(m_dir.path());
        // No border and no scroll bar: the window's height is then just rows times the height of a
        // text row, which the checks on the captured sizes rely on. The title is how the test
        // finds the window.
        process.start(QStringLiteral("xterm"),
            { QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("-fs"), QStringLiteral("11"),
                QStringLiteral("-b"), QStringLiteral("0"), QStringLiteral("-bw"), QStringLiteral("0"),
                QStringLiteral("+sb"), QStringLiteral("-geometry"), QStringLiteral("40x%1+%2+20").arg(rows).arg(x),
                QStringLiteral("-bg"), QStringLiteral("white"), QStringLiteral("-fg"), QStringLiteral("black"),
                QStringLiteral("-T"), title, QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                script });
    }

    QTemporaryDir m_dir;
    QProcess m_viewer;
    QProcess m_reference;
};

} // namespace

TEST_F(ScrollingCaptureOnScreenTest, AScrolledTerminalStitchesToThePageShownWhole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "needs xterm";
    PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    ASSERT_TRUE(m_dir.isValid());

    // The page, the part the viewer shows first, and each scroll step; the
    // last line never ends in a newline, so the terminal scrolls only when told.
    QStringList lines;
    for (int i = 1; i <= pageLines; ++i)
        lines << pageLine(i);
    ASSERT_TRUE(writeFile(m_dir.filePath("page.txt"), lines.join(u'\n').toUtf8()));
    ASSERT_TRUE(writeFile(m_dir.filePath("head.txt"), lines.mid(0, viewerRows).join(u'\n').toUtf8()));
    // (30 - 10) / 4 = 5 steps.
    const int steps = (pageLines - viewerRows) / stepLines;
    for (int s = 1; s <= steps; ++s)
        ASSERT_TRUE(writeFile(m_dir.filePath(QStringLiteral("step%1.txt").arg(s)),
            (u'\n' + lines.mid(viewerRows + (s - 1) * stepLines, stepLines).join(u'\n')).toUtf8()));
    // A visible cursor would be caught in the frames at a different place of the page each time,
    // and the views would no longer match where they overlap.
    const QString hideCursor = QStringLiteral("printf '\\033[?25l'; ");
    // The viewer prints step i only once the file go<i> exists, so the test decides when it
    // scrolls. The final sleep keeps the window open.
    startTerminal(m_viewer, display.name(), QStringLiteral("viewer"), viewerRows, QStringLiteral("20"),
        hideCursor
            + QStringLiteral("cat head.txt; i=1; while [ $i -le %1 ]; do while [ ! -e go$i ]; do sleep 0.05; done; "
                             "cat step$i.txt; i=$((i+1)); done; sleep 300")
                  .arg(steps));
    startTerminal(m_reference, display.name(), QStringLiteral("reference"), pageLines, QStringLiteral("500"),
        hideCursor + QStringLiteral("cat page.txt; sleep 300"));
    ASSERT_TRUE(m_viewer.waitForStarted(5000) && m_reference.waitForStarted(5000));

    UserDefaults defaults(m_dir.filePath("settings.json"));
    // The engine is given the private display by name, so it does not depend on $DISPLAY.
    auto engine = std::make_shared<CaptureEngine>(defaults, x11ScreenSource(X11ScreenOptions { display.name(), true }));
    const auto windowTitled = [](const ShareableContent& content, const QString& title) -> std::optional<ScreenWindow> {
        for (const ScreenWindow& window : content.windows)
            if (window.title == title)
                return window;
        return std::nullopt;
    };
    QElapsedTimer waited;
    waited.start();
    ShareableContent content;
    // A started process has no window yet, so the screen is listed again until both titles are
    // there or 15 seconds have passed.
    for (;;) {
        content = engine->currentContent();
        if (windowTitled(content, "viewer") && windowTitled(content, "reference"))
            break;
        ASSERT_LT(waited.elapsed(), 15000) << "the terminals never appeared";
        QTest::qWait(100);
    }
    // A listed window may not have drawn its text yet.
    QTest::qWait(1000);
    ASSERT_FALSE(content.displays.empty());
    const ScreenDisplay screen = content.displays.front();
    const ScreenWindow viewer = *windowTitled(content, "viewer");
    const ScreenWindow reference = *windowTitled(content, "reference");
    // Window frames are in the coordinates of the whole desktop, while a capture wants them
    // relative to the display, hence the shift by its origin.
    const QImage whole
        = engine->captureRect(reference.frame.translated(-screen.bounds.topLeft()), screen, content, false);
    // A remainder would mean that something besides the 30 text rows is in the picture, and the
    // row height below would be wrong.
    ASSERT_EQ(whole.height() % pageLines, 0) << whole.height();
    const int rowHeight = whole.height() / pageLines;
    // Both terminals must use the same row height, or the stitched picture could not match the
    // reference.
    ASSERT_EQ(viewer.frame.height(), viewerRows * rowHeight);

    auto pickerOwned = std::make_unique<FixedPicker>();
    FixedPicker* picker = pickerOwned.get();
    std::deque<std::function<void()>> waits;
    std::optional<QImage> stitched;
    test::FakeCaptureDesktop desktop;
    desktop.frontmost.reset();
    test::StepScheduler scheduler;
    // Only the action is kept. The delays don't matter here, as the test fires each wait itself
    // when the terminal is ready.
    scheduler.onSchedule = [&](test::StepScheduler::Step step) { waits.push_back(std::move(step.fire)); };
    ScrollingCaptureController controller(ScrollingCaptureController::Dependencies { .defaults = defaults,
        .engine = engine,
        .picker = std::move(pickerOwned),
        .desktop = desktop,
        .scheduler = scheduler,
        .handOver = [&](const QImage& image, const std::optional<QString>&, std::function<void()> done) {
            stitched = image;
            // Calling this at once lets the controller go idle, which the test waits for after the
            // last toggle.
            done();
        } });

    controller.toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(picker->pending); }, 5000));
    std::exchange(picker->pending, nullptr)(
        SelectionResult::area(screen.displayID, viewer.frame.translated(-screen.bounds.topLeft())));
    ASSERT_EQ(controller.phase(), ScrollingCaptureController::Phase::capturing);
    // Each wait ends once the terminal has scrolled and drawn; two more
    // grabs see the page standing still.
    const auto next = [&] {
        ASSERT_FALSE(waits.empty());
        auto then = std::move(waits.front());
        waits.pop_front();
        then();
        // A new wait in the queue means that the grab has been made and dealt with, so the
        // terminal may scroll again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !waits.empty(); }, 10000));
    };
    next();
    for (int s = 1; s <= steps; ++s) {
        ASSERT_TRUE(writeFile(m_dir.filePath(QStringLiteral("go%1").arg(s)), {}));
        // Covers the viewer's 0.05 second polling and the time it needs to draw; a grab in the
        // middle of a scroll would give a mixed frame.
        QTest::qWait(500);
        next();
    }
    next();
    next();
    // One frame for the first view and one for each of the 5 steps; the two grabs of the standing
    // page add none.
    EXPECT_EQ(controller.frameCount(), steps + 1);
    controller.toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.phase() == ScrollingCaptureController::Phase::idle; }, 20000));
    EXPECT_TRUE(desktop.permissionGuidance.empty()) << "the screen could not be listed";
    EXPECT_TRUE(desktop.alerts.isEmpty()) << desktop.alerts.join(u'\n').toStdString();
    ASSERT_TRUE(stitched);

    // Must hold before the loop, which uses the width and height of one picture to read both. The
    // expected height is 10 + 5 × 4 = 30 rows of text.
    ASSERT_EQ(stitched->size(), whole.size());
    // Equal but for a little antialiasing at most: no seam is off by a row.
    const QImage a = stitched->convertToFormat(QImage::Format_RGB32);
    const QImage b = whole.convertToFormat(QImage::Format_RGB32);
    std::int64_t differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        // RGB32 stores each pixel as one 32-bit QRgb, which is what makes this cast valid.
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The channel that differs most decides, so a change in one colour alone is not
            // averaged away.
            const int d = std::max({ std::abs(qRed(rowA[x]) - qRed(rowB[x])),
                std::abs(qGreen(rowA[x]) - qGreen(rowB[x])), std::abs(qBlue(rowA[x]) - qBlue(rowB[x])) });
            if (d > 32)
                ++differing;
        }
    }
    // At most one pixel in 200 may differ, half a percent of the picture.
    EXPECT_LE(differing, std::int64_t(a.width()) * a.height() / 200)
        << differing << " of " << a.width() * a.height() << " pixels differ";
}
