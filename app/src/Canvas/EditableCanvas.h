#pragma once

#include "Canvas/CanvasGeometry.h"
#include "Canvas/CanvasTool.h"
#include "Canvas/EditorTool.h"
#include "VeilbrookAppKit/Annotation.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;

namespace veilbrook {

class AnnotationCanvasModel;
class PannableImage;

// The redacted image as the user edits it: shown by a zoomable view, with
// the selection outlined, and presses, drags and keys turned into edits of
// the image's annotations and redaction boxes through the model. A plain
// widget rather than a graphics scene: the marks live in the model, which
// redraws the whole output on every edit, so the canvas only maps the
// pointer into source pixels and paints outlines, handles and the preview.
class EditableCanvas : public QWidget {
    Q_OBJECT
public:
    // Canvas points from a handle within which a press grabs it.
    static constexpr double handleReach = 10;
    // Two clicks this close in time and place make a double click.
    static constexpr qint64 doubleClickMs = 450;
    static constexpr double doubleClickDistance = 10;
    // Arrow-key nudges this close together are one undo step.
    static constexpr qint64 nudgeBurstMs = 400;
    static constexpr double textFieldWidth = 160;
    // Points kept of one freehand stroke.
    static constexpr std::size_t pathLimit = 20000;

    // Shows the image of `host`, which lays it out; the canvas covers the
    // host's whole scrollable content.
    EditableCanvas(AnnotationCanvasModel& model, PannableImage& host);

    EditorTool tool() const { return m_tool->tool(); }
    // Changing the tool leaves an open text field open.
    void setTool(EditorTool tool);
    const MarkStyle& style() const { return m_style; }
    void setStyle(const MarkStyle& style) { m_style = style; }

    // The layout of this pass: image frame, display scale, padding, size.
    CanvasGeometry canvasGeometry() const;

    // Text labels.
    QLineEdit* textField() const { return m_field; }
    bool isEditingText() const { return m_textPoint.has_value(); }
    // Opens the label under a canvas point for editing; nothing when the
    // topmost object there is not a text label.
    void beginTextEdit(QPointF at);
    // Stores the typed text (nothing when it is blank) and closes the field.
    void commitText();
    // Closes an open field without storing what it holds.
    void discardText();
    // The font name and size (display points) the field shows its text in.
    QString fieldFontName() const;
    double fieldFontSize() const;

    // A press of the pointer is under way.
    bool isPressing() const { return m_dragStart.has_value(); }

    // Moves the selection one key step; false when the key is not taken.
    bool nudgeSelection(int dx, int dy, bool shift);
    // The time source of double clicks and nudge bursts, in milliseconds (tests).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

signals:
    // A press of the pointer ended.
    void pressFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct HandleGrab {
        QUuid id;
        SelectionKind kind = SelectionKind::box;
        // The handle's own point and the point that stays, in source pixels.
        QPointF grabbed;
        QPointF anchor;
        bool movesStart = false;
    };
    std::optional<HandleGrab> handleGrab(QPointF at, const CanvasGeometry& geometry) const;
    void pressBegan(QPointF at, Qt::KeyboardModifiers modifiers);
    void pressMoved(QPointF at);
    void pressEnded(QPointF at, Qt::KeyboardModifiers modifiers);
    void applyResize(QPointF src);
    void resetPress();
    void openTextField(QPointF source, QPointF canvas, double scale, std::optional<Annotation> editing);
    void placeTextField();
    void keepInsidePicture(Annotation& label) const;
    qint64 now() const;

    AnnotationCanvasModel& m_model;
    PannableImage& m_host;
    std::unique_ptr<CanvasTool> m_tool;
    MarkStyle m_style;
    std::function<qint64()> m_clock;

    // The press under way.
    std::optional<QPointF> m_dragStart;
    std::optional<QPointF> m_dragCurrent;
    std::vector<QPointF> m_path;
    std::optional<QUuid> m_movingID;
    std::optional<QPointF> m_moveLast;
    bool m_movePushed = false;
    std::optional<HandleGrab> m_resize;
    QPointF m_resizePress;
    bool m_resizePushed = false;
    double m_resizeTextFont = 0;

    std::optional<qint64> m_lastClickTime;
    QPointF m_lastClickLocation;
    std::optional<qint64> m_lastNudge;

    // The open text field.
    QLineEdit* m_field = nullptr;
    std::optional<QPointF> m_textPoint;
    QPointF m_textSource;
    double m_textScale = 1;
    std::optional<Annotation> m_editing;
};

} // namespace veilbrook
