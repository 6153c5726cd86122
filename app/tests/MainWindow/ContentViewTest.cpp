/*
 * Drives a shown main window through its own widgets and follows text from the input pane through
 * the workspace model to the redacted pane, with the clipboard, the history, the audit log and the
 * sharing portal at the edges. The fixture builds the model and the view before a test body
 * starts. Detection is held back by a scheduler that the tests advance by hand, so the usual order
 * is to set or type text, call settle(), and then read the panes; checks made before settle() look
 * at the pending state. Some tests build a further view or model over the same fixture parts to
 * get another detection stack, palette or portal state. Tests that need a second X client talk to
 * xclip and are skipped without a display.
 */
#include "MainWindow/ContentView.h"

#include "DesignSystem/TextFiller.h"
#include "Intake/InputPane.h"
#include "Intake/InputTextEditor.h"
#include "Intake/PasteHost.h"
#include "Output/RedactedPane.h"
#include "Sharing/OutputSharer.h"
#include "Support/ContentViewTestSupport.h"
#include "Support/FakePortalSupport.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// An unset DISPLAY and an empty one count alike as no display.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Runs xclip on the CLIPBOARD selection, pumping events so that this process
// can answer xclip's requests; gives its standard output.
QByteArray xclip(const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    // The caller's arguments follow the choice of selection, so xclip({ "-o" }) runs "xclip
    // -selection clipboard -o".
    process.start(QStringLiteral("xclip"), QStringList { "-selection", "clipboard" } + args);
    // A failed start gives the same empty result as a run without output, so callers notice a
    // missing xclip by what they check next, such as clipboardOffers() timing out.
    if (!process.waitForStarted(5000))
        return {};
    // Tests for null rather than empty: the default argument is null and leaves standard input
    // alone. Closing the channel sends the end of input, which "xclip -i" reads up to before it
    // offers the data.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // 500 rounds of 10 ms cap the wait at about 5 s. A blocking wait would stop the event loop,
    // and "xclip -o" would then hang on a clipboard this process owns. A process still running
    // after that is killed when QProcess is destroyed.
    for (int i = 0; i < 500 && process.state() != QProcess::NotRunning; ++i)
        QTest::qWait(10);
    return process.readAllStandardOutput();
}

// Waits until the clipboard offers `format` (xclip serves it from its own
// background process).
bool clipboardOffers(const QString& format)
{
    // Gives up after 200 rounds of 10 ms, about 2 s, and then reports false so that the caller's
    // assertion fails instead of hanging.
    for (int i = 0; i < 200; ++i) {
        // The data is fetched again in each round, since the clipboard may replace the object
        // while events run.
        const QMimeData* data = QApplication::clipboard()->mimeData();
        if (data && data->hasFormat(format))
            return true;
        QTest::qWait(10);
    }
    return false;
}

