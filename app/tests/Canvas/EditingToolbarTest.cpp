// The editing toolbar and the style strips over a loaded picture: which
// strips show, what their menus change, and that showing a selection's
// colour never edits it.
#include "Canvas/EditingToolbar.h"

#include "Canvas/EditorState.h"
#include "Canvas/StyleBars.h"
#include "DesignSystem/Color.h"
#include "Support/WorkspaceTestSupport.h"
#include "Workspace/WorkspaceMarks.h"

#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// The toolbar and the style bars are built on the same model and editor state, so a click on one
// is visible through the other. The members stay null until a test calls open() itself.
class EditingToolbarTest : public WorkspaceTest {
protected:
    // Returns void because ASSERT_TRUE can only be used in a void function. The editor is created
    // after the picture has loaded, so each test starts from a fresh style and tool.
    void open()
    {
        m_model = makeModel();
        m_model->setImage(solidPicture(Qt::white, 400, 300));
        // Loading ends on a later turn of the event loop. Waiting for both the idle flag and the
        // redacted picture keeps the load from overlapping with the edits a test makes.
        ASSERT_TRUE(waitFor([&] { return !m_model->isProcessing() && m_model->redactedImage(); }));
        m_editor = std::make_unique<EditorState>();
        m_toolbar = std::make_unique<EditingToolbar>(*m_model, *m_editor);
        m_bars = std::make_unique<StyleBars>(*m_model, *m_editor);
    }

    void TearDown() override
    {
        // Reverse of the order in open(): the bars and the toolbar were given references to the
        // editor and the model, so they have to go first, and the model before the base class
        // tears down.
        m_bars.reset();
        m_toolbar.reset();
        m_editor.reset();
        m_model.reset();
        WorkspaceTest::TearDown();
    }

    // Which strips show, as "c", "t", "a", "s" in order.
    QString shown() const
    {
        // isHidden() reads a widget's own hide state. isVisible() would also need its ancestors on
        // screen, and the fixture shows no window.
        QString out;
        out += m_bars->colorBar()->isHidden() ? QString() : QStringLiteral("c");
        out += m_bars->textBar()->isHidden() ? QString() : QStringLiteral("t");
        out += m_bars->arrowBar()->isHidden() ? QString() : QStringLiteral("a");
        out += m_bars->shapeBar()->isHidden() ? QString() : QStringLiteral("s");
        return out;
    }

    // Builds a mark with an id of its own, so that several marks of one kind can be selected
    // separately. Only a text mark gets words and a font size; other kinds keep the defaults
    // there.
    static Annotation mark(Annotation::Kind kind, RGBA color = RGBA(1, 0, 0, 1))
    {
        Annotation a;
        a.id = QUuid::createUuid();
        a.kind = kind;
        a.start = { 10, 10 };
        a.end = { 60, 40 };
        a.color = color;
        a.fontName = QStringLiteral("Helvetica-Bold");
        if (kind == Annotation::Kind::text) {
            a.text = QStringLiteral("hi");
            a.fontSize = 20;
        }
        return a;
    }

    // Picks a menu entry by its exact text, as a user would, so the menu's own handler runs. A
    // missing entry is recorded as a failure but does not stop the test.
    static void trigger(QToolButton* menu, const QString& item)
    {
        for (QAction* action : menu->menu()->actions())
            if (action->text() == item) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no item " << item.toStdString();
    }

    std::unique_ptr<WorkspaceModel> m_model;
    std::unique_ptr<EditorState> m_editor;
    std::unique_ptr<EditingToolbar> m_toolbar;
    std::unique_ptr<StyleBars> m_bars;
};

