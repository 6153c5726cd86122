#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CommandLine, NoInputPrintsUsageToStandardErrorAndFails)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(VEILBROOK_CLI_PATH, { "--no-such-form" });
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(tool.readAllStandardError().startsWith("usage: veilbrook"));
}

TEST(CommandLine, HelpPrintsUsageToStandardOutput)
{
    QProcess tool;
    tool.start(VEILBROOK_CLI_PATH, { "--help" });
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().startsWith("usage: veilbrook"));
}

// The text forms (standard input, one plain text file) run in the tool
// itself; every other form is handed to the program beside it. Without that
// program those forms fail with a reason and write nothing, while the text
// forms still work.
TEST(CommandLine, FormsOtherThanTextFailClosedWithoutTheProgramBesideTheTool)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lonely = folder.filePath(QStringLiteral("veilbrook"));
    ASSERT_TRUE(QFile::copy(VEILBROOK_CLI_PATH, lonely));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEILBROOK_RESOURCES"),
        QFileInfo(QStringLiteral(VEILBROOK_CLI_PATH)).absolutePath() + QStringLiteral("/resources"));

    const QString document = folder.filePath(QStringLiteral("note.txt"));
    QFile note(document);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Seen by Dr Harriet Quenby on 03/04/2021.\n");
    note.close();
    // The same note in a file whose name does not say it is plain text.
    const QString unnamed = folder.filePath(QStringLiteral("note"));
    ASSERT_TRUE(QFile::copy(document, unnamed));
    const QList<QStringList> otherForms = {
        { unnamed },
        { QStringLiteral("--allow-unchecked"), document },
        { QStringLiteral("--doc"), document, folder.filePath(QStringLiteral("out.txt")) },
        { QStringLiteral("--image"), document, folder.filePath(QStringLiteral("out.png")) },
        { QStringLiteral("--deid"), document, folder.filePath(QStringLiteral("out.dcm")) },
        { QStringLiteral("--mode"), QStringLiteral("bogus") },
    };
    for (const QStringList& arguments : otherForms) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.setStandardInputFile(document);
        tool.start(lonely, arguments);
        ASSERT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), 1);
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(tool.readAllStandardError().contains("veilbrook-files"));
    }

    QProcess text;
    text.setProcessEnvironment(environment);
    text.setStandardInputFile(document);
    text.start(lonely, { QStringLiteral("--report") });
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_EQ(text.exitCode(), 0);
    EXPECT_EQ(text.readAllStandardOutput(), "Seen by Dr [NAME_1] on [DATE_1].\n");

    QProcess file;
    file.setProcessEnvironment(environment);
    file.start(lonely, { QStringLiteral("--report"), document });
    ASSERT_TRUE(file.waitForFinished(30000));
    EXPECT_EQ(file.exitCode(), 0);
    EXPECT_EQ(file.readAllStandardOutput(), "Seen by Dr [NAME_1] on [DATE_1].\n");
    EXPECT_EQ(file.readAllStandardError(), "{\"counts\":{\"date\":1,\"name\":1}}\n");
}

// A plain text file is read and redacted by the tool itself, and it says
// exactly what the program beside it says of the same file: the output, the
// report, the exit status and the reason for a failure (markup whose
// character references are decoded, CR LF line ends, bytes that are not
// UTF-8, text in UTF-16 without a byte-order mark, an empty file, a folder
// and a missing file named as text).
TEST(CommandLine, PlainTextFileIsRedactedAsTheFilesProgramDoes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        const char* name;
        QByteArray bytes; // a folder when null
    } cases[] = {
        { "markup.txt", "<p>&#72;ello Dr &#77;&#97;ry Quenby, call 555-867-5309</p>\n" },
        { "visit.csv", "Seen by Dr Harriet Quenby on 03/04/2021.\r\nMRN: 61830257\r\n" },
        { "bad.txt", QByteArray("\xff\xfe\xc3note", 7) },
        { "wide.json", QByteArray("{\0\"\0a\0\"\0:\0 \0\"\0b\0\"\0}\0", 20) },
        { "empty.md", QByteArray("") },
        { "folder.txt", QByteArray() },
        { "missing.hl7", "-" },
    };
    const QString files
        = QFileInfo(QStringLiteral(VEILBROOK_CLI_PATH)).absolutePath() + QStringLiteral("/veilbrook-files");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        if (c.bytes.isNull()) {
            ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromLatin1(c.name)));
        } else if (c.bytes != "-") {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }
        for (const QStringList& arguments :
            { QStringList { path }, QStringList { QStringLiteral("--report"), path } }) {
            QProcess tool;
            tool.start(VEILBROOK_CLI_PATH, arguments);
            QProcess other;
            other.start(files, arguments);
            ASSERT_TRUE(tool.waitForFinished(30000));
            ASSERT_TRUE(other.waitForFinished(30000));
            EXPECT_EQ(tool.exitCode(), other.exitCode());
            EXPECT_EQ(tool.readAllStandardOutput(), other.readAllStandardOutput());
            EXPECT_EQ(tool.readAllStandardError(), other.readAllStandardError());
        }
    }
}

// A long file is written out a slice at a time: a character of two UTF-16
// units that straddles where a slice would end is written whole, by the tool
// and by the program beside it, and nothing is lost or doubled.
TEST(CommandLine, LongFileIsWrittenWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("long.txt"));
    const QByteArray bytes = QByteArray((1 << 20) - 1, 'a') + "\xF0\x9F\x98\x80 \xC2\xB0.\n";
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    const QString files
        = QFileInfo(QStringLiteral(VEILBROOK_CLI_PATH)).absolutePath() + QStringLiteral("/veilbrook-files");
    for (const QString& program : { QStringLiteral(VEILBROOK_CLI_PATH), files }) {
        SCOPED_TRACE(program.toStdString());
        QProcess tool;
        tool.start(program, { path });
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0);
        const QByteArray written = tool.readAllStandardOutput();
        EXPECT_EQ(written.size(), bytes.size());
        EXPECT_TRUE(written == bytes);
    }
}
