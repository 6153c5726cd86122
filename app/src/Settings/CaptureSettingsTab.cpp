/*
 * Builds the page of capture preferences and the group box that edits the list of applications
 * kept out of captures. The switches and pickers are tied to their stored keys through
 * SettingsForm, so the page itself has no save step. The list section works in a circle: a button
 * or menu entry changes the stored list, then refresh() reads it back and rebuild() draws rows and
 * menu from the two cached members. A change reported by the defaults takes a shorter path that
 * rereads the list but does not ask for the running applications.
 */
#include "Settings/CaptureSettingsTab.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignPalette.h"
#include "Settings/SettingsForm.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

// An empty candidates function is replaced by one that asks ExcludedApps. That lambda, like
// m_defaults, holds a reference, so the defaults object must outlive this section.
ExcludedAppsSection::ExcludedAppsSection(UserDefaults& defaults, Candidates candidates, QWidget* parent)
    : QGroupBox(QStringLiteral("Never capture these apps"), parent)
    , m_defaults(defaults)
    , m_source(
          candidates ? std::move(candidates) : Candidates([&defaults] { return ExcludedApps::candidates(defaults); }))
{
    setObjectName(QStringLiteral("excludedApps"));
    auto* column = new QVBoxLayout(this);
    m_rows = new QVBoxLayout();
    m_rows->setSpacing(4);
    column->addLayout(m_rows);
    auto* add = new QToolButton(this);
    add->setObjectName(QStringLiteral("addApp"));
    add->setText(QStringLiteral("Add an app\u2026"));
    add->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(add);
    add->setMenu(m_menu);
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addWidget(SettingsForm::footer(
        QStringLiteral("Hidden from screenshots, scrolling captures and recordings \u2014 whatever sits behind them "
                       "is captured instead. Useful for another screen recorder's toolbar, or a chat window you never "
                       "want in a clip. An app has to be running to be added here. To be hidden it has to be on "
                       "screen when the capture starts: one that opens its first window partway through a recording "
                       "or a scrolling capture is not hidden from it."),
        this));
    // The running applications are read afresh each time the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &ExcludedAppsSection::refresh);
    // The signal carries the key that changed, and other keys are ignored. The menu entries are
    // redrawn from the candidates already held, which may be out of date until the menu is next
    // opened.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingExcludedApps) {
            m_stored = ExcludedApps::read(m_defaults);
            rebuild();
        }
    });
    // The first fill does not call m_source. m_candidates is still empty here, so the menu holds
    // just its disabled line until aboutToShow triggers a full refresh.
    m_stored = ExcludedApps::read(m_defaults);
    rebuild();
}

// Both members are replaced before the redraw because rebuild() reads nothing but them.
void ExcludedAppsSection::refresh()
{
    m_stored = ExcludedApps::read(m_defaults);
    m_candidates = m_source();
    rebuild();
}

void ExcludedAppsSection::rebuild()
{
    // takeAt() hands the layout item to the caller, and deleting an item does not delete its
    // widget, so both are deleted here. The loop ends when takeAt(0) returns null on an empty
    // layout. The widgets go at once, together with the buttons inside them, which is why the row
    // buttons queue their work.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_stored.unreadable) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(QStringLiteral("This list could not be read."), row), 1);
        auto* startOver = new QPushButton(QStringLiteral("Start over"), row);
        startOver->setObjectName(QStringLiteral("startOver"));
        line->addWidget(startOver);
        connect(startOver, &QPushButton::clicked, this, [this] {
            // Deferred: the button is rebuilt away by the refresh.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Removes the whole key instead of writing an empty list over it, then reads
                    // the result back.
                    m_defaults.remove(stored::settingExcludedApps);
                    refresh();
                },
                Qt::QueuedConnection);
        });
        m_rows->addWidget(row);
    }
    for (const ExcludedApp& app : m_stored.list) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("excludedApp"));
        row->setProperty("bundleID", app.bundleID);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(app.name, row);
        // A label guesses its format by default, so an application name containing something like
        // <b> would be drawn as markup. Plain text shows it as it is.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name, 1);
        auto* remove = iconButton(QStringLiteral("minus.circle.fill"),
            QStringLiteral("Capture ") + app.name + QStringLiteral(" again"),
            QStringLiteral("Capture ") + app.name + QStringLiteral(" again"), row);
        remove->setObjectName(QStringLiteral("removeApp"));
        line->addWidget(remove);
        // The handler runs long after this loop, when app no longer refers to a valid element, so
        // it keeps its own copy of the identifier.
        const QString id = app.bundleID;
        connect(remove, &QToolButton::clicked, this, [this, id] {
            // Queued for the same reason as the button above: refresh() deletes this row, and the
            // click must have returned from its button first. With this section as the context
            // object, a call still waiting when the section is destroyed is dropped.
            QMetaObject::invokeMethod(
                this,
                [this, id] {
                    ExcludedApps::remove(m_defaults, id);
                    refresh();
                },
                Qt::QueuedConnection);
        });
        m_rows->addWidget(row);
    }
    // The menu is emptied and filled again, so the object returned by addMenu() stays the same
    // while its actions are replaced. Pointers to earlier actions must not be kept across a
    // rebuild.
    m_menu->clear();
    if (m_candidates.empty())
        m_menu->addAction(QStringLiteral("Everything running is already listed"))->setEnabled(false);
    for (const ExcludedApp& app : m_candidates)
        m_menu->addAction(app.name, this, [this, app] {
            ExcludedApps::add(m_defaults, app);
            refresh();
        });
}

