// Editing the redacted picture in the real window: where the editing strips
// sit against the picture, and what the screen shows after marks are undone.
#include "Canvas/EditableCanvas.h"
#include "Canvas/EditingToolbar.h"
#include "Canvas/EditorState.h"
#include "Canvas/StyleBars.h"
#include "DesignSystem/PannableImage.h"
#include "Intake/InputPane.h"
#include "Intake/PasteHost.h"
#include "MainWindow/ContentView.h"
#include "Output/RedactedPane.h"
#include "Support/ContentViewTestSupport.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"
#include "Workspace/WorkspaceMarks.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QToolButton>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

QImage whitePicture(QSize size)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    return image;
}

class RedactedPaneEditingTest : public ContentViewFixture {
protected:
    void open(QSize window = QSize(1180, 720))
    {
        m_model = makeModel();
        m_view = std::make_unique<ContentView>(*m_model, *m_history, *m_defaults);
        m_view->resize(window);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void paste(const QImage& picture)
    {
        QMimeData pasted;
        pasted.setImageData(picture);
        ASSERT_TRUE(input().pasteHost()->readAndDeliver(&pasted));
        ASSERT_TRUE(
            waitFor([&] { return !m_model->isProcessing() && output().state() == RedactedPane::State::image; }, 60000));
        QCoreApplication::processEvents();
    }
    EditableCanvas& canvas() { return *output().canvas(); }
    // The picture's frame in the coordinates of the editing strips' parent.
    QRect pictureInPane()
    {
        const QRectF frame = canvas().canvasGeometry().frame;
        const QPoint origin = canvas().mapTo(output().editingToolbar()->parentWidget()->parentWidget(), QPoint(0, 0));
        return frame.translated(origin).toAlignedRect();
    }
    int stripsBottom() const
    {
        const QWidget* strips = m_view->redactedPane()->editingToolbar()->parentWidget();
        return strips->geometry().bottom();
    }
};

} // namespace

TEST_F(RedactedPaneEditingTest, TheStripsNeverCoverThePictureWhateverBarsShow)
{
    open();
    paste(whitePicture(QSize(800, 600)));
    struct Case {
        EditorTool tool;
        int bars;
    };
    const std::vector<Case> cases { { EditorTool::move, 0 }, { EditorTool::redact, 0 }, { EditorTool::highlight, 1 },
        { EditorTool::arrow, 2 }, { EditorTool::text, 2 }, { EditorTool::box, 2 }, { EditorTool::move, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.tool).toStdString());
        output().editor()->setTool(c.tool);
        QCoreApplication::processEvents();
        int shown = 0;
        for (QWidget* bar : { output().styleBars()->colorBar(), output().styleBars()->textBar(),
                 output().styleBars()->arrowBar(), output().styleBars()->shapeBar() })
            shown += bar->isVisible() ? 1 : 0;
        EXPECT_EQ(shown, c.bars);
        EXPECT_LT(stripsBottom(), pictureInPane().top());
        // Room is kept only as the strips need it: with the toolbar alone
        // the picture sits where it always did.
        if (c.bars == 0) {
            EXPECT_EQ(canvas().canvasGeometry().frame.top(), 60 + PannableImage::imageGap);
        }
    }
}

TEST_F(RedactedPaneEditingTest, BarsThatComeWithAPressMakeRoomOnlyOnceItEnds)
{
    open();
    paste(whitePicture(QSize(800, 600)));
    output().editor()->setTool(EditorTool::move);
    Annotation box;
    box.id = QUuid::createUuid();
    box.kind = Annotation::Kind::box;
    box.start = QPointF(100, 100);
    box.end = QPointF(400, 300);
    box.color = RGBA { 1, 0, 0, 1 };
    box.strokeWidth = 6;
    m_model->marks().addAnnotation(box);
    m_model->marks().selectObject(QPointF(700, 550), false);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_model->selectedIDs().isEmpty());
    ASSERT_FALSE(output().styleBars()->shapeBar()->isVisible());
    const double before = canvas().canvasGeometry().frame.top();

    // The press selects the box and brings its bars; the picture stays put
    // under the pointer until the press ends.
    const QPoint on = canvas().canvasGeometry().canvasPoint(QPointF(100, 200)).toPoint();
    QTest::mousePress(&canvas(), Qt::LeftButton, {}, on);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_model->selectedIDs(), QSet<QUuid> { box.id });
    EXPECT_TRUE(output().styleBars()->shapeBar()->isVisible());
    EXPECT_EQ(canvas().canvasGeometry().frame.top(), before);
    QTest::mouseRelease(&canvas(), Qt::LeftButton, {}, on);
    QCoreApplication::processEvents();
    EXPECT_GT(canvas().canvasGeometry().frame.top(), before);
    EXPECT_LT(stripsBottom(), pictureInPane().top());
    // Where it was pressed, the box stayed.
    EXPECT_EQ(m_model->annotations().front().start, box.start);
}

// What the X server shows after a label typed over the picture's edge is
// undone: nothing of the label, its outline or its field may stay on the
// screen. Run by the test below in a child on a display of its own.
TEST_F(RedactedPaneEditingTest, DISABLED_OnScreenAnUndoneLabelLeavesNoPixels)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    open();
    paste(whitePicture(QSize(500, 300)));
    output().editor()->setTool(EditorTool::text);
    QTest::qWait(300);
    QCoreApplication::processEvents();
    const QRect frame = canvas().canvasGeometry().frame.toAlignedRect();
    // The band of canvas from the picture's middle to the pane's right edge.
    const QRect band(
        frame.center().x(), frame.top() - 30, canvas().width() - frame.center().x() - 20, frame.height() / 2);
    const auto shot = [&] {
        const QPoint origin = canvas().mapTo(m_view.get(), band.topLeft());
        return m_view->screen()
            ->grabWindow(m_view->winId(), origin.x(), origin.y(), band.width(), band.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = shot();
    ASSERT_FALSE(before.isNull());

    const QPoint press(frame.right() - 40, frame.top() + 40);
    QTest::mouseClick(&canvas(), Qt::LeftButton, {}, press);
    ASSERT_TRUE(canvas().isEditingText());
    QTest::keyClicks(canvas().textField(), QStringLiteral("Follow-up in two weeks at the clinic"));
    QTest::keyClick(canvas().textField(), Qt::Key_Return);
    ASSERT_EQ(m_model->annotations().size(), 1U);
    QTest::qWait(300);
    // A second click opens an empty field, which the undo must not leave behind.
    QTest::mouseClick(&canvas(), Qt::LeftButton, {}, QPoint(frame.center().x(), frame.bottom() - 30));
    QTest::qWait(300);
    output().editingToolbar()->undoButton()->click();
    ASSERT_TRUE(m_model->annotations().empty());
    QTest::qWait(500);
    QCoreApplication::processEvents();

    const QImage after = shot();
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (std::abs(qGray(after.pixel(x, y)) - qGray(before.pixel(x, y))) > 40)
                ++differing;
    EXPECT_EQ(differing, 0) << "the undone label left pixels on the screen";
    EXPECT_FALSE(canvas().textField()->isVisible());
}

TEST(RedactedPaneOnScreenTest, AnUndoneLabelLeavesNoPixelsOnTheScreen)
{
    PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    expectPassesOnDisplay(
        display, QStringLiteral("RedactedPaneEditingTest.DISABLED_OnScreenAnUndoneLabelLeavesNoPixels"));
}