// Adds a visible window and settle() to the shared fixture. The model, view, scheduler, history
// and defaults are inherited members, so a test that builds a local view or model must not expect
// input(), output() or settle() to act on it.
class ContentViewTest : public ContentViewFixture {
protected:
    void SetUp() override
    {
        // Comes first because the following lines build the model and the view from the fixture's
        // members.
        WorkspaceTest::SetUp();
        m_model = makeModel();
        m_view = std::make_unique<ContentView>(*m_model, *m_history, *m_defaults);
        m_view->resize(1180, 720);
        m_view->show();
        // A fatal failure in SetUp() makes GoogleTest leave out the test body, so no test runs
        // against a window that was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->activateWindow();
        (void)QTest::qWaitForWindowActive(m_view.get(), 2000); // focus tests check focus themselves
    }
    // Lets the quiet period pass and the detection finish.
    void settle()
    {
        // Time has to move first: the detection starts after the quiet period, and waiting for the
        // model before that would not cover it.
        m_scheduler->advance(WorkspaceModel::quietPeriod);
        waitForIdle(*m_model);
        // Long texts go into the panes a slice at a time.
        waitFor([&] { return !input().editor()->filler()->isFilling() && !output().textFiller()->isFilling(); });
        // Gives events that are still queued after the last slice a turn before the caller reads
        // the widgets.
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(ContentViewTest, FreshWindowShowsTheEmptyStateAndPlaceholders)
{
    EXPECT_EQ(input().title(), "Original");
    EXPECT_EQ(input().headerButtons(), QStringList { "Choose files" });
    EXPECT_EQ(input().currentView(), InputPane::View::empty);
    EXPECT_EQ(output().state(), RedactedPane::State::empty);
    EXPECT_FALSE(output().copyButton()->isEnabled());
    EXPECT_FALSE(output().saveButton()->isEnabled());
    EXPECT_TRUE(m_view->bannerTexts().isEmpty());
    EXPECT_GE(m_view->minimumWidth(), 1120);
    EXPECT_GE(m_view->minimumHeight(), 640);
    // Inspector shown, left pane hidden; the inspector shortcut toggles it.
    EXPECT_TRUE(m_view->state().showInspector());
    // The splitter's index 0 is the History column and index 3 the inspector, as the button and
    // the shortcut below show. Other tests rely on the same indices, so a change in the column
    // order has to be carried through to them.
    EXPECT_FALSE(m_view->splitter()->widget(0)->isVisible());
    EXPECT_TRUE(m_view->splitter()->widget(3)->isVisible());
    QTest::keyClick(m_view.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(m_view->splitter()->widget(3)->isVisible());
    m_view->findChild<QToolButton*>("historyButton")->click();
    EXPECT_TRUE(m_view->splitter()->widget(0)->isVisible());
}

TEST_F(ContentViewTest, TypingIsRedactedLiveAndTheTokensAreMarked)
{
    // A click on the headline is enough to move from the empty state to the editor, with no text
    // in the model yet.
    QTest::mouseClick(input().emptyState()->findChild<QWidget*>("emptyHeadline"), Qt::LeftButton);
    ASSERT_EQ(input().currentView(), InputPane::View::textEntry);
    EXPECT_TRUE(input().editor()->hasFocus());
    EXPECT_EQ(input().editor()->placeholderText(), "Empty — press Esc or ← to go back");
    // The header depends on whether there is text: an empty editor offers Back, while the same
    // view with text offers "Choose files" and "Clear", as checked further down.
    EXPECT_EQ(input().headerButtons(), QStringList { "Back" });

    QTest::keyClicks(input().editor(), "Call Alice at 555-0100");
    // The model holds the typed text at once; it is the detection that waits for settle().
    EXPECT_EQ(m_model->inputText(), "Call Alice at 555-0100");
    // Pending detection: nothing may leave yet.
    EXPECT_FALSE(output().copyButton()->isEnabled());
    settle();
    const QString shown = output().textOutput()->toPlainText();
    EXPECT_EQ(shown, m_model->redactedText());
    EXPECT_FALSE(shown.contains("Alice"));
    EXPECT_FALSE(shown.contains("555-0100"));
    // One span for the name and one for the phone number.
    ASSERT_EQ(output().highlightedSpans().size(), 2);
    // Spans are pairs of start and length that index the shown text, so mid() must land exactly on
    // a token's opening bracket.
    for (const auto& [start, length] : output().highlightedSpans())
        EXPECT_TRUE(shown.mid(start, length).startsWith('[')) << shown.mid(start, length).toStdString();
    EXPECT_TRUE(output().copyButton()->isEnabled());
    EXPECT_EQ(input().headerButtons(), (QStringList { "Choose files", "Clear" }));

    // Typing again withholds Copy and Save until the new text is detected.
    QTest::keyClicks(input().editor(), " or Bob");
    EXPECT_FALSE(output().copyButton()->isEnabled());
    EXPECT_FALSE(output().saveButton()->isEnabled());
    EXPECT_FALSE(output().contextMenu()->actions().first()->isEnabled());
    // Called directly, past the disabled buttons, to show that the method itself refuses while a
    // detection is pending. The empty audit list proves that no copy was recorded.
    m_view->copyOutput();
    EXPECT_TRUE(auditActions().empty());
    settle();
    EXPECT_FALSE(output().textOutput()->toPlainText().contains("Bob"));
    EXPECT_TRUE(output().saveButton()->isEnabled());
}

TEST_F(ContentViewTest, OnlyTheRedactionsTokensAreMarkedAndOnlyWhereTheyShow)
{
    // A bracketed word typed by the user looks like a token but replaced nothing.
    QString text = QStringLiteral("[NAME_1] is a placeholder; Alice called.\n");
    // Enough lines to push most of the text out of view, which the check of the visible marks
    // below depends on.
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("Line %1: Bob met Alice.\n").arg(i);
    m_model->setInputText(text);
    settle();
    const QString shown = output().textOutput()->toPlainText();
    ASSERT_EQ(shown, m_model->redactedText());
    const auto spans = output().highlightedSpans();
    // The first line contributes one token, for Alice, and each of the 3000 others two, for Bob
    // and Alice: 6001 in all. The typed "[NAME_1]" would make it 6002.
    ASSERT_EQ(spans.size(), 1 + 2 * 3000);
    // The typed placeholder starts at offset 0, so a span there would mean that tokens are found
    // by their look instead of being taken from the redaction.
    EXPECT_NE(spans.first().first, 0) << "the typed placeholder is not a token";
    for (const auto& [start, length] : spans)
        ASSERT_TRUE(shown.mid(start, length).startsWith(QStringLiteral("[NAME_")))
            << shown.mid(start, length).toStdString();

    // Only the part in view (and a margin) carries marks; scrolling moves them.
    const auto marked = [&] {
        // Keeps the order of the selections. The comparisons with first() and last() below
        // therefore also require the marks to be listed from top to bottom.
        QList<int> starts;
        for (const auto& selection : output().textOutput()->extraSelections())
            starts << selection.cursor.selectionStart();
        return starts;
    };
    const QList<int> atTop = marked();
    ASSERT_FALSE(atTop.isEmpty());
    EXPECT_LT(atTop.size(), spans.size());
    EXPECT_EQ(atTop.first(), spans.first().first);
    QScrollBar* bar = output().textOutput()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Events run before the marks are read again, so that a re-marking queued by the scroll has
    // taken place as well.
    QCoreApplication::processEvents();
    const QList<int> atBottom = marked();
    ASSERT_FALSE(atBottom.isEmpty());
    EXPECT_EQ(atBottom.last(), spans.last().first);
    EXPECT_FALSE(atBottom.contains(spans.first().first));
}

TEST_F(ContentViewTest, MarksStayOnTheirTokensAfterWindowsLineBreaks)
{
    // The output keeps each CR LF, which the text output holds as one line
    // break: marks placed by the output's offsets would slide one character
    // left per line.
    QString text;
    // Each line ends in CR LF, so the gap between the two ways of counting grows by one per line:
    // a token on the line numbered 2 starts two characters earlier in the shown text than in the
    // model's output.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Line %1: Alice called.\r\n").arg(i);
    // Adds the irregular cases: a lone CR straight after a CR LF, an empty line made by two CR
    // LFs, and a last line without a break.
    text += QStringLiteral("\rBob wrote back.\r\n\r\nAlice again.");
    m_model->setInputText(text);
    settle();
    ASSERT_TRUE(m_model->redactedText().contains(QStringLiteral("\r\n")));
    const QString shown = output().textOutput()->toPlainText();
    const auto spans = output().highlightedSpans();
    ASSERT_EQ(spans.size(), qsizetype(m_model->tokenRanges().size()));
    // 40 lines with one name each, then Bob and Alice in the tail, make 42.
    ASSERT_GE(spans.size(), 42);
    for (std::size_t i = 0; i < m_model->tokenRanges().size(); ++i) {
        const TextRange& range = m_model->tokenRanges()[i];
        // The expected token is cut from the model's output by the model's own offsets and
        // compared with what the span cuts from the shown text. The two starts differ once a CR LF
        // precedes them, but the token must be the same.
        const QString token = m_model->redactedText().mid(range.start, range.length());
        EXPECT_EQ(shown.mid(spans[qsizetype(i)].first, spans[qsizetype(i)].second), token) << i;
    }
    // What is painted is the same text.
    for (const auto& selection : output().textOutput()->extraSelections()) {
        const QString marked = selection.cursor.selectedText();
        EXPECT_TRUE(marked.startsWith(u'[') && marked.endsWith(u']')) << marked.toStdString();
    }
}

TEST_F(ContentViewTest, ALongTextGoesIntoBothPanesASliceAtATime)
{
    QString text;
    for (int i = 0; i < 9000; ++i)
        text += QStringLiteral("Line %1: Bob met Alice.\n").arg(i);
    ASSERT_GT(text.size(), 3 * TextFiller::sliceLength);
    InputTextEditor* editor = input().editor();
    // The spies are connected before the assignment because the first slice goes in during
    // setInputText() itself.
    QSignalSpy editorSlices(editor->filler(), &TextFiller::progressed);
    QSignalSpy outputSlices(output().textFiller(), &TextFiller::progressed);
    QSignalSpy assigned(m_model.get(), &WorkspaceModel::inputTextChanged);

    // The assignment returns with the first slice in; the editor takes no
    // typing until the rest has followed.
    m_model->setInputText(text);
    EXPECT_TRUE(editor->filler()->isFilling());
    // The extra one is the document's final paragraph separator: QTextDocument counts it, so even
    // an empty document reports one character.
    EXPECT_LE(editor->document()->characterCount(), TextFiller::sliceLength + 1);
    EXPECT_TRUE(editor->isReadOnly());
    // Sent while the editor is read-only. The comparison with the whole text after settle() shows
    // that the keys left no trace.
    QTest::keyClicks(editor, "typed");
    settle();

    EXPECT_GE(editorSlices.count(), 3);
    EXPECT_EQ(editor->toPlainText(), text);
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_FALSE(editor->document()->isUndoAvailable()) << "a text set from outside leaves no undo step";
    EXPECT_EQ(editor->textCursor().position(), text.size());
    // The single signal is that of the assignment above. If the editor's own changes were passed
    // on while it fills, the count would rise with the slices and the detection would be started
    // on partial texts.
    EXPECT_EQ(assigned.count(), 1) << "the slices are not handed back to the model";
    EXPECT_EQ(m_model->inputText(), text);

    EXPECT_GE(outputSlices.count(), 3);
    EXPECT_EQ(output().textOutput()->toPlainText(), m_model->redactedText());
    EXPECT_EQ(WorkspaceModelTestAccess::ownThreadRedactions(*m_model), 0) << "the detection's worker redacts";
    const auto selections = output().textOutput()->extraSelections();
    ASSERT_FALSE(selections.isEmpty());
    for (const auto& selection : selections)
        EXPECT_TRUE(selection.cursor.selectedText().startsWith(QStringLiteral("[NAME_")));
}

TEST_F(ContentViewTest, ALongPasteIntoTheEditorReachesTheModelWholeAndUndoesInOneStep)
{
    m_model->setInputText(QStringLiteral("Head\nTail"));
    settle();
    InputTextEditor* editor = input().editor();
    QTextCursor at = editor->textCursor();
    // Position 5 is the start of the second line, after the four letters of "Head" and the line
    // break.
    at.setPosition(5);
    editor->setTextCursor(at);
    QString pasted;
    for (int i = 0; i < 8000; ++i)
        pasted += QStringLiteral("Row %1 for Bob\r\n").arg(i);
    ASSERT_GT(pasted.size(), 2 * TextFiller::sliceLength);
    // The editor takes each CR LF as one line break, so the expected text has plain line feeds.
    // The replacement works on a copy because replace() changes its string in place and the
    // clipboard still needs the original.
    const QString expected = QStringLiteral("Head\n") + QString(pasted).replace("\r\n", "\n") + QStringLiteral("Tail");

    QSignalSpy assigned(m_model.get(), &WorkspaceModel::inputTextChanged);
    QApplication::clipboard()->setText(pasted);
    editor->paste();
    EXPECT_TRUE(editor->filler()->isFilling());
    // The editor is still filling at this point, so the model cannot have got this text by reading
    // the document back.
    EXPECT_EQ(m_model->inputText(), expected) << "detection starts on the whole text at once";
    settle();
    EXPECT_EQ(editor->toPlainText(), expected);
    EXPECT_EQ(assigned.count(), 1);
    // The cursor ends behind the pasted rows and in front of the four letters of "Tail".
    EXPECT_EQ(editor->textCursor().position(), expected.size() - 4);
    EXPECT_FALSE(m_model->redactedText().contains(QStringLiteral("Bob")));

    // One undo has to take back all slices together; one step per slice would leave part of the
    // paste behind. The model must follow the undo too.
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Head\nTail"));
    EXPECT_EQ(m_model->inputText(), QStringLiteral("Head\nTail"));
}

TEST_F(ContentViewTest, ShowingTheHistoryColumnKeepsEveryColumnInView)
{
    // At the smallest window size, with the Details column shown, the History
    // column is switched on: no column is ever cut.
    m_view->resize(ContentView::minimumContentWidth, ContentView::minimumContentHeight);
    QCoreApplication::processEvents();
    // The column is shown twice because the second time starts from the layout that the first
    // showing and hiding left behind.
    for (bool history : { true, false, true }) {
        m_view->state().setShowHistory(history);
        QCoreApplication::processEvents();
        QSplitter* splitter = m_view->splitter();
        for (int i = 0; i < splitter->count(); ++i) {
            QWidget* column = splitter->widget(i);
            // A hidden column keeps whatever geometry it last had, so measuring it would say
            // nothing about the layout.
            if (column->isHidden())
                continue;
            const QRect geometry = column->geometry();
            EXPECT_GE(geometry.x(), 0) << column->objectName().toStdString();
            // QRect::right() is x + width - 1: in a splitter 1120 wide, a column that ends flush
            // with the edge has a right() of 1119.
            EXPECT_LE(geometry.right(), splitter->width() - 1) << column->objectName().toStdString();
            EXPECT_GE(geometry.width(), column->minimumWidth()) << column->objectName().toStdString();
        }
        EXPECT_GE(output().geometry().x(), 0);
        EXPECT_GE(m_view->minimumWidth(), ContentView::minimumContentWidth);
    }
}

TEST_F(ContentViewTest, HistoryAppearingNeverWidensTheWindow)
{
    // A document opening shows the History column by itself: the details
    // fold away where all four would not fit, and the window keeps its width.
    m_view->resize(1180, 720);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_view->state().showInspector());
    // Goes through the state and not through a button, as when the column appears without the user
    // asking for it.
    m_view->state().setShowHistory(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view->width(), 1180);
    EXPECT_TRUE(m_view->splitter()->widget(0)->isVisible());
    EXPECT_FALSE(m_view->state().showInspector());
    EXPECT_FALSE(m_view->splitter()->widget(3)->isVisible());

    // Asked for again, the details come back and the window makes room.
    m_view->state().setShowInspector(true);
    // The details were asked for explicitly this time, so the window may grow. The exact width is
    // left open and must merely reach the new minimum.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_view->splitter()->widget(3)->isVisible());
    EXPECT_GE(m_view->width(), m_view->minimumWidth());

    // Where there is room, nothing folds.
    m_view->state().setShowHistory(false);
    // The column is switched off before the window is widened, so that its appearance at 1600 is
    // the step under test.
    m_view->resize(1600, 720);
    QCoreApplication::processEvents();
    m_view->state().setShowHistory(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_view->state().showInspector());
    EXPECT_EQ(m_view->width(), 1600);
}

TEST_F(ContentViewTest, EscapeBackAndFocusLeaveTheTextEntry)
{
    // Opens the text entry while the model is still without text, the state in which Escape leads
    // back to the empty view.
    m_view->state().setStartedTyping(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(input().editor()->hasFocus());
    QTest::keyClick(input().editor(), Qt::Key_Escape);
    EXPECT_EQ(input().currentView(), InputPane::View::empty);

    // Escape with text only drops the focus.
    input().emptyState()->findChild<QPushButton*>("tryExample")->click();
    EXPECT_EQ(m_model->inputText(), "Hello, my name is Razoz and my SSN is 123-45-6789.");
    EXPECT_EQ(input().currentView(), InputPane::View::textEntry);
    // click() on the example button does not move the keyboard focus, so the editor gets it by
    // hand; otherwise the check after Escape could pass without anything having been lost.
    input().editor()->setFocus();
    QTest::keyClick(input().editor(), Qt::Key_Escape);
    EXPECT_EQ(input().currentView(), InputPane::View::textEntry);
    EXPECT_FALSE(input().editor()->hasFocus());

    // Deleting all of a pasted text returns to the empty state at once.
    input().editor()->setFocus();
    input().editor()->selectAll();
    QTest::keyClick(input().editor(), Qt::Key_Delete);
    // No settle() comes before this check: the return to the empty state must not depend on a
    // detection.
    EXPECT_EQ(input().currentView(), InputPane::View::empty);
    EXPECT_EQ(input().headerButtons(), QStringList { "Choose files" });
}

TEST_F(ContentViewTest, CtrlTabLeavesTheEditorAndTabReachesTheOutputAndTheDetails)
{
    m_model->setInputText("My SSN is 123-45-6789.");
    settle();
    InputTextEditor* editor = input().editor();
    ASSERT_TRUE(editor->isVisible());
    QWidget* details = m_view->splitter()->widget(3);
    ASSERT_TRUE(details->isVisible());
    editor->setFocus();
    // The tab has to land at the very end, since the endsWith() checks below look for it there.
    editor->moveCursor(QTextCursor::End);
    ASSERT_TRUE(editor->hasFocus());

    // Tab is the editor's own; Ctrl+Tab and Shift+Ctrl+Tab leave it.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(editor->toPlainText().endsWith('\t'));
    // The inserted tab counts as an edit and withholds Copy again. Until the detection is done the
    // button is disabled and could not take part in the focus round below.
    settle();
    // Qt reports Shift+Tab as Key_Backtab, so the backward shortcut is sent with that key.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(editor->hasFocus());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(m_view->isAncestorOf(QApplication::focusWidget()));
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_FALSE(editor->hasFocus());
    // A second tab at the end would mean that Ctrl+Tab was typed into the text besides moving the
    // focus.
    EXPECT_FALSE(editor->toPlainText().endsWith("\t\t"));
    ASSERT_TRUE(output().copyButton()->isEnabled());

    // From there Tab (Ctrl+Tab out of the editor) goes once round the window
    // through the output's Copy button, the details panel and the editor,
    // every stop a visible control.
    QWidget* const start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    bool copy = false;
    bool inDetails = false;
    bool inEditor = false;
    bool round = false;
    // The limit ends the loop if Tab gets caught in a smaller circle that leaves out the start;
    // round then stays false and fails below.
    for (int step = 0; step < 300 && !round; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->isVisible()) << focused->metaObject()->className();
        copy = copy || focused == output().copyButton() || focused == output().copyTextButton();
        inDetails = inDetails || details->isAncestorOf(focused);
        inEditor = inEditor || focused == editor;
        // In the editor a plain Tab would be typed and the focus would stay, so that one stop is
        // left with Ctrl+Tab.
        QTest::keyClick(focused, Qt::Key_Tab, focused == editor ? Qt::ControlModifier : Qt::NoModifier);
        round = QApplication::focusWidget() == start;
    }
    EXPECT_TRUE(round);
    EXPECT_TRUE(copy);
    EXPECT_TRUE(inDetails);
    EXPECT_TRUE(inEditor);
    EXPECT_FALSE(editor->toPlainText().endsWith("\t\t"));
}

TEST_F(ContentViewTest, CtrlBackspaceDeletesAWordInTheEditorAndClearsElsewhere)
{
    m_model->setInputText("one two");
    QCoreApplication::processEvents();
    input().editor()->setFocus();
    input().editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(input().editor(), Qt::Key_Backspace, Qt::ControlModifier);
    // The word goes and the space before it stays: "one two" becomes "one ".
    EXPECT_EQ(m_model->inputText(), "one ");

    // With the focus out of the editor, the same keys reach the window's shortcut, which clears
    // the whole input instead of one word.
    output().setFocus();
    QTest::keyClick(m_view.get(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(m_model->inputText(), "");
    EXPECT_EQ(input().currentView(), InputPane::View::empty);
}

TEST_F(ContentViewTest, PasteHostTakesFilesBeforeTextAndSkipsConcealedContent)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("note.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Alice called from 555-0100");
    // Closing flushes the bytes to disk before the host reads the file.
    file.close();

    PasteHost& host = *input().pasteHost();
    // A file manager's copy: the location and its path as text.
    QMimeData copied;
    copied.setUrls({ QUrl::fromLocalFile(file.fileName()) });
    copied.setText(file.fileName());
    // readAndDeliver() accepts the files and returns before their content is in the model, so the
    // spy is connected first and waited for afterwards.
    QSignalSpy delivered(&host, &PasteHost::filesDelivered);
    EXPECT_TRUE(host.readAndDeliver(&copied));
    ASSERT_TRUE(delivered.wait(5000));
    // The content arrived, not the path that was offered as text next to the location; with the
    // order reversed the model would hold the file name.
    EXPECT_EQ(m_model->inputText(), "Alice called from 555-0100");

    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        // Expected both as the return value of readAndDeliver() and in its effect: true replaces
        // the input with "Bob", false leaves "before" in place.
        bool taken;
    } cases[] = {
        { "text with the password-manager hint",
            [](QMimeData& d) {
                d.setText("hunter2");
                d.setData("x-kde-passwordManagerHint", "secret");
            },
            false },
        { "text with a concealed marker",
            [](QMimeData& d) {
                d.setText("hunter2");
                d.setData("org.nspasteboard.ConcealedType", "");
            },
            false },
        { "an empty text", [](QMimeData& d) { d.setText(""); }, false },
        { "a remote location only", [](QMimeData& d) { d.setUrls({ QUrl("https://example.org/a.txt") }); }, false },
        { "plain text", [](QMimeData& d) { d.setText("Bob"); }, true },
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a refused paste shows as unchanged text and no case can
        // pass on what an earlier one left behind.
        m_model->setInputText("before");
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(host.readAndDeliver(&data), c.taken) << c.name;
        EXPECT_EQ(m_model->inputText(), c.taken ? "Bob" : "before") << c.name;
    }
}

TEST_F(ContentViewTest, EditorPasteInsertsAtTheCursorAfterTheConcealedCheck)
{
    m_model->setInputText("Dear , thanks");
    QCoreApplication::processEvents();
    InputTextEditor& editor = *input().editor();
    editor.setFocus();
    QTextCursor cursor = editor.textCursor();
    // Position 5 lies between the space after "Dear" and the comma.
    cursor.setPosition(5);
    editor.setTextCursor(cursor);

    QApplication::clipboard()->setText("Alice");
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_model->inputText(), "Dear Alice, thanks");

    // Allocated on the heap because the clipboard takes ownership in setMimeData(); a local object
    // would be deleted twice.
    auto* secret = new QMimeData;
    secret->setText("hunter2");
    secret->setData("x-kde-passwordManagerHint", "secret");
    QApplication::clipboard()->setMimeData(secret);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    // Ordinary text was on offer next to the hint, and still nothing was inserted: the editor's
    // own paste applies the same check as the paste host.
    EXPECT_EQ(m_model->inputText(), "Dear Alice, thanks");
}

TEST_F(ContentViewTest, EditorSelectionNeverReachesThePrimarySelection)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display";
    // A true result ends the test without marking it as skipped. The xclip tests below start with
    // the same two checks in the same order.
    if (ranOnX11Display())
        return;
    QClipboard* clipboard = QApplication::clipboard();
    // The primary selection belongs to certain platforms such as X11; elsewhere the checks below
    // would pass without proving anything.
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "no primary selection on this platform";
    m_model->setInputText("Alice Smith 123-45-6789");
    QCoreApplication::processEvents();
    InputTextEditor& editor = *input().editor();
    editor.setFocus();
    editor.moveCursor(QTextCursor::Start);
    // Selects the line by keyboard from the start set above, so that the editor has a real
    // selection it could hand to the clipboard.
    QTest::keyClick(&editor, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_TRUE(editor.textCursor().hasSelection());
    const QMimeData* primary = clipboard->mimeData(QClipboard::Selection);
    // Nothing offered and another program's selection are both fine; what must not be there is the
    // editor's text.
    EXPECT_TRUE(!primary || !primary->text().contains("Alice"));
    EXPECT_FALSE(clipboard->ownsSelection());
}

TEST_F(ContentViewTest, LeavingTheWindowWritesTheHistoryOnlyWhenItChanged)
{
    const QString file = m_root.filePath("data/VeilBrook/history.json");
    m_model->setInputText("Call Alice at 555-0100");
    settle();
    ASSERT_EQ(m_history->sessions().size(), 1u);
    // After the detection the session exists in memory, while the file does not exist yet. This
    // shows that the later write comes from leaving the window.
    EXPECT_FALSE(QFile::exists(file));

    // Another window takes the focus: the session reaches the disk.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 2000));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(file); }, 2000));
    // A failed open gives an empty array, which the assertion on the first reading catches; two
    // failed readings can therefore not pass as equal contents.
    const auto contents = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray written = contents();
    ASSERT_FALSE(written.isEmpty());
    EXPECT_FALSE(m_history->hasUnsavedChanges());

    // Coming back and leaving again without a change writes nothing (a new
    // write would seal the same sessions under a fresh nonce).
    m_view->activateWindow();
    (void)QTest::qWaitForWindowActive(m_view.get(), 2000);
    other.activateWindow();
    (void)QTest::qWaitForWindowActive(&other, 2000);
    EXPECT_EQ(contents(), written);

    // Minimising after an edit writes it.
    m_view->activateWindow();
    (void)QTest::qWaitForWindowActive(m_view.get(), 2000);
    m_model->setInputText("Call Bob at 555-0100");
    settle();
    EXPECT_TRUE(m_history->hasUnsavedChanges());
    // Hiding the window stands in for minimising it. The flag is read straight after, without
    // running events, so the write has to be finished when hide() returns.
    m_view->hide();
    EXPECT_FALSE(m_history->hasUnsavedChanges());
}

TEST_F(ContentViewTest, CopyShowsCopiedForAWhileAndIsAudited)
{
    m_model->setInputText("Ask Bob");
    settle();
    output().copyTextButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), m_model->redactedText());
    EXPECT_EQ(auditActions(), std::vector<QString> { "copy" });
    EXPECT_TRUE(m_view->state().copied());
    EXPECT_EQ(output().copyTextButton()->text(), "Copied");
    EXPECT_EQ(m_view->copiedTimer().interval(), 1200);
    EXPECT_TRUE(m_view->copiedTimer().isActive());
    // Stopping the timer and raising its signal by name spares the test the 1200 ms.
    // QTimer::timeout is a private signal that outside code cannot emit directly, hence
    // invokeMethod().
    m_view->copiedTimer().stop();
    QMetaObject::invokeMethod(&m_view->copiedTimer(), "timeout");
    EXPECT_FALSE(m_view->state().copied());
    EXPECT_EQ(output().copyTextButton()->text(), "Copy text");
}

