// The editable canvas with real mouse and key events over a loaded picture:
// drawing, moving, resizing, nudging and typing, each checked in the model
// and in the picture that leaves the window.
#include "Canvas/EditableCanvas.h"

#include "DesignSystem/PannableImage.h"
#include "Support/WorkspaceTestSupport.h"
#include "Workspace/WorkspaceMarks.h"

#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <limits>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Regions carry no equality of their own; these are the fields an edit may change.
bool sameRegion(const DetectedEntity& a, const DetectedEntity& b)
{
    // Used to show that undo brings a region back whole. A field missing from this list could
    // change without a test noticing.
    return a.id == b.id && a.type == b.type && a.value == b.value && a.confidence == b.confidence
        && a.source == b.source && a.locus == b.locus && a.tokenLabel == b.tokenLabel && a.disposition == b.disposition
        && a.isEnabled == b.isEnabled;
}

// What tesseract reads in a picture; nothing when the tool is missing.
std::optional<QString> tesseractReads(const QImage& image, const QString& folder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        return std::nullopt;
    // The file's ending makes QImage write a PNG, so no compression marks disturb the reading.
    const QString path = folder + QStringLiteral("/read.png");
    if (!image.save(path))
        return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("tesseract"), { path, QStringLiteral("-") });
    if (!process.waitForFinished(60000))
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Puts a real canvas over a real model. The fixture holds the zoom and the clock, so tests set
// both by hand and no result hangs on how fast the machine runs.
class EditableCanvasTest : public WorkspaceTest {
protected:
    void TearDown() override
    {
        // The canvas is not deleted here; the pointer is cleared because the canvas goes with its
        // host. The host goes before the model, since the canvas works on the model's marks and
        // the host listens to its signal.
        m_canvas = nullptr;
        m_host.reset();
        m_model.reset();
        WorkspaceTest::TearDown();
    }

    // Loads a picture (its scan finds nothing unless scripted) and shows it.
    void open(const QImage& picture, QSize window = QSize(900, 700))
    {
        m_model = makeModel();
        m_model->setImage(picture);
        // The scan runs in the background, and until it ends there may be no picture to show or
        // regions may still appear.
        ASSERT_TRUE(waitFor([&] { return !m_model->isProcessing() && m_model->redactedImage(); }));
        // The host keeps no zoom of its own here: it reads the value through the first function
        // and asks for a change through the second, which stores it and then reports it back. 60
        // and 164 are the insets used in the geometry tests too.
        m_host = std::make_unique<PannableImage>([this] { return m_zoom; },
            [this](double zoom) {
                m_zoom = zoom;
                m_host->zoomChanged();
            },
            60, 164);
        m_canvas = new EditableCanvas(m_model->marks(), *m_host);
        m_host->setImage(*m_model->redactedImage());
        // Each edit produces a new output picture, which is passed on to the host. The host is the
        // connection's context, so the link ends when the host is destroyed.
        QObject::connect(m_model.get(), &WorkspaceModel::redactedImageChanged, m_host.get(), [this] {
            if (m_model->redactedImage())
                m_host->setImage(*m_model->redactedImage());
        });
        m_host->resize(window);
        m_host->show();
        // Positions are worked out from the canvas's geometry, so the window has to be on screen
        // before the first event is sent.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_host.get()));
        m_clock = 100000;
        // Replaces the canvas's clock with m_clock, which makes double clicks and key bursts a
        // matter of numbers instead of real waiting.
        m_canvas->setClock([this] { return m_clock; });
    }

    // A source point as the canvas's own coordinates.
    QPoint at(QPointF source) const { return m_canvas->canvasGeometry().canvasPoint(source).toPoint(); }

    // Presses, moves in equal steps and releases. The last step lands exactly on the end point,
    // because i / steps is then 1; with 8 steps the first lies an eighth of the way along.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}, int steps = 8)
    {
        QTest::mousePress(m_canvas, Qt::LeftButton, modifiers, from);
        for (int i = 1; i <= steps; ++i) {
            const QPoint p = from + (to - from) * i / steps;
            // The moves are built by hand so that they report the left button as held, which is
            // what makes them part of a drag.
            QMouseEvent move(QEvent::MouseMove, p, m_canvas->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, modifiers);
            QApplication::sendEvent(m_canvas, &move);
        }
        QTest::mouseRelease(m_canvas, Qt::LeftButton, modifiers, to);
        // A second passes after each drag, so that the next press does not count as the second
        // half of a double click.
        m_clock += 1000;
    }

