#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace veilbrook {

// The look both kinds of card share: 12 of padding, a translucent rounded
// background of radius 14, the corner button at the top-right, the title in
// the caption font and status lines in the callout font.
namespace CardChrome {

inline constexpr int padding = 12;
inline constexpr int radius = 14;
inline constexpr int thumbnailRadius = 6;
inline constexpr int cornerSymbolSize = 15;
inline constexpr int cornerButtonPadding = 6;

// A green that reads on light and dark cards.
QColor cleanColor();
QColor failedColor();

// The small round corner button: a symbol of size 15 with 6 of padding.
QToolButton* cornerButton(const QString& symbol, const QString& help, const QString& accessibleName, QWidget* parent);
// A borderless icon button of the small control size.
QToolButton* iconButton(const QString& symbol, const QString& help, const QString& accessibleName, QWidget* parent);
// A filled button in the accent colour with a label and an optional symbol.
QToolButton* prominentButton(const QString& text, const QString& symbol, QWidget* parent);
// The card's title: caption font, secondary colour, one line ending in an
// ellipsis where it does not fit.
QLabel* titleLabel(QWidget* parent);
// Sets a status line: the symbol (none when empty) and the text in `color`;
// `medium` for the lines that carry a symbol.
void setStatus(QLabel* label, const QString& symbol, const QString& text, const QColor& color, bool medium);

} // namespace CardChrome

// The frame of one card: paints the rounded translucent background and keeps
// the corner button at its top-right corner.
class CardFrame : public QFrame {
    Q_OBJECT
public:
    explicit CardFrame(QWidget* parent = nullptr);
    void setCornerButton(QToolButton* button);
    QToolButton* cornerButton() const { return m_corner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_corner = nullptr;
};

} // namespace veilbrook
