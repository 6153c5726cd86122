// Focus hand-off against an X server of the test's own with a window
// manager and real clients, switched between as a user would with xdotool.

#include "Capture/FocusHandoff.h"

#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <functional>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Gives each test a window manager and terminals on a private display. SetUp points DISPLAY there
// before the hand-off code is used, and the helpers start clients, switch between them and ask
// which one is active. Window id 0 means "none" throughout.
class FocusHandoffTest : public ::testing::Test {
protected:
    // Where the display or a tool is unavailable the test is skipped, not failed. TearDown runs
    // even then, so it has to cope with processes that never started.
    void SetUp() override
    {
        if (!m_display.failure().isEmpty())
            GTEST_SKIP() << m_display.failure().toStdString();
        for (const char* tool : { "openbox", "xterm", "xdotool", "xprop" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        m_previousDisplay = qgetenv("DISPLAY");
        // The hand-off reads the display named by $DISPLAY.
        qputenv("DISPLAY", m_display.name().toLocal8Bit());
        start(m_windowManager, QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        // A window manager that follows the EWMH convention sets this property on the root window,
        // so its presence shows that one is running.
        ASSERT_TRUE(waitFor([&] {
            const auto out = m_display.run(
                QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
            return out && out->contains("window id");
        }));
        QTest::qWait(1000); // it names itself before it takes over the root
    }
    void TearDown() override
    {
        // Waiting after the kill makes sure that no process is still running when its QProcess is
        // destroyed.
        for (QProcess* p : { &m_first, &m_second, &m_windowManager }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        if (m_ownWindow)
            xcb_disconnect(m_ownWindow);
        // The saved value is also null when SetUp skipped before reading it; DISPLAY was not
        // changed in that case.
        if (!m_previousDisplay.isNull())
            qputenv("DISPLAY", m_previousDisplay);
    }

    // A failed assertion in here ends only this function; the caller goes on and has to notice for
    // itself.
    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display.name());
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // Polls every 50 ms while this process's events keep running. Only the pauses count towards
    // the limit, so a slow condition can stretch the real time; a last check follows the final
    // pause.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (condition())
                return true;
            QTest::qWait(50);
        }
        return condition();
    }

    // The client window of an xterm started with that class.
    std::uint32_t clientOf(QProcess& process, const QString& wmClass)
    {
        // The terminal runs a ten-minute sleep so that its window stays open for the whole test.
        start(process, QStringLiteral("xterm"),
            { QStringLiteral("-class"), wmClass, QStringLiteral("-e"), QStringLiteral("sleep"),
                QStringLiteral("600") });
        std::uint32_t id = 0;
        waitFor([&] {
            const auto out = m_display.run(
                QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--class"), wmClass });
            // The last id listed is taken. Empty or non-numeric output converts to 0, which keeps
            // the wait going, and after a time-out 0 is returned.
            id = out ? out->trimmed().split('\n').last().toUInt() : 0;
            return id != 0;
        });
        return id;
    }

    bool activate(std::uint32_t window) const
    {
        return m_display.run(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), QString::number(window) })
            .has_value();
    }

    std::uint32_t activeWindow() const
    {
        const auto out = m_display.run(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") });
        return out ? out->trimmed().toUInt() : 0;
    }

    // A window of this process, as the selection overlay would be.
    std::uint32_t ownWindow()
    {
        const QByteArray name = m_display.name().toLocal8Bit();
        m_ownWindow = xcb_connect(name.constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_ownWindow)).data;
        const xcb_window_t window = xcb_generate_id(m_ownWindow);
        xcb_create_window(m_ownWindow, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // A bare xcb window carries no process id, so it is set by hand; with it the window can be
        // recognized as this process's own. The length leaves out the closing null.
        const char pidName[] = "_NET_WM_PID";
        auto* atom
            = xcb_intern_atom_reply(m_ownWindow, xcb_intern_atom(m_ownWindow, 0, sizeof pidName - 1, pidName), nullptr);
        const auto pid = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
        xcb_change_property(m_ownWindow, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        std::free(atom);
        // WM_CLASS holds two null-terminated strings, instance and class, of ten bytes each. The
        // size is given because the constructor would otherwise stop at the first null.
        const QByteArray wmClass("veilbrook\0VeilBrook\0", 20);
        xcb_change_property(m_ownWindow, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(wmClass.size()), wmClass.constData());
        xcb_map_window(m_ownWindow, window);
        // xcb buffers its requests; without the flush the server might not see the window yet.
        xcb_flush(m_ownWindow);
        return window;
    }

    static std::uint32_t targetWindow()
    {
        const auto target = FocusHandoff::handBackTarget();
        return target ? target->windowID : 0;
    }

    PrivateDisplay m_display;
    QByteArray m_previousDisplay;
    QProcess m_windowManager;
    QProcess m_first;
    QProcess m_second;
    // Holds the connection, not the window; closing it also makes the server destroy the window.
    xcb_connection_t* m_ownWindow = nullptr;
};

} // namespace

// Follows one session through: two terminals are activated in turn, then this process's window
// comes to the front, focus is handed back, and finally a terminal quits. Each step builds on the
// active window left by the one before, so their order matters.
TEST_F(FocusHandoffTest, HandsBackToTheLastOtherApplicationAndRefusesOnesThatAreGone)
{
    const std::uint32_t first = clientOf(m_first, QStringLiteral("FirstTerm"));
    const std::uint32_t second = clientOf(m_second, QStringLiteral("SecondTerm"));
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    FocusHandoff::beginTrackingPreviousApp();
    FocusHandoff::beginTrackingPreviousApp(); // a second start changes nothing

    ASSERT_TRUE(activate(first));
    EXPECT_TRUE(waitFor([&] { return targetWindow() == first; }));
    ASSERT_TRUE(activate(second));
    EXPECT_TRUE(waitFor([&] { return targetWindow() == second; }));
    const auto target = FocusHandoff::handBackTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, QStringLiteral("SecondTerm"));
    EXPECT_EQ(target->pid, static_cast<std::uint32_t>(m_second.processId()));

    // This application in front: the one before it is the target.
    const std::uint32_t own = ownWindow();
    // Activation is repeated inside the wait because the window manager may not have taken up the
    // new window yet.
    ASSERT_TRUE(waitFor([&] { return activate(own) && activeWindow() == own; }));
    // Leaves time for the change of focus to be noticed; checked at once, the target would still
    // be the second terminal even if the own window were about to replace it.
    QTest::qWait(600);
    EXPECT_EQ(targetWindow(), second);
    EXPECT_FALSE(FocusHandoff::yield(RunningApplication {
        own, static_cast<std::uint32_t>(QCoreApplication::applicationPid()), QStringLiteral("VeilBrook") }));

    // Handing back activates the other application.
    ASSERT_TRUE(FocusHandoff::yield(target));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == second; }));

    // An application that has quit is refused.
    const RunningApplication gone { first, static_cast<std::uint32_t>(m_first.processId()),
        QStringLiteral("FirstTerm") };
    // The record of this terminal is built before the kill, since QProcess reports process id 0
    // once the process has ended.
    m_first.kill();
    m_first.waitForFinished(5000);
    // The process can be gone before the server has dropped its window, so this waits until xprop
    // no longer finds the id.
    ASSERT_TRUE(waitFor([&] {
        return !m_display.run(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(first) });
    }));
    EXPECT_FALSE(FocusHandoff::yield(gone));
    // A refusal must also leave the focus where it was.
    EXPECT_EQ(activeWindow(), second);
}

// Needs no private display. Each call has one reason for refusal: no application, window id 0 with
// a foreign process id, and a non-zero window with this process's own id.
TEST(FocusHandoffRefusalsTest, NoApplicationOrThisOneIsNeverActivated)
{
    EXPECT_FALSE(FocusHandoff::yield(std::nullopt));
    EXPECT_FALSE(FocusHandoff::yield(RunningApplication { 0, 42, QStringLiteral("Other") }));
    EXPECT_FALSE(FocusHandoff::yield(
        RunningApplication { 0x400001, static_cast<std::uint32_t>(QCoreApplication::applicationPid()), {} }));
}
