// The settings window, the General tab and the Redaction tab over a private
// settings file: what they show and exactly what they write.

#include "Settings/SettingsWindow.h"

#include "DesignSystem/DesignPalette.h"
#include "Foundation/AppRouter.h"
#include "Settings/GeneralSettingsTab.h"
#include "Settings/RedactionSettingsTab.h"
#include "Settings/WatermarkSection.h"
#include "Settings/WatermarkStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// The tests open the settings window, or one of its tabs or sections, over a settings file in a
// temporary folder and check both what is shown and what is stored. The window, the tabs and the
// watermark store share one UserDefaults, so a value set by the test reaches widgets that are
// already open, and a click can be read back at once. Colour and file dialogs are replaced by
// functions that return a prepared answer. The data home is redirected for each test and restored
// afterwards.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The Rules tab resolves its folder under the data home when it shows.
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath("xdg-data").toUtf8());
    }
    void TearDown() override
    {
        // Null means the variable was not set before, so it is removed again; an empty value would
        // be put back as empty.
        m_savedDataHome.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    // Each call makes a new window over the same settings, router and watermark store, so closing
    // one and making another behaves like reopening the window. It has no hot keys object, so the
    // pages must work with a null one.
    std::unique_ptr<SettingsWindow> makeWindow()
    {
        return std::make_unique<SettingsWindow>(SettingsWindow::Dependencies {
            .defaults = &m_defaults,
            .router = &m_router,
            .reloadUserRules = [this] { ++m_reloads; },
            .hotKeys = nullptr,
            .watermark = &m_watermark,
        });
    }

    QByteArray settingsBytes() const
    {
        QFile file(m_defaults.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
    // Declared after m_dir, whose path it needs, and before m_watermark, which is built on it.
    // Changing this order would use members before they exist.
    UserDefaults m_defaults { m_dir.filePath("settings.json") };
    AppRouter m_router;
    WatermarkStore m_watermark { m_defaults, [this] { return std::optional<QString>(m_dir.filePath("data")); } };
    int m_reloads = 0;
};

} // namespace

TEST_F(SettingsWindowTest, AFirstOpeningShowsGeneralAndVisitingEveryTabWritesNothingButTheTab)
{
    auto window = makeWindow();
    window->show();
    EXPECT_EQ(window->currentTag(), "general");
    // The cast gives null if the page is missing or of another type, and the assertion below then
    // ends the test before it is used.
    auto* general = qobject_cast<GeneralSettingsTab*>(window->page("general"));
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->trayIconSwitch()->isChecked());
    EXPECT_EQ(general->annotationColorButton()->toolTip(), "#C67B2A");
    EXPECT_EQ(general->boxColorButton()->toolTip(), "#000000");
    // Showing the window and its default values has not created the file yet.
    EXPECT_FALSE(QFile::exists(m_defaults.filePath()));

    auto* bar = window->findChild<QTabBar*>("settingsTabs");
    ASSERT_NE(bar, nullptr);
    // One size for every tab, every tab's title in view (no scroll arrows).
    const QSize size = window->size();
    EXPECT_GE(size.width(), SettingsWindow::fixedWidth);
    EXPECT_GE(size.width(), bar->sizeHint().width());
    // Runs from the last tab to the first, so that each step really changes the tab and the loop
    // ends on General, the tag expected below.
    for (int i = bar->count() - 1; i >= 0; --i) {
        bar->setCurrentIndex(i);
        // Resizes the window to what its content asks for, so a page with different needs would
        // show up as a change of size.
        window->adjustSize();
        EXPECT_EQ(window->size(), size) << i;
        EXPECT_GE(window->height(),
            window->page(QString::fromLatin1(SettingsWindow::tabs()[size_t(i)].tag))->minimumHeight());
    }
    // A QTabBar keeps its scroll arrows as tool button children and shows them only when the tabs
    // do not fit.
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible());
    EXPECT_EQ(window->currentTag(), "general");
    // Only the tab's own key was written.
    UserDefaults reread(m_defaults.filePath());
    EXPECT_EQ(reread.stringValue(stored::settingSettingsTab), "general");
    EXPECT_FALSE(reread.contains(stored::settingMenuBarIconEnabled));
    EXPECT_FALSE(reread.contains(stored::settingDisabledCategories));
    EXPECT_FALSE(reread.contains(stored::settingDefaultAnnotationColor));
}