CaptureSettingsTab::CaptureSettingsTab(
    UserDefaults& defaults, ExcludedAppsSection::Candidates candidates, QWidget* parent)
    : QWidget(parent)
{
    using SettingsForm::Choice;
    setObjectName(QStringLiteral("captureTab"));
    setFixedHeight(400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Three sections and a list of applications do not fit the tab's height: it scrolls.
    auto* scroll = new QScrollArea(this);
    // Lets the content widget follow the width of the view instead of staying at its own preferred
    // size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // SettingsForm::section() points this at the form of the section it has just made. The rows of
    // one section must therefore be added before the next section is created, or they land in the
    // wrong group.
    QFormLayout* rows = nullptr;
    auto* general = SettingsForm::section(QString(), &rows, content);
    m_overlay = SettingsForm::boundSwitch(
        QStringLiteral("Show the overlay after a capture"), defaults, stored::settingOverlayEnabled, true, general);
    // The number beside a label is the value for that choice, in seconds, with 0 standing for
    // Never.
    m_dismiss
        = SettingsForm::boundPicker({ { "Never", 0 }, { "5 seconds", 5 }, { "10 seconds", 10 }, { "30 seconds", 30 } },
            defaults, stored::settingOverlayTimeoutSeconds, 0, false, general);
    rows->addRow(m_overlay);
    rows->addRow(QStringLiteral("Dismiss clean captures after"), m_dismiss);
    // The order here is both the order on the page and the order in m_switches, so a row inserted
    // in the middle shifts the indexes seen through otherSwitches(). The key is a reference to the
    // stored name, not a copy. The last column is the state used while nothing is stored: History
    // and the sound start on, the other three off.
    const struct {
        const char* label;
        const QString& key;
        bool fallback;
    } switches[] = {
        { "Copy the redacted capture automatically", stored::settingCaptureAutoCopy, false },
        { "Add captures to History", stored::settingCaptureAddToHistory, true },
        { "Show the cursor in captures", stored::settingCaptureShowsCursor, false },
        { "Play a sound when capturing", stored::settingCaptureSoundEnabled, true },
        { "Frame window captures on a backdrop", stored::settingWindowCaptureBackdropEnabled, false },
    };
    for (const auto& s : switches) {
        auto* box = SettingsForm::boundSwitch(QString::fromUtf8(s.label), defaults, s.key, s.fallback, general);
        rows->addRow(box);
        m_switches.push_back(box);
    }
    rows->addRow(SettingsForm::footer(
        QStringLiteral("Every capture is scanned on-device before it can be copied or shared. Cards with detections "
                       "\u2014 or a failed scan \u2014 never auto-dismiss. The backdrop frames window captures on a "
                       "neutral ground after redaction \u2014 presentation only."),
        general));
    column->addWidget(general);
    // The dismiss time keeps its value while the overlay is off.
    const auto followOverlay = [this] { m_dismiss->setEnabled(m_overlay->isChecked()); };
    // toggled fires on a change, not for the initial state. Without this first call the picker
    // would start enabled even when the overlay is stored as off.
    followOverlay();
    connect(m_overlay, &QCheckBox::toggled, this, followOverlay);

    auto* scrolling = SettingsForm::section(QStringLiteral("Scrolling capture"), &rows, content);
    // The values are milliseconds between grabs: 250 gives 1000 / 250 = 4 grabs a second, 750
    // about 1.3.
    m_interval = SettingsForm::boundPicker(
        { { "Fast (250 ms)", 250 }, { "Normal (350 ms)", 350 }, { "Relaxed (500 ms)", 500 }, { "Slow (750 ms)", 750 } },
        defaults, stored::settingScrollingIntervalMS, 350, true, scrolling);
    rows->addRow(QStringLiteral("Scrolling capture interval"), m_interval);
    rows->addRow(SettingsForm::footer(QStringLiteral("How often VeilBrook grabs a frame while you scroll. Slower is "
                                                     "safer on long pages; only frames that actually moved are kept."),
        scrolling));
    column->addWidget(scrolling);

    // An empty function may be passed on here, as the section then supplies its own source.
    m_excluded = new ExcludedAppsSection(defaults, std::move(candidates), content);
    column->addWidget(m_excluded);
    column->addStretch(1);
}

} // namespace veilbrook
