#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace veilbrook {

class TextFiller;

// The input pane's text editor. Its own paste (Ctrl+V, the context menu, a
// middle click, a drop of text) inserts at the cursor, after the concealed-
// content check; files and images go to `onNonText` (the paste host's road).
// Selected text is never left in the X11 primary selection, which every
// client on the display could read: it holds unredacted input. A long text
// goes in a slice at a time (see TextFiller).
class InputTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    // The format that marks the editor's own selection data.
    static constexpr const char* selectionMarker = "application/x-veilbrook-unredacted-input";

    explicit InputTextEditor(QWidget* parent = nullptr);

    // Payloads that carry files or an image rather than text.
    std::function<bool(const QMimeData*)> onNonText;

    // What puts long texts in a slice at a time, the editor's own pastes and
    // whole texts set from outside alike.
    TextFiller* filler() const { return m_fill; }

signals:
    void escapePressed();
    void focusLost();
    // A paste too long to go in at once has begun; `result` is the editor's
    // plain text once it is in.
    void longPasteStarted(const QString& result);
    // The last slice of that paste is in.
    void longPasteFinished();

protected:
    bool event(QEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TextFiller* m_fill = nullptr;
    bool m_pasting = false;
};

} // namespace veilbrook