TEST_F(SettingsWindowTest, TheWindowReopensOnTheLastTabAndFollowsATagWrittenElsewhere)
{
    {
        // The inner scope destroys this window before the next is created, so the second can know
        // the tab only from the settings.
        auto window = makeWindow();
        window->findChild<QTabBar*>("settingsTabs")->setCurrentIndex(2);
        EXPECT_EQ(window->currentTag(), "recording");
    }
    EXPECT_EQ(m_defaults.stringValue(stored::settingSettingsTab), "recording");
    auto window = makeWindow();
    EXPECT_EQ(window->currentTag(), "recording");
    // The window is already open here: a tag stored by other code moves both the page and the tab
    // bar, where "rules" is index 5.
    m_defaults.setValue(stored::settingSettingsTab, QStringLiteral("rules"));
    EXPECT_EQ(window->currentTag(), "rules");
    EXPECT_EQ(window->findChild<QTabBar*>("settingsTabs")->currentIndex(), 5);
    // A tag that names no tab shows General and is left as stored.
    m_defaults.setValue(stored::settingSettingsTab, QStringLiteral("advanced"));
    EXPECT_EQ(window->currentTag(), "general");
    EXPECT_EQ(m_defaults.stringValue(stored::settingSettingsTab), "advanced");
}

TEST_F(SettingsWindowTest, ColoursShowTheStoredTextAndStorePickedColoursInUpperCase)
{
    // Lower case and no leading "#", yet the button shows the usual form, "#C67B2A".
    m_defaults.setValue(stored::settingDefaultAnnotationColor, QStringLiteral("c67b2a"));
    // Qt knows "orange" as a colour name, but the setting does not accept it. The expected colour
    // comes from a key that is not stored and a fallback, "x", that is no colour either, which
    // leads to the same accent colour.
    m_defaults.setValue(stored::settingDefaultBoxColor, QStringLiteral("orange"));
    GeneralSettingsTab tab(m_defaults, m_watermark);
    EXPECT_EQ(tab.annotationColorButton()->toolTip(), "#C67B2A");
    // Not a colour: the accent colour is shown and the text stays.
    EXPECT_EQ(
        tab.boxColorButton()->toolTip(), GeneralSettingsTab::shownColor(m_defaults, "unset", "x").name().toUpper());
    EXPECT_EQ(m_defaults.stringValue(stored::settingDefaultBoxColor), "orange");

    QColor offered;
    // Records the colour the dialog would start with, then answers with a fixed one. The digits
    // are given as 0xab and 0xef, so the upper case stored below is the tab's doing.
    tab.setColorPicker([&](const QColor& initial, QWidget*) {
        offered = initial;
        return std::optional<QColor>(QColor(0x12, 0xab, 0xef));
    });
    tab.annotationColorButton()->click();
    EXPECT_EQ(offered, QColor(0xC6, 0x7B, 0x2A));
    EXPECT_EQ(m_defaults.stringValue(stored::settingDefaultAnnotationColor), "#12ABEF");
    EXPECT_EQ(tab.annotationColorButton()->toolTip(), "#12ABEF");
    // Cancelling writes nothing.
    tab.setColorPicker([](const QColor&, QWidget*) { return std::optional<QColor>(); });
    tab.boxColorButton()->click();
    EXPECT_EQ(m_defaults.stringValue(stored::settingDefaultBoxColor), "orange");
}

