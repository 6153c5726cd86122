/*
 * Shows a page position between two arrow buttons and turns clicks into requests for a
 * neighbouring page. A click emits pageRequested() but leaves the position alone; the owner
 * answers by calling setPosition(), which updates the text and both buttons. The form chosen at
 * construction sets the margins, the wording and whether a capsule is painted behind the row.
 */
#include "DesignSystem/PageControls.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace veilbrook {

PageControls::PageControls(Form form, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
{
    setObjectName(form == Form::header ? QStringLiteral("pagePicker") : QStringLiteral("pagePill"));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(6);
    // The capsule's own padding (10 across, 6 down) inside 12 points of room.
    if (form == Form::pill)
        row->setContentsMargins(12 + 10, 12 + 6, 12 + 10, 12 + 6);
    else
        row->setContentsMargins(0, 0, 0, 0);
    const bool header = form == Form::header;
    m_previous = iconButton(QStringLiteral("chevron.left"), header ? QStringLiteral("Previous page") : QString(),
        QStringLiteral("Previous page"), this);
    m_next = iconButton(QStringLiteral("chevron.right"), header ? QStringLiteral("Next page") : QString(),
        QStringLiteral("Next page"), this);
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("pagePosition"));
    QFont digits = DesignFonts::caption();
    // Asks for digits of equal width; with the minimum width below, this keeps the buttons from
    // shifting as the numbers change.
    digits.setStyleHint(QFont::Monospace);
    m_position->setFont(digits);
    m_position->setAlignment(Qt::AlignCenter);
    m_position->setMinimumWidth(header ? 78 : 42);
    if (header)
        DesignPalette::setForeground(m_position, DesignPalette::secondary());
    row->addWidget(m_previous);
    row->addWidget(m_position);
    row->addWidget(m_next);
    // The index is read at the moment of the click, so the request is relative to the last
    // position set, not the one at connection time.
    connect(m_previous, &QToolButton::clicked, this, [this] { emit pageRequested(m_index - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { emit pageRequested(m_index + 1); });
    // The pill paints just its capsule, so the room around it has to stay see-through.
    if (form == Form::pill)
        setAttribute(Qt::WA_TranslucentBackground);
    // With no pages both buttons start disabled: 0 > 0 and 0 < -1 are false.
    setPosition(0, 0);
}

QString PageControls::headerText(int index, int count)
{
    return QStringLiteral("Page %1 of %2").arg(index + 1).arg(count);
}

QString PageControls::pillText(int index, int count)
{
    return QStringLiteral("%1 / %2").arg(index + 1).arg(count);
}

// The enabled states are what prevent wrap-around: at index 2 of 3, previous is enabled and next
// is not, as 2 < 2 is false. The index is stored as given, without clamping.
void PageControls::setPosition(int index, int count)
{
    m_index = index;
    m_count = count;
    m_position->setText(m_form == Form::header ? headerText(index, count) : pillText(index, count));
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(index < count - 1);
}

QString PageControls::positionText() const
{
    return m_position->text();
}

void PageControls::paintEvent(QPaintEvent* event)
{
    if (m_form == Form::pill) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // These 12 points match the outer part of the pill's layout margins; changing one without
        // the other puts the row off its capsule.
        const QRectF capsule = QRectF(rect()).adjusted(12, 12, -12, -12);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.85f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // A radius of half the height makes both ends full half circles.
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
    QWidget::paintEvent(event);
}

} // namespace veilbrook
