#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace veilbrook {

// One collapsible section of the inspector: a disclosure arrow and the title,
// an accessory at the right end of the title row, and the content below.
class InspectorSection : public QWidget {
    Q_OBJECT
public:
    InspectorSection(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Where the accessory goes (right end of the title row).
    QHBoxLayout* accessoryLayout() const { return m_accessory; }
    // The content, shown while the section is open.
    QWidget* content() const { return m_content; }
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    QToolButton* disclosure() const { return m_disclosure; }

signals:
    void expandedChanged(bool expanded);

private:
    QToolButton* m_disclosure;
    QLabel* m_title;
    QHBoxLayout* m_accessory;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    bool m_expanded = true;
};

} // namespace veilbrook
