#pragma once

#include <QColor>
#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace veilbrook {

class UserDefaults;

// The parts the settings tabs are built from: grouped sections with a
// footer, and controls bound straight to a setting. A bound control shows the
// stored value (its default while the key is missing), follows changes made
// elsewhere, and writes the key only when the user changes it.
namespace SettingsForm {

// A tab page of fixed size holding a column of sections.
QWidget* page(int height, QVBoxLayout** column);
// A titled group (no title for an empty header) with a form of rows.
QGroupBox* section(const QString& header, QFormLayout** rows, QWidget* parent);
// Small print in the secondary colour, wrapped.
QLabel* footer(const QString& text, QWidget* parent);
// A line with a symbol and a coloured text, wrapped.
QWidget* notice(const QString& symbol, const QString& text, const QColor& color, QWidget* parent);

// A switch bound to a Boolean setting.
QCheckBox* boundSwitch(
    const QString& label, UserDefaults& defaults, const QString& key, bool defaultValue, QWidget* parent);

struct Choice {
    QString label;
    double value = 0;
};

// A picker of fixed choices bound to a numeric setting. A stored number that
// is none of the choices shows no choice and stays as it is until the user
// picks one. `integer` stores whole numbers, otherwise numbers with fractions.
QComboBox* boundPicker(const std::vector<Choice>& choices, UserDefaults& defaults, const QString& key,
    double defaultValue, bool integer, QWidget* parent);

} // namespace SettingsForm

} // namespace veilbrook
