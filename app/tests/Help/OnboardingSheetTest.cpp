/*
 * Drives the onboarding sheet through its states by pressing its buttons, with a fake in place of
 * the real screen capture permission and a list in place of opening URLs. The main button changes
 * its role with the access state: it asks for capture, then opens a settings page or checks again,
 * and at last closes the sheet. The other tests cover the reminder switch kept in the settings,
 * the headlines made from the stored shortcuts, and whether each visible label has room for its
 * text.
 */
#include "Help/OnboardingSheet.h"

#include "Capture/ScreenCaptureAccess.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Screen capture as the test decides; asking may grant it.
class FakeAccess : public ScreenCaptureAccess {
public:
    bool preflight() override { return granted; }
    bool request() override
    {
        ++requests;
        // The answer to a request replaces the earlier state, so a test that wants the grant to
        // last must set grantOnRequest before the button is pressed.
        granted = grantOnRequest;
        return granted;
    }
    std::optional<QUrl> settingsLocation() override { return location; }

    bool granted = false;
    bool grantOnRequest = false;
    int requests = 0;
    std::optional<QUrl> location;
};

// Holds a shown sheet and everything it was given. Members are destroyed in reverse order, so the
// sheet, declared last, goes before the access, the settings and the URL list it works with. The
// directory comes first because the path of the settings file is made from it.
struct Sheet {
    Sheet(bool isReshow, bool granted, std::optional<QUrl> location = std::nullopt)
        : defaults(dir.filePath(QStringLiteral("settings.json")))
    {
        // The fake is set up before the sheet is built, so the sheet meets the wanted state from
        // its first look at it.
        access.granted = granted;
        access.location = std::move(location);
        // The callback keeps a pointer to this object, so a Sheet has to stay where it was built.
        sheet = std::make_unique<OnboardingSheet>(isReshow, defaults, access, [this](const QUrl& url) {
            opened << url;
            return true;
        });
        sheet->show();
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    FakeAccess access;
    QList<QUrl> opened;
    std::unique_ptr<OnboardingSheet> sheet;
};

} // namespace

TEST(OnboardingSheet, FirstLaunchWithoutCaptureAsksForIt)
{
    Sheet s(false, false);
    OnboardingSheet& sheet = *s.sheet;
    EXPECT_EQ(sheet.captureNote()->text(),
        QStringLiteral("Needs an X11 session for screen capture. Log in with X11, then relaunch VeilBrook."));
    EXPECT_EQ(sheet.captureIcon()->property("tint").toString(), QStringLiteral("orange"));
    // With isReshow false there is no reminder button; a reshown sheet without capture has one, as
    // a later test checks.
    EXPECT_FALSE(sheet.dontRemindButton()->isVisible());
    EXPECT_EQ(sheet.primaryButton()->text(), QStringLiteral("Allow Screen Recording"));
    EXPECT_TRUE(sheet.primaryButton()->isDefault());

    // Return presses the default button: the request is made, and without a
    // grant and with no settings page to open, the button offers to check
    // the session again, which is what it then does.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(s.access.requests, 1);
    EXPECT_TRUE(sheet.requested());
    EXPECT_EQ(sheet.primaryButton()->text(), QStringLiteral("Check Again"));
    EXPECT_EQ(sheet.captureIcon()->property("tint").toString(), QStringLiteral("orange"));
    // The second press asks again and does not close the sheet: the count goes from 1 to 2, and
    // nothing is opened because no settings location was given.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(s.opened.isEmpty());
    EXPECT_EQ(s.access.requests, 2);
    // From here a request succeeds, so the third press brings the green state and the closing
    // button.
    s.access.grantOnRequest = true;
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(sheet.primaryButton()->text(), QStringLiteral("Get Started"));
    EXPECT_EQ(sheet.captureIcon()->property("tint").toString(), QStringLiteral("green"));
}

TEST(OnboardingSheet, ASettingsPageIsOpenedOnlyWhereOneExists)
{
    const QUrl page(QStringLiteral("settings://privacy/screen"));
    Sheet s(false, false, page);
    s.sheet->primaryButton()->click();
    EXPECT_EQ(s.sheet->primaryButton()->text(), QStringLiteral("Open System Settings"));
    // With a settings location the second press opens that page in place of a new request, so the
    // request count stays at 1.
    s.sheet->primaryButton()->click();
    EXPECT_EQ(s.opened, QList<QUrl> { page });
    EXPECT_EQ(s.access.requests, 1);
    EXPECT_TRUE(s.sheet->isVisible());
}

