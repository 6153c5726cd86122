/*
 * Checks the save dialog for exported videos: which formats its list offers, how choosing one
 * changes the proposed name and the name filter, and which path is written in the end. The dialog
 * tests pick entries through popup() and read the outcome back from format() and the dialog's own
 * widgets. The last test calls pathFor() alone, with no dialog.
 */
#include "Output/VideoExportSavePanel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

QString nameField(const VideoExportSavePanel& panel)
{
    // fileNameEdit is the object name Qt's own file dialog gives its name field, so the lookup
    // needs a dialog drawn by Qt and not the desktop's native one. Without that child the helper
    // returns an empty name, and the comparison fails instead of crashing.
    auto* field = panel.panel()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return field ? field->text() : QString();
}

} // namespace

TEST(VideoExportSavePanelTest, ANewPanelOffersTheThreeFormatsAndStartsOnMp4)
{
    VideoExportSavePanel panel(QStringLiteral("redacted"));
    QComboBox* popup = panel.popup();
    ASSERT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->itemText(0), QStringLiteral("MP4 (H.264)"));
    EXPECT_EQ(popup->itemText(1), QStringLiteral("QuickTime Movie (.mov)"));
    EXPECT_EQ(popup->itemText(2), QStringLiteral("Animated GIF (.gif)"));
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(panel.format(), VideoExportFormat::mp4);
    EXPECT_EQ(nameField(panel), QStringLiteral("redacted.mp4"));
    EXPECT_EQ(panel.panel()->nameFilters(), QStringList { QStringLiteral("MPEG-4 movie (*.mp4)") });
    EXPECT_EQ(panel.panel()->acceptMode(), QFileDialog::AcceptSave);
    // The list sits in the dialog with its label.
    auto* label = qobject_cast<QLabel*>(popup->parentWidget()->findChildren<QLabel*>().value(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Format:"));
    EXPECT_TRUE(panel.panel()->isAncestorOf(popup));
}

TEST(VideoExportSavePanelTest, AFormatChangeRewritesTheWholeNameAndTheAllowedType)
{
    VideoExportSavePanel panel(QStringLiteral("redacted"));
    auto* field = panel.panel()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);

    panel.popup()->setCurrentIndex(2);
    EXPECT_EQ(panel.format(), VideoExportFormat::gif);
    EXPECT_EQ(nameField(panel), QStringLiteral("redacted.gif"));
    EXPECT_EQ(panel.panel()->nameFilters(), QStringList { QStringLiteral("GIF image (*.gif)") });
    EXPECT_EQ(panel.panel()->defaultSuffix(), QStringLiteral("gif"));

    // A name the user typed is replaced by the base name.
    field->setText(QStringLiteral("my holiday.gif"));
    panel.popup()->setCurrentIndex(1);
    EXPECT_EQ(panel.format(), VideoExportFormat::movie);
    EXPECT_EQ(nameField(panel), QStringLiteral("redacted.mov"));
    EXPECT_EQ(panel.panel()->nameFilters(), QStringList { QStringLiteral("QuickTime movie (*.mov)") });

    panel.popup()->setCurrentIndex(0);
    EXPECT_EQ(nameField(panel), QStringLiteral("redacted.mp4"));

    // Nothing chosen reads as MP4.
    panel.popup()->setCurrentIndex(-1);
    // A QComboBox uses -1 for no selection, so the index cannot be taken as a list position
    // unchecked.
    EXPECT_EQ(panel.format(), VideoExportFormat::mp4);
}

// The file written always carries the chosen format's extension: a name typed
// with another format's is corrected, any other name gets it added.
TEST(VideoExportSavePanelTest, TheWrittenNameAlwaysEndsInTheChosenFormatsExtension)
{
    struct Case {
        const char* typed;
        VideoExportFormat format;
        const char* written;
    };
    // Known endings are matched without regard to case: clip.MP4 becomes clip.mov, while clip.GIF
    // already fits GIF and keeps its capitals. An unknown ending is part of the name, so visit.v2
    // becomes visit.v2.mov, and the dot in the folder u.d is not taken for an extension. A name
    // that is only .mp4 has no base in front of its dot, so it is kept whole and becomes .mp4.gif.
    const std::vector<Case> cases {
        { "/home/u/clip.mp4", VideoExportFormat::gif, "/home/u/clip.gif" },
        { "/home/u/clip.MP4", VideoExportFormat::movie, "/home/u/clip.mov" },
        { "/home/u/clip.gif", VideoExportFormat::mp4, "/home/u/clip.mp4" },
        { "/home/u/clip.m4v", VideoExportFormat::mp4, "/home/u/clip.mp4" },
        { "/home/u/clip.GIF", VideoExportFormat::gif, "/home/u/clip.GIF" },
        { "/home/u/clip", VideoExportFormat::gif, "/home/u/clip.gif" },
        { "/home/u/visit.v2", VideoExportFormat::movie, "/home/u/visit.v2.mov" },
        { "/home/u.d/clip", VideoExportFormat::mp4, "/home/u.d/clip.mp4" },
        { "/home/u/.mp4", VideoExportFormat::gif, "/home/u/.mp4.gif" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoExportFormats::pathFor(QString::fromUtf8(c.typed), c.format), QString::fromUtf8(c.written))
            << c.typed;
}
