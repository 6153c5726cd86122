#pragma once

#include "VeilbrookKit/Locus.h"

#include <QWidget>

#include <vector>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace veilbrook {

class DragOutHandle;
class EditableCanvas;
class EditingToolbar;
class EditorState;
class MainWindowState;
class OutputPaneModel;
class StyleBars;
class TextFiller;
class PageControls;
class PannableImage;
class EmptyStateView;
class PaneHeaderBar;
class TrimBar;
class VideoReviewOverlay;
class VideoTransport;
class WorkspaceModel;

// The output column: the header with Copy and Save, and the content area that
// shows nothing yet, a detection failure, the redacted text with its findings
// marked, a picture being scanned, or the redacted picture.
class RedactedPane : public QWidget {
    Q_OBJECT
public:
    enum class State { detectionFailed, empty, text, scanning, image };

    // Points kept free above the picture; more while the editing strips are
    // taller.
    static constexpr double topInset = 60;

    // The page that explains the de-identification method the footer names.
    static constexpr const char* safeHarborGuidanceURL
        = "https://www.hhs.gov/hipaa/for-professionals/special-topics/de-identification/index.html";

    RedactedPane(WorkspaceModel& workspace, MainWindowState& state, QWidget* parent = nullptr);

    State state() const;
    QPlainTextEdit* textOutput() const { return m_text; }
    // What puts a long redacted text into the text output a slice at a time.
    TextFiller* textFiller() const { return m_fill; }
    QToolButton* copyButton() const { return m_copy; }
    DragOutHandle* dragHandle() const { return m_dragHandle; }
    QToolButton* saveButton() const { return m_save; }
    // Nothing where the desktop offers no chooser of applications.
    QToolButton* shareButton() const { return m_share; }
    QPushButton* copyTextButton() const { return m_copyText; }
    // Editing the redacted picture: the canvas over it, the tool and style
    // choices, and the toolbar and style strips laid over its top edge.
    EditableCanvas* canvas() const { return m_canvas; }
    EditorState* editor() const { return m_editor; }
    EditingToolbar* editingToolbar() const { return m_toolbar; }
    StyleBars* styleBars() const { return m_styleBars; }
    PageControls* pagePicker() const { return m_pagePicker; }
    PageControls* pagePill() const { return m_pagePill; }
    // A loaded clip: the review laid over its first frame, the transport row
    // and the trim bar under it.
    VideoReviewOverlay* videoReview() const { return m_videoReview; }
    VideoTransport* videoTransport() const { return m_videoTransport; }
    TrimBar* trimBar() const { return m_trimBar; }
    // The text of the scanning state's stage line.
    QString scanStageText() const;
    // The context menu of the content area, refreshed for the current state.
    QMenu* contextMenu();
    // The spans of the output that replace findings, as (start, length) in
    // positions of the text output's document.
    QList<QPair<int, int>> highlightedSpans() const;

signals:
    // Save was asked for while a clip is loaded: the clip's own export runs,
    // not the picture's.
    void videoSaveRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTextOutput();
    QWidget* buildImageOutput();
    QWidget* buildScanProgress();
    void placePill();
    void placeEditingStrips();
    void placeVideoReview();
    void requestSave();
    QWidget* footer(QWidget* parent);
    QWidget* detectionCallout(QWidget* parent);
    void refresh();
    void refreshText();
    // Marks the spans that lie in the visible part of the text output; a
    // large output is never marked all at once.
    void markVisibleSpans();

    // The whole model, for the editing tools built over the picture; what the
    // pane reads for itself goes through its narrow view.
    WorkspaceModel& m_workspace;
    OutputPaneModel& m_output;
    DragOutHandle* m_dragHandle = nullptr;
    MainWindowState& m_state;
    PaneHeaderBar* m_header = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_share = nullptr;
    QStackedWidget* m_states = nullptr;
    EmptyStateView* m_failed = nullptr;
    EmptyStateView* m_empty = nullptr;
    QWidget* m_textState = nullptr;
    QPlainTextEdit* m_text = nullptr;
    TextFiller* m_fill = nullptr;
    QPushButton* m_copyText = nullptr;
    QWidget* m_scanning = nullptr;
    QLabel* m_scanStage = nullptr;
    QWidget* m_imageState = nullptr;
    PannableImage* m_image = nullptr;
    EditorState* m_editor = nullptr;
    EditableCanvas* m_canvas = nullptr;
    QWidget* m_strips = nullptr;
    EditingToolbar* m_toolbar = nullptr;
    StyleBars* m_styleBars = nullptr;
    PageControls* m_pagePicker = nullptr;
    PageControls* m_pagePill = nullptr;
    VideoReviewOverlay* m_videoReview = nullptr;
    VideoTransport* m_videoTransport = nullptr;
    TrimBar* m_trimBar = nullptr;
    QMenu* m_menu = nullptr;
    QList<QPair<int, int>> m_spans;
    // The text and spans last put into the text output.
    QString m_shownText;
    std::vector<TextRange> m_shownRanges;
    // The span range last marked, as indexes into m_spans.
    QPair<qsizetype, qsizetype> m_marked { -1, -1 };
};

} // namespace veilbrook
