/*
 * Drives CaptureEngine against a scripted screen source instead of a real display. The source logs
 * each grab before answering, so the tests can check both what the engine hands back and what it
 * asked for: pixel rectangle, output size, masked windows and cursor flag. Geometry goes in as
 * points and must come out as the display's own pixels, which is why the fixture pairs a 1×
 * monitor with a 1.5× one. Failures travel as CaptureEngine::Failure exceptions, which the fixture
 * turns into plain error values to compare.
 */
#include "Capture/CaptureEngine.h"

#include "VeilbrookAppKit/ExcludedApps.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace veilbrook;

namespace {

// Records what the engine asks of the screen and answers with a blank image
// of the size asked for.
class FakeScreenSource final : public ScreenSource {
public:
    struct AreaGrab {
        QRect pixelRect;
        QSize outputSize;
        std::vector<std::uint32_t> masked;
        bool showsCursor = false;
    };
    struct WindowGrab {
        std::uint32_t windowID = 0;
        QSize outputSize;
        bool showsCursor = false;
    };

    ShareableContent content() override
    {
        if (listingFails)
            throw ScreenListingError("no display");
        return listed;
    }
    QImage grabDisplayArea(const QRect& pixelRect, const QSize& outputSize,
        const std::vector<std::uint32_t>& maskedWindows, bool showsCursor) override
    {
        // Logged before the outcome is decided, so a grab that fails still counts as one that was
        // asked for.
        areaGrabs.push_back({ pixelRect, outputSize, maskedWindows, showsCursor });
        // A null image is how this source reports a failed grab; it does not throw as the listing
        // does.
        return grabsFail ? QImage() : blank(outputSize);
    }
    QImage grabWindow(std::uint32_t windowID, const QSize& outputSize, bool showsCursor) override
    {
        windowGrabs.push_back({ windowID, outputSize, showsCursor });
        return grabsFail ? QImage() : blank(outputSize);
    }

    static QImage blank(const QSize& size)
    {
        // The image has exactly the size asked for, so a result of another size would mean the
        // engine had rescaled it.
        QImage image(size, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        return image;
    }

    bool listingFails = false;
    bool grabsFail = false;
    ShareableContent listed;
    std::vector<AreaGrab> areaGrabs;
    std::vector<WindowGrab> windowGrabs;
};

// Point bounds and pixel bounds are given separately because they need not agree exactly: 1707
// points at 1.5 make 2560.5, while the monitor has 2560 pixels.
ScreenDisplay display(QRectF bounds, QRect pixels, double scale)
{
    ScreenDisplay d;
    d.displayID = 7;
    d.name = QStringLiteral("DP-1");
    d.bounds = bounds;
    d.pixelBounds = pixels;
    d.scale = scale;
    return d;
}

// The class string fills both text fields of the owner. The own flag alone marks a window as the
// application's.
ScreenWindow window(std::uint32_t id, QRectF frame, const char* wmClass, bool own)
{
    ScreenWindow w;
    w.windowID = id;
    w.frame = frame;
    w.owner = ScreenApplication { id * 10, QString::fromLatin1(wmClass), QString::fromLatin1(wmClass), own };
    return w;
}

class CaptureEngineTest : public ::testing::Test {
protected:
    // Returns the error that the call throws. If nothing is thrown, the test is marked failed and
    // contentUnavailable comes back, a value no test here expects, so the caller's comparison
    // fails too.
    CaptureEngine::CaptureError failureOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const CaptureEngine::Failure& failure) {
            return failure.error();
        }
        ADD_FAILURE() << "no failure";
        return CaptureEngine::CaptureError::contentUnavailable;
    }

    // Members are built in this order and destroyed in reverse: the settings file needs the
    // directory, and the engine needs both the settings and the source.
    QTemporaryDir m_dir;
    UserDefaults m_defaults { m_dir.filePath("settings.json") };
    std::shared_ptr<FakeScreenSource> m_source = std::make_shared<FakeScreenSource>();
    CaptureEngine m_engine { m_defaults, m_source };
    // A 1.5× monitor right of a 1× one.
    ScreenDisplay m_left = display({ 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1.0);
    ScreenDisplay m_right = display({ 1920, 0, 1707, 960 }, { 1920, 0, 2560, 1440 }, 1.5);
};

} // namespace

