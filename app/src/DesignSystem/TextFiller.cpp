/*
 * Feeds a long text into an editor in slices. replaceAll() and insert() put the first slice in at
 * once, and begin() locks the editor and starts a timer whose timeouts run step() until the text
 * is used up. finish() then restores the editor's settings. The running timer is itself the mark
 * of a fill under way, and m_next, m_cursor and m_expectedCount carry the position from one step
 * to the next.
 */
#include "DesignSystem/TextFiller.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>

namespace veilbrook {

TextFiller::TextFiller(QPlainTextEdit* editor)
    : QObject(editor)
    , m_editor(editor)
{
    // An interval of zero fires once per pass of the event loop, after pending events had their
    // turn.
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &TextFiller::step);
}

QString TextFiller::asPlainText(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        switch (unit) {
        case u'\r':
            // Skips the "\n" of a CR LF, so that "a\r\nb" becomes "a\nb" with one break; a lone
            // "\r" still counts as a break.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            plain += u'\n';
            break;
        case u'\n':
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
        case 0xFDD0: // the document's frame marks
        case 0xFDD1:
            plain += u'\n';
            break;
        case 0x00A0:
            plain += u' ';
            break;
        default:
            plain += QChar(unit);
        }
    }
    return plain;
}

qsizetype TextFiller::sliceEnd(qsizetype from) const
{
    const qsizetype size = m_text.size();
    qsizetype end = std::min(size, from + sliceLength);
    if (end == size)
        return end;
    // Searching just the second half keeps slices from getting tiny. From 0 the search covers
    // 16384 to 32767; a last "\n" at offset 100 in it ends the slice at 16485, just after the
    // break.
    const qsizetype half = from + sliceLength / 2;
    const qsizetype lineEnd = QStringView(m_text).sliced(half, end - half).lastIndexOf(u'\n');
    if (lineEnd >= 0)
        return half + lineEnd + 1;
    // One unit less moves the whole pair into the next slice. Reading m_text[end] is in range
    // because an end equal to the size has already returned.
    if (m_text[end - 1].isHighSurrogate() || (m_text[end - 1] == u'\r' && m_text[end] == u'\n'))
        --end;
    return end;
}

void TextFiller::setWholeText(const QString& text)
{
    QTextDocument* old = m_editor->document();
    if (old->characterCount() > sliceLength) {
        // Emptying a document of megabytes frees and lays out its blocks on
        // the GUI thread: a fresh document with the same settings takes its
        // place, and the old one is deleted once control is back in the
        // event loop.
        auto* fresh = new QTextDocument(m_editor);
        // QPlainTextEdit accepts only documents with this kind of layout, so it must be set before
        // setDocument().
        fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
        fresh->setDefaultFont(old->defaultFont());
        fresh->setDocumentMargin(old->documentMargin());
        fresh->setDefaultTextOption(old->defaultTextOption());
        fresh->setUndoRedoEnabled(old->isUndoRedoEnabled());
        // Not the editor's own any more, so that taking another does not
        // delete it on the spot.
        old->setParent(nullptr);
        m_editor->setDocument(fresh);
        old->deleteLater();
    }
    m_editor->setPlainText(text);
}

void TextFiller::replaceAll(const QString& text, Caret caret)
{
    // Must come first: it gives the editor its own read-only state back before begin() records it.
    // Otherwise the lock of the old fill would be saved as the state to restore.
    stop();
    if (!m_editor)
        return;
    m_target = text;
    if (text.size() <= sliceLength) {
        setWholeText(text);
        if (caret == Caret::end)
            m_editor->moveCursor(QTextCursor::End);
        emit finished();
        return;
    }
    // sliceEnd() reads m_text, so it is set before begin() sets it again.
    m_text = text;
    const qsizetype first = sliceEnd(0);
    begin(text, first, false, caret);
    setWholeText(text.left(first));
    QTextDocument* document = m_editor->document();
    // Read after setWholeText(), which may have put another document in place. Turning undo off
    // keeps the slices out of the history until finish() turns it back on.
    m_undoWasEnabled = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    m_cursor = QTextCursor(document);
    m_cursor.movePosition(QTextCursor::End);
    m_expectedCount = document->characterCount();
    emit progressed();
}

void TextFiller::insert(const QString& text)
{
    stop();
    if (!m_editor)
        return;
    QTextCursor cursor = m_editor->textCursor();
    const QString plain = m_editor->toPlainText();
    // Worked out before the edit, while the selection still marks what is replaced: "abcd" with
    // "bc" selected and "X" inserted gives "aXd".
    m_target = plain.left(cursor.selectionStart()) + asPlainText(text) + plain.mid(cursor.selectionEnd());
    if (text.size() <= sliceLength) {
        m_editor->insertPlainText(text);
        emit finished();
        return;
    }
    m_text = text;
    const qsizetype first = sliceEnd(0);
    begin(text, first, true, Caret::end);
    m_cursor = cursor;
    // insertText() also removes the selection, so removal and first slice form the edit block that
    // later slices join.
    m_cursor.beginEditBlock();
    m_cursor.insertText(text.left(first));
    m_cursor.endEditBlock();
    m_expectedCount = m_cursor.document()->characterCount();
    emit progressed();
}

void TextFiller::begin(const QString& text, qsizetype from, bool joinUndo, Caret caret)
{
    m_text = text;
    m_next = from;
    m_joinUndo = joinUndo;
    m_caret = caret;
    m_wasReadOnly = m_editor->isReadOnly();
    m_editor->setReadOnly(true);
    m_timer.start();
}

void TextFiller::step()
{
    if (!m_editor || m_cursor.document() != m_editor->document()
        || m_cursor.document()->characterCount() != m_expectedCount) {
        // Someone else changed the document: what is left no longer fits it.
        stop();
        return;
    }
    const qsizetype end = sliceEnd(m_next);
    const QString slice = m_text.sliced(m_next, end - m_next);
    if (m_joinUndo) {
        m_cursor.joinPreviousEditBlock();
        m_cursor.insertText(slice);
        m_cursor.endEditBlock();
    } else {
        m_cursor.insertText(slice);
    }
    m_expectedCount = m_cursor.document()->characterCount();
    m_next = end;
    if (m_next < m_text.size()) {
        emit progressed();
        return;
    }
    // Runs before the caret moves and the signal, so listeners find isFilling() false and the
    // read-only state restored. It leaves m_joinUndo, m_caret and m_cursor alone because they are
    // still needed below.
    finish();
    if (m_joinUndo)
        m_editor->setTextCursor(m_cursor);
    else if (m_caret == Caret::end)
        m_editor->moveCursor(QTextCursor::End);
    emit finished();
}

void TextFiller::finish()
{
    m_timer.stop();
    m_text.clear();
    m_next = 0;
    if (!m_editor)
        return;
    // An insertion never turned undo off, and m_undoWasEnabled may then date from an earlier
    // replacement.
    if (!m_joinUndo && m_undoWasEnabled)
        m_editor->document()->setUndoRedoEnabled(true);
    m_editor->setReadOnly(m_wasReadOnly);
}

void TextFiller::stop()
{
    // With no fill running nothing is emitted, so replaceAll() and insert() can call this
    // unconditionally.
    if (!isFilling())
        return;
    finish();
    emit stopped();
}

} // namespace veilbrook