TEST_F(ContentViewTest, SaveWritesTheRedactedTextAtomicallyWithOneAuditEntry)
{
    m_model->setInputText("Write to alice@example.org");
    settle();
    QTemporaryDir dir;
    QString suggested;
    const QString target = dir.filePath("out.txt");
    // Replaces the file dialog, which would block the test. The callback gets the suggested name
    // first and answers with a path, or with an empty optional for a cancelled dialog.
    m_view->setSaveLocationPrompt([&](const QString& name, const QString&) {
        suggested = name;
        return std::optional<QString>(target);
    });
    output().saveButton()->click();
    EXPECT_EQ(suggested, "redacted.txt");
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), m_model->redactedText());
    EXPECT_EQ(auditActions(), std::vector<QString> { "export" });
    // The entry carries the file's name alone, without the folder it was saved in.
    EXPECT_EQ(m_audit->log()->entries().back().sourceName(), std::optional<QString>("out.txt"));

    // Cancelled: nothing written, nothing audited.
    m_view->setSaveLocationPrompt([](const QString&, const QString&) { return std::optional<QString>(); });
    m_view->exportOutput();
    // Still the one entry of the first save.
    EXPECT_EQ(auditActions().size(), 1u);

    // A folder that does not exist: the alert, no entry.
    m_view->setSaveLocationPrompt(
        [&](const QString&, const QString&) { return std::optional<QString>(dir.filePath("missing/out.txt")); });
    m_view->exportOutput();
    ASSERT_TRUE(m_view->state().exportError());
    // Just the beginning is compared; the rest gives the cause of the failure and is not fixed by
    // this test.
    EXPECT_TRUE(m_view->state().exportError()->startsWith("Couldn’t save out.txt: "))
        << m_view->state().exportError()->toStdString();
    ASSERT_NE(m_view->alert(), nullptr);
    EXPECT_EQ(m_view->alert()->text(), "Something went wrong");
    EXPECT_EQ(m_view->alert()->informativeText(), *m_view->state().exportError());
    EXPECT_EQ(auditActions().size(), 1u);
    // Closing the alert has to clear the error in the state as well, since the two are tied
    // together.
    m_view->alert()->buttons().first()->click();
    EXPECT_FALSE(m_view->state().exportError());
}

