/*
 * Drives the tab that lists logged command-line runs, from its text helpers to its widgets. Each
 * widget test writes records to a temporary folder through CLIUsageLog, builds a tab over it and
 * then clicks, selects or changes the retention, reading the outcome from the list, the details
 * and the empty states. The clock is fixed, so the age of a run is exact. Where a change should be
 * lasting, the files on disk are checked as well.
 */
#include "CommandLine/CLITabView.h"

#include "CommandLine/CLIGuide.h"
#include "CommandLine/CLIHistoryStore.h"
#include "DesignSystem/EmptyStateView.h"
#include "Support/FakeClipboardSupport.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Shared by the records and by the store's clock, so retention never depends on the day the tests
// run.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

CLIUsageRecord run(
    qint64 secondsAgo, CLICommandKind command, QMap<QString, qint64> counts, OutputMode mode = OutputMode::redact)
{
    // The age is subtracted from the fixed noon: 3600 seconds ago is 11:00 that day.
    return { QUuid::createUuid(), kNow.addSecs(-secondsAgo), mode, command, std::move(counts) };
}

// A tab over a log in a folder of the test's own, with a guide that finds no
// tool and a clipboard of its own.
struct Tab {
    // No folder at all means that there is no log to show. The last parameter lets a test replace
    // the deletion of the log with one that fails.
    explicit Tab(std::optional<QString> folder, int days = 3, CLITabView::ClearLog clear = &CLIUsageLog::clearRecords)
        : store([folder] { return folder; }, [] { return kNow; })
        , view(store, days, new CLIGuideBody(QStringLiteral("/nonexistent/veilbrook"), clipboard), std::move(clear))
    {
        view.resize(1200, 640);
        // A child widget reports itself visible only once its window is shown, so the visibility
        // checks depend on this.
        view.show();
    }
    // The clipboard and the store are declared before the view because its construction uses both.
    // Destruction runs the other way round, so the view goes before what it refers to.
    test::FakeClipboard clipboard;
    CLIHistoryStore store;
    CLITabView view;
};

QString historyTitle(const CLITabView& view)
{
    // A null title stands for "no empty state", so a comparison fails with a message where a null
    // pointer would crash.
    return view.historyEmptyState() ? view.historyEmptyState()->title() : QString();
}

} // namespace

TEST(CLITabView, PresentationOfRunsAndCounts)
{
    EXPECT_EQ(CLITabView::summary(run(0, CLICommandKind::text, { { "ssn", 2 } }, OutputMode::pseudonymise)),
        QStringLiteral("2 redacted \u00B7 Pseudonymise"));
    EXPECT_EQ(CLITabView::summary(run(0, CLICommandKind::image, {})), QStringLiteral("0 redacted \u00B7 Redact"));
    // A de-id run gets no mode in its summary, although the record carries the default one.
    EXPECT_EQ(CLITabView::summary(run(0, CLICommandKind::deid, { { "name", 1 } })), QStringLiteral("1 redacted"));
    EXPECT_EQ(CLITabView::totalLine(1), QStringLiteral("Redacted 1 identifier"));
    EXPECT_EQ(CLITabView::totalLine(0), QStringLiteral("Redacted 0 identifiers"));
    EXPECT_EQ(CLITabView::totalLine(5), QStringLiteral("Redacted 5 identifiers"));

    // The highest count comes first and equal counts go by name: name with 5, then date and email
    // with 2 each.
    const auto sorted = CLITabView::sortedCounts({ { "email", 2 }, { "date", 2 }, { "name", 5 } });
    const std::vector<std::pair<QString, qint64>> expected { { "name", 5 }, { "date", 2 }, { "email", 2 } };
    EXPECT_EQ(sorted, expected);
    for (const auto& [identifier, label] : std::vector<std::pair<QString, QString>> {
             { "email", "EMAIL" }, { "Email", "EMAIL" }, { "foo", "FOO" }, { "dob", "DOB" }, { "ssn", "SSN" } })
        EXPECT_EQ(CLITabView::typeLabel(identifier), label) << identifier.toStdString();
    EXPECT_EQ(CLITabView::footerTooltip(7),
        QStringLiteral("The CLI log records which identifier TYPES were redacted and how many \u2014 never the values, "
                       "never the redacted output. Kept 7 days."));
}