TEST_F(SettingsWindowTest, TheTraySwitchWritesAtOnceAndFollowsTheSetting)
{
    GeneralSettingsTab tab(m_defaults, m_watermark);
    // The note about a missing tray shows exactly while there is none.
    tab.show();
    // isVisible is true only when the parents are shown too, which is why the tab is shown first.
    // The expected value depends on the desktop the test runs on.
    EXPECT_EQ(tab.trayMissingNote()->isVisible(), !QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(tab.trayMissingNote()->findChild<QLabel*>("noticeText")->text(), GeneralSettingsTab::trayMissingText());
    // The switch starts on, so a single click stores false.
    tab.trayIconSwitch()->click();
    EXPECT_EQ(m_defaults.value(stored::settingMenuBarIconEnabled), QJsonValue(false));
    // Written by the test, not by the switch, which must follow without being clicked.
    m_defaults.setValue(stored::settingMenuBarIconEnabled, true);
    EXPECT_TRUE(tab.trayIconSwitch()->isChecked());
}

TEST_F(SettingsWindowTest, TheWindowFirstOpensInTheMiddleOfItsScreen)
{
    auto window = makeWindow();
    window->show();
    // The size and position of the frame can be relied on only once the window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect room = window->screen()->availableGeometry();
    // The horizontal and vertical distances are added, so 2 and 2 passes while 3 and 2 fails. The
    // small allowance absorbs rounding.
    const QPoint off = window->frameGeometry().center() - room.center();
    EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y();
}

TEST_F(SettingsWindowTest, RedactionSwitchesShowWhichCategoriesApply)
{
    RedactionSettingsTab tab(m_defaults);
    // With nothing stored, each switch shows its category's own default, which is off for some.
    for (const RedactionCategory category : RedactionCategories::allCases())
        EXPECT_EQ(tab.switchFor(category)->isChecked(), !RedactionCategories::isOffByDefault(category))
            << rawValue(category).toStdString();
    EXPECT_FALSE(m_defaults.contains(stored::settingDisabledCategories));
    // The titles' ampersands show as written, not as mnemonics.
    for (const RedactionCategory category : RedactionCategories::allCases()) {
        // A single "&" in a check box text marks a keyboard shortcut, so a literal one is written
        // twice. Undoing that must give back the plain title.
        QString shown = tab.switchFor(category)->text();
        EXPECT_EQ(shown.replace("&&", "&"), RedactionCategories::title(category)) << rawValue(category).toStdString();
        EXPECT_EQ(QKeySequence::mnemonic(tab.switchFor(category)->text()), QKeySequence())
            << rawValue(category).toStdString();
    }

    // Spaced identifiers name nothing; the switch reads as if absent.
    m_defaults.setValue(stored::settingDisabledCategories, QStringLiteral(" names,domains"));
    EXPECT_TRUE(tab.switchFor(RedactionCategory::names)->isChecked());
    EXPECT_TRUE(tab.switchFor(RedactionCategory::domains)->isChecked());
}

TEST_F(SettingsWindowTest, RedactionTogglesWriteTheSortedStoredForm)
{
    // Despite its key, the setting lists the categories that differ from their default:
    // clinicalCodes enters the list when switched on, names when switched off. Going back to the
    // default takes the entry out. Each write also sorts the list and drops empty and repeated
    // entries, so ",names,,names," with dates switched off becomes "dates,names". Unknown words
    // such as "zzz" are kept, and " names" stays beside "names", sorted first because of its
    // space.
    const struct {
        QString before;
        std::vector<std::pair<RedactionCategory, bool>> clicks;
        QString after;
    } rows[] = {
        { "", { { RedactionCategory::names, false }, { RedactionCategory::names, true } }, "" },
        { "", { { RedactionCategory::clinicalCodes, true }, { RedactionCategory::names, false } },
            "clinicalCodes,names" },
        { "zzz,names", { { RedactionCategory::emails, false } }, "emails,names,zzz" },
        { ",names,,names,", { { RedactionCategory::dates, false } }, "dates,names" },
        { " names", { { RedactionCategory::names, false } }, " names,names" },
        { "domains", { { RedactionCategory::domains, false } }, "" },
    };
    for (const auto& row : rows) {
        m_defaults.setValue(stored::settingDisabledCategories, row.before);
        // A new tab for each row, so no switch carries state over from the row before.
        RedactionSettingsTab tab(m_defaults);
        for (const auto& [category, on] : row.clicks) {
            QCheckBox* box = tab.switchFor(category);
            // A click only toggles, so the box must start in the opposite state for the click to
            // mean what the row says.
            ASSERT_NE(box->isChecked(), on) << row.before.toStdString();
            box->click();
            EXPECT_EQ(box->isChecked(), on);
        }
        EXPECT_EQ(m_defaults.stringValue(stored::settingDisabledCategories), row.after) << row.before.toStdString();
        // When the list becomes empty, the key stays with an empty text and is not removed.
        EXPECT_TRUE(m_defaults.contains(stored::settingDisabledCategories));
    }
}

TEST_F(SettingsWindowTest, TheWatermarkSectionReportsRefusalsAndKeepsTheLogo)
{
    WatermarkSection section(m_watermark);
    // Found by position: the remove button has to be the second push button in the section.
    auto* remove = section.findChildren<QPushButton*>().at(1);
    auto* preview = section.findChild<QLabel*>("logoPreview");
    EXPECT_EQ(preview->text(), "None");
    EXPECT_FALSE(remove->isEnabled());

    // At 80 by 20 the picture is wider than the 44 by 22 preview, so it has to be scaled down to
    // fit.
    QImage image(80, 20, QImage::Format_RGBA8888);
    image.fill(Qt::green);
    const QString good = m_dir.filePath("logo.png");
    ASSERT_TRUE(image.save(good));
    // Has the right extension but no image data, so it can be refused only by reading its
    // contents.
    QFile bad(m_dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();

    // The picker captures this variable by reference, so assigning to it changes the answer for
    // the next call to chooseLogo.
    std::optional<QString> next = good;
    section.setFilePicker([&](QWidget*) { return next; });
    section.chooseLogo();
    EXPECT_EQ(section.problem(), "");
    EXPECT_TRUE(remove->isEnabled());
    ASSERT_FALSE(preview->pixmap().isNull());
    // Measured in device independent pixels, so the limit holds on a high resolution screen as
    // well, where the pixmap itself may be larger.
    EXPECT_LE(preview->pixmap().deviceIndependentSize().width(), 44);
    EXPECT_LE(preview->pixmap().deviceIndependentSize().height(), 22);

    next = bad.fileName();
    section.chooseLogo();
    EXPECT_EQ(section.problem(), "That file could not be read as an image.");
    // The refused file has not replaced the logo chosen before it.
    EXPECT_TRUE(m_watermark.logo());
    // Cancelling the panel clears the message.
    next.reset();
    section.chooseLogo();
    EXPECT_EQ(section.problem(), "");

    section.removeLogo();
    EXPECT_FALSE(m_watermark.logo());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(preview->text(), "None");
}

TEST_F(SettingsWindowTest, TheWordingFieldKeepsNothingForSpacesAlone)
{
    WatermarkSection section(m_watermark);
    auto* field = section.findChild<QLineEdit*>("wording");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Each key arrives separately, and the field is empty again afterwards, so spaces alone leave
    // nothing in it or in the store. The next typing therefore starts from an empty field and
    // gives exactly "Acme".
    QTest::keyClicks(field, "   ");
    EXPECT_EQ(m_watermark.text(), "");
    EXPECT_EQ(field->text(), "");
    QTest::keyClicks(field, "Acme");
    EXPECT_EQ(m_watermark.text(), "Acme");
    // The text has also reached the settings, with no separate step to save it.
    EXPECT_EQ(m_defaults.stringValue(stored::settingWatermarkText), "Acme");
}