// The tool decides the strips while nothing is selected; a selected mark then takes over from the
// tool.
TEST_F(EditingToolbarTest, StripsFollowTheToolAndTheSelection)
{
    open();
    struct Case {
        EditorTool tool;
        const char* strips;
    };
    // The tools that draw in a colour show "c". Arrow, text, box and ellipse add a strip for their
    // own settings, while a filled box has no outline and so gets no "s".
    const Case cases[] = {
        { EditorTool::move, "" },
        { EditorTool::redact, "" },
        { EditorTool::blur, "" },
        { EditorTool::arrow, "ca" },
        { EditorTool::text, "ct" },
        { EditorTool::box, "cs" },
        { EditorTool::ellipse, "cs" },
        { EditorTool::filledBox, "c" },
        { EditorTool::highlight, "c" },
        { EditorTool::freehand, "c" },
        { EditorTool::counter, "c" },
    };
    for (const Case& c : cases) {
        // A real click, so the button's checked state and the editor's tool are both tested
        // against the same action.
        m_toolbar->toolButton(c.tool)->click();
        EXPECT_EQ(m_editor->tool(), c.tool);
        EXPECT_TRUE(m_toolbar->toolButton(c.tool)->isChecked());
        EXPECT_EQ(shown(), QString::fromLatin1(c.strips)) << rawValue(c.tool).toStdString();
    }

    // The box tool with an arrow selected shows the arrow's strips.
    m_toolbar->toolButton(EditorTool::box)->click();
    const Annotation arrow = mark(Annotation::Kind::arrow);
    // Adding a mark also selects it: the strips change from the box tool's "cs" to "ca" without a
    // call to select().
    m_model->marks().addAnnotation(arrow);
    EXPECT_EQ(shown(), QStringLiteral("ca"));
    // A selected freehand stroke shows the outline strip.
    Annotation stroke = mark(Annotation::Kind::freehand);
    // Tool and selection differ here. The freehand tool alone gives "c" in the table above, but a
    // finished stroke can have its width changed and gives "cs".
    stroke.points = std::vector<QPointF> { { 10, 10 }, { 60, 40 } };
    m_model->marks().addAnnotation(stroke);
    EXPECT_EQ(shown(), QStringLiteral("cs"));
    // A selected region shows nothing of its own.
    m_toolbar->toolButton(EditorTool::move)->click();
    // The stroke was selected until now, so the empty result also shows that its "cs" goes away
    // when the new region takes the selection.
    m_model->marks().addManualRegion(QRectF(100, 100, 40, 40));
    EXPECT_EQ(shown(), QString());
    const Annotation blur = mark(Annotation::Kind::blur);
    m_model->marks().addAnnotation(blur);
    EXPECT_EQ(shown(), QString());
}

