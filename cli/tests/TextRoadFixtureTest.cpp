// The text road over a fixture that holds every shape the rules, recognisers
// and name detectors look for (each rule alternative, label forms, digit
// runs, a long line, non-ASCII letters, combining marks, emoji, CR LF, a table
// and a JSON object): the redacted text and the report stay exactly as stored,
// whether the text is detected whole or in chunks cut at line ends, and
// whether the word lists are read as text or from the packs built beside the
// tool. When findings change on purpose, rewrite the stored files with
// scripts/update-text-road-expectation.sh and commit them on their own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

QByteArray readData(const QString& name)
{
    QFile file(QStringLiteral(VEILBROOK_TEST_DATA "/text-road/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run redactWithReport(const QByteArray& input, const QString& resources, const QString& chunk = {})
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEILBROOK_RESOURCES"), resources);
    env.remove(QStringLiteral("VEILBROOK_TEXT_CHUNK"));
    if (!chunk.isEmpty())
        env.insert(QStringLiteral("VEILBROOK_TEXT_CHUNK"), chunk);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(VEILBROOK_CLI_PATH), { QStringLiteral("--report") });
    EXPECT_TRUE(tool.waitForStarted(10000));
    tool.write(input);
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(60000));
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
        tool.readAllStandardError() };
}

QString sourceResources()
{
    return QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources");
}
QString builtResources()
{
    return QFileInfo(QStringLiteral(VEILBROOK_CLI_PATH)).dir().filePath(QStringLiteral("resources"));
}

// The first line where two texts part, for a readable failure.
std::string firstDifference(const QByteArray& actual, const QByteArray& expected)
{
    const auto a = actual.split('\n');
    const auto e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : QByteArray("<none>");
        const QByteArray y = i < e.size() ? e[i] : QByteArray("<none>");
        if (x != y)
            return "line " + std::to_string(i + 1) + "\n  got:      " + x.left(300).toStdString()
                + "\n  expected: " + y.left(300).toStdString();
    }
    return "same lines, different bytes";
}

struct Reading {
    const char* name;
    bool packs; // the resources built beside the tool, packs included
    const char* chunk; // units per chunk; empty: the default
};

class TextRoadFixture : public ::testing::TestWithParam<Reading> { };

TEST_P(TextRoadFixture, RedactedTextAndReportEqualTheStoredOnes)
{
    const Reading reading = GetParam();
    const QString resources = reading.packs ? builtResources() : sourceResources();
    if (reading.packs) {
        ASSERT_TRUE(QFileInfo::exists(resources + QStringLiteral("/name-tagger/lexicon.pack"))) << "packs not built";
    }
    const auto run
        = redactWithReport(readData(QStringLiteral("fixture.txt")), resources, QString::fromLatin1(reading.chunk));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray expectedOut = readData(QStringLiteral("expected-output.txt"));
    const QByteArray expectedReport = readData(QStringLiteral("expected-report.json"));
    EXPECT_TRUE(run.out == expectedOut) << firstDifference(run.out, expectedOut);
    EXPECT_TRUE(run.err == expectedReport) << firstDifference(run.err, expectedReport);
}

// Chunks of about 1,000 and 3,000 UTF-16 units: a chunk never splits a line,
// so the long line stays whole in one of them.
INSTANTIATE_TEST_SUITE_P(Readings, TextRoadFixture,
    ::testing::Values(Reading { "WholeFromText", false, "" }, Reading { "WholeFromPacks", true, "" },
        Reading { "Chunks1000FromPacks", true, "1000" }, Reading { "Chunks3000FromText", false, "3000" }),
    [](const auto& info) { return std::string(info.param.name); });

// The packs made at build time are the record of the lists that ship: a list
// changed since (here a given name added to a copy of the resources) fails the
// run instead of being used or silently set aside.
TEST(TextRoadPacks, ListsThatDifferFromWhatThePacksWereMadeFromFailTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("resources"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-r"), builtResources(), copy }), 0);
    QFile names(copy + QStringLiteral("/given-names.json"));
    ASSERT_TRUE(names.open(QIODevice::ReadOnly));
    QByteArray json = names.readAll();
    names.close();
    const qsizetype brace = json.lastIndexOf('}');
    ASSERT_GT(brace, 0);
    json.insert(brace, ", \"added for a test\": [\"Qzzyx\"]");
    ASSERT_TRUE(names.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(names.write(json), json.size());
    names.close();

    const QByteArray text = "Seen qzzyx today.\n";
    EXPECT_EQ(redactWithReport(text, builtResources()).out, text);
    const auto refused = redactWithReport(text, copy);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    EXPECT_TRUE(refused.err.contains("changed or damaged since this program was built")) << refused.err.toStdString();
}

} // namespace
