/*
 * Tests the stitching of overlapping screenshots into one image, from the static helpers that
 * order files, word the notice and read images up to the whole command on a workspace. The
 * end-to-end tests cut slices from a synthetic page, save them as PNG and hand them over through a
 * prompt that replaces the file panel. run() returns while the work is still going on, so the
 * tests wait for the finished signal before they look at the model's input image and at the error
 * and notice in the window state. PNG loses nothing, so a right stitch equals the page pixel for
 * pixel.
 */
#include "MainWindow/StitchScreenshotsCommand.h"

#include "Foundation/MainWindowState.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookPlatform/Error.h"

#include <QFile>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// A page with a different colour on every row, so that only the true overlap
// of two frames matches.
QImage page(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The ripple lies between -55 and 55, so adding 60 keeps the sum at 5 or more. Without
            // that, % could give a negative remainder, which is no valid colour component.
            const int ripple = int(std::lround(40 * std::sin(y / 6.0) + 15 * std::sin(x / 9.0)));
            image.setPixelColor(x, y, QColor((y * 255 / height + ripple + 60) % 256, (x + y) % 256, 90));
        }
    return image;
}

QImage samePixels(const QImage& image)
{
    // QImage's operator== calls images of different formats unequal even when they look the same,
    // so results are brought to the format page() uses.
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

class StitchScreenshotsCommandTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        m_model = makeModel();
        m_command = std::make_unique<StitchScreenshotsCommand>(*m_model, m_state, &m_window);
    }
    void TearDown() override
    {
        // The command was built on the model and must go before it. The model then gets to finish
        // its work before it is destroyed, and the base class clears up last. The check covers a
        // SetUp that stopped before the model was made.
        m_command.reset();
        if (m_model)
            waitForIdle(*m_model);
        m_model.reset();
        WorkspaceTest::TearDown();
    }

    QString write(const QString& name, const QImage& image)
    {
        const QString path = m_root.filePath(name);
        // ASSERT_ macros work only in functions returning void, so a failed save is recorded here
        // and the path is returned all the same.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Makes files that exist under an image's name but hold something that cannot be decoded.
    QString writeBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_root.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Runs the command on the files the panel "returns", in that order.
    void runWith(const QStringList& chosen)
    {
        m_command->setFilesPrompt([chosen] { return chosen; });
        // wait() counts only signals that arrive during the wait, so the command must still be
        // running when run() returns. A failed ASSERT_ leaves this helper only; the calling test
        // goes on.
        QSignalSpy finished(m_command.get(), &StitchScreenshotsCommand::finished);
        m_command->run();
        ASSERT_TRUE(m_command->isRunning());
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_FALSE(m_command->isRunning());
    }

    QWidget m_window;
    MainWindowState m_state;
    std::unique_ptr<WorkspaceModel> m_model;
    std::unique_ptr<StitchScreenshotsCommand> m_command;
};

} // namespace

