/*
 * Builds one page per row of the tab table and keeps one of them visible, with the stored tag
 * deciding which. A row has the same index in the table, the tab bar and `m_pages`, so the three
 * must stay in the same order. A click on the bar writes the tag and shows the page; a change of
 * the tag from elsewhere arrives through `UserDefaults::changed` and `showStoredTab`. Both ways
 * end in `showIndex`, which leaves the stored value alone.
 */
#include "Settings/SettingsWindow.h"

#include "DesignSystem/SystemSymbol.h"
#include "Settings/CaptureSettingsTab.h"
#include "Settings/FeedbackSettingsTab.h"
#include "Settings/GeneralSettingsTab.h"
#include "Settings/RecordingSettingsTab.h"
#include "Settings/RedactionSettingsTab.h"
#include "Settings/RulesSettingsTab.h"
#include "Settings/ShortcutsSettingsTab.h"
#include "Settings/WatermarkStore.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

// The tags are what gets stored, so after renaming one a saved choice matches nothing and falls
// back to the first row.
const std::array<SettingsWindow::Tab, 7>& SettingsWindow::tabs()
{
    static const std::array<Tab, 7> table { {
        { "General", "gearshape", "general" },
        { "Capture", "camera.viewfinder", "capture" },
        { "Recording", "record.circle", "recording" },
        { "Shortcuts", "keyboard", "shortcuts" },
        { "Redaction", "eye.slash", "redaction" },
        { "Rules", "curlybraces", "rules" },
        { "Feedback", "bubble.left.and.text.bubble.right", "feedback" },
    } };
    return table;
}

// `defaults`, `router` and `watermark` are dereferenced while the pages are built, so they must be
// set; `hotKeys` may be null, which the shortcuts page checks for.
SettingsWindow::SettingsWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("VeilBrook Settings"));
    build();
    showStoredTab();
    connect(m_deps.defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingSettingsTab)
            showStoredTab();
    });
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(m_pages.size()))
            return;
        // Choosing a tab stores its tag at once, so the window reopens on it.
        m_deps.defaults->setValue(stored::settingSettingsTab, QString::fromLatin1(tabs()[size_t(index)].tag));
        // If the write above has already led to `showStoredTab`, this page is up and the call
        // returns at once.
        showIndex(index);
    });
}

void SettingsWindow::build()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Every page is given the same size below, so the window keeps one size
    // whichever tab is shown.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_bar = new QTabBar(this);
    m_bar->setObjectName(QStringLiteral("settingsTabs"));
    m_bar->setExpanding(false);
    m_bar->setDrawBase(true);
    m_layout->addWidget(m_bar, 0, Qt::AlignHCenter);

    UserDefaults& defaults = *m_deps.defaults;
    for (const Tab& tab : tabs()) {
        m_bar->addTab(SystemSymbol::icon(QString::fromLatin1(tab.symbol)), QString::fromLatin1(tab.label));
        const QString tag = QString::fromLatin1(tab.tag);
        QWidget* page = nullptr;
        // The last branch takes "feedback" and also a tag without a branch of its own, so a new
        // row needs one here.
        if (tag == QLatin1String("general"))
            page = new GeneralSettingsTab(defaults, *m_deps.watermark, this);
        else if (tag == QLatin1String("redaction"))
            page = new RedactionSettingsTab(defaults, this);
        else if (tag == QLatin1String("shortcuts"))
            page = new ShortcutsSettingsTab(defaults, m_deps.hotKeys, this);
        else if (tag == QLatin1String("rules"))
            page = new RulesSettingsTab(*m_deps.router, m_deps.reloadUserRules, this);
        else if (tag == QLatin1String("capture"))
            page = new CaptureSettingsTab(defaults, {}, this);
        else if (tag == QLatin1String("recording"))
            page = new RecordingSettingsTab(defaults, this);
        else
            page = new FeedbackSettingsTab(this);
        page->setProperty("settingsTag", tag);
        // Hidden pages take no room in the shared layout, so the window fits the one that
        // `showIndex` reveals.
        page->hide();
        m_layout->addWidget(page);
        m_pages.push_back(page);
    }
    // Wide enough for every tab's title, as tall as the tallest page.
    const int width = std::max(fixedWidth, m_bar->sizeHint().width());
    // A page may fix its height or leave it to its layout, so the larger of the two counts.
    // Heights of 400 and 520 give every page 520.
    int height = 0;
    for (QWidget* page : m_pages)
        height = std::max(height, std::max(page->minimumHeight(), page->sizeHint().height()));
    for (QWidget* page : m_pages)
        page->setFixedSize(width, height);
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    // The first showing sits in the middle of the screen it opens on.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The size must be settled first, because the frame centred below is read from it.
    adjustSize();
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void SettingsWindow::showStoredTab()
{
    const QString tag = m_deps.defaults->stringValue(stored::settingSettingsTab, QStringLiteral("general"));
    // A tag that names no tab shows the first one; the stored text stays as it is.
    int index = 0;
    for (size_t i = 0; i < tabs().size(); ++i)
        if (tag == QLatin1String(tabs()[i].tag))
            index = static_cast<int>(i);
    showIndex(index);
}

void SettingsWindow::showIndex(int index)
{
    if (index == m_shown)
        return;
    // The old page goes before the new one comes, so the layout doesn't hold two visible pages.
    // Hiding the shortcuts page also ends a recording in progress there.
    if (m_shown >= 0)
        m_pages[size_t(m_shown)]->hide();
    m_shown = index;
    {
        // Without the blocker, `currentChanged` could replace a stored text that names no tab with
        // the first tab's tag.
        const QSignalBlocker blocker(m_bar);
        m_bar->setCurrentIndex(index);
    }
    m_pages[size_t(index)]->show();
}

QString SettingsWindow::currentTag() const
{
    return m_shown < 0 ? QString() : QString::fromLatin1(tabs()[size_t(m_shown)].tag);
}

QWidget* SettingsWindow::page(const QString& tag) const
{
    for (size_t i = 0; i < tabs().size(); ++i)
        if (tag == QLatin1String(tabs()[i].tag))
            return m_pages[i];
    return nullptr;
}

} // namespace veilbrook
