#pragma once

#include <QLabel>

namespace veilbrook {

// One line of plain text that is cut with an ellipsis where it does not fit,
// at the end or in the middle. `text()` keeps the whole text. Laid out
// without asking for the width of its text, so a long text never widens the
// row or the window that holds it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_mode; }
    // The text as it is drawn at the label's present width.
    QString shownText() const;
    // Whether the drawn text is shorter than the whole text.
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace veilbrook
