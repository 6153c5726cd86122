#pragma once

#include <QWidget>

class QPushButton;
class QToolButton;

namespace veilbrook {

// A borderless tool button showing a design-system symbol, with its tooltip
// and the name assistive technology reads. An empty symbol leaves the icon to
// the caller.
QToolButton* iconButton(const QString& symbol, const QString& help, const QString& accessibleName, QWidget* parent);

// A flat push button drawn as an accent-coloured link.
QPushButton* linkButton(const QString& text, QWidget* parent);

// A full-width bar with a one-pixel divider along its top or bottom edge.
class RuledBar : public QWidget {
public:
    enum class Edge { top, bottom };

    explicit RuledBar(Edge edge, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Edge m_edge;
};

} // namespace veilbrook
