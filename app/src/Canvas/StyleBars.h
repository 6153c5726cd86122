#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QLabel;
class QToolButton;

namespace veilbrook {

class EditorState;
class WorkspaceModel;

// The strips under the editing toolbar that set the colour, the text size
// and font, the arrow head and width, and the outline width: each for the
// next mark drawn and, when marks of its kind are selected, for those marks.
class StyleBars : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<double, 7> textSizes { 14, 18, 22, 28, 36, 48, 64 };
    static constexpr std::array<double, 5> arrowWidths { 2, 3, 4, 6, 10 };
    static constexpr std::array<double, 5> shapeWidths { 1, 2, 3, 5, 8 };

    // (font name, display name), sorted by display name.
    static const std::vector<std::pair<QString, QString>>& fontChoices();
    // The display name of a font name; the name itself when it is not offered.
    static QString fontDisplayName(const QString& name);
    // A size or width as the menus show it: its whole part and " pt".
    static QString pointsLabel(double value);

    StyleBars(WorkspaceModel& workspace, EditorState& editor, QWidget* parent = nullptr);

    QWidget* colorBar() const { return m_colorBar; }
    QWidget* textBar() const { return m_textBar; }
    QWidget* arrowBar() const { return m_arrowBar; }
    QWidget* shapeBar() const { return m_shapeBar; }
    QToolButton* colorWell() const { return m_well; }
    QToolButton* textSizeMenu() const { return m_textSize; }
    QToolButton* fontMenu() const { return m_font; }
    QToolButton* headMenu() const { return m_head; }
    QToolButton* arrowWidthMenu() const { return m_arrowWidth; }
    QToolButton* shapeWidthMenu() const { return m_shapeWidth; }

    // The user picked a colour in the well: it becomes the colour of the
    // next mark and of the selected marks.
    void chooseColor(const QColor& color);

signals:
    // Strips came or went.
    void stripsChanged();

private:
    QWidget* bar(const QString& name, const QString& title);
    QToolButton* menuButton(QWidget* bar, const QString& name);
    void refresh();
    void syncColorFromSelection();
    void applyTextStyle();
    void applyArrowStyle();

    WorkspaceModel& m_workspace;
    EditorState& m_editor;
    QWidget* m_colorBar = nullptr;
    QWidget* m_textBar = nullptr;
    QWidget* m_arrowBar = nullptr;
    QWidget* m_shapeBar = nullptr;
    QToolButton* m_well = nullptr;
    QToolButton* m_textSize = nullptr;
    QToolButton* m_font = nullptr;
    QToolButton* m_head = nullptr;
    QToolButton* m_arrowWidth = nullptr;
    QToolButton* m_shapeWidth = nullptr;
};

} // namespace veilbrook
