/*
 * Checks the wording of the folder redaction dialogs and how they answer to keys and clicks. Plans
 * and reports are built in memory by two helpers, so no folder is scanned and no file is redacted.
 * The wording tests compare texts() with literal strings, where position matters as much as
 * content. The last test goes through FolderBatchPresentation instead: it sets a sheet, sends a
 * key to the open dialog, and reads back whether the sheet is gone and which plan was started.
 */
#include "FolderBatch/FolderBatchSheets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

FolderBatchPlan planOf(int files, const QString& source = QStringLiteral("/Users/a/Scans"))
{
    FolderBatchPlan plan;
    plan.id = QUuid::createUuid();
    plan.source = source;
    plan.destination = source + QStringLiteral("/Redacted");
    for (int i = 0; i < files; ++i)
        plan.files << source + QStringLiteral("/f%1.txt").arg(i);
    return plan;
}

// The default destination must not exist on the machine running the tests, because the first
// report test expects no reveal button for it.
FolderBatchReport reportOf(const QString& destination = QStringLiteral("/Users/a/Scans/Redacted"))
{
    FolderBatchReport report;
    report.id = QUuid::createUuid();
    report.sourceName = QStringLiteral("Scans");
    report.destination = destination;
    return report;
}

TEST(FolderBatchSheetsTest, TheConfirmationSaysWhatTheRunWillDo)
{
    FolderBatchPlan one = planOf(1);
    // Comparing the whole list pins the order as well: title, estimate, notes, then the two
    // buttons. One file also checks the singular forms.
    EXPECT_EQ(FolderBatchConfirmSheet(one).texts(),
        (QStringList { QStringLiteral("Redact \u201CScans\u201D"), QStringLiteral("1 file, roughly 1 minute."),
            QStringLiteral("Redacted copies go to Redacted inside that folder. Nothing already there is overwritten "
                           "and the originals are not touched."),
            QStringLiteral("Detection is not exhaustive. Look at the results before you share them."),
            QStringLiteral("Cancel"), QStringLiteral("Redact 1 File") }));

    // The estimate is pinned at two points, 1 minute for 1 file and 3 minutes for 81, so a change
    // to its formula has to keep both.
    FolderBatchPlan many = planOf(81);
    many.skipped = { { QStringLiteral("letter.docx"), QStringLiteral("styled") } };
    const QStringList texts = FolderBatchConfirmSheet(many).texts();
    EXPECT_EQ(texts[1], QStringLiteral("81 files, roughly 3 minutes."));
    // The note on skipped files comes ahead of the one on the destination, which held index 2 in
    // the plain plan above.
    EXPECT_EQ(texts[2], QStringLiteral("1 file will be left alone. You get the list at the end."));
    EXPECT_EQ(texts.back(), QStringLiteral("Redact 81 Files"));

    // A cut plan holds 1000 of 1500 files. Its note takes index 2 and pushes the skipped note to
    // index 3.
    FolderBatchPlan cut = planOf(1000);
    cut.truncatedFrom = 1500;
    cut.skipped = { { QStringLiteral("a"), QStringLiteral("b") }, { QStringLiteral("c"), QStringLiteral("d") } };
    const QStringList cutTexts = FolderBatchConfirmSheet(cut).texts();
    EXPECT_EQ(cutTexts[2],
        QStringLiteral("The folder has 1500 files still to do. This run takes the first 1000 \u2014 run it again "
                       "afterwards and it picks up the rest."));
    EXPECT_EQ(cutTexts[3], QStringLiteral("2 files will be left alone. You get the list at the end."));
}

