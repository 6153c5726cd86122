// The Capture, Recording and Feedback tabs' bindings to their settings, and
// the excluded-applications section over a private settings file.

#include "Settings/CaptureSettingsTab.h"

#include "Help/Feedback.h"
#include "Settings/FeedbackSettingsTab.h"
#include "Settings/RecordingSettingsTab.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// These tests build a settings tab or section, drive its widgets as a user would, and compare what
// is stored with what is shown. The fixture gives each test its own settings file in a temporary
// folder. The test and the widget share one UserDefaults, so a value stored first shapes what the
// widget shows, and a click can be read back straight away. The list of running applications is
// passed in as a function, so no real process is consulted. The feedback test needs no fixture and
// captures the URLs handed to its opener instead.
class CaptureSettingsTabTest : public ::testing::Test {
protected:
    // Asks a second UserDefaults over the same path, so the answer does not come from what
    // m_defaults holds in memory.
    bool written(const QString& key) const { return UserDefaults(m_defaults.filePath()).contains(key); }

    // Refreshes first, because the menu depends on the running and listed applications at that
    // moment. A placeholder entry is returned like any other title.
    QStringList menuTitles(ExcludedAppsSection& section)
    {
        section.refresh();
        QStringList titles;
        for (const QAction* action : section.addMenu()->actions())
            titles << action->text();
        return titles;
    }

    // Takes the one label that findChild returns for each row, so the application's name must be
    // the first QLabel found there.
    QStringList rowNames(ExcludedAppsSection& section)
    {
        QStringList names;
        for (const QWidget* row : section.findChildren<QWidget*>("excludedApp"))
            names << row->findChild<QLabel*>()->text();
        return names;
    }

    QTemporaryDir m_dir;
    // Must stay below m_dir: members are initialised in declaration order, and this path is built
    // from the folder.
    UserDefaults m_defaults { m_dir.filePath("settings.json") };
    std::vector<ExcludedApp> m_running { { "org.example.Chat", "Chat" }, { "recorder", "recorder" } };
};

} // namespace

TEST_F(CaptureSettingsTabTest, DefaultsShowWithoutWritingAndPickersWriteNumbers)
{
    CaptureSettingsTab tab(m_defaults, [this] { return m_running; });
    EXPECT_TRUE(tab.overlaySwitch()->isChecked());
    std::vector<bool> states;
    for (const QCheckBox* box : tab.otherSwitches())
        states.push_back(box->isChecked());
    // The order of otherSwitches() is part of this check. Index 0, off here, is the automatic copy
    // switch clicked below.
    EXPECT_EQ(states, (std::vector<bool> { false, true, false, true, false }));
    EXPECT_EQ(tab.dismissPicker()->currentText(), "Never");
    EXPECT_EQ(tab.intervalPicker()->currentText(), "Normal (350 ms)");
    // Showing defaults must not store them, so at this point the file does not even exist.
    EXPECT_FALSE(QFile::exists(m_defaults.filePath()));

    tab.otherSwitches()[0]->click();
    EXPECT_EQ(m_defaults.value(stored::settingCaptureAutoCopy), QJsonValue(true));
    // Changing the index in code does not emit activated, which Qt keeps for a user's choice, so
    // the test emits it by hand. Index 3 then stores the number 750.
    tab.intervalPicker()->setCurrentIndex(3);
    emit tab.intervalPicker()->activated(3);
    EXPECT_EQ(m_defaults.value(stored::settingScrollingIntervalMS), QJsonValue(750));
    // Only the signal is sent here; its argument, 1, is enough to store 5 seconds.
    emit tab.dismissPicker()->activated(1);
    EXPECT_EQ(m_defaults.doubleValue(stored::settingOverlayTimeoutSeconds), 5.0);
}