TEST_F(EditingToolbarTest, UndoRedoAndDeleteAreEnabledByTheirStacksAndTheSelection)
{
    open();
    EXPECT_FALSE(m_toolbar->undoButton()->isEnabled());
    EXPECT_FALSE(m_toolbar->redoButton()->isEnabled());
    EXPECT_FALSE(m_toolbar->deleteButton()->isEnabled());
    EXPECT_TRUE(m_toolbar->deleteButton()->shortcut().isEmpty());

    // The new region is one undoable step and is left selected, which is why undo and delete
    // become enabled together.
    m_model->marks().addManualRegion(QRectF(10, 10, 50, 50));
    EXPECT_TRUE(m_toolbar->undoButton()->isEnabled());
    EXPECT_TRUE(m_toolbar->deleteButton()->isEnabled());
    // The region count goes 1, 0, 1, 0 through add, delete, undo and redo. Deleting also empties
    // the selection, so the button disables itself again.
    m_toolbar->deleteButton()->click();
    EXPECT_TRUE(m_model->imageRegions().empty());
    EXPECT_FALSE(m_toolbar->deleteButton()->isEnabled());
    m_toolbar->undoButton()->click();
    EXPECT_EQ(m_model->imageRegions().size(), 1U);
    EXPECT_TRUE(m_toolbar->redoButton()->isEnabled());
    m_toolbar->redoButton()->click();
    EXPECT_TRUE(m_model->imageRegions().empty());
    EXPECT_FALSE(m_toolbar->redoButton()->isEnabled());

    // Choosing the tool already current still reports the choice.
    QSignalSpy chosen(m_toolbar.get(), &EditingToolbar::toolChosen);
    m_toolbar->toolButton(EditorTool::move)->click();
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(EditingToolbarTest, SelectingAMarkShowsItsColourWithoutEditingIt)
{
    open();
    m_toolbar->toolButton(EditorTool::arrow)->click();
    // An sRGB colour a 16-bit channel cannot hold exactly.
    const RGBA odd(0.1234567, 0.7654321, 0.3333333, 1);
    const Annotation arrow = mark(Annotation::Kind::arrow, odd);
    const Annotation other = mark(Annotation::Kind::arrow, RGBA(0, 0, 1, 1));
    m_model->marks().addAnnotation(arrow);
    m_model->marks().addAnnotation(other);
    // With false the mark becomes the only one selected; with true, further down, it joins the
    // marks already selected.
    m_model->marks().select(arrow.id, false);

    // Something to redo, which selecting must not throw away.
    m_model->marks().addManualRegion(QRectF(200, 200, 20, 20));
    // Undoing the region leaves an entry to redo. The spy is created after this, so its count
    // covers only what selecting does.
    m_model->undo();
    ASSERT_TRUE(m_model->canRedo());
    QSignalSpy steps(m_model.get(), &WorkspaceModel::undoStacksChanged);
    m_model->marks().select(other.id, false);
    EXPECT_EQ(Color::hex(m_editor->style().color), QStringLiteral("#0000FF"));
    m_model->marks().select(arrow.id, false);
    EXPECT_EQ(steps.count(), 0) << "selecting recorded a step";
    EXPECT_TRUE(m_model->canRedo());
    // Compared exactly, because the style holds a QColor with 16-bit channels. 0.1234567 of 65535
    // is about 8090.7 and would be kept as 8091, so a colour written back from the well would no
    // longer be equal.
    EXPECT_EQ(m_model->annotations()[0].color, odd) << "selecting recoloured the mark";

    // Two selected: the well keeps its colour, and a new colour recolours both.
    m_model->marks().select(other.id, true);
    const QColor before = m_editor->style().color;
    // Repeats the same selection: the arrow alone sets the well, and adding the other mark must
    // not replace that colour with its blue.
    m_model->marks().select(arrow.id, false);
    m_model->marks().select(other.id, true);
    EXPECT_EQ(m_editor->style().color, before);
    m_bars->chooseColor(QColor(Qt::green));
    EXPECT_EQ(m_model->annotations()[0].color, Color::rgba(QColor(Qt::green)));
    EXPECT_EQ(m_model->annotations()[1].color, Color::rgba(QColor(Qt::green)));
    // The count was still 0 before the colour was chosen, so both marks were recoloured in one
    // undo step.
    EXPECT_EQ(steps.count(), 1);
}

TEST_F(EditingToolbarTest, MenusSetTheNextMarkAndRestyleOnlyMatchingSelections)
{
    open();
    EXPECT_EQ(m_bars->textSizeMenu()->text(), QStringLiteral("22 pt"));
    EXPECT_EQ(m_bars->fontMenu()->text(), QStringLiteral("Helvetica Bold"));
    EXPECT_EQ(m_bars->headMenu()->text(), QStringLiteral("Arrow"));
    EXPECT_EQ(m_bars->arrowWidthMenu()->text(), QStringLiteral("4 pt"));
    EXPECT_EQ(m_bars->shapeWidthMenu()->text(), QStringLiteral("3 pt"));

    // Nothing of the kind selected: only the next mark's style changes.
    QSignalSpy steps(m_model.get(), &WorkspaceModel::undoStacksChanged);
    trigger(m_bars->textSizeMenu(), QStringLiteral("36 pt"));
    trigger(m_bars->fontMenu(), QStringLiteral("Georgia"));
    trigger(m_bars->headMenu(), QStringLiteral("Line (no head)"));
    trigger(m_bars->arrowWidthMenu(), QStringLiteral("10 pt"));
    trigger(m_bars->shapeWidthMenu(), QStringLiteral("8 pt"));
    // No mark exists yet, so five menu choices leave the undo stack untouched and only change the
    // editor's style.
    EXPECT_EQ(steps.count(), 0);
    EXPECT_EQ(m_editor->style().textSize, 36);
    // The menu lists a display name, while the style keeps the font's own name, here the bold
    // face.
    EXPECT_EQ(m_editor->style().textFont, QStringLiteral("Georgia-Bold"));
    EXPECT_EQ(m_editor->style().arrowHead, Annotation::ArrowHead::none);
    // The button shows a shorter label than the menu entry that was chosen.
    EXPECT_EQ(m_bars->headMenu()->text(), QStringLiteral("Line"));
    EXPECT_EQ(m_editor->style().arrowStrokeWidth, 10);
    EXPECT_EQ(m_editor->style().shapeStrokeWidth, 8);
    EXPECT_EQ(m_bars->fontMenu()->text(), QStringLiteral("Georgia"));

    // A selected text takes size, font and the well's colour at the display scale.
    m_model->marks().setLastDisplayScale(2);
    const Annotation text = mark(Annotation::Kind::text);
    m_model->marks().addAnnotation(text);
    trigger(m_bars->textSizeMenu(), QStringLiteral("48 pt"));
    // Sizes are chosen in points as displayed and stored divided by the display scale: 48 / 2 =
    // 24, and the 2 pt outline below becomes 1. Choosing a size also applies the current font,
    // replacing the mark's Helvetica-Bold with Georgia-Bold.
    EXPECT_EQ(m_model->annotations()[0].fontSize, 24);
    EXPECT_EQ(m_model->annotations()[0].fontName, QStringLiteral("Georgia-Bold"));
    const Annotation box = mark(Annotation::Kind::box);
    m_model->marks().addAnnotation(box);
    trigger(m_bars->shapeWidthMenu(), QStringLiteral("2 pt"));
    EXPECT_EQ(m_model->annotations()[1].strokeWidth, 1);

    // Two arrows selected: one choice restyles both in one step.
    const Annotation first = mark(Annotation::Kind::arrow);
    const Annotation second = mark(Annotation::Kind::arrow);
    m_model->marks().addAnnotation(first);
    m_model->marks().addAnnotation(second);
    m_model->marks().select(first.id, true);
    // The style still says "none" from the choice above. Setting it back to the standard head
    // first makes the next choice a real change, and the spy is created afterwards so this one is
    // not counted.
    trigger(m_bars->headMenu(), QStringLiteral("Arrow"));
    QSignalSpy restyles(m_model.get(), &WorkspaceModel::undoStacksChanged);
    trigger(m_bars->headMenu(), QStringLiteral("Line (no head)"));
    EXPECT_EQ(restyles.count(), 1);
    EXPECT_EQ(m_model->annotations()[2].arrowHead, Annotation::ArrowHead::none);
    EXPECT_EQ(m_model->annotations()[3].arrowHead, Annotation::ArrowHead::none);
    // One undo must bring back both heads, which fails if each arrow was restyled in a step of its
    // own.
    m_model->undo();
    EXPECT_EQ(m_model->annotations()[2].arrowHead, Annotation::ArrowHead::standard);
    EXPECT_EQ(m_model->annotations()[3].arrowHead, Annotation::ArrowHead::standard);
}

// Needs no model or editor, since these helpers are static.
TEST(StyleBarsFonts, ChoicesSortByDisplayNameAndUnknownNamesShowAsThemselves)
{
    QStringList names;
    for (const auto& [font, display] : StyleBars::fontChoices())
        names << display;
    EXPECT_EQ(names, (QStringList { "Avenir", "Georgia", "Helvetica", "Helvetica Bold", "Impact", "Menlo" }));
    EXPECT_EQ(StyleBars::fontDisplayName(QStringLiteral("Helvetica-Bold")), QStringLiteral("Helvetica Bold"));
    // The bold Menlo is shown without its weight because it is the only Menlo offered, while
    // Helvetica comes in two weights that must be told apart.
    EXPECT_EQ(StyleBars::fontDisplayName(QStringLiteral("Menlo-Bold")), QStringLiteral("Menlo"));
    EXPECT_EQ(StyleBars::fontDisplayName(QStringLiteral("Comic Sans")), QStringLiteral("Comic Sans"));
    // The fraction is cut off, not rounded: 22.9 gives 22.
    EXPECT_EQ(StyleBars::pointsLabel(22.9), QStringLiteral("22 pt"));
    EXPECT_EQ(StyleBars::pointsLabel(3), QStringLiteral("3 pt"));
}

} // namespace
