/*
 * Draws a label's text itself, cut to the current width, while the stored text stays whole. The
 * cut is worked out afresh on each paint, so a resize needs no extra handling, and the minimum
 * width is just that of an ellipsis plus margins.
 */
#include "DesignSystem/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace veilbrook {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : ElidedLabel(QString(), mode, parent)
{
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored makes the layout disregard the width in the size hint, which follows the full text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(text);
}

QString ElidedLabel::shownText() const
{
    // Line breaks would make a second line that a one-line label cuts off.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Must match the inset in paintEvent: a contents width of 100 with a margin of 4 leaves 92.
    return fontMetrics().elidedText(line, m_mode, contentsRect().width() - 2 * std::max(margin(), 0));
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    return { fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right()
            + 2 * std::max(margin(), 0),
        hint.height() };
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const int inset = std::max(margin(), 0);
    const QRect area = contentsRect().adjusted(inset, inset, -inset, -inset);
    Qt::Alignment align = alignment();
    // Without a vertical flag the text would be drawn at the top.
    if (!(align & Qt::AlignVertical_Mask))
        align |= Qt::AlignVCenter;
    style()->drawItemText(&painter, area, static_cast<int>(align | Qt::TextSingleLine), palette(), isEnabled(),
        shownText(), foregroundRole());
}

} // namespace veilbrook