TEST_F(CaptureEngineTest, AListingErrorIsAMissingPermission)
{
    m_source->listingFails = true;
    EXPECT_EQ(failureOf([&] { m_engine.currentContent(); }), CaptureEngine::CaptureError::permissionDenied);
    // The same engine is asked again, so an earlier refusal must not stick once listing works.
    m_source->listingFails = false;
    m_source->listed.displays = { m_left };
    EXPECT_EQ(m_engine.currentContent().displays.size(), 1u);
}

TEST_F(CaptureEngineTest, ShootsDisplaysAndRectanglesInTheDisplaysOwnPixels)
{
    ShareableContent content;
    content.displays = { m_left, m_right };

    const QImage whole = m_engine.captureDisplay(m_right, content, true);
    ASSERT_EQ(m_source->areaGrabs.size(), 1u);
    // Its own pixels, though its 1707 points would round to 2561 of them.
    EXPECT_EQ(m_source->areaGrabs[0].pixelRect, QRect(1920, 0, 2560, 1440));
    EXPECT_EQ(m_source->areaGrabs[0].outputSize, QSize(2560, 1440));
    EXPECT_TRUE(m_source->areaGrabs[0].showsCursor);
    EXPECT_EQ(whole.size(), QSize(2560, 1440));

    // A rectangle grows to whole pixels at the display's scale before it is shot.
    const QImage part = m_engine.captureRect(QRectF(10.3, 5.2, 100.1, 50.0), m_right, content, false);
    ASSERT_EQ(m_source->areaGrabs.size(), 2u);
    // At 1.5: x 15.45..165.6 → pixels 15..166, y 7.8..82.8 → 7..83.
    EXPECT_EQ(m_source->areaGrabs[1].pixelRect, QRect(1920 + 15, 7, 151, 76));
    EXPECT_EQ(m_source->areaGrabs[1].outputSize, QSize(151, 76));
    EXPECT_FALSE(m_source->areaGrabs[1].showsCursor);
    EXPECT_EQ(part.size(), QSize(151, 76));

    // A rectangle reaching past the display's last pixel is cut at it.
    m_engine.captureRect(QRectF(1700, 950, 7, 10), m_right, content, false);
    // In pixels x runs from 1700 × 1.5 = 2550 to 1707 × 1.5 = 2560.5, which would grow to 2561 but
    // stops at 2560, leaving 10. Vertically 1425 to 1440 leaves 15. The next rectangle starts at
    // 1710 × 1.5 = 2565, already past the edge.
    EXPECT_EQ(m_source->areaGrabs.back().pixelRect, QRect(1920 + 2550, 1425, 10, 15));
    EXPECT_EQ(m_source->areaGrabs.back().outputSize, QSize(10, 15));
    // One wholly outside it has no pixels.
    EXPECT_EQ(failureOf([&] { m_engine.captureRect(QRectF(1710, 0, 10, 10), m_right, content, false); }),
        CaptureEngine::CaptureError::captureFailed);
}

TEST_F(CaptureEngineTest, ARectangleWithoutPixelsFailsWithoutAskingTheScreen)
{
    ShareableContent content;
    content.displays = { m_left };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const QRectF& rect :
        { QRectF(10, 10, 0, 20), QRectF(10, 10, 20, 0), QRectF(10, 10, nan, 20), QRectF(0, 0, 1e9, 10) }) {
        // Zero width, zero height and a NaN width leave nothing to shoot. A width of 1e9 is
        // refused outright rather than cut at the display's edge as a small overhang is.
        EXPECT_EQ(failureOf([&] { m_engine.captureRect(rect, m_left, content, false); }),
            CaptureEngine::CaptureError::captureFailed)
            << rect.width() << "x" << rect.height();
    }
    // An empty log shows that all four were turned down before the source was reached.
    EXPECT_TRUE(m_source->areaGrabs.empty());
    // A display without a usable scale is shot at 1.
    ScreenDisplay odd = m_left;
    odd.scale = nan;
    m_engine.captureRect(QRectF(1, 1, 10, 10), odd, content, false);
    ASSERT_EQ(m_source->areaGrabs.size(), 1u);
    EXPECT_EQ(m_source->areaGrabs[0].pixelRect, QRect(1, 1, 10, 10));
}