TEST_F(ContentViewTest, BannersFollowTheWorkspaceAndTheSettingsInOrder)
{
    // A copy of the fixture's stack with the ruleset reported as not loaded. It needs a model and
    // a view of its own, as those of the fixture were built on the intact stack.
    TestDetectionStack broken = stack();
    broken.rulesetLoaded = false;
    WorkspaceEnvironment env;
    env.scheduler = m_scheduler;
    env.keyStore = m_pseudonymKeys;
    env.defaults = m_defaults.get();
    WorkspaceModel model(*m_history, *m_audit, broken, env);
    ContentView view(model, *m_history, *m_defaults);
    EXPECT_EQ(view.bannerTexts(), QStringList { ContentView::warningRulesetMissing() });
    // The banner has to follow the setting at once: no events are run between the write and the
    // check.
    m_defaults->setValue("veilbrook.hotkeyUnavailable", true);
    // The order is fixed, with the missing ruleset ahead of the hotkey, and clearing the hotkey
    // setting takes away that banner alone.
    EXPECT_EQ(view.bannerTexts(), (QStringList { ContentView::warningRulesetMissing(), ContentView::warningHotkey() }));
    m_defaults->setValue("veilbrook.hotkeyUnavailable", false);
    EXPECT_EQ(view.bannerTexts(), QStringList { ContentView::warningRulesetMissing() });
}

