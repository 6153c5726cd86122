/*
 * Builds a column of two exclusive tab buttons above a stacked widget that holds the two panes. A
 * click does not turn the page itself: it writes the chosen tab to MainWindowState, whose
 * leftTabChanged signal runs refreshTab, and that checks the button and shows the page. The window
 * state therefore decides which tab is shown, and a change made from elsewhere takes the same
 * path.
 */
#include "Sidebar/LeftPane.h"

#include "DesignSystem/DesignPalette.h"
#include "Foundation/MainWindowState.h"
#include "Sidebar/AuditPane.h"
#include "Sidebar/HistoryPane.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

LeftPane::LeftPane(WorkspaceModel& workspace, MainWindowState& state, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("leftPane"));
    setMinimumWidth(minimumPaneWidth);
    setMaximumWidth(maximumPaneWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* tabBar = new QWidget(this);
    auto* tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(8, 8, 8, 6);
    tabRow->setSpacing(0);
    auto* group = new QButtonGroup(tabBar);
    group->setExclusive(true);
    const QString labels[] = { QStringLiteral("History"), QStringLiteral("Audit") };
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton(tabBar);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral(
            "QToolButton { padding: 3px 10px; border: 1px solid palette(mid); background: palette(button);"
            " color: palette(button-text); }"
            "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text);"
            " border-color: palette(highlight); }"));
        // The button's id, its slot in m_tabs and the page's place in m_stack share one numbering,
        // 0 for History and 1 for Audit, so the panes must be added to m_stack in that order.
        group->addButton(button, i);
        tabRow->addWidget(button);
        m_tabs[i] = button;
        connect(button, &QToolButton::clicked, this, [this, i] {
            m_state.setLeftTab(i == 0 ? MainWindowState::LeftTab::history : MainWindowState::LeftTab::audit);
        });
    }
    stack->addWidget(tabBar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    DesignPalette::setForeground(line, DesignPalette::divider());
    stack->addWidget(line);

    m_stack = new QStackedWidget(this);
    m_history = new HistoryPane(workspace, state, defaults, m_stack);
    m_audit = new AuditPane(workspace, state, m_stack);
    m_stack->addWidget(m_history);
    m_stack->addWidget(m_audit);
    stack->addWidget(m_stack, 1);

    connect(&m_state, &MainWindowState::leftTabChanged, this, &LeftPane::refreshTab);
    // The signal reports later changes only, so the first tab is applied by hand, once m_tabs and
    // m_stack are filled.
    refreshTab();
}

void LeftPane::refreshTab()
{
    const int index = m_state.leftTab() == MainWindowState::LeftTab::history ? 0 : 1;
    // setChecked() emits toggled but not clicked, so this does not write the state again.
    m_tabs[index]->setChecked(true);
    m_stack->setCurrentIndex(index);
}

} // namespace veilbrook
