/*
 * Checks an object that puts long texts into a QPlainTextEdit in slices, with the event loop
 * running between them. A short text is in place when replaceAll returns; a long one arrives while
 * events are processed, and the editor is read-only meanwhile. The signals report slices,
 * completion and abandonment, and target() gives the text aimed at. The tests turn the loop
 * through waitUntilFilled before they compare the editor's content.
 */
#include "DesignSystem/TextFiller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// A long fill advances while events are processed, so the loop is turned by hand, for about 10
// seconds at most. The ASSERT leaves just this helper; the calling test goes on to its own checks.
void waitUntilFilled(const TextFiller& fill)
{
    QElapsedTimer clock;
    clock.start();
    while (fill.isFilling() && clock.elapsed() < 10000)
        QCoreApplication::processEvents();
    ASSERT_FALSE(fill.isFilling());
}

// A text of `lines` lines of `width` characters, each ended by `end`.
QString lines(int lines, int width, const QString& end)
{
    QString text;
    // Neighbouring lines differ, running from a to z and then from a again, so a line lost or
    // doubled at a cut shows in the comparison.
    for (int i = 0; i < lines; ++i)
        text += QString(width, QChar(u'a' + i % 26)) + end;
    return text;
}

} // namespace

TEST(TextFiller, SlicesNeverSplitALineBreakOrACharacterAndTheWholeTextArrives)
{
    // One character of two UTF-16 units; a cut between them would leave two lone surrogates.
    const QString pair = QStringLiteral("\U0001F600");
    struct Row {
        const char* name;
        QString text;
    };
    const Row rows[] = {
        { "LF lines", lines(5000, 40, QStringLiteral("\n")) },
        { "CR LF lines", lines(5000, 40, QStringLiteral("\r\n")) },
        // No line break in a slice's second half: cut where the slice ends,
        // moved back off a CR LF or a surrogate pair straddling it.
        { "CR LF at the cut",
            QString(TextFiller::sliceLength - 1, u'x') + QStringLiteral("\r\n") + QString(40000, u'y') },
        { "pair at the cut", QString(TextFiller::sliceLength - 1, u'x') + pair + QString(40000, u'y') },
        { "one line", QString(3 * TextFiller::sliceLength + 7, u'z') },
        { "separators", lines(3000, 40, QString(QChar(0x2029))) + lines(3000, 40, QString(QChar(0x00A0)) + u'\r') },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPlainTextEdit editor;
        TextFiller fill(&editor);
        // The spies are connected before the fill starts, because a signal sent during replaceAll
        // itself would otherwise be missed.
        QSignalSpy slices(&fill, &TextFiller::progressed);
        QSignalSpy finished(&fill, &TextFiller::finished);
        fill.replaceAll(row.text);
        EXPECT_TRUE(fill.isFilling());
        EXPECT_TRUE(editor.isReadOnly());
        waitUntilFilled(fill);
        EXPECT_GE(slices.count(), 1) << "every slice but the last reports progress";
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(editor.isReadOnly());
        // Line ends and separators may change on their way through a document, so the editor is
        // compared with asPlainText, while target() must keep the text as given.
        EXPECT_EQ(editor.toPlainText(), TextFiller::asPlainText(row.text));
        EXPECT_EQ(fill.target(), row.text);
    }
}

TEST(TextFiller, ANewFillOrAnotherWriterStopsTheOneUnderWay)
{
    const QString text = lines(8000, 40, QStringLiteral("\n"));
    QPlainTextEdit editor;
    editor.setReadOnly(true);
    TextFiller fill(&editor);
    QSignalSpy stopped(&fill, &TextFiller::stopped);

    fill.replaceAll(text);
    ASSERT_TRUE(fill.isFilling());
    fill.replaceAll(QStringLiteral("short"));
    EXPECT_FALSE(fill.isFilling());
    // Only the abandoned long fill counts as stopped; the short one ends within the call and adds
    // nothing.
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("short"));
    EXPECT_TRUE(editor.isReadOnly()) << "the editor's own setting comes back";

    // A document changed by someone else gets none of the old text's rest.
    editor.setReadOnly(false);
    fill.replaceAll(text);
    ASSERT_TRUE(fill.isFilling());
    editor.setPlainText(QStringLiteral("other"));
    waitUntilFilled(fill);
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("other"));
    EXPECT_FALSE(editor.isReadOnly());
}

TEST(TextFiller, AnInsertionIsOneUndoStepAndLeavesTheCaretAfterIt)
{
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("Head\nTail"));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(5);
    cursor.setPosition(7, QTextCursor::KeepAnchor); // "Ta" is replaced
    editor.setTextCursor(cursor);
    const QString pasted = lines(6000, 30, QStringLiteral("\r\n"));
    TextFiller fill(&editor);
    fill.insert(pasted);
    const QString expected = QStringLiteral("Head\n") + TextFiller::asPlainText(pasted) + QStringLiteral("il");
    EXPECT_EQ(fill.target(), expected);
    waitUntilFilled(fill);
    EXPECT_EQ(editor.toPlainText(), expected);
    // Minus 2 for the "il" that stays behind the caret.
    EXPECT_EQ(editor.textCursor().position(), expected.size() - 2);
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Head\nTail"));
    // setPlainText emptied the undo history, so nothing may be left once the insertion is undone,
    // however many slices it took.
    EXPECT_FALSE(editor.document()->isUndoAvailable());
}

TEST(TextFiller, ALongTextIsReplacedInAFreshDocumentWithTheSameSettings)
{
    // Emptying megabytes in place holds the GUI thread; the editor gets a
    // new document that looks and behaves like the old one.
    QPlainTextEdit editor;
    editor.document()->setDocumentMargin(16);
    QFont font = editor.document()->defaultFont();
    font.setPointSize(17);
    editor.document()->setDefaultFont(font);
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    TextFiller fill(&editor);
    // 4000 lines of 41 characters, 164000 in all, are long enough for the next replaceAll to swap
    // the document instead of emptying it.
    fill.replaceAll(lines(4000, 40, QStringLiteral("\n")));
    waitUntilFilled(fill);
    QPointer<QTextDocument> old = editor.document();

    fill.replaceAll(QStringLiteral("short"), TextFiller::Caret::end);
    QTextDocument* fresh = editor.document();
    EXPECT_NE(fresh, old.data());
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("short"));
    EXPECT_EQ(fresh->documentMargin(), 16);
    EXPECT_EQ(fresh->defaultFont().pointSize(), 17);
    EXPECT_EQ(fresh->defaultTextOption().wrapMode(), QTextOption::NoWrap);
    EXPECT_TRUE(fresh->isUndoRedoEnabled());
    EXPECT_EQ(editor.textCursor().position(), 5);
    // Deferred deletions wait for an event loop to take them up, and none is running in the test,
    // so they are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "the old document is deleted once the event loop turns";

    // A short text goes into the document in place.
    fill.replaceAll(QStringLiteral("other"));
    // The text replaced now has just five characters, so no new document is needed and the pointer
    // stays the same.
    EXPECT_EQ(editor.document(), fresh);
    editor.moveCursor(QTextCursor::End);
    editor.insertPlainText(QStringLiteral("!"));
    // Undo must take back just the typed mark, not the fill before it.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("other"));
}