TEST_F(ContentViewTest, ModePickerSwitchesTheWorkspaceAndDefaultColoursApply)
{
    // Button 1 stands for pseudonymise and button 0 for redact; the palette test below uses the
    // same mapping.
    m_view->modeButton(1)->click();
    EXPECT_EQ(m_model->mode(), OutputMode::pseudonymise);
    m_view->modeButton(0)->click();
    EXPECT_EQ(m_model->mode(), OutputMode::redact);

    EXPECT_EQ(m_view->state().annotationColor().name(), "#c67b2a");
    // Five hex digits are not a colour QColor can read, so the colour in force stays.
    m_defaults->setValue("veilbrook.defaultAnnotationColor", "#12345");
    EXPECT_EQ(m_view->state().annotationColor().name(), "#c67b2a");
    m_defaults->setValue("veilbrook.defaultAnnotationColor", "#00FF00");
    // QColor::name() writes lower case, hence "#00ff00" for the stored "#00FF00".
    EXPECT_EQ(m_view->state().annotationColor().name(), "#00ff00");

    m_view->state().setShowCLI(true);
    EXPECT_FALSE(m_view->modeBar()->isVisible());
    EXPECT_TRUE(m_view->globalNav()->isVisible());
}

TEST_F(ContentViewTest, TheChosenModeIsFilledWithTheAccentInLightAndDarkPalettes)
{
    // The palette belongs to the whole application and would carry over into later tests, so it is
    // put back at the end. The checks in between are non-fatal for the same reason: an ASSERT
    // would return before the restore.
    const QPalette original = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette& palette : { original, dark }) {
        QApplication::setPalette(palette);
        // Built anew for each palette, so that the view is created with that palette already in
        // force.
        ContentView view(*m_model, *m_history, *m_defaults);
        view.resize(1180, 720);
        view.show();
        QCoreApplication::processEvents();
        for (OutputMode mode : { OutputMode::redact, OutputMode::pseudonymise }) {
            view.modeButton(mode == OutputMode::redact ? 0 : 1)->click();
            QCoreApplication::processEvents();
            for (int i = 0; i < 2; ++i) {
                QAbstractButton* button = view.modeButton(i);
                const QImage shot = button->grab().toImage();
                // A pixel of the fill, clear of the border and the label.
                const QColor fill = shot.pixelColor(3, shot.height() / 2);
                // Button 1 is chosen exactly in pseudonymise mode. In redact mode, button 0 gives
                // false == false and is chosen, while button 1 gives true == false and is not.
                const bool chosen = (i == 1) == (mode == OutputMode::pseudonymise);
                EXPECT_EQ(button->isChecked(), chosen);
                // Works in both directions: the chosen segment must have the accent colour and the
                // other one must not.
                EXPECT_EQ(fill == palette.color(QPalette::Highlight), chosen)
                    << "segment " << i << " fill " << fill.name().toStdString();
            }
        }
    }
    QApplication::setPalette(original);
}