TEST_F(CaptureSettingsTabTest, TheDismissPickerFollowsTheOverlaySwitchAndOddValuesStay)
{
    // 300 ms is not among the picker's choices, so the picker selects nothing (index -1) instead
    // of rounding to the 350 ms default.
    m_defaults.setValue(stored::settingScrollingIntervalMS, 300);
    m_defaults.setValue(stored::settingOverlayTimeoutSeconds, 10);
    CaptureSettingsTab tab(m_defaults, [this] { return m_running; });
    EXPECT_EQ(tab.intervalPicker()->currentIndex(), -1);
    EXPECT_EQ(tab.dismissPicker()->currentText(), "10 seconds");
    tab.overlaySwitch()->click();
    EXPECT_FALSE(tab.dismissPicker()->isEnabled());
    // Switching the overlay off only disables the picker. The 10 seconds stay stored, ready for
    // when it is switched on again.
    EXPECT_EQ(m_defaults.doubleValue(stored::settingOverlayTimeoutSeconds), 10.0);
    tab.overlaySwitch()->click();
    EXPECT_TRUE(tab.dismissPicker()->isEnabled());
    EXPECT_EQ(m_defaults.integerValue(stored::settingScrollingIntervalMS), 300);
}

TEST_F(CaptureSettingsTabTest, AddingAndRemovingApplications)
{
    // Running applications not listed yet, as the real source offers them.
    ExcludedAppsSection section(m_defaults, [this] {
        // The list is read on each call, so an application stops being offered as soon as it has
        // been added.
        const auto listed = ExcludedApps::read(m_defaults).list;
        std::vector<ExcludedApp> offered;
        for (const ExcludedApp& app : m_running)
            if (std::none_of(
                    listed.begin(), listed.end(), [&](const ExcludedApp& e) { return e.bundleID == app.bundleID; }))
                offered.push_back(app);
        return offered;
    });
    EXPECT_EQ(menuTitles(section), (QStringList { "Chat", "recorder" }));
    // Entry 1 is "recorder", which leaves "Chat" as the only offer. "Chat" is added second yet is
    // shown and stored first, so the list does not keep the order of adding.
    section.addMenu()->actions().at(1)->trigger();
    EXPECT_EQ(rowNames(section), QStringList { "recorder" });
    EXPECT_EQ(menuTitles(section), QStringList { "Chat" });
    section.addMenu()->actions().at(0)->trigger();
    EXPECT_EQ(rowNames(section), (QStringList { "Chat", "recorder" }));
    // With nothing left to offer, the menu holds a disabled explanation in place of an
    // application.
    EXPECT_EQ(menuTitles(section), QStringList { "Everything running is already listed" });
    EXPECT_FALSE(section.addMenu()->actions().at(0)->isEnabled());
    EXPECT_EQ(m_defaults.stringValue(stored::settingExcludedApps),
        R"([{"bundleID":"org.example.Chat","name":"Chat"},{"bundleID":"recorder","name":"recorder"}])");

    auto* remove = section.findChildren<QToolButton*>("removeApp").at(0);
    EXPECT_EQ(remove->toolTip(), "Capture Chat again");
    remove->click();
    // Lets pending events run before the rows are counted, since findChildren would still return a
    // row widget that is waiting to be deleted.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowNames(section), QStringList { "recorder" });
}

TEST_F(CaptureSettingsTabTest, ADamagedListShowsOnlyItsNoticeUntilStartingOver)
{
    // The entry has an identifier but no name, which is enough to make the whole list unreadable.
    const QString damaged = R"([{"bundleID":"x"}])";
    m_defaults.setValue(stored::settingExcludedApps, damaged);
    ExcludedAppsSection section(m_defaults, [this] { return m_running; });
    EXPECT_TRUE(section.stored().unreadable);
    EXPECT_TRUE(rowNames(section).isEmpty());
    section.addMenu()->actions().at(0)->trigger(); // adding changes nothing
    EXPECT_EQ(m_defaults.stringValue(stored::settingExcludedApps), damaged);
    auto* startOver = section.findChild<QPushButton*>("startOver");
    ASSERT_NE(startOver, nullptr);
    startOver->click();
    QCoreApplication::processEvents();
    // Starting over removes the key altogether; it does not store an empty list.
    EXPECT_FALSE(m_defaults.contains(stored::settingExcludedApps));
    EXPECT_FALSE(section.stored().unreadable);
    EXPECT_EQ(section.findChild<QPushButton*>("startOver"), nullptr);
}

