// The tool is a gate: whatever leaves on standard output with status 0 is
// trusted as clean. When something inside it cannot do its whole job, it
// fails: a non-zero status, nothing on standard output and one sentence on
// standard error saying why.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A note with invented identifiers that the name detectors, the rules and a
// custom rule each have something to find in.
const QByteArray kNote = "Pt Tessa Varnell seen 3/4/2024, SSN 219-09-9999, linked TCK-4411. f/u 2 wk.\n";

class FailClosedTest : public ::testing::Test {
protected:
    QString sharedFolder() const { return m_home.filePath(QStringLiteral("K7RQ2M9XVD.group.com.quorvat.veilbrook")); }
    QString rulesFile() const { return QDir(sharedFolder()).filePath(QStringLiteral("custom-rules.json")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("VEILBROOK_DEBUG"));
        return env;
    }

    ToolRun veilbrook(const QByteArray& input, const QStringList& args = {}, QProcessEnvironment env = {},
        const QString& program = QStringLiteral(VEILBROOK_CLI_PATH))
    {
        QProcess tool;
        tool.setProcessEnvironment(env.isEmpty() ? environment() : env);
        tool.start(program, args);
        EXPECT_TRUE(tool.waitForStarted(10000));
        tool.write(input);
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(120000));
        return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
            tool.readAllStandardError() };
    }

    void writeRules(const QByteArray& bytes)
    {
        QDir().mkpath(sharedFolder());
        QFile file(rulesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A copy of the shipped resources with one file replaced.
    QString resourcesWith(const QString& name, const QByteArray& bytes)
    {
        const QString source = QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources");
        const QString copy = m_home.filePath(QStringLiteral("resources"));
        QDir(copy).removeRecursively(); // each case damages one file only
        std::function<void(const QString&, const QString&)> copyTree = [&](const QString& from, const QString& to) {
            QDir().mkpath(to);
            for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString target = QDir(to).filePath(entry.fileName());
                if (entry.isDir())
                    copyTree(entry.filePath(), target);
                else
                    QFile::copy(entry.filePath(), target);
            }
        };
        copyTree(source, copy);
        QFile::remove(QDir(copy).filePath(name));
        QFile file(QDir(copy).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return copy;
    }

    QTemporaryDir m_home;
};

// The shipped rules resource without its rules of `type`, written as JSON.
QByteArray shippedRulesWithout(const QString& type)
{
    QFile file(QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources/ruleset.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject resource = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray kept;
    for (const QJsonValue& rule : resource.value(QStringLiteral("rules")).toArray())
        if (rule.toObject().value(QStringLiteral("type")).toString() != type)
            kept.append(rule);
    EXPECT_GT(kept.size(), 0);
    EXPECT_LT(kept.size(), resource.value(QStringLiteral("rules")).toArray().size());
    resource.insert(QStringLiteral("rules"), kept);
    return QJsonDocument(resource).toJson();
}

// Fails closed: status non-zero, standard output empty, one line on standard
// error that names the cause (`expected` is part of that sentence).
void expectRefusal(const ToolRun& run, const char* expected, const char* what)
{
    EXPECT_NE(run.exitCode, 0) << what;
    EXPECT_TRUE(run.out.isEmpty()) << what << ": " << run.out.constData();
    EXPECT_EQ(run.err.count('\n'), 1) << what << ": " << run.err.constData();
    EXPECT_TRUE(run.err.startsWith("veilbrook: ")) << what << ": " << run.err.constData();
    EXPECT_TRUE(run.err.contains(expected)) << what << ": " << run.err.constData();
    EXPECT_TRUE(run.err.contains("nothing was redacted")) << what << ": " << run.err.constData();
    EXPECT_FALSE(run.err.contains("Varnell")) << what;
}

} // namespace

TEST_F(FailClosedTest, DamagedResourcesFailTheRun)
{
    struct Case {
        const char* file;
        QByteArray bytes;
        const char* expected;
    };
    const Case cases[] = {
        { "given-names.json", "garbage{{", "could not check the text" },
        { "given-names.json", R"({"female": ["anna", 7]})", "could not check the text" },
        { "ruleset.json", R"({"version": 1, "rules": [{"type": "ssn"}]})", "redaction failed" },
        { "ruleset.json",
            R"({"version": 1, "rules": [{"type": "ssn", "name": "Bad", "pattern": "(", "confidence": 1}]})",
            "redaction failed" },
        // Still well-formed, but not what ships: rules or words would be silently off.
        { "ruleset.json", shippedRulesWithout(QStringLiteral("ssn")),
            "changed or damaged since this program was built" },
        { "ruleset.json", R"({"version": 1, "rules": []})", "changed or damaged since this program was built" },
        { "name-tagger/surnames.txt", "", "could not check the text" },
        { "name-tagger/clinical-terms.txt", "# nothing left\n", "could not check the text" },
        { "given-names.json", "", "could not check the text" },
    };
    for (const Case& c : cases) {
        auto env = environment();
        env.insert(QStringLiteral("VEILBROOK_RESOURCES"), resourcesWith(QString::fromUtf8(c.file), c.bytes));
        expectRefusal(veilbrook(kNote, {}, env), c.expected, c.file);
    }
}

TEST_F(FailClosedTest, CustomRulesThatCannotBeAppliedFailTheRun)
{
    const QByteArray good = R"({"rules": [{"caseInsensitive": false, "id": "8A3F5C2E-1B4D-4E6F-9A7B-0C1D2E3F4A5B",
        "isEnabled": true, "name": "Ticket", "pattern": "TCK-[0-9]+"}], "version": 1})";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* expected;
    };
    const Case cases[] = {
        { "a folder in the file's place", [&] { QDir().mkpath(rulesFile()); }, "could not be read" },
        { "a link that leads nowhere readable",
            [&] {
                QDir().mkpath(sharedFolder());
                QFile::link(rulesFile(), rulesFile()); // a link to itself cannot be opened
            },
            "could not be read" },
        { "a link to a file that is gone (a drive not mounted)",
            [&] {
                QDir().mkpath(sharedFolder());
                QFile::link(m_home.filePath(QStringLiteral("unmounted/custom-rules.json")), rulesFile());
            },
            "could not be read" },
        { "a FIFO in the file's place (never waited on)",
            [&] {
                QDir().mkpath(sharedFolder());
                ASSERT_EQ(::mkfifo(QFile::encodeName(rulesFile()).constData(), 0600), 0);
            },
            "could not be read" },
        { "a damaged file", [&] { writeRules("hello"); }, "is damaged" },
        { "a file of a newer format", [&] { writeRules(QByteArray(good).replace("\"version\": 1", "\"version\": 2")); },
            "newer version of VeilBrook (format 2)" },
        { "an entry with a bad id", [&] { writeRules(QByteArray(good).replace("8A3F5C2E-", "not-a-uuid-")); },
            "has entry 1 that could not be read" },
        { "a pattern that does not compile", [&] { writeRules(QByteArray(good).replace("TCK-[0-9]+", "TCK-[0-9+")); },
            "Custom rule 'Ticket' is not a valid pattern" },
    };
    for (const Case& c : cases) {
        QDir(sharedFolder()).removeRecursively();
        c.arrange();
        expectRefusal(veilbrook(kNote), c.expected, c.what);
        expectRefusal(veilbrook(kNote, { QStringLiteral("--report") }), c.expected, c.what);
    }

    // The same rules, readable: the run succeeds and the rule applies.
    QDir(sharedFolder()).removeRecursively();
    writeRules(good);
    const ToolRun run = veilbrook(kNote);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.contains("[CUSTOM_1]")) << run.out.constData();
    // A disabled rule that does not compile is not applied and fails nothing.
    writeRules(
        QByteArray(good).replace("TCK-[0-9]+", "TCK-[0-9+").replace("\"isEnabled\": true", "\"isEnabled\": false"));
    EXPECT_EQ(veilbrook(kNote).exitCode, 0);
}