TEST(CLITabView, EmptyLogShowsTheStateOfTheSwitch)
{
    QTemporaryDir dir;
    {
        // Without a folder there is nothing to switch on, so the switch is hidden and the title
        // stays neutral.
        Tab tab(std::nullopt);
        EXPECT_EQ(historyTitle(tab.view), QStringLiteral("Logs"));
        EXPECT_FALSE(tab.view.loggingSwitch()->isVisible());
        EXPECT_TRUE(tab.view.refreshButton()->isVisible());
        EXPECT_FALSE(tab.view.clearButton()->isVisible());
    }
    Tab tab(dir.path());
    EXPECT_EQ(historyTitle(tab.view), QStringLiteral("CLI logging is off"));
    EXPECT_TRUE(tab.view.loggingSwitch()->isVisible());
    EXPECT_EQ(tab.view.loggingSwitch()->text(), QStringLiteral("Log CLI runs"));
    EXPECT_FALSE(tab.view.clearButton()->isVisible());
    EXPECT_FALSE(tab.view.footer()->isVisible());

    tab.view.loggingSwitch()->click();
    // Read back from disk: the click must save the setting, not just move the switch.
    EXPECT_EQ(CLIUsageLog::loadConfig(dir.path()), CLILogConfig { true });
    EXPECT_TRUE(tab.view.loggingSwitch()->isChecked());
    EXPECT_EQ(historyTitle(tab.view), QStringLiteral("No CLI runs yet"));
    EXPECT_EQ(tab.view.historyEmptyState()->subtitle(),
        QStringLiteral("Run `veilbrook` in your terminal and it'll show up here \u2014 per-type counts only, never "
                       "the text or output."));
    ASSERT_NE(tab.view.detailsEmptyState(), nullptr);
    EXPECT_EQ(tab.view.detailsEmptyState()->subtitle(), QStringLiteral("Runs you log appear here."));
}

TEST(CLITabView, RunsListNewestFirstAndTheChosenRunShowsItsCounts)
{
    QTemporaryDir dir;
    // The ages of 3600, 60 and 7200 seconds put the de-id run in row 0, the text run in row 1 and
    // the document run in row 2, which differs from the order of writing.
    const auto text = run(3600, CLICommandKind::text, { { "email", 2 }, { "date", 2 }, { "name", 5 } });
    const auto deid = run(60, CLICommandKind::deid, { { "name", 1 } });
    const auto empty = run(7200, CLICommandKind::doc, {});
    for (const auto& r : { text, deid, empty })
        CLIUsageLog::append(r, dir.path());
    Tab tab(dir.path());

    ASSERT_EQ(tab.view.list()->count(), 3);
    EXPECT_TRUE(
        tab.view.list()->item(0)->data(Qt::AccessibleTextRole).toString().startsWith("Medical de-id, 1 redacted"));
    // The total adds up the counts of the run: 2 + 2 + 5 = 9.
    EXPECT_TRUE(
        tab.view.list()->item(1)->data(Qt::AccessibleTextRole).toString().startsWith("Text, 9 redacted \u00B7 Redact"));
    EXPECT_TRUE(tab.view.footer()->isVisible());
    EXPECT_EQ(tab.view.footerCount()->text(), QStringLiteral("3"));
    EXPECT_TRUE(tab.view.clearButton()->isVisible());
    ASSERT_NE(tab.view.detailsEmptyState(), nullptr);
    EXPECT_EQ(tab.view.detailsEmptyState()->subtitle(),
        QStringLiteral("Select a CLI run to see which identifier types it redacted."));

    tab.view.list()->setCurrentRow(1);
    EXPECT_EQ(tab.view.selection(), text.id);
    QStringList details = tab.view.detailTexts();
    // Guards the fixed indexes below: four entries come before the counts, and three types with a
    // label and a count each fill entries 4 to 9.
    ASSERT_GE(details.size(), 10);
    EXPECT_EQ(details[0], QStringLiteral("Text"));
    EXPECT_EQ(details[2], QStringLiteral("Redact"));
    EXPECT_EQ(details[3], QStringLiteral("Redacted 9 identifiers"));
    EXPECT_EQ(details.mid(4, 6), (QStringList { "NAME", "\u00D75", "DATE", "\u00D72", "EMAIL", "\u00D72" }));
    EXPECT_EQ(details.last(),
        QStringLiteral("Types and counts only \u2014 the values and the redacted output are never stored."));

    tab.view.list()->setCurrentRow(0); // medical de-id: no mode line
    details = tab.view.detailTexts();
    EXPECT_EQ(details[0], QStringLiteral("Medical de-id"));
    // With no mode entry the total moves up from index 3 to index 2.
    EXPECT_EQ(details[2], QStringLiteral("Redacted 1 identifier"));
    EXPECT_FALSE(details.contains(QStringLiteral("Redact")));

    tab.view.list()->setCurrentRow(2);
    details = tab.view.detailTexts();
    EXPECT_TRUE(details.contains(QStringLiteral("Redacted 0 identifiers")));
    EXPECT_TRUE(details.contains(QStringLiteral("No per-type breakdown for this run.")));

    // Showing the section again starts with no run chosen.
    tab.view.hide();
    tab.view.show();
    EXPECT_FALSE(tab.view.selection());
    EXPECT_NE(tab.view.detailsEmptyState(), nullptr);
}