TEST_F(CaptureSettingsTabTest, RecordingPickersAreIndependentAndKeepOddValues)
{
    // 25 is not offered for GIFs. It must survive the edits to the other pickers and change only
    // when a GIF rate is chosen, where index 3 stores 24.
    m_defaults.setValue(stored::settingGifFPS, 25);
    RecordingSettingsTab tab(m_defaults);
    EXPECT_EQ(tab.recordingFrameRate()->currentText(), "30 fps");
    EXPECT_EQ(tab.countdown()->currentText(), "3 seconds");
    EXPECT_EQ(tab.gifFrameRate()->currentIndex(), -1);
    EXPECT_EQ(tab.gifMaxWidth()->currentText(), "960 px");
    EXPECT_FALSE(written(stored::settingRecordingFPS));

    emit tab.countdown()->activated(0);
    // Zero is stored as a number of its own. The key is not removed, which would bring back the
    // default of 3 seconds.
    EXPECT_EQ(m_defaults.value(stored::settingRecordingCountdownSeconds), QJsonValue(0));
    emit tab.recordingFrameRate()->activated(1);
    EXPECT_EQ(m_defaults.value(stored::settingRecordingFPS), QJsonValue(60));
    EXPECT_EQ(m_defaults.integerValue(stored::settingGifFPS), 25);
    emit tab.gifFrameRate()->activated(3);
    EXPECT_EQ(m_defaults.value(stored::settingGifFPS), QJsonValue(24));

    // Clips are redacted and exported: the GIF choices can be made, and no
    // note says otherwise.
    EXPECT_TRUE(tab.gifFrameRate()->isEnabled());
    EXPECT_TRUE(tab.gifMaxWidth()->isEnabled());
    emit tab.gifMaxWidth()->activated(0);
    EXPECT_EQ(m_defaults.value(stored::settingGifMaxWidth), QJsonValue(480));
    QStringList texts;
    for (const QLabel* label : tab.findChildren<QLabel*>())
        texts << label->text();
    // Each note has to be the complete text of one label, because contains on a string list
    // compares whole entries.
    EXPECT_TRUE(texts.contains(RecordingSettingsTab::recordingNote()));
    EXPECT_TRUE(texts.contains(RecordingSettingsTab::gifNote()));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains("cannot yet") || text.contains("Not available")) << text.toStdString();
}

TEST(FeedbackSettingsTab, ShowsTheVersionAndOpensOnlyTheBrowser)
{
    FeedbackSettingsTab tab;
    const QString version = tab.findChild<QLabel*>("version")->text();
    // Stops the test here if there is no version, as the next line dereferences it.
    ASSERT_TRUE(Feedback::version());
    EXPECT_EQ(version, *Feedback::version());
    // Three dotted numbers, then a token without spaces in brackets, such as "1.2.3 (45)".
    EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+ \(\S+\)$)").match(version).hasMatch()) << version.toStdString();
    EXPECT_EQ(tab.findChild<QLabel*>("supportEmail")->text(), Feedback::supportEmail());

    QList<QUrl> opened;
    // Returning true reports the page as opened, so no second URL may be tried.
    Feedback::open([&](const QUrl& url) {
        opened << url;
        return true;
    });
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "https");
    // The version contains a space and brackets, so the query value is decoded fully before the
    // two are compared.
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("v", QUrl::FullyDecoded), version);

    opened.clear();
    // Refusing the https URL makes open fall back to a mailto one. Both attempts are recorded, so
    // index 1 is the mail, whose path is the address.
    Feedback::open([&](const QUrl& url) {
        opened << url;
        return url.scheme() == "mailto";
    });
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].path(), Feedback::supportEmail());
    EXPECT_EQ(
        QUrlQuery(opened[1]).queryItemValue("subject", QUrl::FullyDecoded), "VeilBrook Feedback (" + version + ")");
}
