#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run veilbrook(const QStringList& args, const QByteArray& input,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
    const QString& program = QStringLiteral(VEILBROOK_CLI_PATH))
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    EXPECT_TRUE(tool.waitForStarted(10000));
    tool.write(input);
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(30000));
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
        tool.readAllStandardError() };
}

bool keyringAvailable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || !qEnvironmentVariableIsEmpty("VEILBROOK_REQUIRE_KEYRING");
}

} // namespace

TEST(TextCommand, RedactsStandardInputToStandardOutput)
{
    const auto run = veilbrook({}, "SSN 123-45-6789, MRN: 00412345\n");
    EXPECT_EQ(run.exitCode, 0);
    // Other detectors of the list may add tokens of their own around these.
    EXPECT_TRUE(run.out.startsWith("SSN [SSN_1], ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith(": [MRN_1]\n")) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty());
}

TEST(TextCommand, ReportIsOneJsonObjectOfCountsAndRowsWithoutValues)
{
    const QByteArray text = "SSN 123-45-6789 and 123-45-6789, MRN: 00412345";
    const auto run = veilbrook({ "--report" }, text);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "SSN [SSN_1] and [SSN_1], MRN: [MRN_1]");
    QJsonParseError error;
    const auto report = QJsonDocument::fromJson(run.err, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.err.toStdString();
    EXPECT_EQ(report["counts"].toObject()["ssn"].toInt(), 2);
    EXPECT_EQ(report["counts"].toObject()["mrn"].toInt(), 1);
    const auto rows = report["findings"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const auto first = rows[0].toObject();
    EXPECT_EQ(first.keys(), (QStringList { "confidence", "length", "source", "start", "token", "type" }));
    EXPECT_EQ(first["type"].toString(), "ssn");
    EXPECT_EQ(first["token"].toString(), "[SSN_1]");
    EXPECT_EQ(first["source"].toString(), "regex");
    EXPECT_EQ(first["start"].toInt(), 4);
    EXPECT_EQ(first["length"].toInt(), 11);
    EXPECT_FALSE(run.err.contains("123-45-6789"));
    EXPECT_FALSE(run.err.contains("00412345"));
}

TEST(TextCommand, ReportCountsUserPerceivedCharacters)
{
    const QByteArray text = QString::fromUtf8("\U0001F468\u200D\U0001F469 e\u0301 SSN 123-45-6789").toUtf8();
    const auto run = veilbrook({ "--report" }, text);
    ASSERT_EQ(run.exitCode, 0);
    const auto row = QJsonDocument::fromJson(run.err).object()["findings"].toArray()[0].toObject();
    EXPECT_EQ(row["start"].toInt(), 8);
    EXPECT_EQ(run.out, QString::fromUtf8("\U0001F468\u200D\U0001F469 e\u0301 SSN [SSN_1]").toUtf8());
}

TEST(TextCommand, TextWithoutFindingsAndEmptyInputPassThroughByteForByte)
{
    // Every byte of the literal, the NUL inside it included.
    static const char bytes[] = "\xEF\xBB\xBFNothing to see\r\nhere \xE2\x80\x94 at all.\0tail";
    const QByteArray plain(bytes, sizeof bytes - 1);
    auto run = veilbrook({}, plain);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, plain);

    run = veilbrook({ "--report" }, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(run.err).object()["findings"].toArray().size(), 0);
}

TEST(TextCommand, RedactedTextKeepsEveryOtherCharacterByteForByte)
{
    // Characters of one to four bytes at every place in a block of eight
    // units, right against the tokens, and a long text whose slices of the
    // output end inside runs of such characters.
    QStringList cases;
    for (const QString& other : { QStringLiteral("\u00e9"), QStringLiteral("\u20ac"), QStringLiteral("\U0001F600") })
        for (int before = 0; before < 9; ++before)
            cases << QString(before, QLatin1Char('a')) + other + QStringLiteral(" SSN %1") + other
                    + QStringLiteral(" tail");
    QString block = QStringLiteral(". \u00e9\u20ac\U0001F600 ");
    cases << block.repeated(150000) + QStringLiteral("SSN %1\n") + block.repeated(150000) + QStringLiteral("SSN %1");
    for (const QString& text : cases) {
        const auto run = veilbrook({}, text.arg(QStringLiteral("123-45-6789")).toUtf8());
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, text.arg(QStringLiteral("[SSN_1]")).toUtf8()) << text.left(40).toStdString();
    }
}

TEST(TextCommand, ANameAfterShorthandRepeatedOnOneLineIsCoveredEveryTime)
{
    // Notes capitalise "Pt" anywhere: the name after it is covered each time, in a short note and on a line long
    // enough to be read in chunks.
    const QByteArray clause = "Pt Rosalind Achterberg, ";
    for (const QByteArray& text : { clause + "Pt Rosalind Achterberg\n", clause.repeated(30000) + "Pt seen\n" }) {
        const auto run = veilbrook({ "--report" }, text);
        ASSERT_EQ(run.exitCode, 0) << run.err.left(200).toStdString();
        EXPECT_FALSE(run.out.contains("Achterberg")) << run.out.left(200).toStdString();
        EXPECT_FALSE(run.out.contains("Rosalind")) << run.out.left(200).toStdString();
        EXPECT_EQ(run.out.count("Pt [NAME_1]"), text.count("Pt Rosalind Achterberg"));
    }
}

TEST(TextCommand, InvalidUtf8FailsClosed)
{
    for (const QByteArray& bad : { QByteArray("SSN 123-45-6789 \xC0\xAF"), QByteArray("\xED\xA0\x80 x"),
             QByteArray("truncated \xE2\x82"), QByteArray("\xFF") }) {
        const auto run = veilbrook({ "--report" }, bad);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("not valid UTF-8")) << run.err.toStdString();
    }
}