    // Leaves the clock alone, unlike drag: tests that click twice choose the time in between
    // themselves.
    void click(QPoint p, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(m_canvas, Qt::LeftButton, modifiers, p);
        QTest::mouseRelease(m_canvas, Qt::LeftButton, modifiers, p);
    }

    void setZoom(double zoom)
    {
        m_zoom = zoom;
        m_host->zoomChanged();
        // Lets pending layout and resize events through, so that the geometry read next belongs to
        // the new zoom.
        QCoreApplication::processEvents();
    }

    // A white picture with an identifier no reader was told about.
    static QImage missedIdentifierPicture()
    {
        QImage image(700, 200, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        painter.setFont(font);
        painter.drawText(30, 110, QStringLiteral("Member ID 48213977"));
        return image;
    }

    std::unique_ptr<WorkspaceModel> m_model;
    std::unique_ptr<PannableImage> m_host;
    EditableCanvas* m_canvas = nullptr;
    double m_zoom = 1;
    // In milliseconds; it stands still unless a test or drag() moves it on.
    qint64 m_clock = 0;
};

TEST_F(EditableCanvasTest, ABoxDrawnOverAMissedIdentifierCoversItInTheSavedPicture)
{
    open(missedIdentifierPicture());
    // Where the tool is present, the number must be readable beforehand, or its absence in the
    // saved picture would show nothing.
    if (const auto before = tesseractReads(*m_model->redactedImage(), m_root.path())) {
        ASSERT_TRUE(before->contains(QStringLiteral("48213977"))) << before->toStdString();
    }

    m_canvas->setTool(EditorTool::redact);
    // Started left of the picture: the box is cut to its edge.
    drag(at({ -40, 60 }), at({ 690, 130 }));
    ASSERT_EQ(m_model->imageRegions().size(), 1U);
    const DetectedEntity& box = m_model->imageRegions().front();
    EXPECT_EQ(box.source, DetectionSource::manual);
    EXPECT_EQ(box.locus.rect().left(), 0);
    // A box just drawn is left selected, ready to be moved or deleted.
    EXPECT_EQ(m_model->selectedIDs(), QSet<QUuid> { box.id });
    EXPECT_NEAR(m_model->marks().lastDisplayScale(), m_canvas->canvasGeometry().scale, 1e-9);

    // The exported bytes are decoded again, so the check is on the file the user would pass on and
    // not on the picture on screen.
    const auto png = m_model->redactedPNGData();
    ASSERT_TRUE(png);
    QImage saved;
    ASSERT_TRUE(saved.loadFromData(*png, "PNG"));
    if (const auto after = tesseractReads(saved, m_root.path())) {
        // Looks for the first four digits alone, so a box that leaves part of the number showing
        // fails too.
        EXPECT_FALSE(after->contains(QStringLiteral("4821"))) << after->toStdString();
    }

    // A drag wholly off the picture and a tiny one add nothing.
    drag(at({ 710, 10 }), at({ 760, 60 }));
    // About one picture point wide but clearly taller, which shows that being too small in one
    // direction is enough to drop the box.
    drag(at({ 300, 20 }), at({ 301, 30 }) + QPoint(0, 10));
    EXPECT_EQ(m_model->imageRegions().size(), 1U);
}

TEST_F(EditableCanvasTest, DraggingADetectedBoxOffMakesItManualInOneUndoStep)
{
    QImage picture = solidPicture(Qt::white, 600, 300);
    // The scripted reader picks its answer by the colour of the first pixel, and the script must
    // be in place before open() starts the scan.
    m_reader->script(
        picture.pixel(0, 0), { textLine(QStringLiteral("write alice@example.org now"), QRectF(20, 20, 300, 30)) });
    open(picture);
    ASSERT_EQ(m_model->imageRegions().size(), 1U);
    // A copy, not a reference, because the drag changes the stored region and this is what undo is
    // measured against.
    const DetectedEntity detected = m_model->imageRegions().front();
    const QRectF rect = detected.locus.rect();

    // A press that does not move pushes nothing.
    click(at(rect.center()));
    EXPECT_EQ(m_model->selectedIDs(), QSet<QUuid> { detected.id });
    // Selecting is not an edit, so it leaves nothing to undo.
    EXPECT_FALSE(m_model->canUndo());

    drag(at(rect.center()), at(rect.center() + QPointF(150, 180)));
    const DetectedEntity& moved = m_model->imageRegions().front();
    EXPECT_EQ(moved.id, detected.id);
    // Once moved, the box is the user's own decision and no longer the detector's. Identity and
    // value stay, so it is still the same region.
    EXPECT_EQ(moved.source, DetectionSource::manual);
    EXPECT_EQ(moved.value, detected.value);
    // The tolerance covers the rounding of both drag points to whole screen pixels.
    EXPECT_NEAR(moved.locus.rect().left() - rect.left(), 150, 2);
    EXPECT_NEAR(moved.locus.rect().top() - rect.top(), 180, 2);

    // The drag was made of eight moves, yet one undo restores the position and the detected
    // source, and then nothing is left to undo.
    m_model->undo();
    EXPECT_TRUE(sameRegion(m_model->imageRegions().front(), detected));
    EXPECT_FALSE(m_model->canUndo());
}

TEST_F(EditableCanvasTest, ArrowKeysNudgeOneScreenPointAtEveryZoomAndABurstIsOneStep)
{
    QImage picture = solidPicture(Qt::white, 600, 300);
    open(picture);
    m_model->marks().addManualRegion(QRectF(100, 100, 50, 40));
    m_canvas->setFocus();
    struct Case {
        double zoom;
        bool shift;
    };
    for (const Case c : { Case { 1, false }, Case { 2.5, false }, Case { 1, true }, Case { 4, true } }) {
        setZoom(c.zoom);
        // A key press moves by a distance on screen, so in the picture it is that distance divided
        // by the scale: at a scale of 2, one point becomes 0.5 and the ten points with Shift
        // become 5.
        const double scale = m_canvas->canvasGeometry().scale;
        const QRectF before = m_model->imageRegions().front().locus.rect();
        QTest::keyClick(m_canvas, Qt::Key_Right, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        QTest::keyClick(m_canvas, Qt::Key_Down, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        const QRectF after = m_model->imageRegions().front().locus.rect();
        const double step = c.shift ? 10 : 1;
        // The same distance on screen, whatever the zoom.
        EXPECT_NEAR((after.left() - before.left()) * scale, step, 1e-9) << c.zoom;
        EXPECT_NEAR((after.top() - before.top()) * scale, step, 1e-9) << c.zoom;
        // Ends the burst, so the next zoom starts a step of its own.
        m_clock += 1000;
    }

    // Eleven presses 0.3 s apart are one step; two 0.5 s apart are two.
    const QRectF start = m_model->imageRegions().front().locus.rect();
    // The gap is measured from the previous press, not from the first one: the eleven presses span
    // three seconds, far more than the half second that splits a burst below, and still form one
    // step.
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(m_canvas, Qt::Key_Left);
        m_clock += 300;
    }
    m_model->undo();
    EXPECT_EQ(m_model->imageRegions().front().locus.rect(), start);
    m_model->redo();
    m_clock += 1000;
    // A band over the whole picture selects the region again, whatever undo and redo have left
    // selected.
    m_model->marks().selectObjects(QRectF(0, 0, 600, 300), false);
    const QRectF second = m_model->imageRegions().front().locus.rect();
    QTest::keyClick(m_canvas, Qt::Key_Up);
    m_clock += 500;
    QTest::keyClick(m_canvas, Qt::Key_Up);
    // The first undo takes back just the later press, so the region is not yet where it began; the
    // second one brings it there.
    m_model->undo();
    EXPECT_NE(m_model->imageRegions().front().locus.rect(), second);
    m_model->undo();
    EXPECT_EQ(m_model->imageRegions().front().locus.rect(), second);

    // With nothing selected the keys are not taken; Delete removes the selection.
    m_model->marks().selectObject({ 599, 299 }, false);
    // The click before this hit empty space and cleared the selection. Returning false leaves the
    // key free for other uses.
    EXPECT_FALSE(m_canvas->nudgeSelection(1, 0, false));
    m_model->marks().selectObjects(QRectF(0, 0, 600, 300), false);
    QTest::keyClick(m_canvas, Qt::Key_Delete);
    EXPECT_TRUE(m_model->imageRegions().empty());
}

TEST_F(EditableCanvasTest, HandlesResizeFromWhereTheyArePressedAndABarePressChangesNothing)
{
    open(solidPicture(Qt::white, 600, 300));
    m_model->marks().addManualRegion(QRectF(100, 100, 100, 60));
    const QUuid id = m_model->imageRegions().front().id;
    const QRectF rect = m_model->imageRegions().front().locus.rect();
    ASSERT_EQ(m_model->selectedIDs(), QSet<QUuid> { id });

    // Pressed 3 points off the corner: a bare press changes nothing.
    const QPoint corner = at(rect.bottomRight()) + QPoint(3, 3);
    // The handle takes a press a few pixels off its centre. The corner must not jump to the
    // pointer, or a click alone would already resize the box.
    click(corner);
    EXPECT_EQ(m_model->imageRegions().front().locus.rect(), rect);
    // The undo takes away the region itself, the step before the press, which it could not do if
    // the press had recorded one.
    m_model->undo();
    EXPECT_TRUE(m_model->imageRegions().empty()) << "the press recorded no step of its own";
    m_model->redo();
    // Handles belong to the selection, so the region has to be selected again before the next
    // drag.
    m_model->marks().select(id, false);

    // The corner follows the pointer by as much as it moved; past the
    // anchor the rectangle is stored normalised.
    const double scale = m_canvas->canvasGeometry().scale;
    // Forty picture points, turned into screen pixels: the width goes from 100 to 140 and the
    // height stays 60. The 3 pixels by which the press missed the corner do not count.
    drag(corner, corner + QPoint(static_cast<int>(std::lround(40 * scale)), 0));
    EXPECT_NEAR(m_model->imageRegions().front().locus.rect().width(), 140, 1.5);
    EXPECT_NEAR(m_model->imageRegions().front().locus.rect().height(), 60, 1.5);
    const QPoint topLeft = at(rect.topLeft());
    // The left edge goes from 100 to 300 and so passes the right edge at 240. Stored normalised,
    // the box runs from 240 to 300 instead of having a negative width.
    drag(topLeft, at(rect.topLeft() + QPointF(200, 0)));
    const QRectF flipped = m_model->imageRegions().front().locus.rect();
    EXPECT_GE(flipped.width(), 0);
    EXPECT_NEAR(flipped.left(), 240, 1.5);
    // Two resizes, two steps: both undos are needed to get back to the first rectangle.
    m_model->undo();
    m_model->undo();
    EXPECT_EQ(m_model->imageRegions().front().locus.rect(), rect);
}

TEST_F(EditableCanvasTest, ToolsDrawTheirMarksAndClicksSelect)
{
    open(solidPicture(Qt::white, 800, 400));
    const double scale = m_canvas->canvasGeometry().scale;
    // The last two numbers are the widths of arrow and box lines in screen points, as the checks
    // below show with 4 and 3.
    m_canvas->setStyle(
        MarkStyle { QColor(Qt::red), 22, QStringLiteral("Helvetica-Bold"), Annotation::ArrowHead::none, 4, 3 });

    m_canvas->setTool(EditorTool::box);
    drag(at({ 50, 50 }), at({ 150, 120 }));
    ASSERT_EQ(m_model->annotations().size(), 1U);
    const Annotation box = m_model->annotations().back();
    EXPECT_EQ(box.kind, Annotation::Kind::box);
    // Widths are divided by the scale when stored, so a line drawn at any zoom looks as thick on
    // screen as the style says.
    EXPECT_NEAR(*box.strokeWidth, 3 / scale, 1e-9);
    // The field is an optional, so a plain box leaves it unset, while the filled box below sets it
    // to true and in turn has no line width.
    EXPECT_FALSE(box.filled);
    EXPECT_EQ(box.fontName, QStringLiteral("Helvetica-Bold"));

    // The arrow tool draws over an unselected box, and moves it once selected.
    m_model->marks().selectObject({ 700, 350 }, false);
    m_canvas->setTool(EditorTool::arrow);
    // Starts inside the box, which spans 50 to 150 across and 50 to 120 down. Since the box is not
    // selected, the press draws.
    drag(at({ 100, 80 }), at({ 300, 200 }));
    ASSERT_EQ(m_model->annotations().size(), 2U);
    EXPECT_EQ(m_model->annotations().back().kind, Annotation::Kind::arrow);
    EXPECT_EQ(m_model->annotations().back().arrowHead, Annotation::ArrowHead::none);
    EXPECT_NEAR(*m_model->annotations().back().strokeWidth, 4 / scale, 1e-9);
    m_model->marks().select(box.id, false);
    // The same kind of press now moves the selected box by 100 down, so its top goes from 50 to
    // 150 and no second arrow appears.
    drag(at({ 100, 60 }), at({ 100, 160 }));
    EXPECT_EQ(m_model->annotations().size(), 2U);
    EXPECT_NEAR(m_model->annotations().front().start.y(), 150, 1.5);

    m_canvas->setTool(EditorTool::filledBox);
    drag(at({ 400, 50 }), at({ 450, 100 }));
    EXPECT_EQ(m_model->annotations().back().filled, std::optional<bool>(true));
    EXPECT_FALSE(m_model->annotations().back().strokeWidth);

    // Steps number on from the highest; a click on a mark selects it instead.
    m_canvas->setTool(EditorTool::counter);
    // Both clicks come at the same moment of the clock, but 100 picture points apart, so they
    // place two steps.
    click(at({ 600, 300 }));
    click(at({ 700, 300 }));
    ASSERT_EQ(m_model->annotations().size(), 5U);
    EXPECT_EQ(m_model->annotations()[3].text, QStringLiteral("1"));
    EXPECT_EQ(m_model->annotations()[4].text, QStringLiteral("2"));
    EXPECT_EQ(m_model->annotations()[4].fontSize, 18);
    // Lands inside the filled box, the third mark drawn. Even with the counter tool, a press on a
    // mark selects it and adds no step.
    click(at({ 425, 75 }));
    EXPECT_EQ(m_model->annotations().size(), 5U);
    EXPECT_EQ(m_model->selectedIDs(), QSet<QUuid> { m_model->annotations()[2].id });

    // A short jiggle with the pen is a click; a real stroke keeps every point.
    m_canvas->setTool(EditorTool::freehand);
    // Moves two points across and one down: too little for a stroke, so it leaves no mark.
    drag(at({ 500, 200 }), at({ 502, 201 }), {}, 3);
    EXPECT_EQ(m_model->annotations().size(), 5U);
    drag(at({ 500, 200 }), at({ 560, 260 }), {}, 12);
    ASSERT_EQ(m_model->annotations().size(), 6U);
    EXPECT_EQ(m_model->annotations().back().kind, Annotation::Kind::freehand);
    EXPECT_EQ(m_model->annotations().back().points->size(), 13U) << "the press point and every move";

    // A rubber band with the select tool; one touching nothing clears only without Shift.
    m_canvas->setTool(EditorTool::move);
    // Surrounds the two steps at 600 and 700 across; the pen stroke ends at 560, outside the band.
    drag(at({ 580, 240 }), at({ 720, 330 }));
    EXPECT_EQ(m_model->selectedIDs().size(), 2);
    drag(at({ 300, 370 }), at({ 350, 390 }), Qt::ShiftModifier);
    EXPECT_EQ(m_model->selectedIDs().size(), 2);
    drag(at({ 300, 370 }), at({ 350, 390 }));
    EXPECT_TRUE(m_model->selectedIDs().isEmpty());
}

TEST_F(EditableCanvasTest, ATypedNoteAppearsInTheOutputAndADoubleClickEditsIt)
{
    open(solidPicture(Qt::white, 800, 300));
    m_canvas->setStyle(
        MarkStyle { QColor(Qt::black), 40, QStringLiteral("Helvetica-Bold"), Annotation::ArrowHead::standard, 4, 3 });
    m_canvas->setTool(EditorTool::text);
    click(at({ 60, 100 }));
    ASSERT_TRUE(m_canvas->isEditingText());
    QLineEdit* field = m_canvas->textField();
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Type…"));
    // The spaces around the words are trimmed when the note is stored.
    QTest::keyClicks(field, QStringLiteral("  CALL NURSE  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(m_canvas->isEditingText());
    ASSERT_EQ(m_model->annotations().size(), 1U);
    const Annotation note = m_model->annotations().front();
    EXPECT_EQ(note.kind, Annotation::Kind::text);
    EXPECT_EQ(note.text, QStringLiteral("CALL NURSE"));
    // As with line widths, the size chosen is a size on screen, stored in picture units.
    EXPECT_NEAR(note.fontSize, 40 / m_canvas->canvasGeometry().scale, 1e-9);
    EXPECT_NEAR(note.start.x(), 60, 1.5);
    // The label's box must be at least one line high, or the text would stick out of the area that
    // selects it.
    EXPECT_GE(note.end.y() - note.start.y(), note.fontSize);
    EXPECT_EQ(m_model->selectedIDs(), QSet<QUuid> { note.id });
    if (const auto read = tesseractReads(*m_model->redactedImage(), m_root.path())) {
        EXPECT_TRUE(read->contains(QStringLiteral("NURSE"))) << read->toStdString();
    }

    // A double click on the label opens it with its text; an empty field keeps it.
    const QPoint onNote = at(note.start + QPointF(20, 10));
    m_canvas->setTool(EditorTool::move);
    click(onNote);
    // 200 milliseconds between the clicks count as a double click; further down 460 do not.
    m_clock += 200;
    click(onNote);
    ASSERT_TRUE(m_canvas->isEditingText());
    EXPECT_EQ(m_canvas->textField()->text(), QStringLiteral("CALL NURSE"));
    // The stored size is scaled back up, so the text keeps its look when the field opens over it.
    EXPECT_NEAR(m_canvas->fieldFontSize(), note.fontSize * m_canvas->canvasGeometry().scale, 1e-9);
    m_canvas->textField()->setText(QStringLiteral("   "));
    // Any press on the canvas commits.
    click(at({ 700, 250 }));
    EXPECT_FALSE(m_canvas->isEditingText());
    ASSERT_EQ(m_model->annotations().size(), 1U);
    // Text made of spaces counts as empty, and committing it leaves the old label as it was
    // instead of deleting or blanking it.
    EXPECT_EQ(m_model->annotations().front().text, QStringLiteral("CALL NURSE"));

    // Editing keeps identity, origin and size; only the text and its end change.
    m_clock += 1000;
    click(onNote);
    m_clock += 200;
    click(onNote);
    ASSERT_TRUE(m_canvas->isEditingText());
    m_canvas->textField()->setText(QStringLiteral("CALL"));
    QTest::keyClick(m_canvas->textField(), Qt::Key_Return);
    ASSERT_EQ(m_model->annotations().size(), 1U);
    const Annotation edited = m_model->annotations().front();
    EXPECT_EQ(edited.id, note.id);
    EXPECT_EQ(edited.start, note.start);
    EXPECT_EQ(edited.fontSize, note.fontSize);
    // The box is measured again for the shorter text, so its right end moves in while its start
    // stays.
    EXPECT_LT(edited.end.x(), note.end.x());

    // Clicks too far apart in time or place are no double click.
    m_clock += 1000;
    click(onNote);
    m_clock += 460;
    click(onNote);
    EXPECT_FALSE(m_canvas->isEditingText());
    m_clock += 1000;
    click(onNote);
    m_clock += 100;
    // Soon enough at 100 milliseconds, but 11 pixels away, so time and distance must both fit.
    click(onNote + QPoint(11, 0));
    EXPECT_FALSE(m_canvas->isEditingText());
}

TEST_F(EditableCanvasTest, ALabelTypedOverThePicturesEdgeIsMovedInsideIt)
{
    const QSize size(500, 200);
    struct Case {
        const char* name;
        QPointF press;
        QString text;
        // Where the label's start must lie; NaN where only the box is checked.
        double startX, startY;
    };
    // NaN marks a coordinate the case leaves open. It equals nothing, not even itself, so it is
    // tested with isnan and not by comparison.
    const double free = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases {
        { "well inside stays put", { 40, 40 }, QStringLiteral("BP 120/80"), 40, 40 },
        { "past the right edge", { 430, 60 }, QStringLiteral("Follow up in two weeks"), free, 60 },
        { "past the bottom edge", { 40, 190 }, QStringLiteral("Dr Vance"), 40, free },
        { "in the margin left of and above the picture", { -15, -15 }, QStringLiteral("Note"), 0, 0 },
        { "wider than the picture starts at its left edge", { 200, 60 },
            QStringLiteral("A note that runs much wider than this small picture could ever hold"), 0, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(solidPicture(Qt::white, size.width(), size.height()));
        m_canvas->setStyle(MarkStyle {
            QColor(Qt::black), 28, QStringLiteral("Helvetica-Bold"), Annotation::ArrowHead::standard, 4, 3 });
        m_canvas->setTool(EditorTool::text);
        // The press may lie outside the picture or close to its edge. The label is moved once its
        // text is known, because its size decides how far it has to go.
        click(at(c.press));
        ASSERT_TRUE(m_canvas->isEditingText());
        QTest::keyClicks(m_canvas->textField(), c.text);
        QTest::keyClick(m_canvas->textField(), Qt::Key_Return);
        ASSERT_EQ(m_model->annotations().size(), 1U);
        const Annotation label = m_model->annotations().front();
        if (!std::isnan(c.startX)) {
            EXPECT_NEAR(label.start.x(), c.startX, 1.5);
        }
        if (!std::isnan(c.startY)) {
            EXPECT_NEAR(label.start.y(), c.startY, 1.5);
        }
        const QRectF box = QRectF(label.start, label.end).normalized();
        EXPECT_GE(box.left(), 0);
        EXPECT_GE(box.top(), 0);
        // A label wider than the picture cannot fit, so for it the test asks for a start at the
        // left edge and lets the right end run over.
        if (box.width() <= size.width()) {
            EXPECT_LE(box.right(), size.width() + 1e-6);
            // The whole text reaches the picture that leaves the window: ink
            // in the label's last tenth.
            const QImage out = m_model->redactedImage()->convertToFormat(QImage::Format_RGB32);
            // Counts dark pixels in the last tenth of the box: for a box from 100 to 300 these are
            // the columns from 280 on. A label whose end was cut off would leave them white. Both
            // loops stop at the picture's edge, since pixel() must not be asked for points outside
            // it.
            int ink = 0;
            for (int y = int(box.top()); y < std::min<int>(int(box.bottom()), out.height()); ++y)
                for (int x = int(box.right() - box.width() / 10); x < std::min<int>(int(box.right()), out.width()); ++x)
                    ink += qGray(out.pixel(x, y)) < 128 ? 1 : 0;
            EXPECT_GT(ink, 0);
        }
        EXPECT_LE(box.bottom(), size.height() + 1e-6);
        // The next round calls open() again, which replaces the model first. The old host is still
        // tied to that model, so both are taken down here in the order TearDown uses.
        m_canvas = nullptr;
        m_host.reset();
        m_model.reset();
    }
}

TEST_F(EditableCanvasTest, TheTextFieldStaysOnANarrowCanvas)
{
    open(solidPicture(Qt::white, 100, 300), QSize(120, 700));
    m_canvas->setTool(EditorTool::text);
    // Close to the right edge of a narrow window, where the field has little room to its right. It
    // may move left to fit, but not so far that its beginning leaves the canvas.
    click(at({ 90, 100 }));
    ASSERT_TRUE(m_canvas->isEditingText());
    EXPECT_GE(m_canvas->textField()->x(), 0);
}

} // namespace
