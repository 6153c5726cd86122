#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <QTimer>

class QPlainTextEdit;

namespace veilbrook {

// Puts a long text into a plain-text editor a slice per turn of the event
// loop, so that the window keeps answering while megabytes arrive: one call
// of setPlainText or insertPlainText with such a text holds the GUI thread for
// seconds. A text of at most one slice goes in at once. While a fill runs the
// editor is read-only (nothing typed can land between two slices) and a new
// fill replaces the one under way.
class TextFiller : public QObject {
    Q_OBJECT
public:
    // UTF-16 units put in per turn of the event loop.
    static constexpr qsizetype sliceLength = 32 * 1024;

    // Where the caret stands once a replacing fill is done.
    enum class Caret { start, end };

    explicit TextFiller(QPlainTextEdit* editor);

    // Replaces the whole text; leaves no undo step, like setPlainText.
    void replaceAll(const QString& text, Caret caret = Caret::start);
    // Inserts at the caret in place of the selection, as one undo step, and
    // leaves the caret after it, like insertPlainText.
    void insert(const QString& text);
    // Stops the fill under way, keeping what is in.
    void stop();

    bool isFilling() const { return m_timer.isActive(); }
    // The text the fill under way was asked for: the text given to
    // replaceAll, or the editor's plain text as an insertion leaves it.
    const QString& target() const { return m_target; }

    // The plain text of an editor that holds `text` (line breaks of every
    // kind become "\n", no-break spaces plain spaces).
    static QString asPlainText(const QString& text);

signals:
    // Another slice is in, with more to come (the last gives finished()).
    void progressed();
    // The last slice is in (also after a fill of one slice).
    void finished();
    // A fill was given up before its last slice (stop(), a new fill, or the
    // document changed by someone else).
    void stopped();

private:
    // Where the slice starting at `from` ends: after a line break where one
    // lies in its second half, never inside a surrogate pair or a CR LF.
    qsizetype sliceEnd(qsizetype from) const;
    // Makes the editor read-only for a fill whose first slice ends at `from`.
    void begin(const QString& text, qsizetype from, bool joinUndo, Caret caret);
    // setPlainText, without emptying a long document in place.
    void setWholeText(const QString& text);
    void step();
    void finish();

    QPointer<QPlainTextEdit> m_editor;
    QTimer m_timer;
    QString m_text;
    QString m_target;
    qsizetype m_next = 0;
    QTextCursor m_cursor;
    // The document's length after the last slice: a fill whose document was
    // changed by anyone else stops.
    int m_expectedCount = 0;
    // The slices are one undo step with the first (an insertion); without
    // undo (a replacement) the document records none while it fills.
    bool m_joinUndo = false;
    bool m_wasReadOnly = false;
    bool m_undoWasEnabled = true;
    Caret m_caret = Caret::start;
};

} // namespace veilbrook
