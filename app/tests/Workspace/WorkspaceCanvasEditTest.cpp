/*
 * Checks editing of the marks on a loaded picture: detected regions and drawn annotations, which
 * share one selection, one undo history and one redrawn output. A case loads the same scripted
 * picture, edits through the model's marks() and reads the outcome back from the model's regions,
 * annotations, selection, signals or pixels. Several edits act on whatever is selected, and adding
 * a mark selects it, so the order of adding and selecting decides what the next call touches. Undo
 * empties the selection, so a case that goes on afterwards has to select again.
 */
#include "Support/WorkspaceTestSupport.h"
#include "Workspace/WorkspaceMarks.h"

#include <QSignalSpy>

// Editing the marks of a loaded picture through the canvas interface and the
// toolbar's restyles: selection, undo steps, and the redrawn output.

namespace veilbrook::test {
namespace {

// Regions carry no equality of their own; these are the fields an edit may change.
bool sameRegion(const DetectedEntity& a, const DetectedEntity& b)
{
    // The undo checks rest on this list: a field left out here could change unnoticed.
    return a.id == b.id && a.type == b.type && a.value == b.value && a.confidence == b.confidence
        && a.source == b.source && a.locus == b.locus && a.tokenLabel == b.tokenLabel && a.disposition == b.disposition
        && a.isEnabled == b.isEnabled;
}

using Kind = Annotation::Kind;

class WorkspaceCanvasEditTest : public WorkspaceTest {
protected:
    // A white 400 × 300 picture whose reading finds one e-mail address,
    // scanned: one detected region.
    std::unique_ptr<WorkspaceModel> loadedModel()
    {
        auto model = makeModel();
        QImage picture = solidPicture(Qt::white, 400, 300);
        // The script is filed under the picture's own corner pixel and must be in place before
        // setImage() starts the reading.
        m_reader->script(
            picture.pixel(0, 0), { textLine(QStringLiteral("write alice@example.org now"), QRectF(20, 20, 300, 24)) });
        model->setImage(picture);
        EXPECT_TRUE(waitFor([&] { return !model->isProcessing(); }));
        // Delivers what the scan left queued, so that it does not land in a spy a case sets up
        // later.
        QCoreApplication::processEvents();
        EXPECT_EQ(model->imageRegions().size(), 1U);
        return model;
    }

    static Annotation mark(Kind kind, QPointF start, QPointF end, RGBA color = RGBA(1, 0, 0, 1))
    {
        // A fresh id per mark, since selection and edits find marks by id. Text marks also get
        // words and a size; a case that needs a counter fills those in itself.
        Annotation a;
        a.id = QUuid::createUuid();
        a.kind = kind;
        a.start = start;
        a.end = end;
        a.color = color;
        a.fontName = QStringLiteral("Helvetica-Bold");
        if (kind == Kind::text) {
            a.text = QStringLiteral("note");
            a.fontSize = 20;
        }
        return a;
    }

