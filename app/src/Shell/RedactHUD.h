#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace veilbrook {

class ClipboardAccess;

// The small floating panel in which background flows report without bringing
// the application forward: the clipboard flow's cards and the count of an
// automatic copy. One panel, made by the first presentation and reused; each
// presentation replaces its content and places it anew at the bottom-left of
// the screen under the pointer. GUI thread only.
class RedactHUD : public QObject {
    Q_OBJECT
public:
    explicit RedactHUD(ClipboardAccess& clipboard, QObject* parent = nullptr);
    ~RedactHUD() override;

    static RedactHUD& shared();
    // The panel's outline at `size`: its card's rounded rectangle.
    static QRegion cardShape(QSize size);

    // Shows `content` (taken over) at `size`. A card that is not interactive
    // lets clicks through and never takes the keyboard. With `dismissAfterMs`
    // the panel hides itself after that time, unless another presentation or
    // dismiss() came first.
    void present(QWidget* content, QSize size, bool interactive, std::optional<int> dismissAfterMs);
    // Cancels the pending hide and hides the panel.
    void dismiss();

    // "Nothing to scrub" for 2 s.
    void showNothing();
    // "Couldn’t scrub" for 3 s.
    void showScrubFailed();
    // The clipboard changed while it was being scrubbed, for 3 s.
    void showClipboardChanged();
    // A command this version cannot carry out, with the reason; for 3 s.
    void showUnavailable(const QString& reason);
    // "Capture failed": a capture made while cards are off could not be
    // scanned, so nothing was copied; for 3 s.
    void showCaptureFailed();
    // "<n> redacted", "copied to clipboard" for 2 s.
    void showCopied(int count);
    // The card with the redacted text to edit, copy again or open; it stays
    // until the user closes it or the next presentation. `onCopy` receives
    // the text the card put on the clipboard.
    void showQuickAccess(int count, const QString& redactedText, const std::optional<QImage>& thumbnail,
        std::function<void(const QString&)> onCopy, std::function<void()> onOpen);

    // The panel, once made.
    QWidget* panel() const { return m_panel; }
    bool isShowing() const;

private:
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_content;
    QTimer m_dismissTimer;
    ClipboardAccess& m_clipboard;
};

// The quick-access card: the count, the editable redacted text, Open and Copy.
class QuickAccessView : public QWidget {
    Q_OBJECT
public:
    enum class CopyState { idle, copied, failed };

    QuickAccessView(int count, const QString& text, const std::optional<QImage>& thumbnail, ClipboardAccess& clipboard,
        QWidget* parent = nullptr);

    CopyState copyState() const { return m_copyState; }
    QString text() const;
    // The Copy button's steps: the card's text onto the clipboard, then
    // "Copied" for 1.2 s, or "Couldn’t copy" when the clipboard refused it.
    void copy();

signals:
    void copied(const QString& text);
    void openRequested();
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setCopyState(CopyState state);

    ClipboardAccess& m_clipboard;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_copyButton = nullptr;
    CopyState m_copyState = CopyState::idle;
};

} // namespace veilbrook
