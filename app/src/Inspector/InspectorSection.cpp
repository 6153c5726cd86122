/*
 * Lays out a collapsible section and keeps its arrow, content and expanded flag in step. A click
 * toggles the disclosure button, whose signal runs setExpanded(); a call from code sets the button
 * first and so takes the same path.
 */
#include "Inspector/InspectorSection.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace veilbrook {

InspectorSection::InspectorSection(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName(QStringLiteral("sectionDisclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::DownArrow);
    m_disclosure->setAccessibleName(title);
    m_disclosure->setCheckable(true);
    m_disclosure->setChecked(true);
    header->addWidget(m_disclosure);
    m_title = new QLabel(title, this);
    QFont font = DesignFonts::subheadline();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    DesignPalette::setForeground(m_title, DesignPalette::secondary());
    header->addWidget(m_title);
    header->addStretch(1);
    m_accessory = new QHBoxLayout();
    m_accessory->setContentsMargins(0, 0, 0, 0);
    header->addLayout(m_accessory);
    stack->addLayout(header);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 4, 0, 0);
    m_contentLayout->setSpacing(6);
    m_contentLayout->setAlignment(Qt::AlignTop);
    stack->addWidget(m_content);

    // Connected after the button was checked, so construction emits no expandedChanged; m_expanded
    // already starts as true to match.
    connect(m_disclosure, &QToolButton::toggled, this, &InspectorSection::setExpanded);
}

QString InspectorSection::title() const
{
    return m_title->text();
}

// When code collapses an open section, setChecked() re-enters this method through toggled. The
// inner call updates m_expanded and emits; the outer one then finds the flag equal and returns, so
// expandedChanged goes out once. The flag must therefore be set before the signal is emitted.
void InspectorSection::setExpanded(bool expanded)
{
    if (m_disclosure->isChecked() != expanded)
        m_disclosure->setChecked(expanded);
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_content->setVisible(expanded);
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged(expanded);
}

} // namespace veilbrook
