#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QToolButton;

namespace veilbrook {

class MainWindowState;
class PageControls;
class PannableImage;
class EmptyStateView;
class InputTextEditor;
class PaneHeaderBar;
class PasteHost;
class TextFiller;
class WorkspaceModel;

// The input column: a header with the title and its buttons, and a content
// area that takes pastes and drops and shows the empty state, the text
// entry, the loaded image or a reopened final text.
class InputPane : public QWidget {
    Q_OBJECT
public:
    enum class View { finalText, image, textEntry, empty };

    // The sample sentence of "Try an example".
    static QString sampleSentence() { return QStringLiteral("Hello, my name is Razoz and my SSN is 123-45-6789."); }

    InputPane(WorkspaceModel& workspace, MainWindowState& state, QWidget* parent = nullptr);

    View currentView() const;
    QString title() const;
    // The header buttons shown now, by accessible name, leading to trailing.
    QStringList headerButtons() const;

    PasteHost* pasteHost() const { return m_host; }
    InputTextEditor* editor() const { return m_editor; }
    QWidget* emptyState() const { return m_emptyState; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* reattemptButton() const { return m_reattempt; }
    PannableImage* imageView() const { return m_image; }
    PageControls* pagePicker() const { return m_pagePicker; }
    PageControls* pagePill() const { return m_pagePill; }
    QWidget* formatsPopover() const { return m_formats; }
    void releaseEditorFocus();
    // The message when more files arrive at once than are taken in.
    static QString bulkLimitText(int found);
    // Leaves the text entry: drops the focus when there is text, else returns
    // to the empty state.
    void exitTextEntry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildEmptyState();
    // The ring round the host: while a drop hovers or the host has the focus.
    void showRing();
    QWidget* buildFormatsPopover();
    void wirePasteHost();
    void takeText(const QString& text);
    void showFormats();
    void refresh();
    void refreshPages();
    void placePill();
    void syncEditorFromModel();
    // Hands the editor's text to the model when it differs.
    void pushEditorText();

    WorkspaceModel& m_workspace;
    MainWindowState& m_state;
    PaneHeaderBar* m_header = nullptr;
    QLabel* m_docSymbol = nullptr;
    QLabel* m_badge = nullptr;
    QToolButton* m_reattempt = nullptr;
    QToolButton* m_upload = nullptr;
    QToolButton* m_clear = nullptr;
    QToolButton* m_back = nullptr;
    PasteHost* m_host = nullptr;
    QStackedLayout* m_views = nullptr;
    QPlainTextEdit* m_finalText = nullptr;
    TextFiller* m_finalFill = nullptr;
    PannableImage* m_image = nullptr;
    PageControls* m_pagePicker = nullptr;
    PageControls* m_pagePill = nullptr;
    InputTextEditor* m_editor = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_formats = nullptr;
    QWidget* m_dropRing = nullptr;
    bool m_syncingEditor = false;
    bool m_dropTargeted = false;
    View m_shown = View::empty;
};

} // namespace veilbrook
