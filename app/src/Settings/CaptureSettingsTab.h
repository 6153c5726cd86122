#pragma once

#include "VeilbrookAppKit/ExcludedApps.h"

#include <QGroupBox>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace veilbrook {

class UserDefaults;

// The list of applications kept out of captures: one row per listed
// application with a button to capture it again, a menu of running
// applications to add, and a way out of a list that cannot be read.
class ExcludedAppsSection : public QGroupBox {
    Q_OBJECT
public:
    // The applications offered for adding; tests pass their own.
    using Candidates = std::function<std::vector<ExcludedApp>()>;

    ExcludedAppsSection(UserDefaults& defaults, Candidates candidates = {}, QWidget* parent = nullptr);

    const ExcludedApps::Stored& stored() const { return m_stored; }
    const std::vector<ExcludedApp>& candidates() const { return m_candidates; }
    QMenu* addMenu() const { return m_menu; }

    // Reads the list and the running applications again.
    void refresh();

private:
    void rebuild();

    UserDefaults& m_defaults;
    Candidates m_source;
    ExcludedApps::Stored m_stored;
    std::vector<ExcludedApp> m_candidates;
    QVBoxLayout* m_rows = nullptr;
    QMenu* m_menu = nullptr;
};

// The Capture tab: what a capture does after it is taken, the scrolling
// capture's pace, and the applications kept out of captures.
class CaptureSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit CaptureSettingsTab(
        UserDefaults& defaults, ExcludedAppsSection::Candidates candidates = {}, QWidget* parent = nullptr);

    QCheckBox* overlaySwitch() const { return m_overlay; }
    QComboBox* dismissPicker() const { return m_dismiss; }
    QComboBox* intervalPicker() const { return m_interval; }
    // The five switches below the dismiss picker, in their order.
    const std::vector<QCheckBox*>& otherSwitches() const { return m_switches; }
    ExcludedAppsSection* excludedApps() const { return m_excluded; }

private:
    QCheckBox* m_overlay = nullptr;
    QComboBox* m_dismiss = nullptr;
    QComboBox* m_interval = nullptr;
    std::vector<QCheckBox*> m_switches;
    ExcludedAppsSection* m_excluded = nullptr;
};

} // namespace veilbrook
