/*
 * Builds the common parts of a settings page and ties switches and pickers to stored values. Each
 * bound control has a `show` step that reads its key and sets the widget with signals blocked; it
 * runs once at creation and again when `UserDefaults::changed` names that key. Writing goes
 * through a separate signal that comes from the user, so the two directions don't feed each other.
 * The controls keep a reference to the defaults, which must outlive them.
 */
#include "Settings/SettingsForm.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace veilbrook::SettingsForm {

QWidget* page(int height, QVBoxLayout** column)
{
    // Made without a parent, so the caller has to place it in a layout or delete it.
    auto* widget = new QWidget();
    widget->setFixedSize(560, height);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    if (column)
        *column = layout;
    return widget;
}

QGroupBox* section(const QString& header, QFormLayout** rows, QWidget* parent)
{
    auto* group = new QGroupBox(header, parent);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    if (rows)
        *rows = form;
    return group;
}

QLabel* footer(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(DesignFonts::caption());
    DesignPalette::setForeground(label, DesignPalette::secondary());
    return label;
}

QWidget* notice(const QString& symbol, const QString& text, const QColor& color, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(SystemSymbol::pixmap(symbol, 12, color));
    icon->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(text, row);
    // HotKeyRecorderRow finds the label by this name to change its text later, so the two must
    // agree.
    label->setObjectName(QStringLiteral("noticeText"));
    label->setWordWrap(true);
    label->setFont(DesignFonts::caption());
    DesignPalette::setForeground(label, color);
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    return row;
}

QCheckBox* boundSwitch(
    const QString& label, UserDefaults& defaults, const QString& key, bool defaultValue, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    const auto show = [box, &defaults, key, defaultValue] {
        const QSignalBlocker blocker(box);
        box->setChecked(defaults.boolValue(key, defaultValue));
    };
    show();
    // `clicked` comes from the user only, so showing a value never writes it.
    QObject::connect(box, &QCheckBox::clicked, box, [&defaults, key](bool on) { defaults.setValue(key, on); });
    // With `box` as the context object, Qt drops the connection when the box is destroyed.
    QObject::connect(&defaults, &UserDefaults::changed, box, [show, key](const QString& changed) {
        if (changed == key)
            show();
    });
    return box;
}

QComboBox* boundPicker(const std::vector<Choice>& choices, UserDefaults& defaults, const QString& key,
    double defaultValue, bool integer, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    for (const Choice& choice : choices)
        picker->addItem(choice.label, choice.value);
    const auto show = [picker, &defaults, key, defaultValue, choices] {
        const QSignalBlocker blocker(picker);
        const double stored = defaults.doubleValue(key, defaultValue);
        // -1 selects nothing, and also undoes the first entry that QComboBox selects by itself
        // when items are added. The match is exact: with choices 5, 10 and 15, a stored 10 gives
        // index 1 and a stored 12 leaves -1.
        int index = -1;
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].value == stored)
                index = static_cast<int>(i);
        picker->setCurrentIndex(index);
    };
    show();
    // `activated` comes from the user only.
    QObject::connect(picker, &QComboBox::activated, picker, [&defaults, key, choices, integer](int index) {
        if (index < 0 || index >= static_cast<int>(choices.size()))
            return;
        const double value = choices[static_cast<size_t>(index)].value;
        // An `integer` picker needs whole choices: 10.0 is stored as 10, but 2.5 would be stored
        // as 3 and no longer match its own choice.
        defaults.setValue(key, integer ? QJsonValue(static_cast<qint64>(std::llround(value))) : QJsonValue(value));
    });
    QObject::connect(&defaults, &UserDefaults::changed, picker, [show, key](const QString& changed) {
        if (changed == key)
            show();
    });
    return picker;
}

} // namespace veilbrook::SettingsForm