TEST_F(FailClosedTest, JsonValuesThatCannotBeReadFailTheRun)
{
    const QByteArray truncated = R"({"patient_name": "Tessa Varnell", "zip": ["10001", "94)";
    expectRefusal(veilbrook(truncated), "JSON field detector could not check the text", "an unclosed array");
}

// Text in a wide encoding written without a byte-order mark is valid UTF-8
// with a NUL beside every character, and no identifier in it would be found:
// it is refused, with the encoding named and the way to convert it.
TEST_F(FailClosedTest, WideTextWithoutAByteOrderMarkIsRefused)
{
    const QString note = QString::fromUtf8(kNote) + QStringLiteral("cb 617-555-0198\n");
    struct Case {
        QStringConverter::Encoding encoding;
        const char* name;
    };
    const Case cases[] = {
        { QStringConverter::Utf16LE, "UTF-16LE" },
        { QStringConverter::Utf16BE, "UTF-16BE" },
        { QStringConverter::Utf32LE, "UTF-32LE" },
        { QStringConverter::Utf32BE, "UTF-32BE" },
    };
    for (const Case& c : cases) {
        QStringEncoder encoder(c.encoding, QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(note);
        const ToolRun run = veilbrook(bytes);
        expectRefusal(run, c.name, c.name);
        EXPECT_TRUE(run.err.contains(QByteArray("iconv -f ") + c.name + " -t UTF-8")) << run.err.constData();
        expectRefusal(veilbrook(bytes, { QStringLiteral("--report") }), c.name, c.name);
    }
}

// An identifier with characters in it that a screen does not draw, spaces of
// another width, or fullwidth digits and signs is shown whole wherever those
// are dropped or drawn as ASCII: the run fails, or what it writes holds none
// of the identifier, read as a screen shows it.
TEST_F(FailClosedTest, IdentifiersHiddenByInvisibleOrWideCharactersDoNotPassInClear)
{
    using namespace std::literals;
    struct Case {
        std::u16string_view text;
        std::vector<const char*> planted;
    };
    const std::vector<Case> cases = {
        { u"0740 s/o: pt in 12B, SSN 482-17\u0000-6093 per facesheet\n"sv, { "482", "6093" } },
        { u"0740 s/o: pt in 12B, SSN 482\u200B-17-6093 per facesheet\n", { "482", "6093" } },
        { u"0740 s/o: pt in 12B, SSN 48\u20602-17-6093 per facesheet\n", { "482", "6093" } },
        { u"0740 s/o: pt in 12B, SSN 482-17-60\uFEFF93 per facesheet\n", { "482", "6093" } },
        { u"0740 s/o: pt in 12B, SSN 482-1\u00AD7-6093 per facesheet\n", { "482", "6093" } },
        { u"0740 s/o: pt in 12B, SSN \u2066482-17-6093\u2069 per facesheet\n", { "482", "6093" } },
        { u"Pt Tessa\u0000Varnell, 71F, adm for CHF exac.\n"sv, { "Tessa", "Varnell" } },
        { u"Pt Tessa\u200BVarnell, 71F, adm for CHF exac.\n", { "Tessa", "Varnell" } },
        { u"Pt Tessa \u200BVarnell, 71F, adm for CHF exac.\n", { "Tessa", "Varnell" } },
        { u"[09:14] nurse: daughter says call her back on 617\u2009555\u20090198\n", { "555", "0198" } },
        { u"[09:14] nurse: daughter says call her back on 617\u00A0555\u00A00198\n", { "555", "0198" } },
        { u"[09:14] nurse: daughter says call her back on (617)\u202F555-0198\n", { "555", "0198" } },
        { u"Labs drawn. MRN: \uff10\uff10\uff17\uff13\uff11\uff19\uff14\uff12, bed 4\n", { "731942" } },
        { u"From: billing\nReply to t.varnell58\uff20mailbox.net with the form.\n", { "varnell58", "mailbox" } },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text.data(), qsizetype(c.text.size()));
        const ToolRun run = veilbrook(text.toUtf8());
        const std::string what = text.toUtf8().toStdString();
        if (run.exitCode != 0) {
            EXPECT_TRUE(run.out.isEmpty()) << what;
            continue;
        }
        // What leaves, as a screen shows it.
        QString shown;
        for (const QChar ch : QString::fromUtf8(run.out)) {
            if (ch.unicode() == 0 || ch.category() == QChar::Other_Format)
                continue;
            if (ch.category() == QChar::Separator_Space)
                shown += QLatin1Char(' ');
            else if (ch.unicode() >= 0xFF01 && ch.unicode() <= 0xFF5E)
                shown += QChar(ch.unicode() - 0xFEE0);
            else
                shown += ch;
        }
        for (const char* planted : c.planted)
            EXPECT_FALSE(shown.contains(QLatin1String(planted), Qt::CaseInsensitive))
                << what << " -> " << shown.toStdString();
    }
}

