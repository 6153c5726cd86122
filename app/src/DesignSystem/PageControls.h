#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace veilbrook {

// The page controls of an open document: a previous-page button, the position
// and a next-page button, either as the row of a pane header ("Page 3 of 12")
// or as a floating capsule ("3 / 12"). They only show the position they are
// given and ask for the neighbouring page; there is no wrap-around.
class PageControls : public QWidget {
    Q_OBJECT
public:
    enum class Form { header, pill };

    explicit PageControls(Form form, QWidget* parent = nullptr);

    // `index` counts from 0; the shown numbers count from 1.
    void setPosition(int index, int count);
    QString positionText() const;
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

    static QString headerText(int index, int count);
    static QString pillText(int index, int count);

signals:
    // The page asked for, counted from 0.
    void pageRequested(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Form m_form;
    int m_index = 0;
    int m_count = 0;
    QToolButton* m_previous = nullptr;
    QLabel* m_position = nullptr;
    QToolButton* m_next = nullptr;
};

} // namespace veilbrook