TEST(TextCommand, StandardInputFromAFileIsReadWholeLikeAPipe)
{
    // Long enough to be read into a buffer sized from the file, with letters
    // of two and three bytes on every line and findings at both ends.
    QByteArray longText = "SSN 123-45-6789\n";
    while (longText.size() < (3 << 20))
        longText += "Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 12 \xE2\x80\x94 line of plain words\n";
    longText += "MRN: 00412345";
    // Four-byte letters take two units each: the parts' counts must hold them.
    QByteArray wideText = "SSN 123-45-6789\n";
    while (wideText.size() < (3 << 20))
        wideText += "smile \xF0\x9F\x98\x80 \xF0\x9D\x90\x80\xC3\xA9 line of plain words\n";
    wideText += "MRN: 00412345";
    // A long input is decoded in parts, one per core, the first cut near a
    // third of it on three cores or more: a character across the cut, and
    // broken ones at it and at the end.
    QByteArray plainText = "SSN 123-45-6789\n";
    while (plainText.size() < (3 << 20))
        plainText += "a line of plain words and 12 numbers\n";
    plainText += "MRN: 00412345";
    // Long enough to be encoded in slices on several threads, with findings
    // and four-byte letters close enough to meet the cuts between slices (a
    // line of 45 letters before it puts cuts of slices of a million units
    // inside a finding and between the halves of a pair).
    QByteArray densePlainText;
    for (int k = 0; densePlainText.size() < (9 << 19); ++k)
        densePlainText
            += k % 2 ? "a line of plain words SSN 123-45-6789 \xF0\x9F\x98\x80\n" : "\xF0\x9F\x98\x80x 123-45-6789\n";
    auto withAtThird = [&](const QByteArray& bytes, qsizetype before) {
        QByteArray text = plainText;
        return text.insert((text.size() + bytes.size()) / 3 - before, bytes);
    };
    // Long enough to be read in parts on several threads from where standard
    // input stands, and decoded in parts of half a mebibyte: characters
    // across where those parts meet, bad bytes there, and a file whose start
    // was read already.
    constexpr qsizetype partCut = qsizetype(3) << 19;
    QByteArray partsText = "SSN 123-45-6789\n";
    while (partsText.size() < (5 << 20))
        partsText += "a line of plain words and 12 numbers\n";
    partsText += "MRN: 00412345";
    auto withAt = [&](const QByteArray& bytes, qsizetype at) { return QByteArray(partsText).insert(at, bytes); };
    const struct {
        const char* name;
        QByteArray bytes;
        bool valid;
        qsizetype readBefore = 0; // bytes of the file read before the tool starts
    } cases[] = {
        { "long", longText, true },
        { "long, with four-byte letters", wideText, true },
        // Only four-byte letters, thousands in a row: their lead bytes fall in
        // the same places of every block the counting reads.
        { "long run of four-byte letters",
            "SSN 123-45-6789\n" + QByteArray("\xF0\x9F\x98\x80").repeated(1 << 20) + "\nMRN: 00412345", true },
        { "long, with findings on every line",
            "SSN 123-45-6789\n" + QByteArray(45, 'x') + "\n" + densePlainText + "MRN: 00412345", true },
        { "empty", QByteArray(), true },
        { "invalid", QByteArray("SSN 123-45-6789 \xC0\xAF"), false },
        { "four bytes across a cut", withAtThird("\xF0\x9F\x98\x80", 2), true },
        { "lead byte before a cut", withAtThird("\xE2\x82", 2), false },
        { "continuation bytes after a cut", withAtThird("\x80\x80\x80\x80", 0), false },
        { "long, truncated at the end", longText + "\xE2\x82", false },
        { "four bytes across a part", withAt("\xF0\x9F\x98\x80", partCut - 2), true },
        { "three continuation bytes after a part", withAt("\xF0\x9F\x98\x80", partCut - 1), true },
        { "a character ending at a part", withAt("\xE2\x82\xAC", partCut - 3), true },
        { "lead byte before a part", withAt("\xE2\x82", partCut - 2), false },
        { "four continuation bytes after a part", withAt("\x80\x80\x80\x80", partCut), false },
        { "bad byte far from a part", withAt("\xFF", partCut + 1000), false },
        { "start already read", partsText, true, 1000 },
        { "start already read, a character across a part", withAt("\xF0\x9F\x98\x80", partCut + 998), true, 1000 },
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        QProcess tool;
        tool.setStandardInputFile(path);
        if (c.readBefore == 0) {
            tool.start(VEILBROOK_CLI_PATH, {});
        } else {
            // dd reads exactly the bytes asked for from a file, and the tool
            // takes the rest from there.
            tool.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"),
                    QStringLiteral("dd of=/dev/null bs=%1 count=1 2>/dev/null; exec \"$0\"").arg(c.readBefore),
                    QStringLiteral(VEILBROOK_CLI_PATH) });
        }
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QByteArray out = tool.readAllStandardOutput();
        if (!c.valid) {
            EXPECT_NE(tool.exitCode(), 0);
            EXPECT_TRUE(out.isEmpty());
            EXPECT_TRUE(tool.readAllStandardError().contains("not valid UTF-8"));
            continue;
        }
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const auto piped = veilbrook({}, c.bytes.mid(c.readBefore));
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_TRUE(out == piped.out) << "sizes " << out.size() << " and " << piped.out.size();
        if (!c.bytes.isEmpty()) {
            if (c.readBefore == 0) {
                EXPECT_TRUE(out.startsWith("SSN [SSN_1]\n"));
            }
            EXPECT_TRUE(out.endsWith(": [MRN_1]"));
        }
        // Plain lines hold nothing to redact: all else comes back as it was.
        if (c.bytes.contains("a line of plain words")) {
            EXPECT_TRUE(
                out == c.bytes.mid(c.readBefore).replace("123-45-6789", "[SSN_1]").replace("00412345", "[MRN_1]"));
        }
    }
}