// The clipboard as other programs set it, through xclip.
TEST_F(ContentViewTest, PasteFromClipboardsSetByXclip)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display";
    if (ranOnX11Display())
        return;
    PasteHost& host = *input().pasteHost();
    // With the focus on the output pane, Ctrl+V below goes to the window and the paste host
    // instead of the editor's own paste.
    output().setFocus();

    xclip({ "-t", "UTF8_STRING", "-i" }, "Note for Alice");
    // xclip() returns as soon as the foreground process ends, which may be before Qt has noticed
    // the new owner, so the format is waited for.
    ASSERT_TRUE(clipboardOffers("text/plain"));
    QTest::keyClick(m_view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_model->inputText(), "Note for Alice");

    QTemporaryDir dir;
    QFile file(dir.filePath("call log.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Bob rang 555-0100");
    file.close();
    // The file name contains a space, which toEncoded() writes as %20, so the host has to decode
    // the location. Entries of a URI list end in CR LF.
    xclip({ "-t", "text/uri-list", "-i" }, QUrl::fromLocalFile(file.fileName()).toEncoded() + "\r\n");
    ASSERT_TRUE(clipboardOffers("text/uri-list"));
    QSignalSpy delivered(&host, &PasteHost::filesDelivered);
    EXPECT_TRUE(host.paste());
    ASSERT_TRUE(delivered.wait(5000));
    EXPECT_EQ(m_model->inputText(), "Bob rang 555-0100");

    xclip({ "-t", "x-kde-passwordManagerHint", "-i" }, "secret");
    ASSERT_TRUE(clipboardOffers("x-kde-passwordManagerHint"));
    // With nothing but the hint on the clipboard the paste is refused, and the text from the file
    // stays.
    EXPECT_FALSE(host.paste());
    EXPECT_EQ(m_model->inputText(), "Bob rang 555-0100");
}

