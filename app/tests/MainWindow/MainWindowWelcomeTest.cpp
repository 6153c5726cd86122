/*
 * Tests when the main window puts up the welcome sheet, what closing the sheet stores, and how
 * requests set on the router reach the window. The fixture points the XDG variables at a fresh
 * folder before it builds the service container. Each test lays its windows over that one
 * container, with its own settings file and a fixed answer about capture access, and so chooses
 * the launch conditions itself. The windows are locals of the test bodies, so they are gone before
 * TearDown destroys the services.
 */
#include "Capture/ScreenCaptureAccess.h"
#include "CommandLine/CLITabView.h"
#include "Help/OnboardingSheet.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Shell/AppServices.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Gives the answer set at construction to both the check and the request, so no test depends on
// the machine's real permission or raises a prompt for it.
class FixedAccess : public ScreenCaptureAccess {
public:
    explicit FixedAccess(bool granted)
        : m_granted(granted)
    {
    }
    bool preflight() override { return m_granted; }
    bool request() override { return m_granted; }
    std::optional<QUrl> settingsLocation() override { return std::nullopt; }

private:
    bool m_granted;
};

// The main window over a container of its own, in fresh XDG folders.
class MainWindowWelcome : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
            // qgetenv gives a null array for an unset variable and an empty, non-null one for a
            // variable set to nothing; TearDown needs that difference to restore either state.
            m_saved.emplace_back(name, qgetenv(name));
            qputenv(name, m_home.filePath(name).toUtf8());
        }
        m_services = std::make_unique<AppServices>();
    }
    void TearDown() override
    {
        // The services go while the variables still point into m_home, so anything they write on
        // the way out stays there.
        m_services.reset();
        for (const auto& [name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // What the window takes of the services, as the delegate hands it over.
    MainWindow::Services windowServices() const
    {
        // Designated initialisers have to follow the order in which MainWindow::Services declares
        // its members.
        return { .workspace = m_services->workspace(),
            .history = m_services->history(),
            .cliHistory = m_services->cliHistory(),
            .router = m_services->router() };
    }

    QTemporaryDir m_home;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
    std::unique_ptr<AppServices> m_services;
};

} // namespace

TEST_F(MainWindowWelcome, TheSheetIsDueAtFirstLaunchAndWhileCaptureIsMissingUnlessSuppressed)
{
    struct Case {
        bool done, suppressed, granted, due;
    };
    // The rows follow due = !done || (!granted && !suppressed). Suppression therefore does not
    // hold back a welcome that was never finished (third row), but it does silence the reminder
    // about missing access (sixth row against the fifth).
    for (const Case c : std::initializer_list<Case> {
             { false, false, false, true },
             { false, false, true, true },
             { false, true, false, true },
             { true, false, true, false },
             { true, false, false, true },
             { true, true, false, false },
             { true, true, true, false },
         }) {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        defaults.setValue(stored::settingOnboardingDone, c.done);
        defaults.setValue(stored::settingOnboardingSuppressed, c.suppressed);
        FixedAccess access(c.granted);
        MainWindow window(windowServices(), defaults, access);
        EXPECT_EQ(window.welcomeDueAtLaunch(), c.due) << c.done << c.suppressed << c.granted;
    }
}

TEST_F(MainWindowWelcome, FirstShowPresentsTheSheetAndClosingItMarksTheWelcomeDone)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    FixedAccess access(true);
    {
        // The inner scope destroys this window before the next one is built on the same settings,
        // as a restart would.
        MainWindow window(windowServices(), defaults, access);
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.welcomeSheet() && window.welcomeSheet()->isVisible(); }));
        EXPECT_FALSE(window.welcomeSheet()->dontRemindButton()->isVisible());
        // Showing the sheet is not enough to store the welcome as done; only closing it does.
        EXPECT_FALSE(defaults.boolValue(stored::settingOnboardingDone));
        window.welcomeSheet()->reject(); // Escape or the window's close button
        EXPECT_TRUE(defaults.boolValue(stored::settingOnboardingDone));
    }
    MainWindow again(windowServices(), defaults, access);
    EXPECT_FALSE(again.welcomeDueAtLaunch());
    again.show();
    // An absence cannot be waited for, so the event loop gets 50 ms in which a late sheet could
    // still appear.
    QTest::qWait(50);
    EXPECT_EQ(again.welcomeSheet(), nullptr);

    // The Help menu's request shows it all the same, as a second showing.
    FixedAccess missing(false);
    MainWindow third(windowServices(), defaults, missing);
    // The sheet must exist as soon as this setter returns, although the test never called show()
    // on the third window.
    m_services->router().setWelcomeRequest(CommandToken {});
    ASSERT_NE(third.welcomeSheet(), nullptr);
    // isVisibleTo asks whether the button would show once the sheet does, so the check does not
    // depend on the sheet being on screen already.
    EXPECT_TRUE(third.welcomeSheet()->dontRemindButton()->isVisibleTo(third.welcomeSheet()));
}

TEST_F(MainWindowWelcome, TheCommandLineRequestShowsTheSectionAndTheNavigationOffersFeedback)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    // With the welcome done and access granted no sheet is due, so none comes up when the window
    // does.
    defaults.setValue(stored::settingOnboardingDone, true);
    defaults.setValue(stored::settingHistoryRetentionDays, 0);
    FixedAccess access(true);
    MainWindow window(windowServices(), defaults, access);
    ContentView& content = *window.contentView();
    ASSERT_NE(content.commandLineTab(), nullptr);
    EXPECT_EQ(content.commandLineTab()->retentionDays(), 3); // a stored 0 reads as 3
    // The open tab follows a changed setting without a new window.
    defaults.setValue(stored::settingHistoryRetentionDays, 9);
    EXPECT_EQ(content.commandLineTab()->retentionDays(), 9);

    EXPECT_FALSE(content.state().showCLI());
    // The test never shows the window; the request alone has to switch the section on and bring
    // the window up.
    m_services->router().setCliHelpRequest(CommandToken {});
    EXPECT_TRUE(content.state().showCLI());
    EXPECT_TRUE(window.isVisible());

    QAbstractButton* feedback = content.feedbackButton();
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->toolTip(), QStringLiteral("Send feedback (opens in your browser)"));
    EXPECT_EQ(feedback->accessibleName(), QStringLiteral("Send feedback"));
    EXPECT_TRUE(content.globalNav()->isAncestorOf(feedback));
}
