/*
 * Tests the windows that keep a captured picture on screen: the size and place they open at, how
 * they are drawn on X, and what copying, saving, resizing and Escape do. The placement tests feed
 * plain numbers to static functions, so they need no window. The view tests pin a picture under an
 * id through the manager, look the window up by that id and act on it directly. Copies and saves
 * come back through the callback given when pinning, which lets a test count what was reported.
 */
#include "Capture/PinWindowManager.h"

#include "Support/EveryDesktopSupport.h"
#include "Support/FakeClipboardSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// One report from a pin's callback: `file` is empty for a copy and holds the written path for a
// save.
struct AuditCall {
    AuditAction action;
    std::optional<QString> file;
};

// A single colour throughout, so that a pixel taken from anywhere in a drawn pin has a known
// value.
QImage image(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::darkBlue);
    return picture;
}

} // namespace

TEST(PinPlacement, APinIsSizedToEightyPercentOfTheScreenAndNeverEnlarged)
{
    // The pixels are divided by the scale, then shrunk by one factor to fit 80 percent of the
    // available area. 3000 × 2000 at scale 2 is 1500 × 1000; 80 percent of 1440 × 875 is 1152 ×
    // 700, and the smaller factor, 0.7, gives 1050 × 700. With no area known, only the division
    // applies.
    struct Case {
        QSize pixels;
        double scale;
        std::optional<QSizeF> available;
        QSize expected;
    };
    for (const Case& c : std::initializer_list<Case> {
             { { 3000, 2000 }, 2, QSizeF(1440, 875), { 1050, 700 } },
             { { 800, 600 }, 2, QSizeF(1440, 875), { 400, 300 } },
             { { 800, 600 }, 1, QSizeF(1440, 875), { 800, 600 } },
             { { 800, 600 }, 2, std::nullopt, { 400, 300 } },
             { { 4000, 100 }, 1, QSizeF(1000, 1000), { 800, 20 } },
         }) {
        EXPECT_EQ(PinWindow::fittedSize(c.pixels, c.scale, c.available), c.expected) << c.pixels.width();
    }
}

TEST(PinPlacement, PinsCascadeBesideThePointerAndStayInsideTheArea)
{
    const QRect area(0, 0, 1440, 875);
    const QSize size(200, 100);
    // A pin opens 12 to the right of and below the pointer, and a cascade step adds 26 both ways:
    // 100 + 12 + 26 = 138.
    EXPECT_EQ(PinWindowManager::position({ 100, 100 }, size, 0, area), QPoint(112, 112));
    EXPECT_EQ(PinWindowManager::position({ 100, 100 }, size, 1, area), QPoint(138, 138));
    // The ninth pin opens where the first did.
    EXPECT_EQ(PinWindowManager::position({ 100, 100 }, size, 8, area),
        PinWindowManager::position({ 100, 100 }, size, 0, area));
    // Near the right and bottom edges the pin ends flush with them.
    EXPECT_EQ(PinWindowManager::position({ 1430, 860 }, size, 0, area), QPoint(1240, 775));
    // Larger than the area: flush with its right and top edges.
    EXPECT_EQ(PinWindowManager::position({ 10, 10 }, QSize(2000, 1000), 0, area), QPoint(-560, 0));
}

TEST(PinWindowView, OnXAPinIsOnEveryDesktopAndWithoutACompositorItIsDrawnOpaque)
{
    if (!canReadWindowProperties())
        GTEST_SKIP() << "needs an X display and xprop";
    FakeClipboard clipboard;
    PinWindowManager pins(clipboard);
    const QUuid id = QUuid::createUuid();
    pins.pin(id, image(400, 300), QStringLiteral("Capture"), {});
    PinWindow* pin = pins.window(id);
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pin));
    EXPECT_TRUE(onEveryDesktop(*pin));
    // No compositing manager on the test display: no see-through corners.
    EXPECT_FALSE(pin->testAttribute(Qt::WA_TranslucentBackground));
    // Opposite corners are compared because rounding or transparency would show there first.
    const QImage drawn = pin->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(0, 0).rgb(), QColor(Qt::darkBlue).rgb());
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, drawn.height() - 1).rgb(), QColor(Qt::darkBlue).rgb());
    pin->close();
}

TEST(PinWindowView, CopySaveActualSizeAndEscapeActOnThePin)
{
    FakeClipboard clipboard;
    std::vector<AuditCall> audits;
    PinWindowManager pins(clipboard);
    const QUuid id = QUuid::createUuid();
    // `audits` is declared before `pins`, so the list the callback writes to outlives the pins
    // that may call it.
    pins.pin(id, image(1000, 600), QStringLiteral("Capture 1/2"),
        [&](const QImage&, AuditAction action, const std::optional<QString>& file) {
            audits.push_back({ action, file });
        });
    PinWindow* pin = pins.window(id);
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(pin->windowFlags() & Qt::FramelessWindowHint);

    // A refused clipboard write is neither shown as copied nor audited.
    clipboard.refuseWrites = true;
    EXPECT_FALSE(pin->copyImage());
    EXPECT_TRUE(audits.empty());
    clipboard.refuseWrites = false;
    EXPECT_TRUE(pin->copyImage());
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].action, AuditAction::copy);
    EXPECT_FALSE(audits[0].file);

    // A save that cannot be written leaves no file and no entry.
    QTemporaryDir dir;
    // saveImage() returns a value when it fails and nullopt when it succeeds. Here the parent
    // directory does not exist.
    const QString missing = dir.filePath(QStringLiteral("missing/pin.png"));
    EXPECT_TRUE(pin->saveImage(missing).has_value());
    EXPECT_FALSE(QFile::exists(missing));
    // Root may write in spite of the permission bits, so the locked directory would refuse
    // nothing.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkpath(locked));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_TRUE(pin->saveImage(locked + QStringLiteral("/pin.png")).has_value());
        // Hidden files are listed too, so a leftover temporary file with a dot name would also be
        // found.
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    EXPECT_EQ(audits.size(), 1u);
    const QString target = dir.filePath(QStringLiteral("pin.png"));
    EXPECT_EQ(pin->saveImage(target), std::nullopt);
    // The file has the picture's full pixels, whatever size the window has on screen.
    EXPECT_EQ(QImage(target).size(), QSize(1000, 600));
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(audits[1].action, AuditAction::export_);
    EXPECT_EQ(audits[1].file, target);

    // Start from a wrong size, so that actualSize() has to change something.
    pin->resize(50, 30);
    pin->actualSize();
    const double ratio = pin->screen() ? pin->screen()->devicePixelRatio() : 2.0;
    EXPECT_EQ(pin->size(), QSize(qRound(1000 / ratio), qRound(600 / ratio)));

    // Pinning again brings the same pin forward and does not advance the cascade.
    pins.pin(id, image(10, 10), QStringLiteral("other"), {});
    EXPECT_EQ(pins.window(id), pin);
    EXPECT_EQ(pins.cascade(), 1);

    QTest::keyClick(pin, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pins.window(id) == nullptr; }, 2000));
}
