/*
 * Lays out small trees in a temporary folder, scans them with FolderEnumerator and compares the
 * accepted paths, the skipped entries with their reasons and the error. The tree's root is a
 * subfolder of the temporary one, which leaves room for a file outside the scanned folder. That
 * root exists only once touch() or mkpath has made it, so the tests that link or change
 * permissions create a file first.
 */
#include "VeilbrookKit/FolderEnumerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veilbrook;

namespace {

class FolderEnumeratorTest : public ::testing::Test {
protected:
    QString path(const QString& rel) const { return dir.filePath(QStringLiteral("root/") + rel); }
    QString root() const { return dir.filePath(QStringLiteral("root")); }
    void touch(const QString& rel) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QTemporaryDir dir;
};

// Keyed by bare file name, so two skipped files of the same name in different folders would share
// one entry.
std::map<QString, QString> reasons(const FolderScan& scan)
{
    std::map<QString, QString> out;
    for (const SkippedFile& s : scan.skipped)
        out[QFileInfo(s.url).fileName()] = s.reason;
    return out;
}

} // namespace

TEST_F(FolderEnumeratorTest, AcceptsReadableFilesAndGivesEveryOtherFileItsReason)
{
    // The last two names, starting with a dot or inside such a folder, appear in neither list
    // below: they are passed over without a reason.
    for (const char* name : { "letter.docx", "page.webarchive", "archive.ZIP", "README", "scan.jpg", "notes.md",
             "report.pdf", ".veilbrook-batch.json", ".hidden/inside.txt" })
        touch(QString::fromLatin1(name));
    const FolderScan scan = FolderEnumerator::scan(root());
    EXPECT_FALSE(scan.error);
    EXPECT_EQ(scan.accepted, (QStringList { path("notes.md"), path("report.pdf"), path("scan.jpg") }));
    const std::map<QString, QString> expected {
        { "README", "no file extension, so VeilBrook cannot tell what it holds" },
        { "archive.ZIP", "VeilBrook does not read .zip files" },
        { "letter.docx",
            "Word, RTF and HTML keep their formatting only on Capture \u25B8 Redact Document to File\u2026" },
        { "page.webarchive",
            "Word, RTF and HTML keep their formatting only on Capture \u25B8 Redact Document to File\u2026" },
    };
    EXPECT_EQ(reasons(scan), expected);
}

TEST_F(FolderEnumeratorTest, OrdersByPathWithUpperCaseFirst)
{
    for (const char* name : { "b/a.txt", "a/z.txt", "a/B.txt", "a/a.txt" })
        touch(QString::fromLatin1(name));
    // Compared by character code, "B" (0x42) sorts before "a" (0x61), and all of a/ comes before
    // b/.
    EXPECT_EQ(FolderEnumerator::scan(root()).accepted,
        (QStringList { path("a/B.txt"), path("a/a.txt"), path("a/z.txt"), path("b/a.txt") }));
}

TEST_F(FolderEnumeratorTest, CountsFilesOfTheExcludedFolderInOneEntry)
{
    struct Case {
        int files;
        std::optional<QString> reason;
    };
    for (const Case& c : { Case { 3, "3 files already in this folder were not looked at" },
             Case { 1, "1 file already in this folder were not looked at" }, Case { 0, std::nullopt } }) {
        // The fixture lives through the whole loop, so files of the case before must go or they
        // would be counted again.
        QDir(root()).removeRecursively();
        touch("keep.txt");
        QDir().mkpath(path("Redacted/sub"));
        for (int i = 0; i < c.files; ++i)
            touch(QStringLiteral("Redacted/f%1.txt").arg(i));
        const FolderScan scan = FolderEnumerator::scan(root(), { path("Redacted") });
        EXPECT_EQ(scan.accepted, QStringList { path("keep.txt") });
        // The excluded folder exists here with only an empty subfolder; with no files in it, it
        // gets no entry.
        if (!c.reason) {
            EXPECT_TRUE(scan.skipped.empty());
            continue;
        }
        ASSERT_EQ(scan.skipped.size(), 1u);
        EXPECT_EQ(scan.skipped[0], (SkippedFile { path("Redacted"), *c.reason }));
    }
}

TEST_F(FolderEnumeratorTest, LinksOutsideTheFolderAreReportedAndLinksInsideArePassedOver)
{
    touch("inside.txt");
    QFile outside(dir.filePath("outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(dir.filePath("outside.txt"), path("away.txt")));
    // Its target is accepted in its own right, so the link would list the same file twice.
    ASSERT_TRUE(QFile::link(path("inside.txt"), path("again.txt")));
    const FolderScan scan = FolderEnumerator::scan(root());
    EXPECT_EQ(scan.accepted, QStringList { path("inside.txt") });
    ASSERT_EQ(scan.skipped.size(), 1u);
    EXPECT_EQ(scan.skipped[0], (SkippedFile { path("away.txt"), "a shortcut to a file outside this folder" }));
}

TEST_F(FolderEnumeratorTest, UnreadableFoldersAreReportedAndTheWalkGoesOn)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    touch("ok.txt");
    touch("locked/secret.txt");
    ASSERT_EQ(::chmod(QFile::encodeName(path("locked")).constData(), 0), 0);
    // The permissions are given back before any later assertion can end the test, so the temporary
    // folder can be removed.
    const FolderScan scan = FolderEnumerator::scan(root());
    ::chmod(QFile::encodeName(path("locked")).constData(), 0700);
    EXPECT_EQ(scan.accepted, QStringList { path("ok.txt") });
    ASSERT_EQ(scan.skipped.size(), 1u);
    EXPECT_TRUE(scan.skipped[0].reason.startsWith("could not be read ("));
}

TEST_F(FolderEnumeratorTest, ARootThatCannotBeOpenedYieldsNothingAndTheError)
{
    const FolderScan scan = FolderEnumerator::scan(dir.filePath("missing"));
    EXPECT_TRUE(scan.accepted.isEmpty());
    EXPECT_TRUE(scan.skipped.empty());
    // The message names just the last part of the path.
    EXPECT_EQ(scan.error, QStringLiteral("missing could not be opened, so nothing was looked at"));
}
