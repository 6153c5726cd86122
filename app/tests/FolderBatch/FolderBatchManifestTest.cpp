/*
 * Checks the records a folder batch keeps: the plan's time estimate, the wording of its reasons,
 * and above all the manifest that tells a later run which files are done. The manifest is JSON in
 * the destination folder, listing source keys and, where known, the names of their copies; a
 * journal beside it takes notes during a run. read combines the two, and save folds the journal
 * into the manifest and removes it. Several tests compare the exact bytes on disk, so a change of
 * format shows up here.
 */
#include "FolderBatch/FolderBatchManifest.h"

#include "FolderBatch/FolderBatchRecords.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veilbrook {
namespace {

using test::fileBytes;
using test::writeFileBytes;

// At 1.5 seconds a file, 40 files take 60 seconds and give 1 minute, 41 take 61.5 and round up to
// 2, 80 take 120 and stay at 2, 81 need 3, and 1000 take 1500 seconds, or 25 minutes. An empty
// plan still gives 1.
TEST(FolderBatchRecordsTest, EstimatesOneAndAHalfSecondsAFileInWholeMinutesOfAtLeastOne)
{
    const std::pair<int, int> cases[]
        = { { 0, 1 }, { 1, 1 }, { 40, 1 }, { 41, 2 }, { 80, 2 }, { 81, 3 }, { 1000, 25 } };
    for (const auto& [files, minutes] : cases) {
        FolderBatchPlan plan;
        for (int i = 0; i < files; ++i)
            plan.files << QStringLiteral("/f%1").arg(i);
        EXPECT_EQ(plan.estimatedMinutes(), minutes) << files << " files";
    }
}

TEST(FolderBatchRecordsTest, IssuesSayingTheSameHaveOneIdentityAndReasonsAreWordForWord)
{
    const FolderBatchIssue a { QStringLiteral("a.txt"), QStringLiteral("the file is empty") };
    const FolderBatchIssue b { QStringLiteral("a.txt"), QStringLiteral("the file is empty") };
    EXPECT_EQ(a.id(), b.id());
    // The identity is the name and the reason joined by a bar, so issues with the same name but
    // another reason stay apart.
    EXPECT_EQ(a.id(), QStringLiteral("a.txt|the file is empty"));

    using K = FolderItemError::Kind;
    EXPECT_EQ(FolderItemError::detectionFailed(QStringLiteral("rule timed out")).reason(),
        QStringLiteral("the scan did not finish (rule timed out), so nothing was written rather than "
                       "something half-redacted"));
    EXPECT_EQ(FolderItemError::reasonText(K::unreadable), QStringLiteral("VeilBrook could not read this file"));
    EXPECT_EQ(FolderItemError::reasonText(K::empty), QStringLiteral("the file is empty"));
    EXPECT_EQ(FolderItemError::reasonText(K::multiPage),
        QStringLiteral("multi-page PDFs open one at a time \u2014 drop this file on its own"));
    EXPECT_EQ(FolderItemError::reasonText(K::richText),
        QStringLiteral(
            "Word, RTF and HTML keep their formatting only on Capture \u25B8 Redact Document to File\u2026"));
    EXPECT_EQ(FolderItemError::reasonText(K::renderFailed), QStringLiteral("the redacted result could not be encoded"));
    // what() carries the same sentence as the reason, for code that catches the error as a
    // standard exception.
    EXPECT_EQ(std::string(FolderItemError::empty().what()), "the file is empty");
}

class FolderBatchManifestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_source = m_dir.filePath(QStringLiteral("Scans"));
        // The destination lies inside the source, and mkpath below makes both folders at once.
        m_destination = QDir(m_source).filePath(QStringLiteral("Redacted"));
        ASSERT_TRUE(QDir().mkpath(m_destination));
    }
    // Spelled out instead of taken from the class, so a changed file name makes the byte
    // comparisons fail.
    QString manifestPath() const { return QDir(m_destination).filePath(QStringLiteral(".veilbrook-batch.json")); }

    QTemporaryDir m_dir;
    QString m_source;
    QString m_destination;
};

