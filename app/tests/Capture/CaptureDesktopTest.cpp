/*
 * Covers two separate parts of the capture desktop: giving the focus back to an application, tried
 * with real windows under X, and finding a display in a list of shareable content. The focus test
 * needs the xcb platform and skips itself elsewhere.
 */
#include "Capture/CaptureDesktop.h"

#include "VeilbrookPlatform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(SystemCaptureDesktop, HandingTheFocusBackToThisApplicationBringsItsWindowThatWasActiveForward)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("settings.json")));
    SystemCaptureDesktop desktop(defaults);
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.resize(200, 150);
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.resize(200, 150);
    other.move(300, 0);
    main.show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // The other window takes the focus first, so main can only pass the later check if the focus
    // really moves back to it.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 5000));

    // The target carries this process's own id and main's X window id, which is how it is
    // recognised as this application.
    const RunningApplication self { static_cast<std::uint32_t>(main.winId()),
        static_cast<std::uint32_t>(QCoreApplication::applicationPid()), QStringLiteral("veilbrook-app") };
    // No other application is asked to activate: this one is not handed away.
    EXPECT_FALSE(desktop.yieldFocus(self));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isActiveWindow(); }, 5000));
    // With no application to return to, the answer is false as well.
    EXPECT_FALSE(desktop.yieldFocus(std::nullopt));
}

TEST(CaptureDesktop, ADisplayIsFoundByItsIdentifierOnly)
{
    ShareableContent content;
    content.displays.push_back({ .displayID = 1, .name = QStringLiteral("DP-1") });
    content.displays.push_back({ .displayID = 2, .name = QStringLiteral("DP-2") });
    EXPECT_EQ(CaptureDesktop::displayWithID(content, 2)->name, QStringLiteral("DP-2"));
    // An unknown identifier gives an empty result, not the nearest or first display, and so does a
    // list without displays.
    EXPECT_FALSE(CaptureDesktop::displayWithID(content, 3));
    EXPECT_FALSE(CaptureDesktop::displayWithID(ShareableContent {}, 1));
}