TEST(OnboardingSheet, AGrantAfterAskingTurnsTheSheetGreen)
{
    Sheet s(true, false);
    s.access.grantOnRequest = true;
    EXPECT_TRUE(s.sheet->dontRemindButton()->isVisible());
    s.sheet->primaryButton()->click();
    EXPECT_EQ(s.sheet->captureNote()->text(), QStringLiteral("Screen capture works in this X11 session."));
    EXPECT_EQ(s.sheet->captureIcon()->property("tint").toString(), QStringLiteral("green"));
    // The reminder button goes away with the grant, even on a reshown sheet.
    EXPECT_FALSE(s.sheet->dontRemindButton()->isVisible());
    EXPECT_EQ(s.sheet->primaryButton()->text(), QStringLiteral("Get Started"));
    QTest::keyClick(s.sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_EQ(s.sheet->result(), QDialog::Accepted);
}

TEST(OnboardingSheet, ClosingButtonsAndTheReminderSwitch)
{
    {
        // Capture is granted from the start, so the main button offers to close at once. Skipping
        // closes the sheet too, but leaves the suppression setting off.
        Sheet s(false, true);
        EXPECT_EQ(s.sheet->primaryButton()->text(), QStringLiteral("Get Started"));
        EXPECT_EQ(s.sheet->captureNote()->text(), QStringLiteral("Screen capture works in this X11 session."));
        EXPECT_FALSE(s.sheet->dontRemindButton()->isVisible());
        s.sheet->skipButton()->click();
        EXPECT_FALSE(s.sheet->isVisible());
        EXPECT_FALSE(s.defaults.boolValue(stored::settingOnboardingSuppressed));
    }
    Sheet s(true, false);
    // One press does both: it closes the sheet and stores the setting.
    s.sheet->dontRemindButton()->click();
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_TRUE(s.defaults.boolValue(stored::settingOnboardingSuppressed));
}

TEST(OnboardingSheet, HeadlinesNameTheShortcutsBoundNow)
{
    // An empty stored string means no changes, so the map holds the default shortcuts.
    const HotKeyBindingMap defaults = HotKeyBindings::effective(QString());
    EXPECT_EQ(OnboardingSheet::clipboardHeadline(defaults), QStringLiteral("Scrub the clipboard \u2014 Ctrl+Alt+R"));
    EXPECT_EQ(OnboardingSheet::captureHeadline(defaults),
        QStringLiteral("Capture + record with redaction \u2014 Ctrl+Shift+1, Ctrl+Alt+Shift+2\u2026"));

    // F5 for the clipboard, nothing for the two captures named.
    const HotKeyBindingMap changed = HotKeyBindings::effective(
        QStringLiteral(R"({"captureArea":null,"record":null,"redactClipboard":{"keyCode":96,"modifiers":0}})"));
    // Key code 96 without modifiers is shown as F5.
    EXPECT_EQ(OnboardingSheet::clipboardHeadline(changed), QStringLiteral("Scrub the clipboard \u2014 F5"));
    EXPECT_EQ(OnboardingSheet::captureHeadline(changed), QStringLiteral("Capture + record with redaction"));
    // A null entry unbinds the command, and the headline then loses its dash along with the
    // shortcut.
    const HotKeyBindingMap unbound = HotKeyBindings::effective(QStringLiteral(R"({"redactClipboard":null})"));
    EXPECT_EQ(OnboardingSheet::clipboardHeadline(unbound), QStringLiteral("Scrub the clipboard"));

    // The sheet reads the stored bindings when it is built.
    QTemporaryDir dir;
    UserDefaults settings(dir.filePath(QStringLiteral("settings.json")));
    settings.setValue(stored::settingHotkeys, QStringLiteral(R"({"redactClipboard":{"keyCode":96,"modifiers":0}})"));
    FakeAccess access;
    OnboardingSheet sheet(false, settings, access);
    EXPECT_EQ(sheet.clipboardLabel()->text(), QStringLiteral("Scrub the clipboard \u2014 F5"));
}

TEST(OnboardingSheet, EveryLineShowsWhole)
{
    // Long shortcuts on both lines, as a user may bind them.
    QTemporaryDir dir;
    UserDefaults settings(dir.filePath(QStringLiteral("settings.json")));
    settings.setValue(stored::settingHotkeys,
        QStringLiteral(R"({"captureArea":{"keyCode":10,"modifiers":13},"record":{"keyCode":11,"modifiers":13},)"
                       R"("redactClipboard":{"keyCode":27,"modifiers":13}})"));
    // The two access states show different notes and buttons, so the labels are measured in both.
    for (const bool granted : { false, true }) {
        FakeAccess access;
        access.granted = granted;
        OnboardingSheet sheet(false, settings, access);
        sheet.show();
        // Sizes are compared only once the window is exposed, because a label has no settled size
        // before its layout has run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        for (QLabel* label : sheet.findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            SCOPED_TRACE(label->text().toStdString());
            // A wrapping label is cut off at the bottom when it is lower than its text needs at
            // the present width; a single line is cut off at the side when the text is wider than
            // the label's contents.
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            else
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
        }
    }
}