TEST(FolderBatchSheetsTest, TheReportSaysWhatTheRunDidAndListsWhatItLeft)
{
    FolderBatchReport stopped = reportOf();
    stopped.cancelled = true;
    // The counts add up: 2 written and 3 not started make the 5 planned.
    stopped.plannedCount = 5;
    stopped.succeeded = 2;
    stopped.notStarted = 3;
    FolderBatchReportSheet sheet(stopped);
    EXPECT_EQ(sheet.texts(),
        (QStringList { QStringLiteral("Stopped \u201CScans\u201D"),
            QStringLiteral("2 files written to /Users/a/Scans/Redacted."),
            QStringLiteral("3 files were not started. Run the folder again to pick up where this stopped."),
            QStringLiteral("Done") }));
    // Nothing to list, and no folder to show.
    EXPECT_FALSE(sheet.issueArea());
    EXPECT_FALSE(sheet.revealButton());

    FolderBatchReport full = reportOf();
    full.succeeded = 1;
    // This counts within succeeded, not on top of it: the one file written is also the one without
    // a preview.
    full.withoutPreview = 1;
    full.truncatedFrom = 1200;
    full.failed = { { QStringLiteral("a.txt"), QStringLiteral("the file is empty") } };
    full.skipped = { { QStringLiteral("b.docx"), QStringLiteral("styled") },
        { QStringLiteral("c.zip"), QStringLiteral("not supported") } };
    const QStringList texts = FolderBatchReportSheet(full).texts();
    EXPECT_EQ(texts,
        (QStringList { QStringLiteral("Redacted \u201CScans\u201D"),
            QStringLiteral("1 file written to /Users/a/Scans/Redacted."),
            QStringLiteral("1 of them were written but kept no preview, so they have no row in History. The files "
                           "themselves are in the folder."),
            QStringLiteral("The folder had 1200 files still to do \u2014 run it again for the rest. Files already in "
                           "Redacted are left alone."),
            QStringLiteral("Not redacted (1)"), QStringLiteral("a.txt \u2014 the file is empty"),
            QStringLiteral("Left alone (2)"), QStringLiteral("b.docx \u2014 styled"),
            QStringLiteral("c.zip \u2014 not supported"), QStringLiteral("Done") }));

    // A run error alone still brings the (empty) issue area.
    FolderBatchReport refused = reportOf();
    refused.runError = QStringLiteral("another folder is being redacted");
    FolderBatchReportSheet refusedSheet(refused);
    EXPECT_EQ(refusedSheet.texts()[2], QStringLiteral("another folder is being redacted"));
    // An assertion rather than an expectation, since the next line dereferences the area.
    ASSERT_TRUE(refusedSheet.issueArea());
    EXPECT_LE(refusedSheet.issueArea()->maximumHeight(), 220);
}

TEST(FolderBatchSheetsTest, AnExistingDestinationCanBeShownInTheFileManager)
{
    // A real directory, because the button is offered only when the destination exists. The
    // callback records the path it is given, which the test compares with the report's
    // destination.
    QTemporaryDir dir;
    QString shown;
    FolderBatchReportSheet sheet(reportOf(dir.path()), nullptr, [&](const QString& path) { shown = path; });
    ASSERT_TRUE(sheet.revealButton());
    EXPECT_EQ(sheet.revealButton()->text(), QStringLiteral("Show in File Manager"));
    sheet.revealButton()->click();
    EXPECT_EQ(shown, dir.path());
}

TEST(FolderBatchSheetsTest, ReturnStartsEscapeCancelsAndReturnClosesTheReport)
{
    QWidget window;
    window.show();
    FolderBatchPresentation presentation(&window);
    std::vector<QUuid> started;
    QObject::connect(&presentation, &FolderBatchPresentation::startRequested,
        [&](const FolderBatchPlan& p) { started.push_back(p.id); });

    const FolderBatchPlan plan = planOf(60);
    presentation.setSheet(FolderBatchSheet::confirm(plan));
    ASSERT_TRUE(presentation.dialog());
    QTest::keyClick(presentation.dialog(), Qt::Key_Escape);
    // Delivers events still pending after the key press before the state is read.
    QApplication::processEvents();
    EXPECT_FALSE(presentation.sheet());
    EXPECT_TRUE(started.empty());

    // The same plan is presented again after being cancelled. Since Escape left the list empty,
    // the single id found below can only come from Return.
    presentation.setSheet(FolderBatchSheet::confirm(plan));
    QTest::keyClick(presentation.dialog(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(presentation.sheet());
    EXPECT_EQ(started, std::vector<QUuid> { plan.id });

    presentation.setSheet(FolderBatchSheet::report(reportOf()));
    ASSERT_TRUE(presentation.dialog());
    QTest::keyClick(presentation.dialog(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(presentation.sheet());
    EXPECT_FALSE(presentation.dialog());
}

} // namespace
} // namespace veilbrook