TEST_F(CaptureEngineTest, AFailedGrabIsACaptureFailure)
{
    ShareableContent content;
    content.displays = { m_left };
    const ScreenWindow w = window(3, { 10, 10, 100, 100 }, "XTerm", false);
    m_source->grabsFail = true;
    EXPECT_EQ(failureOf([&] { m_engine.captureDisplay(m_left, content, false); }),
        CaptureEngine::CaptureError::captureFailed);
    EXPECT_EQ(
        failureOf([&] { m_engine.captureWindow(w, content, false); }), CaptureEngine::CaptureError::captureFailed);
}

TEST_F(CaptureEngineTest, DisplayWideShotsMaskExcludedAndOwnWindowsAndAWindowShotMasksNothing)
{
    // The engine already exists at this point, so the exclusion has to be picked up from the
    // settings when a shot is taken.
    ExcludedApps::add(m_defaults, { QStringLiteral("Chat"), QStringLiteral("Chat") });
    ShareableContent content;
    content.displays = { m_left, m_right };
    content.windows = { window(1, { 50, 50, 200, 100 }, "VeilBrook", true),
        window(2, { 100, 100, 300, 200 }, "Chat", false), window(3, { 1900, 100, 300, 200 }, "XTerm", false) };

    m_engine.captureDisplay(m_left, content, false);
    m_engine.captureRect(QRectF(0, 0, 10, 10), m_right, content, false);
    ASSERT_EQ(m_source->areaGrabs.size(), 2u);
    // Window 1 is masked as the application's own, window 2 through the exclusion list; window 3
    // is neither. Both lie entirely on the left monitor, yet the shot of the right one masks them
    // too: the mask is not narrowed to the display being shot.
    for (const auto& grab : m_source->areaGrabs)
        EXPECT_EQ(grab.masked, (std::vector<std::uint32_t> { 1, 2 }));
    EXPECT_TRUE(m_engine.exclusionListReadable());

    // The window straddling both monitors takes the scale of the first it touches.
    const QImage shot = m_engine.captureWindow(content.windows[2], content, true);
    ASSERT_EQ(m_source->windowGrabs.size(), 1u);
    EXPECT_EQ(m_source->windowGrabs[0].windowID, 3u);
    // The window covers x 1900 to 2200, so only 20 of its 300 points are on the left monitor. That
    // monitor is listed first and its scale of 1 still decides, not the larger share on the right.
    EXPECT_EQ(m_source->windowGrabs[0].outputSize, QSize(300, 200));
    EXPECT_TRUE(m_source->windowGrabs[0].showsCursor);
    EXPECT_EQ(shot.size(), QSize(300, 200));
    const ScreenWindow onRight = window(4, { 2000, 100, 300, 200 }, "XTerm", false);
    m_engine.captureWindow(onRight, content, false);
    // Entirely on the right monitor, 300 × 200 points at 1.5 become 450 × 300 pixels. This window
    // is not in content.windows, so a window shot does not depend on being listed there.
    EXPECT_EQ(m_source->windowGrabs.back().outputSize, QSize(450, 300));
}

TEST_F(CaptureEngineTest, AnUnreadableExclusionListIsToldAndOwnWindowsStayMasked)
{
    m_defaults.setValue(stored::settingExcludedApps, QJsonValue(R"([{"bundleID":"Chat"}])"));
    ShareableContent content;
    content.displays = { m_left };
    content.windows
        = { window(1, { 50, 50, 200, 100 }, "VeilBrook", true), window(2, { 100, 100, 300, 200 }, "Chat", false) };

    // The engine reports the unreadable list instead of throwing, and the display shot below still
    // goes through.
    EXPECT_FALSE(m_engine.exclusionListReadable());
    m_engine.captureDisplay(m_left, content, false);
    ASSERT_EQ(m_source->areaGrabs.size(), 1u);
    // Chat is missing from the mask because its entry could not be read. Window 1 stays because
    // its masking rests on the own flag, not on the list.
    EXPECT_EQ(m_source->areaGrabs[0].masked, (std::vector<std::uint32_t> { 1 }));
}
