#include "Intake/InputTextEditor.h"

#include "DesignSystem/TextFiller.h"
#include "Intake/PasteHost.h"
#include "VeilbrookAppKit/ConcealedPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocumentFragment>

namespace veilbrook {

namespace {

// Takes back the primary selection whenever the editor's selection reaches
// it. The clipboard announces the change synchronously, before the event loop
// could answer any other client's request for the data, so no client ever
// receives it.
void dropPrimaryIfOurs()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection())
        return;
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (data && data->hasFormat(QString::fromLatin1(InputTextEditor::selectionMarker)))
        clipboard->clear(QClipboard::Selection);
}

void guardPrimarySelection()
{
    static bool installed = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (installed || !clipboard->supportsSelection())
        return;
    installed = true;
    QObject::connect(clipboard, &QClipboard::selectionChanged, clipboard, &dropPrimaryIfOurs);
}

} // namespace

InputTextEditor::InputTextEditor(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_fill(new TextFiller(this))
{
    guardPrimarySelection();
    connect(m_fill, &TextFiller::finished, this, [this] {
        if (!m_pasting)
            return;
        m_pasting = false;
        emit longPasteFinished();
    });
    connect(m_fill, &TextFiller::stopped, this, [this] { m_pasting = false; });
}

bool InputTextEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasText() || source->hasUrls() || source->hasImage());
}

void InputTextEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || ConcealedPasteboard::shouldSkip(source))
        return;
    if (!PasteHost::localFileURLs(source).isEmpty() || (source->hasImage() && !source->hasText())) {
        if (onNonText)
            onNonText(source);
        return;
    }
    if (source->hasUrls() && !source->hasText())
        return; // Remote locations only: nothing is fetched.
    const QString text = source->text();
    if (text.isEmpty())
        return;
    if (text.size() <= TextFiller::sliceLength) {
        insertPlainText(text);
        return;
    }
    m_fill->insert(text);
    m_pasting = m_fill->isFilling();
    emit longPasteStarted(m_fill->target());
}

QMimeData* InputTextEditor::createMimeDataFromSelection() const
{
    // Plain text only (the editor holds nothing else), with the mark by which
    // the primary-selection guard knows it.
    auto* data = new QMimeData;
    data->setText(textCursor().selection().toPlainText());
    data->setData(QString::fromLatin1(selectionMarker), QByteArray("1"));
    return data;
}

bool InputTextEditor::event(QEvent* event)
{
    // Deleting a word stays the editor's, ahead of the window's Clear shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::DeleteStartOfWord) || key->matches(QKeySequence::DeleteEndOfWord)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void InputTextEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit escapePressed();
        event->accept();
        return;
    }
    // Tab and Shift+Tab are the editor's own (a tab character); with Ctrl
    // they move the focus on to the next or previous control of the window.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)
        && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
        const bool backwards = event->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!backwards);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    dropPrimaryIfOurs();
}

void InputTextEditor::mouseReleaseEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    dropPrimaryIfOurs();
}

void InputTextEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    dropPrimaryIfOurs();
}

void InputTextEditor::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A context menu or another application taking the focus for a while
    // does not count as leaving the editor.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        emit focusLost();
}

} // namespace veilbrook