TEST_F(FailClosedTest, InputsBeyondTheCapAreRefused)
{
    QByteArray big(64 * 1024 * 1024 + 1, 'a');
    const ToolRun run = veilbrook(big);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("larger than 64 MiB")) << run.err.constData();

    // A file on standard input is refused from its size, before it is read.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("big.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(64) * 1024 * 1024 + 1));
    file.close();
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.setStandardInputFile(file.fileName());
    tool.start(QStringLiteral(VEILBROOK_CLI_PATH), {});
    ASSERT_TRUE(tool.waitForStarted(10000));
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(tool.readAllStandardError().contains("larger than 64 MiB"));
}

TEST_F(FailClosedTest, AReportThatCannotBeWrittenFailsTheRun)
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.setStandardErrorFile(QStringLiteral("/dev/full"));
    tool.start(QStringLiteral(VEILBROOK_CLI_PATH), { QStringLiteral("--report") });
    ASSERT_TRUE(tool.waitForStarted(10000));
    tool.write(kNote);
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
}

// Short of memory, the tool either finishes the whole job or fails closed;
// it never prints a half-redacted text with status 0.
TEST_F(FailClosedTest, ShortOfMemoryTheRunFinishesOrFailsClosed)
{
    QByteArray notes;
    for (int i = 0; notes.size() < 300 * 1024; ++i)
        notes += "Pt Tessa Varnell, MRN: 0041" + QByteArray::number(1000 + i % 9000) + ", seen for f/u HTN.\n";
    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(notes);
    input.close();
    for (const int kilobytes : { 100000, 120000, 140000, 160000, 200000, 240000, 320000 }) {
        const QString script = QStringLiteral("ulimit -v %1; exec \"$0\" < \"$1\"").arg(kilobytes);
        const ToolRun run
            = veilbrook({}, { QStringLiteral("-c"), script, QStringLiteral(VEILBROOK_CLI_PATH), input.fileName() }, {},
                QStringLiteral("/bin/sh"));
        if (run.exitCode == 0) {
            EXPECT_FALSE(run.out.contains("Varnell")) << kilobytes << " KB";
            continue;
        }
        EXPECT_TRUE(run.out.isEmpty()) << kilobytes << " KB";
        EXPECT_FALSE(run.err.isEmpty()) << kilobytes << " KB";
    }
}

// A fault or an abort inside the tool (here sent to it while it waits for
// its input) ends the run as any other failure does: one sentence, a failure
// status.
TEST_F(FailClosedTest, AFaultEndsTheRunWithASentence)
{
    for (const int fault : { SIGSEGV, SIGBUS, SIGABRT }) {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral(VEILBROOK_CLI_PATH), {});
        ASSERT_TRUE(tool.waitForStarted(10000));
        // Its handlers are in place once a thread of it reads standard input.
        const QString tasks = QStringLiteral("/proc/%1/task").arg(tool.processId());
        auto reading = [&tasks] {
            for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile syscall(tasks + QLatin1Char('/') + task + QStringLiteral("/syscall"));
                if (syscall.open(QIODevice::ReadOnly) && syscall.readAll().startsWith("0 0x0 "))
                    return true;
            }
            return false;
        };
        QElapsedTimer waited;
        waited.start();
        while (!reading() && waited.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(reading()) << fault;
        ASSERT_EQ(::kill(pid_t(tool.processId()), fault), 0);
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << fault;
        EXPECT_EQ(tool.exitCode(), 1) << fault;
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty()) << fault;
        EXPECT_TRUE(tool.readAllStandardError().contains("internal failure")) << fault;
    }
}
