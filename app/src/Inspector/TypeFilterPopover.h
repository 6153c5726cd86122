#pragma once

#include "Workspace/TypeFilterModel.h"

#include <QFrame>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace veilbrook {

// Switches whole types of findings at once: one row per type with its state
// and counts, "All" and "None" above. A pop-up that follows the model while
// it stays open.
class TypeFilterPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 260;
    static constexpr int listMaximumHeight = 320;

    enum class RowState { allOn, someOn, allOff };
    static RowState rowState(const FindingTypeGroup& group);
    static QString symbolName(RowState state);
    // What pressing a row does: switch the type off only when it was wholly on.
    static bool switchesOn(RowState state) { return state != RowState::allOn; }

    explicit TypeFilterPopover(TypeFilterModel& model, QWidget* parent = nullptr);

    QPushButton* allButton() const { return m_all; }
    QPushButton* noneButton() const { return m_none; }
    // The row of a type (its token prefix), if listed.
    QToolButton* row(const QString& tokenPrefix) const;
    // "PREFIX state enabled/total" of every row, top to bottom.
    QStringList rowTexts() const;

private:
    void refresh();

    TypeFilterModel& m_model;
    QPushButton* m_all;
    QPushButton* m_none;
    QWidget* m_rowBox;
    QVBoxLayout* m_rowLayout;
};

} // namespace veilbrook
