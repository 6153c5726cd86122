/*
 * Shows a check box per redaction category and keeps the boxes and one stored text in step. A
 * click passes through storedAfter(), which computes the new text, and the result goes into the
 * user defaults. In the other direction, the defaults' change signal leads to showStored(), which
 * sets every box from the text. The defaults are held by reference and must outlive the tab.
 */
#include "Settings/RedactionSettingsTab.h"

#include "Settings/SettingsForm.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

RedactionSettingsTab::RedactionSettingsTab(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("redactionTab"));
    setFixedHeight(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    QFormLayout* rows = nullptr;
    auto* group = SettingsForm::section(QStringLiteral("Redact by default"), &rows, this);
    for (const RedactionCategory category : RedactionCategories::allCases()) {
        // A button's "&" marks its mnemonic; the titles' own ampersands are
        // doubled to show as written.
        auto* box = new QCheckBox(
            QString(RedactionCategories::title(category)).replace(QLatin1Char('&'), QStringLiteral("&&")), group);
        box->setObjectName(rawValue(category));
        rows->addRow(box);
        m_switches[category] = box;
        // Connected to clicked, which Qt does not emit for setChecked(), so showStored() cannot
        // cause a write. The stored text is read afresh at each click, which keeps changes made
        // elsewhere since the tab was built.
        connect(box, &QCheckBox::clicked, this, [this, category](bool on) {
            m_defaults.setValue(stored::settingDisabledCategories,
                storedAfter(m_defaults.stringValue(stored::settingDisabledCategories), category, on));
        });
    }
    rows->addRow(SettingsForm::footer(QStringLiteral("Turn a type off to skip it by default. You can still re-enable "
                                                     "it per document in the Details panel."),
        group));
    column->addWidget(group);
    column->addStretch(1);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingDisabledCategories)
            showStored();
    });
    showStored();
}

QString RedactionSettingsTab::storedAfter(const QString& stored, RedactionCategory category, bool on)
{
    // With "b,a" stored, switching off an ordinary category "c" gives "a,b,c", and switching it on
    // again gives "a,b". For an opt-in category the two directions are swapped.
    QSet<QString> listed = RedactionPolicy::disabledSet(stored);
    // Listed means off for an ordinary category and on for an opt-in one.
    if (on != RedactionCategories::isOffByDefault(category))
        listed.remove(rawValue(category));
    else
        listed.insert(rawValue(category));
    // A QSet has no fixed order, so without sorting the same choices could be stored as different
    // texts.
    QStringList sorted(listed.begin(), listed.end());
    // QString's operator< compares UTF-16 code units, which is the plain
    // character-code order the stored form needs.
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(QLatin1Char(','));
}

void RedactionSettingsTab::showStored()
{
    const QString stored = m_defaults.stringValue(stored::settingDisabledCategories);
    for (const auto& [category, box] : m_switches) {
        // Keeps the box's toggled signal from going out while the stored state is being shown.
        const QSignalBlocker blocker(box);
        box->setChecked(RedactionPolicy::applies(category, stored));
    }
}

} // namespace veilbrook