TEST_F(FolderBatchManifestTest, KeysAreResolvedPathsUnderTheSourceOrWholePathsOutsideIt)
{
    ASSERT_TRUE(QDir(m_source).mkpath(QStringLiteral("sub")));
    writeFileBytes(QDir(m_source).filePath(QStringLiteral("sub/a.txt")), "x");
    const QString outside = m_dir.filePath(QStringLiteral("elsewhere.txt"));
    writeFileBytes(outside, "y");
    ASSERT_TRUE(QFile::link(outside, QDir(m_source).filePath(QStringLiteral("link.txt"))));
    // Resolved as well, because the temporary folder may itself lie behind a link and keys are
    // built from resolved paths.
    const QString resolvedRoot = QDir(m_source).canonicalPath();

    EXPECT_EQ(FolderBatchManifest::key(QDir(m_source).filePath(QStringLiteral("sub/a.txt")), m_source),
        QStringLiteral("sub/a.txt"));
    // Two spellings of one file must give one key, or a file already done would not be recognised.
    EXPECT_EQ(FolderBatchManifest::key(QDir(m_source).filePath(QStringLiteral("sub/../sub/./a.txt")), m_source),
        QStringLiteral("sub/a.txt"));
    // A link leading out of the folder is known by its target.
    EXPECT_EQ(FolderBatchManifest::key(QDir(m_source).filePath(QStringLiteral("link.txt")), m_source),
        QFileInfo(outside).canonicalFilePath());
    // The folder itself is not under itself.
    EXPECT_EQ(FolderBatchManifest::key(m_source, m_source), resolvedRoot);
    // From the root, every key is a whole path.
    EXPECT_EQ(FolderBatchManifest::key(outside, QStringLiteral("/")), QFileInfo(outside).canonicalFilePath());
}

TEST_F(FolderBatchManifestTest, SavesCompactSortedKeysWithEscapedSlashesAndReadsThemBack)
{
    FolderBatchManifest manifest;
    // Given out of order; the file has A.txt first because upper case sorts before lower case.
    manifest.done = { QStringLiteral("b.txt"), QStringLiteral("A.txt"), QStringLiteral("sub/c.png") };
    FolderBatchManifest::save(manifest, m_destination);
    EXPECT_EQ(fileBytes(manifestPath()), QByteArray(R"({"done":["A.txt","b.txt","sub\/c.png"]})"));
    EXPECT_EQ(FolderBatchManifest::read(m_destination).done, manifest.done);

    // With the names of the copies, in a second member that older readers pass over.
    manifest.add(QStringLiteral("sub/c.png"), QStringLiteral("c.png"));
    // The key was listed already, so add gives it a copy name without listing it twice. A.txt and
    // b.txt have no copy name and stay out of outputs.
    FolderBatchManifest::save(manifest, m_destination);
    EXPECT_EQ(fileBytes(manifestPath()),
        QByteArray(R"({"done":["A.txt","b.txt","sub\/c.png"],"outputs":{"sub\/c.png":"c.png"}})"));
    const auto back = FolderBatchManifest::read(m_destination);
    EXPECT_EQ(back.done, manifest.done);
    EXPECT_EQ(back.outputs, manifest.outputs);
}

TEST_F(FolderBatchManifestTest, SortsByScalarValuesOfTheComposedForm)
{
    FolderBatchManifest manifest;
    // U+1F600 (a surrogate pair in UTF-16) sorts after U+FF21; "e" with a
    // combining acute sorts as U+00E9.
    manifest.done = { QStringLiteral("\U0001F600"), QStringLiteral("\uFF21"), QStringLiteral("e\u0301"),
        QStringLiteral("f"), QStringLiteral("Z") };
    // Iterating the set gives Z (5A), f (66), the composed letter (E9), FF21, 1F600. By UTF-16
    // units the pair, which starts with D83D, would come before FF21, and by the uncomposed
    // spelling e (65) would come before f. The keys themselves keep the spelling they were given.
    QStringList order(manifest.done.begin(), manifest.done.end());
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("Z"), QStringLiteral("f"), QStringLiteral("e\u0301"), QStringLiteral("\uFF21"),
            QStringLiteral("\U0001F600") }));
}

