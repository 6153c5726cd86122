/*
 * Lays out a fixed-height bar from two inner rows with a stretch between them, then paints a line
 * along its bottom edge. The bar fills in just the title; a pane adds its own widgets through the
 * two layouts handed out.
 */
#include "DesignSystem/PaneHeaderBar.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace veilbrook {

PaneHeaderBar::PaneHeaderBar(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    DesignPalette::setBackground(this, DesignPalette::barMaterial());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);

    m_titleRow = new QHBoxLayout();
    m_titleRow->setSpacing(5);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    m_title->setFont(DesignFonts::paneTitle());
    DesignPalette::setForeground(m_title, DesignPalette::secondary());
    m_titleRow->addWidget(m_title);
    row->addLayout(m_titleRow);
    // Takes up the spare width, so the title row stays left and the trailing controls stay against
    // the right margin.
    row->addStretch(1);

    m_trailing = new QHBoxLayout();
    m_trailing->setSpacing(12);
    row->addLayout(m_trailing);
}

QString PaneHeaderBar::title() const
{
    return m_title->text();
}
void PaneHeaderBar::setTitle(const QString& title)
{
    m_title->setText(title);
}

// The divider is drawn inside the bar, on its last pixel row: y is 37 at a height of 38. It
// therefore takes no extra layout space.
void PaneHeaderBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(DesignPalette::divider());
    painter.drawLine(0, QWidget::height() - 1, width(), QWidget::height() - 1);
}

} // namespace veilbrook