    // Reads the output, not the source picture, and needs one to be present.
    static QRgb pixel(const WorkspaceModel& model, QPoint at) { return model.redactedImage()->pixel(at); }
};

TEST_F(WorkspaceCanvasEditTest, ManualRegionsAreAddedAboveTwoPixelsCoverThePictureAndUndoInOneStep)
{
    auto model = loadedModel();
    // A copy taken before the edits, to compare the whole picture after the undo.
    const QImage before = *model->redactedImage();

    // Both sides must exceed 2 pixels: 2 × 40 and 40 × 2 are turned away, as is an infinite width,
    // and a refused region leaves no undo step. The 3 × 3 one below is the smallest whole-pixel
    // square taken.
    model->marks().addManualRegion(QRectF(300, 200, 2, 40));
    model->marks().addManualRegion(QRectF(300, 200, 40, 2));
    model->marks().addManualRegion(QRectF(300, 200, std::numeric_limits<double>::infinity(), 40));
    EXPECT_EQ(model->imageRegions().size(), 1U);
    EXPECT_FALSE(model->canUndo());

    model->marks().addManualRegion(QRectF(300, 200, 3, 3));
    ASSERT_EQ(model->imageRegions().size(), 2U);
    const DetectedEntity& added = model->imageRegions().back();
    EXPECT_EQ(added.source, DetectionSource::manual);
    EXPECT_TRUE(added.isEnabled);
    EXPECT_EQ(model->selectedIDs(), QSet<QUuid> { added.id });
    // The box covers pixels 300 to 302 across and 200 to 202 down, so (301, 201) is its middle,
    // clear of the edges.
    EXPECT_EQ(qGray(pixel(*model, { 301, 201 })), 0) << "the new box covers the picture";

    model->undo();
    EXPECT_EQ(model->imageRegions().size(), 1U);
    EXPECT_TRUE(model->selectedIDs().isEmpty());
    EXPECT_EQ(*model->redactedImage(), before) << "undo restores exactly the previous picture";
    // Nothing is left to undo: adding took one step and loading the picture had taken none.
    EXPECT_FALSE(model->canUndo());
    model->redo();
    EXPECT_EQ(model->imageRegions().size(), 2U);
}

TEST_F(WorkspaceCanvasEditTest, DeletingNeedsASelectionAndUndoBringsADetectedRegionBack)
{
    auto model = loadedModel();
    model->marks().deleteSelection();
    EXPECT_FALSE(model->canUndo());

    // A copy, since the region is about to leave the model's list.
    const DetectedEntity detected = model->imageRegions().front();
    model->marks().select(detected.id, false);
    model->marks().deleteSelection();
    EXPECT_TRUE(model->imageRegions().empty());
    EXPECT_TRUE(model->selectedIDs().isEmpty());

    model->undo();
    ASSERT_EQ(model->imageRegions().size(), 1U);
    EXPECT_EQ(model->imageRegions().front().source, detected.source);

    // A selection naming nothing still records a step and empties.
    model->marks().select(QUuid::createUuid(), false);
    model->marks().deleteSelection();
    EXPECT_TRUE(model->canUndo());
    EXPECT_TRUE(model->selectedIDs().isEmpty());
    // The region on the picture is untouched, as the selected id matched nothing.
    EXPECT_EQ(model->imageRegions().size(), 1U);
}

TEST_F(WorkspaceCanvasEditTest, MovingMakesADetectedRegionManualAndMovesEveryPointByTheSameOffset)
{
    auto model = loadedModel();
    const DetectedEntity detected = model->imageRegions().front();
    QSignalSpy redraws(model.get(), &WorkspaceModel::redactedImageChanged);

    model->marks().select(detected.id, false);
    // A zero offset must neither redraw nor turn the detected region into a manual one;
    // sameRegion() compares the source too.
    model->marks().moveSelection({ 0, 0 });
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_TRUE(sameRegion(model->imageRegions().front(), detected));

    Annotation stroke = mark(Kind::freehand, { 10, 10 }, { 30, 40 });
    stroke.points = std::vector<QPointF> { { 10, 10 }, { 20, 25 }, { 30, 40 } };
    const Annotation arrow = mark(Kind::arrow, { 50, 50 }, { 90, 60 });
    model->marks().addAnnotation(stroke);
    model->marks().addAnnotation(arrow);
    // Adding the arrow selected it, so extending by the stroke and the region makes three.
    model->marks().select(stroke.id, true);
    model->marks().select(detected.id, true);
    ASSERT_EQ(model->selectedIDs().size(), 3);

    // moveSelection() records no step of its own. The caller pushes one before the drag, and the
    // small moves that follow share it.
    model->pushUndo();
    // The two offsets add up to (5, -2): the stroke's first point goes from (10, 10) to (15, 8)
    // and the arrow's end from (90, 60) to (95, 58).
    model->marks().moveSelection({ 5, 0 });
    model->marks().moveSelection({ 0, -2 });
    const DetectedEntity& moved = model->imageRegions().front();
    EXPECT_EQ(moved.id, detected.id);
    EXPECT_EQ(moved.type, detected.type);
    EXPECT_EQ(moved.value, detected.value);
    EXPECT_EQ(moved.isEnabled, detected.isEnabled);
    // Once moved by hand the region counts as manual, while its id, type, value and enabled state
    // carry over.
    EXPECT_EQ(moved.source, DetectionSource::manual);
    EXPECT_EQ(moved.disposition, Disposition::redact);
    EXPECT_EQ(moved.locus.rect(), detected.locus.rect().translated(5, -2));
    EXPECT_EQ(model->annotations()[0].points, (std::vector<QPointF> { { 15, 8 }, { 25, 23 }, { 35, 38 } }));
    EXPECT_EQ(model->annotations()[1].start, QPointF(55, 48));
    EXPECT_EQ(model->annotations()[1].end, QPointF(95, 58));

    // The whole drag was one step: one undo puts everything back.
    model->undo();
    EXPECT_TRUE(sameRegion(model->imageRegions().front(), detected));
    EXPECT_EQ(model->annotations()[1], arrow);
}

TEST_F(WorkspaceCanvasEditTest, ReshapingTakesOnlyTheRightKindAndKeepsItsMinimums)
{
    auto model = loadedModel();
    const QUuid regionID = model->imageRegions().front().id;
    const Annotation text = mark(Kind::text, { 40, 100 }, { 80, 120 });
    // A counter sits at one point, so its start and end coincide.
    Annotation counter = mark(Kind::counter, { 200, 200 }, { 200, 200 });
    counter.text = QStringLiteral("1");
    counter.fontSize = 18;
    const Annotation arrow = mark(Kind::arrow, { 0, 0 }, { 10, 10 });
    for (const Annotation& a : { text, counter, arrow })
        model->marks().addAnnotation(a);
    // From here on the indices are text 0, counter 1 and arrow 2, the order of adding.
    const auto annotationsBefore = model->annotations();

    // Ids of the wrong kind: a text where a region is expected, an arrow where a text is, and a
    // text where a counter is. The three calls must leave the annotations alone.
    model->marks().setRegionRect(text.id, QRectF(0, 0, 50, 50));
    model->marks().scaleTextAnnotation(arrow.id, 30);
    model->marks().setCounterGeometry(text.id, { 1, 1 }, 30);
    EXPECT_EQ(model->annotations(), annotationsBefore);

    // A rectangle dragged past its anchor is stored with positive extents.
    model->marks().setRegionRect(regionID, QRectF(100, 80, -40, -30));
    // The corner is 100 - 40 = 60 and 80 - 30 = 50, with the extents turned positive. The pixel
    // read below, (80, 65), is the middle of that box.
    EXPECT_EQ(model->imageRegions().front().locus.rect(), QRectF(60, 50, 40, 30));
    EXPECT_EQ(model->imageRegions().front().source, DetectionSource::manual);
    EXPECT_EQ(qGray(pixel(*model, { 80, 65 })), 0) << "the normalised box is painted";

    // Text size has a floor of 6, so 3 becomes 6 while 40 is taken as it is. The start stays put
    // and the end is worked out anew, here at least 40 below it.
    model->marks().scaleTextAnnotation(text.id, 3);
    EXPECT_EQ(model->annotations()[0].fontSize, 6);
    model->marks().scaleTextAnnotation(text.id, 40);
    EXPECT_EQ(model->annotations()[0].fontSize, 40);
    EXPECT_EQ(model->annotations()[0].start, text.start);
    EXPECT_GE(model->annotations()[0].end.y() - text.start.y(), 40);
    EXPECT_GT(model->annotations()[0].end.x(), text.start.x());

    // Counters have a floor of their own, 8, so 5 becomes 8; the new position is applied all the
    // same.
    model->marks().setCounterGeometry(counter.id, { 150, 160 }, 5);
    EXPECT_EQ(model->annotations()[1].fontSize, 8);
    EXPECT_EQ(model->annotations()[1].start, QPointF(150, 160));

    // Unlike a region's rectangle, an arrow's points are kept as given even when the end lies left
    // of the start: swapping them would turn the arrow round.
    model->marks().setAnnotationPoints(arrow.id, { 300, 10 }, { 5, 200 });
    EXPECT_EQ(model->annotations()[2].start, QPointF(300, 10));
    EXPECT_EQ(model->annotations()[2].end, QPointF(5, 200));
}

TEST_F(WorkspaceCanvasEditTest, SelectionFollowsClicksMarqueesAndIsEmptiedByUndo)
{
    auto model = loadedModel();
    const QUuid regionID = model->imageRegions().front().id;
    const QRectF regionRect = model->imageRegions().front().locus.rect();
    const Annotation box = mark(Kind::box, { 300, 200 }, { 350, 250 });
    model->marks().addAnnotation(box);

    // This point lies 10 pixels left of and above the box's corner at (300, 200), so a near miss
    // still selects it.
    model->marks().selectObject({ 290, 190 }, false);
    EXPECT_EQ(model->selectedIDs(), QSet<QUuid> { box.id });
    model->marks().selectObject(regionRect.center(), true);
    EXPECT_EQ(model->selectedIDs(), (QSet<QUuid> { box.id, regionID }));
    EXPECT_FALSE(model->marks().singleSelection());
    // Empty ground: when extending, the click keeps the selection, so a slip while collecting
    // marks loses nothing. Without extending, the same click clears it.
    model->marks().selectObject({ 5, 290 }, true);
    EXPECT_EQ(model->selectedIDs().size(), 2);
    model->marks().selectObject({ 5, 290 }, false);
    EXPECT_TRUE(model->selectedIDs().isEmpty());

    // The rectangle spans the whole 400 × 300 picture and takes regions and annotations alike,
    // with one selection rectangle per object.
    model->marks().selectObjects(QRectF(0, 0, 400, 300), false);
    EXPECT_EQ(model->selectedIDs(), (QSet<QUuid> { box.id, regionID }));
    EXPECT_EQ(model->marks().selectionRects().size(), 2U);
    // The undo removes the box, whose id was selected; the whole selection goes with it, the
    // region's id included.
    model->undo();
    EXPECT_TRUE(model->selectedIDs().isEmpty());
}

TEST_F(WorkspaceCanvasEditTest, ReplacingATextKeepsItsPlaceAndAnUnknownOneIsAdded)
{
    auto model = loadedModel();
    const Annotation first = mark(Kind::text, { 10, 10 }, { 50, 30 });
    const Annotation second = mark(Kind::box, { 10, 100 }, { 50, 130 });
    model->marks().addAnnotation(first);
    model->marks().addAnnotation(second);

    // Same id, other words: the edited text takes over index 0 instead of moving behind the box,
    // so the order of the marks holds.
    Annotation edited = first;
    edited.text = QStringLiteral("changed");
    model->marks().replaceTextAnnotation(first.id, edited);
    ASSERT_EQ(model->annotations().size(), 2U);
    EXPECT_EQ(model->annotations()[0].text, QStringLiteral("changed"));
    EXPECT_EQ(model->selectedIDs(), QSet<QUuid> { first.id });

    // This id is not among the annotations. The text is appended and selected rather than dropped,
    // and one undo takes it away again.
    const Annotation lost = mark(Kind::text, { 200, 10 }, { 250, 30 });
    model->marks().replaceTextAnnotation(lost.id, lost);
    ASSERT_EQ(model->annotations().size(), 3U);
    EXPECT_EQ(model->annotations()[2].id, lost.id);
    EXPECT_EQ(model->selectedIDs(), QSet<QUuid> { lost.id });
    model->undo();
    EXPECT_EQ(model->annotations().size(), 2U);
}

TEST_F(WorkspaceCanvasEditTest, RecolouringSkipsBlursAndUnchangedMarks)
{
    auto model = loadedModel();
    const RGBA red(1, 0, 0, 1);
    const Annotation arrow = mark(Kind::arrow, { 0, 0 }, { 40, 40 }, red);
    const Annotation blur = mark(Kind::blur, { 50, 50 }, { 90, 90 }, RGBA(0, 0, 1, 1));
    model->marks().addAnnotation(arrow);
    model->marks().addAnnotation(blur);
    // The blur is selected already, having been added last; this adds the arrow to it.
    model->marks().select(arrow.id, true);
    ASSERT_EQ(model->selectedIDs().size(), 2);
    EXPECT_FALSE(model->marks().selectionColor());

    // A colour within a 16-bit channel's step of the arrow's, and the
    // arrow's own: neither records a step nor redraws.
    QSignalSpy steps(model.get(), &WorkspaceModel::undoStacksChanged);
    QSignalSpy redraws(model.get(), &WorkspaceModel::redactedImageChanged);
    // A channel step is 1/65535, and 1/131072 is about half of that, too little to count as
    // another colour. The blue blur is selected as well, so a recolour that did not skip it would
    // show up here as a step.
    model->marks().recolorSelection(RGBA(1, 1.0 / 131072, 0, 1));
    model->marks().recolorSelection(red);
    EXPECT_EQ(steps.count(), 0);
    EXPECT_EQ(redraws.count(), 0);

    model->marks().select(arrow.id, false);
    model->marks().select(blur.id, true);
    const RGBA green(0, 1, 0, 1);
    model->marks().recolorSelection(green);
    EXPECT_EQ(model->annotations()[0].color, green);
    EXPECT_EQ(model->annotations()[1].color, RGBA(0, 0, 1, 1));
    // One colourable mark is enough, even with a blur beside it.
    EXPECT_TRUE(model->marks().hasColorableSelection());
    EXPECT_FALSE(model->marks().hasTextSelection());

    // A blur alone and, further down, a region alone offer no colour, while the arrow alone
    // answers with its own.
    model->marks().select(blur.id, false);
    EXPECT_FALSE(model->marks().selectionColor());
    EXPECT_FALSE(model->marks().hasColorableSelection());
    model->marks().select(arrow.id, false);
    EXPECT_EQ(model->marks().selectionColor(), green);
    model->marks().select(model->imageRegions().front().id, false);
    EXPECT_FALSE(model->marks().selectionColor());
    EXPECT_FALSE(model->marks().hasColorableSelection());
}

TEST_F(WorkspaceCanvasEditTest, RestylesDivideByTheDisplayScaleAndAreOneStepForTheWholeSelection)
{
    auto model = loadedModel();
    const Annotation t1 = mark(Kind::text, { 10, 10 }, { 50, 30 });
    const Annotation t2 = mark(Kind::text, { 10, 100 }, { 50, 130 });
    const Annotation arrow = mark(Kind::arrow, { 100, 100 }, { 150, 150 });
    const Annotation highlight = mark(Kind::highlight, { 200, 10 }, { 250, 50 });
    Annotation stroke = mark(Kind::freehand, { 200, 100 }, { 250, 150 });
    stroke.points = std::vector<QPointF> { { 200, 100 }, { 250, 150 } };
    for (const Annotation& a : { t1, t2, arrow, highlight, stroke })
        model->marks().addAnnotation(a);
    QSignalSpy scales(model.get(), &WorkspaceModel::lastDisplayScaleChanged);
    EXPECT_EQ(model->marks().lastDisplayScale(), 1);
    // The scale starts at 1, so setting 1 changes nothing and sends no signal.
    model->marks().setLastDisplayScale(1);
    EXPECT_EQ(scales.count(), 0);

    model->marks().selectObjects(QRectF(0, 0, 400, 300), false);
    EXPECT_TRUE(model->marks().hasTextSelection());
    EXPECT_TRUE(model->marks().hasArrowSelection());
    EXPECT_TRUE(model->marks().hasShapeSelection()) << "a freehand stroke counts as a shape";
    model->marks().setLastDisplayScale(2);
    // Taken after the marks were added and before the three restyles, so three undos must lead
    // back here. The indices are texts 0 and 1, arrow 2, highlight 3 and stroke 4.
    const auto before = model->annotations();
    const RGBA blue(0, 0, 1, 1);
    // Sizes are divided by the display scale of 2 before they are stored: the text's 24 becomes
    // 12, the arrow's 4 becomes 2 and the stroke's 8 becomes 4.
    model->marks().restyleSelectedText(24, QStringLiteral("Georgia-Bold"), blue);
    EXPECT_EQ(model->annotations()[0].fontSize, 12);
    EXPECT_EQ(model->annotations()[1].fontSize, 12);
    EXPECT_EQ(model->annotations()[1].fontName, QStringLiteral("Georgia-Bold"));
    EXPECT_EQ(model->annotations()[1].color, blue);
    model->marks().restyleSelectedArrow(Annotation::ArrowHead::none, 4, blue);
    EXPECT_EQ(model->annotations()[2].strokeWidth, 2);
    EXPECT_EQ(model->annotations()[2].arrowHead, Annotation::ArrowHead::none);
    model->marks().restyleSelectedShapeStroke(8);
    EXPECT_EQ(model->annotations()[4].strokeWidth, 4);
    EXPECT_FALSE(model->annotations()[3].strokeWidth) << "a highlight is not a shape";

    model->undo();
    model->undo();
    model->undo();
    EXPECT_EQ(model->annotations(), before) << "each restyle of the whole selection was one step";

    // The undos emptied the selection, so it has to be made again.
    model->marks().selectObjects(QRectF(0, 0, 400, 300), false);
    // A scale of 0 must not lead to a division by zero: the 4 below comes out as 40000, so the
    // divisor is held at 0.0001.
    model->marks().setLastDisplayScale(0);
    model->marks().restyleSelectedArrow(Annotation::ArrowHead::standard, 4, blue);
    EXPECT_EQ(model->annotations()[2].strokeWidth, 40000);

    // Nothing of the kind selected: no step.
    model->marks().select(highlight.id, false);
    // Set up after the selection, to count steps from the restyles alone. A highlight is neither
    // text, arrow nor shape, so the three calls find nothing to change.
    QSignalSpy steps(model.get(), &WorkspaceModel::undoStacksChanged);
    model->marks().restyleSelectedText(24, QStringLiteral("Helvetica"), blue);
    model->marks().restyleSelectedArrow(Annotation::ArrowHead::none, 2, blue);
    model->marks().restyleSelectedShapeStroke(3);
    EXPECT_EQ(steps.count(), 0);
}

TEST_F(WorkspaceCanvasEditTest, EveryEditSchedulesTheHistoryWriteAndUndoStateIsAnnounced)
{
    auto model = loadedModel();
    QSignalSpy stacks(model.get(), &WorkspaceModel::undoStacksChanged);
    // Loading may have scheduled writes already, so the edit is measured against the count just
    // before it.
    const int scheduled = m_scheduler->scheduledCount();
    model->marks().addAnnotation(mark(Kind::box, { 10, 10 }, { 60, 60 }));
    EXPECT_GT(m_scheduler->scheduledCount(), scheduled);
    EXPECT_TRUE(model->canUndo());
    // At least one, as the case asks that the change is announced, not how often.
    EXPECT_GE(stacks.count(), 1);
    model->undo();
    EXPECT_TRUE(model->canRedo());
    // The edit was the single step on the stack, so undoing it leaves something to redo and
    // nothing to undo.
    EXPECT_FALSE(model->canUndo());
}

} // namespace
} // namespace veilbrook::test