// Only the last part of the path is compared, and names that compare equal stay in the order in
// which they were chosen.
TEST(StitchScreenshotsOrderTest, FilesAreOrderedByNameCodePointByCodePointAndStably)
{
    struct Case {
        const char* name;
        QStringList chosen;
        QStringList expected;
    };
    // The same word spelt twice: with é as U+00E9, and as a plain e followed by the combining
    // accent U+0301.
    const QString composed = QStringLiteral("/one/\u00E9t\u00E9.png");
    const QString decomposed = QStringLiteral("/two/e\u0301te\u0301.png");
    // shot-10 comes before shot-2 because '1' sorts below '2'. The accented letter follows z, so
    // names are compared composed: U+00E9 is above z (U+007A), while a decomposed one would start
    // with e and come first. U+1F600 is stored in UTF-16 as D83D DE00, which as units would sort
    // below FF21, but as a code point it is the higher.
    const std::vector<Case> cases {
        { "b before a is turned round", { "/s/b.png", "/s/a.png" }, { "/s/a.png", "/s/b.png" } },
        { "no numeric order", { "/s/shot-2.png", "/s/shot-10.png" }, { "/s/shot-10.png", "/s/shot-2.png" } },
        { "no numeric order with spaces", { "/s/Shot 2.png", "/s/Shot 10.png" },
            { "/s/Shot 10.png", "/s/Shot 2.png" } },
        { "no case folding", { "/s/a.png", "/s/B.png" }, { "/s/B.png", "/s/a.png" } },
        { "the folder does not count", { "/z/a.png", "/a/b.png" }, { "/z/a.png", "/a/b.png" } },
        { "equal names keep the panel's order", { "/x/a.png", "/w/a.png", "/v/0.png" },
            { "/v/0.png", "/x/a.png", "/w/a.png" } },
        { "composed and decomposed names are equal", { composed, decomposed }, { composed, decomposed } },
        { "whichever came first", { decomposed, composed }, { decomposed, composed } },
        { "an accented letter after every plain one", { "/s/\u00E9.png", "/s/z.png" },
            { "/s/z.png", "/s/\u00E9.png" } },
        { "code points, not UTF-16 units", { QStringLiteral("/s/\U0001F600.png"), QStringLiteral("/s/\uFF21.png") },
            { QStringLiteral("/s/\uFF21.png"), QStringLiteral("/s/\U0001F600.png") } },
        { "the extension counts", { "/s/a.png", "/s/a.jpg" }, { "/s/a.jpg", "/s/a.png" } },
        { "nothing chosen", {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StitchScreenshotsCommand::inStitchOrder(c.chosen), c.expected) << c.name;
}

TEST(StitchScreenshotsOrderTest, TheNoticeCountsWhatWasLeftOutAndWhy)
{
    struct Case {
        int unreadable, otherWidth, chosen;
        std::optional<QString> expected;
    };
    // Nothing left out means no notice at all, not a sentence with a zero. The leading number is
    // the sum of both reasons, 3 + 1 = 4 of 9 in the last row, and each reason takes its singular
    // or plural from its own count.
    const std::vector<Case> cases {
        { 0, 0, 4, std::nullopt },
        { 1, 0, 3, "VeilBrook left out 1 of the 3 files you picked: 1 couldn't be read as an image." },
        { 0, 2, 5, "VeilBrook left out 2 of the 5 files you picked: 2 weren't the same width as the first." },
        { 3, 1, 9,
            "VeilBrook left out 4 of the 9 files you picked: 3 couldn't be read as images and 1 wasn't the same "
            "width as the first." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StitchScreenshotsCommand::leftOutNotice(c.unreadable, c.otherWidth, c.chosen), c.expected);
}

TEST_F(StitchScreenshotsCommandTest, ScreenshotsNamedOutOfOrderStitchIntoThePageInTheWorkspace)
{
    // The slices below start at rows 0, 150 and 300 and are 200 rows high, so neighbours share 50
    // rows and the result is 200 + 150 + 150 = 500 rows high.
    const QImage whole = page(160, 500);
    // Named so that the file-name order, not the click order, puts the top
    // of the page first: shot-10 before shot-2 before shot-3.
    const QString top = write("shot-10.png", whole.copy(0, 0, 160, 200));
    const QString middle = write("shot-2.png", whole.copy(0, 150, 160, 200));
    const QString bottom = write("shot-3.png", whole.copy(0, 300, 160, 200));
    runWith({ bottom, middle, top });

    EXPECT_FALSE(m_state.exportError());
    EXPECT_FALSE(m_state.notice());
    ASSERT_TRUE(m_model->inputImage());
    EXPECT_EQ(samePixels(*m_model->inputImage()), whole);
    // A new input tied to nothing.
    EXPECT_FALSE(m_model->current().name);
    EXPECT_FALSE(m_model->current().source);
}

TEST_F(StitchScreenshotsCommandTest, FilesItCannotUseAreLeftOutWithANoticeAndTheResultIsKept)
{
    const QImage whole = page(120, 300);
    // The two good frames cover rows 0 to 179 and 120 to 299 and so share 60 rows.
    const QString a = write("a.png", whole.copy(0, 0, 120, 180));
    const QString b = write("b.png", whole.copy(0, 120, 120, 180));
    const QString narrow = write("c.png", page(100, 180));
    const QString text = writeBytes("d.png", "not a picture");
    // The width that counts is that of the first readable image by name, a.png with 120. Taken in
    // the order given here, the 100-pixel c.png would come first and the two good frames would be
    // the ones left out.
    runWith({ text, narrow, b, a });

    ASSERT_TRUE(m_model->inputImage());
    EXPECT_EQ(samePixels(*m_model->inputImage()), whole);
    EXPECT_FALSE(m_state.exportError());
    EXPECT_EQ(m_state.notice(),
        QStringLiteral("VeilBrook left out 2 of the 4 files you picked: 1 couldn't be read as an image and 1 wasn't "
                       "the same width as the first."));
}

TEST_F(StitchScreenshotsCommandTest, OneImageComesInUnchanged)
{
    const QImage only = page(90, 70);
    // A single image has no neighbour to overlap with; that is a success, without a notice.
    runWith({ write("only.png", only) });
    ASSERT_TRUE(m_model->inputImage());
    EXPECT_EQ(samePixels(*m_model->inputImage()), only);
    EXPECT_FALSE(m_state.notice());
}

TEST_F(StitchScreenshotsCommandTest, WhenNoFileCanBeReadThePreciseSentenceShowsAndTheWorkspaceStaysAsItWas)
{
    m_model->setInputText(QStringLiteral("kept as it was"));
    // Three ways to be unreadable: wrong content, an empty file and a path that does not exist. As
    // no image is left, the message goes to the error and not to the notice.
    runWith({ writeBytes("one.png", "text"), writeBytes("two.png", QByteArray()), m_root.filePath("missing.png") });
    EXPECT_EQ(m_state.exportError(), StitchScreenshotsCommand::noReadableImage());
    EXPECT_FALSE(m_state.notice());
    EXPECT_FALSE(m_model->inputImage());
    EXPECT_EQ(m_model->inputText(), QStringLiteral("kept as it was"));
}

TEST_F(StitchScreenshotsCommandTest, ACancelledPanelOrACancelledRunDoesNothing)
{
    // An empty list is how the prompt reports a cancelled panel, and run() then starts nothing.
    m_command->setFilesPrompt([] { return QStringList(); });
    m_command->run();
    EXPECT_FALSE(m_command->isRunning());

    m_command->setFilesPrompt([this] { return QStringList { write("a.png", page(50, 50)) }; });
    QSignalSpy finished(m_command.get(), &StitchScreenshotsCommand::finished);
    m_command->run();
    ASSERT_NE(m_command->progressDialog(), nullptr);
    // A cancelled run still ends through finished, so the checks wait for that signal; before it,
    // an unchanged workspace would prove nothing.
    m_command->cancel();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(m_model->inputImage());
    EXPECT_FALSE(m_state.exportError());
    EXPECT_FALSE(m_state.notice());
    EXPECT_EQ(m_command->progressDialog(), nullptr);
}

TEST_F(StitchScreenshotsCommandTest, ReadingReportsProgressAndStopsWhenAsked)
{
    const QStringList files { write("a.png", page(40, 40)), writeBytes("b.png", "x"), write("c.png", page(40, 40)) };
    std::vector<std::pair<int, int>> steps;
    const auto stitched = StitchScreenshotsCommand::stitchFiles(
        files, {}, [&](int done, int total) { steps.emplace_back(done, total); });
    EXPECT_TRUE(stitched.image);
    // The total is one more than the number of files, 3 + 1 = 4. The unreadable b.png counts as a
    // step like the others, so the progress still reaches its total.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>> { { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 4 } }));

    // The stop is requested before the call, so the outcome does not hang on timing: stitchFiles
    // has to notice the token and throw instead of returning a result without an image.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(StitchScreenshotsCommand::stitchFiles(files, stop.get_token()), Cancelled);
}