TEST(TextCommand, UnknownModeIsAUsageError)
{
    const auto run = veilbrook({ "--mode", "pseudonymize" }, "SSN 123-45-6789");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("unknown mode 'pseudonymize'"));
}

TEST(TextCommand, PseudonymiseModeGivesStableKeyedTokens)
{
    if (!keyringAvailable())
        GTEST_SKIP() << "no Secret Service in this environment";
    const auto first = veilbrook({ "--mode", "pseudonymise", "--report" }, "SSN 123-45-6789 and 123-45-6789");
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const auto match
        = QRegularExpression("^SSN (SSN_[0-9A-F]{8}) and (SSN_[0-9A-F]{8})$").match(QString::fromUtf8(first.out));
    ASSERT_TRUE(match.hasMatch()) << first.out.toStdString();
    EXPECT_EQ(match.captured(1), match.captured(2));
    // The key lives in the keyring: a second run gives the same pseudonym.
    const auto second = veilbrook({ "--mode", "pseudonymise" }, "123-45-6789");
    EXPECT_EQ(QString::fromUtf8(second.out), match.captured(1));
}

TEST(TextCommand, PseudonymiseModeWithoutAKeyringFailsClosed)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veilbrook-test-bus");
    const auto run = veilbrook({ "--mode", "pseudonymise" }, "SSN 123-45-6789", env);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("keyring")) << run.err.toStdString();
}