// The main road end to end over the application's own detectors; the
// window's picture is kept beside the build for review.
TEST_F(ContentViewTest, MainRoadCopyReadBackWithXclipAndScreenshot)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display";
    if (ranOnX11Display())
        return;
    WorkspaceEnvironment env;
    env.scheduler = m_scheduler;
    env.keyStore = m_pseudonymKeys;
    env.defaults = m_defaults.get();
    // Uses a stack made by DetectionStack::make() in place of the fixture's test stack, so this
    // test needs its own model and view. They share the fixture's scheduler, history and audit
    // log.
    WorkspaceModel model(*m_history, *m_audit, DetectionStack::make(false), env);
    ContentView view(model, *m_history, *m_defaults);
    view.resize(1180, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    (void)QTest::qWaitForWindowActive(&view, 2000);

    view.inputPane()->emptyState()->findChild<QPushButton*>("tryExample")->click();
    QTest::keyClicks(view.inputPane()->editor(), " Call me on 617-555-0142.");
    // The steps of settle() are repeated for the local model, because settle() waits for the
    // fixture's own model and panes.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    waitForIdle(model);
    QCoreApplication::processEvents();
    const QString shown = view.redactedPane()->textOutput()->toPlainText();
    EXPECT_EQ(shown, model.redactedText());
    EXPECT_FALSE(shown.contains("123-45-6789"));
    EXPECT_FALSE(shown.contains("617-555-0142"));

    view.redactedPane()->copyButton()->click();
    // The text is read back by another process while this one owns the clipboard, which works
    // because xclip() keeps events running.
    EXPECT_EQ(QString::fromUtf8(xclip({ "-o" })), model.redactedText());
    EXPECT_EQ(auditActions(), std::vector<QString> { "copy" });

    // Leaves time for pending repaints before the window is grabbed for the picture.
    QTest::qWait(50);
    EXPECT_TRUE(view.grab().save(QDir(VEILBROOK_BINARY_DIR).filePath("main-window-text-road.png")));
}

