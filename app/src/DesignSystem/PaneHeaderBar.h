#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace veilbrook {

// The bar at the top of a pane: the title at the leading side, the pane's own
// controls at the trailing side, 38 points high, a divider below.
class PaneHeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 38;

    explicit PaneHeaderBar(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_title; }
    // Where the pane puts its title decorations (after the title).
    QHBoxLayout* titleLayout() const { return m_titleRow; }
    // Where the pane puts its trailing controls, leading to trailing.
    QHBoxLayout* trailingLayout() const { return m_trailing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QHBoxLayout* m_titleRow;
    QHBoxLayout* m_trailing;
};

} // namespace veilbrook