// The keyring is reached through a module beside the tool: a tool without it
// still redacts, and refuses to pseudonymise with a sentence naming the module.
TEST(TextCommand, WithoutTheKeyringModuleRedactsAndRefusesToPseudonymise)
{
    QTemporaryDir dir;
    const QString tool = dir.filePath("veilbrook");
    ASSERT_TRUE(QFile::copy(VEILBROOK_CLI_PATH, tool));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VEILBROOK_RESOURCES", QFileInfo(VEILBROOK_CLI_PATH).dir().filePath("resources"));

    const auto redacted = veilbrook({}, "SSN 123-45-6789", env, tool);
    EXPECT_EQ(redacted.exitCode, 0) << redacted.err.toStdString();
    EXPECT_EQ(redacted.out, "SSN [SSN_1]");

    const auto refused = veilbrook({ "--mode", "pseudonymise" }, "SSN 123-45-6789", env, tool);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_TRUE(refused.err.contains("veilbrook-keyring.so could not be loaded")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("nothing was redacted")) << refused.err.toStdString();
}

// The text form hands every other form to the program beside it, so that it
// loads none of their libraries; the libraries it carries inside itself must
// not bring another along through a symbol that library happens to export.
TEST(TextCommand, LoadsNoImageDocumentOrKeyringLibrary)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_TRACE_LOADED_OBJECTS", "1"); // the loader lists what it would load, and stops
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(VEILBROOK_CLI_PATH), {});
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QString loaded = QString::fromLocal8Bit(tool.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains("libQt6Core")) << loaded.toStdString();
    for (const char* library : { "libQt6Gui", "libtesseract", "libopencv", "libpoppler", "libavcodec", "libZXing",
             "libzip", "libxml2", "libsecret", "libcrypto" })
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
}

// A session bus on which the Secret Service is only startable (its daemon
// would be started on demand and would prompt for a new keyring on the
// display): the tool neither starts it nor waits for a prompt.
TEST(TextCommand, PseudonymiseModeOnABusWithoutARunningKeyringFailsAtOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        GTEST_SKIP() << "dbus-run-session is not installed";
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess tool;
    tool.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral("dbus-run-session"),
        { QStringLiteral("--"), QStringLiteral(VEILBROOK_CLI_PATH), QStringLiteral("--mode"),
            QStringLiteral("pseudonymise") });
    ASSERT_TRUE(tool.waitForStarted(10000));
    tool.write("Patient John Smith, SSN 123-45-6789\n");
    tool.closeWriteChannel();
    // Far below the keyring's own D-Bus time-out (25 s), which a prompt would
    // run into; the measured time is printed.
    const bool finished = tool.waitForFinished(15000);
    if (!finished)
        tool.kill();
    ASSERT_TRUE(finished) << "the tool waited for the keyring";
    std::cout << "pseudonymise without a running keyring: exit after " << clock.elapsed() << " ms\n";
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(tool.readAllStandardError().contains("keyring"));
}