TEST(CLITabView, ClearingEmptiesTheListOnlyWhenTheLogIsGone)
{
    QTemporaryDir dir;
    const auto r = run(60, CLICommandKind::text, { { "ssn", 1 } });
    CLIUsageLog::append(r, dir.path());
    // Logging is on from the start, so the title after clearing can show whether the setting
    // outlived the log.
    CLIUsageLog::writeConfig({ true }, dir.path());

    // A deletion that fails leaves the runs listed: they are still on disk.
    {
        // The replaced deletion always throws, and the tab has to catch that inside the click. The
        // selection is dropped all the same, while the run and the clear button stay.
        Tab tab(dir.path(), 3, [](const QString&) { throw FileError("refused"); });
        tab.view.setSelection(r.id);
        tab.view.clearButton()->click();
        EXPECT_EQ(tab.view.list()->count(), 1);
        EXPECT_FALSE(tab.view.selection());
        EXPECT_TRUE(tab.view.clearButton()->isVisible());
    }

    Tab tab(dir.path());
    tab.view.setSelection(r.id);
    tab.view.clearButton()->click();
    // Clearing removes the history file but leaves the configuration, which is why the title below
    // speaks of no runs yet and not of logging being off.
    EXPECT_FALSE(QFile::exists(dir.filePath(CLIUsageLog::historyFileName)));
    EXPECT_TRUE(QFile::exists(dir.filePath(CLIUsageLog::configFileName)));
    EXPECT_TRUE(tab.store.records().empty());
    EXPECT_FALSE(tab.view.clearButton()->isVisible());
    EXPECT_EQ(historyTitle(tab.view), QStringLiteral("No CLI runs yet"));
    ASSERT_NE(tab.view.detailsEmptyState(), nullptr);
    EXPECT_EQ(tab.view.detailsEmptyState()->subtitle(), QStringLiteral("Runs you log appear here."));
}

TEST(CLITabView, ANewRetentionRefreshesTheListAndTheTooltip)
{
    QTemporaryDir dir;
    const auto recent = run(3600, CLICommandKind::text, {});
    // Two days lie inside the first retention of 3 days and outside the later one of 1 day, while
    // the other run, an hour old, fits both.
    const auto twoDays = run(2 * 86400, CLICommandKind::image, {});
    CLIUsageLog::append(twoDays, dir.path());
    CLIUsageLog::append(recent, dir.path());
    Tab tab(dir.path(), 3);
    EXPECT_EQ(tab.view.list()->count(), 2);
    // The run about to expire is the one chosen, so the shorter period has to deal with the list
    // and the details together.
    tab.view.setSelection(twoDays.id);
    EXPECT_TRUE(tab.view.footer()->toolTip().endsWith(QStringLiteral("Kept 3 days.")));

    tab.view.setRetentionDays(1);
    // The list shrinks with no click on refresh: setting the period is enough to apply it.
    EXPECT_EQ(tab.view.list()->count(), 1);
    EXPECT_TRUE(tab.view.footer()->toolTip().endsWith(QStringLiteral("Kept 1 days.")));
    // The chosen run fell out of the period.
    EXPECT_FALSE(tab.view.selectedRecord());
    // The details fall back to their empty state instead of going on showing a run that is no
    // longer listed.
    ASSERT_NE(tab.view.detailsEmptyState(), nullptr);
    EXPECT_EQ(tab.view.detailsEmptyState()->title(), QStringLiteral("No run selected"));
}
