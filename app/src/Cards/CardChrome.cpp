/*
 * Supplies the shared parts of the cards: ready-styled buttons and labels, the writing of a status
 * line, and the frame they sit in. The helpers keep no state; each builds or changes the widget it
 * is given or returns. CardFrame paints its background from the palette and puts its corner button
 * back in the corner whenever it is resized.
 */
#include "Cards/CardChrome.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/ElidedLabel.h"
#include "DesignSystem/SystemSymbol.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace veilbrook {

namespace CardChrome {

QColor cleanColor()
{
    return QColor(52, 168, 83);
}

QColor failedColor()
{
    return QColor(220, 53, 47);
}

QToolButton* cornerButton(const QString& symbol, const QString& help, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SystemSymbol::icon(symbol, DesignPalette::secondary()));
    button->setIconSize(QSize(cornerSymbolSize, cornerSymbolSize));
    // 15 + 2 * 6 makes a square of 27, so the area that takes clicks is larger than the symbol.
    button->setFixedSize(cornerSymbolSize + 2 * cornerButtonPadding, cornerSymbolSize + 2 * cornerButtonPadding);
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // A click must not move the keyboard focus to the button; the other buttons here do the same.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton* iconButton(const QString& symbol, const QString& help, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SystemSymbol::icon(symbol, DesignPalette::primary()));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton* prominentButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    // Shown as written: an "&" is not a mnemonic mark ("Review & Redact").
    button->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    if (!symbol.isEmpty()) {
        button->setIcon(SystemSymbol::icon(symbol, Qt::white));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setIconSize(QSize(12, 12));
    // The accessible name takes the text as passed in, without the doubled "&" that the visible
    // label needs.
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::NoFocus);
    // The disabled colours are see-through: written without their alpha they
    // would be the full text colour, a black bar in a light theme.
    const QColor accent = DesignPalette::accent();
    // HexArgb writes the alpha in front of the colour, as in #AARRGGBB; the plain name() would
    // leave it out.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border-radius: 5px; padding: "
                                         "2px 8px; } QToolButton:disabled { background: %2; color: %3; }")
                              .arg(accent.name(QColor::HexArgb), DesignPalette::tertiary().name(QColor::HexArgb),
                                  DesignPalette::secondary().name(QColor::HexArgb)));
    return button;
}

QLabel* titleLabel(QWidget* parent)
{
    auto* label = new ElidedLabel(Qt::ElideRight, parent);
    label->setFont(DesignFonts::caption());
    DesignPalette::setForeground(label, DesignPalette::secondary());
    return label;
}

// Puts symbol and text into one rich-text label, so that they wrap together as a single line of
// text. It sets font, colour and content anew on each call, so the same label can go from one
// status to another.
void setStatus(QLabel* label, const QString& symbol, const QString& text, const QColor& color, bool medium)
{
    QFont font = DesignFonts::callout();
    font.setWeight(medium ? QFont::Medium : QFont::Normal);
    label->setFont(font);
    DesignPalette::setForeground(label, color);
    label->setTextFormat(Qt::RichText);
    // A line longer than the card goes on below rather than being cut.
    label->setWordWrap(true);
    QString html;
    if (!symbol.isEmpty()) {
        // The symbol is drawn in the line's colour, in front of the text.
        const QPixmap picture = SystemSymbol::pixmap(symbol, 14, color);
        // The picture is encoded as PNG in memory and embedded in the HTML as base64, so the label
        // needs no file or resource to load it from.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        html += QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"14\" height=\"14\"/>&nbsp;")
                    .arg(QString::fromLatin1(png.toBase64()));
    }
    // The label reads its content as HTML, so the text is escaped: "a < b" becomes "a &lt; b" and
    // is not taken for a tag.
    html += text.toHtmlEscaped();
    label->setText(html);
    label->setAccessibleName(text);
    // text() now returns HTML with an embedded picture; these properties keep the plain text and
    // the symbol's name readable from outside.
    label->setProperty("statusText", text);
    label->setProperty("statusSymbol", symbol);
}

} // namespace CardChrome

CardFrame::CardFrame(QWidget* parent)
    : QFrame(parent)
{
    setContentsMargins(CardChrome::padding, CardChrome::padding, CardChrome::padding, CardChrome::padding);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CardFrame::setCornerButton(QToolButton* button)
{
    m_corner = button;
    button->setParent(this);
    // Above the card's other children, which may reach under the corner and would otherwise cover
    // the button.
    button->raise();
    // Places the button at once, since no resize need follow. The null event tells resizeEvent()
    // to skip the base class.
    resizeEvent(nullptr);
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards on each side, so the edge line of width 1 falls on whole pixels and is
    // not cut off at the widget's border.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CardChrome::radius, CardChrome::radius);
    // Read from the palette at each paint, so the card follows a change of theme. An alpha of 235
    // out of 255 lets about 8 % of what lies behind show through.
    QColor material = palette().color(QPalette::Window);
    material.setAlpha(235);
    painter.fillPath(path, material);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlpha(30);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(path);
}

void CardFrame::resizeEvent(QResizeEvent* event)
{
    if (event)
        QFrame::resizeEvent(event);
    // Flush with the right edge: on a card 328 wide, a button of 27 goes to x 301. Before a button
    // is set there is nothing to place.
    if (m_corner)
        m_corner->move(width() - m_corner->width(), 0);
}

} // namespace veilbrook