TEST_F(FolderBatchManifestTest, ABadManifestReadsAsNone)
{
    // None of these is an object whose done member is a list of strings. One wrong element spoils
    // the whole list: with null beside a.txt, a.txt does not count as done either.
    const QByteArray bad[] = { R"({"done":[1,2]})", "{}", "not json", R"({"done":"a.txt"})", R"(["a.txt"])",
        R"({"done":["a.txt",null]})", "" };
    for (const QByteArray& bytes : bad) {
        writeFileBytes(manifestPath(), bytes);
        const auto manifest = FolderBatchManifest::read(m_destination);
        EXPECT_TRUE(manifest.done.empty()) << bytes.constData();
    }
    // A missing file reads the same way as a bad one.
    QFile::remove(manifestPath());
    EXPECT_TRUE(FolderBatchManifest::read(m_destination).done.empty());
    // Members it does not know are passed over; a bad copy name drops only the name.
    writeFileBytes(manifestPath(), R"({"done":["a.txt"],"other":3,"outputs":{"a.txt":"../../x"}})");
    const auto manifest = FolderBatchManifest::read(m_destination);
    EXPECT_EQ(manifest.done.size(), 1u);
    // isDone looks for copies in the destination, and this name leads out of it. a.txt itself
    // stays done, as if no copy name had been recorded.
    EXPECT_TRUE(manifest.outputs.empty());
}

TEST_F(FolderBatchManifestTest, AFailedSaveLeavesThePreviousManifest)
{
    FolderBatchManifest manifest;
    manifest.done = { QStringLiteral("a.txt") };
    FolderBatchManifest::save(manifest, m_destination);
    const QByteArray before = fileBytes(manifestPath());
    manifest.done.insert(QStringLiteral("b.txt"));
    // A destination that is a file cannot take the temporary file.
    FolderBatchManifest::save(manifest, manifestPath());
    // The missing folders are not created for the save. Neither failing call throws, and the file
    // from the first save is untouched.
    FolderBatchManifest::save(manifest, m_dir.filePath(QStringLiteral("missing/folder")));
    EXPECT_EQ(fileBytes(manifestPath()), before);
}

TEST_F(FolderBatchManifestTest, AListedFileWhoseCopyWasDeletedIsDoneNoMore)
{
    FolderBatchManifest manifest;
    manifest.done = { QStringLiteral("old.txt") }; // an older manifest: no copy name
    manifest.add(QStringLiteral("a.txt"), QStringLiteral("a.txt"));
    writeFileBytes(QDir(m_destination).filePath(QStringLiteral("a.txt")), "copy");

    EXPECT_TRUE(manifest.isDone(QStringLiteral("a.txt"), m_destination));
    // Without a copy name there is nothing to look for on disk, so the listing alone counts.
    EXPECT_TRUE(manifest.isDone(QStringLiteral("old.txt"), m_destination));
    EXPECT_FALSE(manifest.isDone(QStringLiteral("new.txt"), m_destination));
    QFile::remove(QDir(m_destination).filePath(QStringLiteral("a.txt")));
    // The key is still listed, but its named copy is gone, so the file has to be redacted again.
    EXPECT_FALSE(manifest.isDone(QStringLiteral("a.txt"), m_destination));
}

TEST_F(FolderBatchManifestTest, TheJournalOfAKilledRunIsReadAndFoldedIntoTheNextSave)
{
    {
        // The inner scope closes the journal without a save, much as a killed run would leave it.
        const auto journal = FolderBatchManifest::Journal::open(m_destination);
        ASSERT_TRUE(journal);
        journal->note(QStringLiteral("sub/a.txt"), QStringLiteral("a.txt"));
        journal->note(QStringLiteral("b.txt"), QStringLiteral("b.txt"));
    }
    // The last line cut short by the kill.
    QFile file(QDir(m_destination).filePath(QStringLiteral(".veilbrook-batch.journal")));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The line has no closing brace and no newline: read has to drop it and keep the two before
    // it.
    file.write(R"({"key":"c.t)");
    file.close();

    FolderBatchManifest manifest = FolderBatchManifest::read(m_destination);
    // No manifest file exists yet, so both entries come from the journal, in key order and not in
    // the order noted.
    EXPECT_EQ(QStringList(manifest.done.begin(), manifest.done.end()),
        (QStringList { QStringLiteral("b.txt"), QStringLiteral("sub/a.txt") }));
    EXPECT_EQ(manifest.outputs.at(QStringLiteral("sub/a.txt")), QStringLiteral("a.txt"));

    // Once the entries are in the saved manifest the journal is removed, and the next read finds
    // them there.
    FolderBatchManifest::save(manifest, m_destination);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(FolderBatchManifest::read(m_destination).done, manifest.done);
}

} // namespace
} // namespace veilbrook
