/*
 * Builds a column of three centred labels between two equal stretches. Title and subtitle are kept
 * as members for the accessors, while the symbol's icon and tint are used once, in the
 * constructor.
 */
#include "DesignSystem/EmptyStateView.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veilbrook {

EmptyStateView::EmptyStateView(
    const QString& icon, const QString& title, const QString& subtitle, const QColor& tint, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(8);
    // Pairs with the stretch after the subtitle: equal shares of spare height keep the labels
    // vertically centred.
    layout->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(SystemSymbol::pixmap(icon, 36, tint));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    m_title = new QLabel(this);
    // Set before the text, so that markup in a title shows as typed instead of being detected as
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    m_title->setFont(DesignFonts::emptyTitle());
    m_title->setAlignment(Qt::AlignCenter);
    DesignPalette::setForeground(m_title, DesignPalette::secondary());
    layout->addWidget(m_title);

    m_subtitle = new QLabel(this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setText(subtitle);
    m_subtitle->setFont(DesignFonts::emptySubtitle());
    m_subtitle->setAlignment(Qt::AlignCenter);
    // Lets a long subtitle break over several lines; the title has no such setting.
    m_subtitle->setWordWrap(true);
    DesignPalette::setForeground(m_subtitle, DesignPalette::tertiary());
    layout->addWidget(m_subtitle);
    layout->addStretch(1);
}

QString EmptyStateView::title() const
{
    return m_title->text();
}
QString EmptyStateView::subtitle() const
{
    return m_subtitle->text();
}

void EmptyStateView::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
}

} // namespace veilbrook
