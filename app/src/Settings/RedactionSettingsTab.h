#pragma once

#include "VeilbrookAppKit/RedactionCategory.h"

#include <QWidget>

#include <map>

class QCheckBox;

namespace veilbrook {

class UserDefaults;

// The Redaction tab: one switch per redaction category, on while the category
// applies, written into "veilbrook.disabledCategories" in its stored form.
class RedactionSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit RedactionSettingsTab(UserDefaults& defaults, QWidget* parent = nullptr);

    QCheckBox* switchFor(RedactionCategory category) const { return m_switches.at(category); }

    // The stored text after the category's switch is set to `on`: the listed
    // identifiers (unknown ones kept, empty and repeated ones dropped), sorted
    // by character code and joined with ",".
    static QString storedAfter(const QString& stored, RedactionCategory category, bool on);

private:
    void showStored();

    UserDefaults& m_defaults;
    std::map<RedactionCategory, QCheckBox*> m_switches;
};

} // namespace veilbrook