TEST_F(ContentViewTest, TextPastedOverAnImageStartsAFreshSession)
{
    QImage picture(16, 16, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage has uninitialised pixels, so it is filled before use.
    picture.fill(Qt::blue);
    WorkspaceModelTestAccess::showImage(*m_model, picture, picture);
    QCoreApplication::processEvents();
    EXPECT_EQ(input().currentView(), InputPane::View::image);
    EXPECT_EQ(output().state(), RedactedPane::State::image);

    QMimeData pasted;
    pasted.setText("Alice");
    EXPECT_TRUE(input().pasteHost()->readAndDeliver(&pasted));
    // Pasting text has to drop the image; otherwise the input would hold both and the pane could
    // stay on its image view.
    EXPECT_FALSE(m_model->inputImage());
    EXPECT_EQ(m_model->inputText(), "Alice");
    EXPECT_EQ(input().currentView(), InputPane::View::textEntry);
}

TEST_F(ContentViewTest, SharingOffersTheRedactedCopyThroughThePortalWithoutAnAuditEntry)
{
    // The fake portal is used just where no real one answers, and the same question is put again
    // after its scope has ended.
    if (!OutputSharer::isAvailable()) {
        FakeOpenURIPortal portal;
        if (!portal.registerOnSessionBus())
            GTEST_SKIP() << "no session bus";
        // The fixture's view was built before the fake portal was registered, so a new one is
        // needed to see sharing as available.
        ContentView view(*m_model, *m_history, *m_defaults);
        ASSERT_TRUE(view.state().sharingAvailable());
        ASSERT_NE(view.redactedPane()->shareButton(), nullptr);
        EXPECT_FALSE(view.redactedPane()->shareButton()->isEnabled());

        m_model->setInputText("Ask Alice");
        settle();
        ASSERT_TRUE(view.redactedPane()->shareButton()->isEnabled());
        view.redactedPane()->shareButton()->click();
        // The request travels over D-Bus, so its arrival is waited for instead of checked at once.
        ASSERT_TRUE(waitFor([&] { return portal.calls == 1; }));
        EXPECT_TRUE(portal.asked);
        EXPECT_EQ(QString::fromUtf8(portal.openedContents), m_model->redactedText());
        EXPECT_TRUE(portal.openedPath.endsWith("/redacted.txt")) << portal.openedPath.toStdString();
        EXPECT_TRUE(auditActions().empty());
        // The copy is private to this user and goes with the next share.
        EXPECT_EQ(QFile::permissions(portal.openedPath) & 0x0077, 0);
        // Noted before the second share, because lastFolder() refers to the latest one and the
        // first folder is the one that must be gone.
        const QString folder = view.sharer().lastFolder();
        view.shareOutput();
        ASSERT_TRUE(waitFor([&] { return portal.calls == 2; }));
        EXPECT_FALSE(QDir(folder).exists());
    }
    // Without a portal the window offers no sharing at all.
    if (!OutputSharer::isAvailable()) {
        ContentView plain(*m_model, *m_history, *m_defaults);
        EXPECT_EQ(plain.redactedPane()->shareButton(), nullptr);
    }
}

TEST_F(ContentViewTest, EmptyStateButtonsDoOnlyTheirOwnAction)
{
    auto* formats = input().emptyState()->findChild<QPushButton*>("whatCanIRedact");
    // Sent as a real mouse event, which could also reach the surface behind the button. A click on
    // the headline starts the text entry, and this one must not.
    QTest::mouseClick(formats, Qt::LeftButton);
    EXPECT_TRUE(input().formatsPopover()->isVisible());
    EXPECT_FALSE(m_view->state().startedTyping());
    // Closed before the next mouse click, which an open popover could otherwise take.
    input().formatsPopover()->hide();

    QTemporaryDir dir;
    QFile file(dir.filePath("letter.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Dear Bob");
    file.close();
    // Answers in place of the file dialog, with the one file written above.
    m_view->setOpenFilesPrompt([&] { return QStringList { file.fileName() }; });
    QSignalSpy delivered(input().pasteHost(), &PasteHost::filesDelivered);
    QTest::mouseClick(input().emptyState()->findChild<QPushButton*>("chooseFiles"), Qt::LeftButton);
    ASSERT_TRUE(delivered.wait(5000));
    EXPECT_EQ(m_model->inputText(), "Dear Bob");
    EXPECT_FALSE(m_view->state().startedTyping());
    // The text entry is shown because the model has text now, although startedTyping() is still
    // false: either of the two is enough to leave the empty state.
    EXPECT_EQ(input().currentView(), InputPane::View::textEntry);
}
