#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace veilbrook {

// The centred placeholder of a pane that has nothing to show yet: a symbol in
// the tint colour, a title and a subtitle, shown verbatim.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& icon, const QString& title, const QString& subtitle, const QColor& tint,
        QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& subtitle);

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace veilbrook
