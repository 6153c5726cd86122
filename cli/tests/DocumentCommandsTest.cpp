// The document forms of the tool: `veilbrook FILE`, `--doc IN OUT` and
// `--image in.pdf out.pdf`, checked with the system's own converters.

#include "VeilbrookKit/CLIUsageLog.h"
#include "VeilbrookKit/UserRuleStore.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

using namespace veilbrook;

namespace {

// An exit code of -1 stands for a program that crashed.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Feeds the input to the program and collects both output streams once it has ended. An empty
// environment leaves the child with the test's own.
ProgramRun runProgram(
    const QString& program, const QStringList& args, const QProcessEnvironment& env = {}, const QByteArray& input = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    // Marks the end of the input. Without it pandoc, which gets the letter on standard input,
    // would go on waiting for more.
    p.closeWriteChannel();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that has a result.
    EXPECT_TRUE(p.waitForFinished(240000)) << program.toStdString();
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError() };
}

// The name stands in the title, in bold and inside the e-mail address, so it reaches different
// places of the converted document.
const char* const letter = R"(---
title: Visit of Jonah Quimby
---

Patient **Jonah Quimby** was seen today. Call 617-555-0199 or write to jonah.quimby@example.com.
)";

// The search is case-sensitive, so the lower-case name of the address needs an entry of its own.
// The domain is not listed, as it does not point to the person.
const QList<QByteArray> identifiers { "Jonah", "Quimby", "617-555-0199", "jonah.quimby" };

class DocumentCommandsTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    QProcessEnvironment environment() const
    {
        // The tool gets data and configuration folders inside the temporary one, so the user's own
        // rules and settings cannot change a result.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        return env;
    }
    ProgramRun veilbrook(const QStringList& args) const
    {
        return runProgram(QStringLiteral(VEILBROOK_CLI_PATH), args, environment());
    }
    void makeWithPandoc(const QString& name) const
    {
        // pandoc takes the output format from the extension. With -s it writes a complete
        // document, which carries the letter's title as well.
        ASSERT_EQ(runProgram("pandoc", { "-s", "-f", "markdown", "-o", path(name) }, {}, letter).exitCode, 0);
    }
    void write(const QString& name, const QByteArray& data) const { test::writeFileBytes(path(name), data); }
    QByteArray read(const QString& name) const { return test::fileBytes(path(name)); }
    // Lies under the XDG_DATA_HOME handed to the tool, so a rule the test saves here is one the
    // tool loads.
    QString sharedFolder() const { return path("data/K7RQ2M9XVD.group.com.quorvat.veilbrook"); }

    QTemporaryDir dir;
};

// Puts the searched text into the failure message, since the files are gone with the temporary
// folder once the test ends.
void expectNoIdentifier(const QByteArray& seen, const char* where)
{
    for (const QByteArray& id : identifiers)
        EXPECT_FALSE(seen.contains(id)) << where << " still holds " << id.constData() << "\n" << seen.constData();
}

} // namespace

TEST_F(DocumentCommandsTest, FilePrintsTheRedactedPlainText)
{
    makeWithPandoc("notes.docx");
    const ProgramRun run = veilbrook({ path("notes.docx") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    expectNoIdentifier(run.out, "standard output");
    // The bold name is a separate piece of text in the document. The sentence must come out whole
    // around the token, with its spaces kept.
    EXPECT_TRUE(run.out.contains("Patient [NAME_1] was seen today.")) << run.out.constData();
}

TEST_F(DocumentCommandsTest, DocWritesTheSameFormatWithoutIdentifiers)
{
    for (const char* ext : { "docx", "odt", "rtf", "html" }) {
        const QString in = QStringLiteral("in.%1").arg(ext);
        const QString out = QStringLiteral("out.%1").arg(ext);
        makeWithPandoc(in);
        const ProgramRun run = veilbrook({ "--doc", path(in), path(out) });
        ASSERT_EQ(run.exitCode, 0) << ext << ": " << run.err.constData();
        // The summary goes to standard error in this form.
        EXPECT_TRUE(run.err.contains("identifier(s) redacted.")) << run.err.constData();
        // A docx or odt file is a compressed container in which a plain search would miss the
        // words, so the text its converter extracts takes the place of the bytes. For rtf the
        // converted text is added to the raw bytes, so both are searched. An html file is searched
        // as it is.
        QByteArray seen = read(out);
        if (QByteArray(ext) == "docx")
            seen = runProgram("docx2txt", { path(out), "-" }).out;
        else if (QByteArray(ext) == "odt")
            seen = runProgram("odt2txt", { path(out) }).out;
        else if (QByteArray(ext) == "rtf")
            seen += runProgram("unrtf", { "--text", path(out) }).out;
        expectNoIdentifier(seen, ext);
        // An empty output would pass the search for identifiers, so the token has to be there too.
        EXPECT_TRUE(seen.contains("[NAME_1]")) << ext;
    }
}

TEST_F(DocumentCommandsTest, UnreadableInputFailsAndLeavesTheOutputAlone)
{
    write("old.txt", "keep me");
    // The bytes 0xFF and 0xFE do not occur in UTF-8, so the middle cell is not text.
    write("binary.csv", QByteArray("a,\xff\xfe,b\n"));
    write("fake.docx", "not a zip at all");
    // A document of a handled kind says what is wrong with it.
    for (const auto& [input, reason] : { std::pair { "binary.csv", "can't be redacted here" },
             std::pair { "fake.docx", "is named .docx but is not a zip container" },
             std::pair { "missing.txt", "no such file" } }) {
        const ProgramRun run = veilbrook({ "--doc", path(input), path("old.txt") });
        EXPECT_NE(run.exitCode, 0) << input;
        EXPECT_TRUE(run.err.contains(reason)) << input << ": " << run.err.constData();
        // Checked after each input, as they share the one output path.
        EXPECT_EQ(read("old.txt"), QByteArray("keep me"));
    }
    const ProgramRun file = veilbrook({ path("fake.docx") });
    EXPECT_NE(file.exitCode, 0);
    // The form that prints must not leave part of a document on standard output when it fails.
    EXPECT_TRUE(file.out.isEmpty());
}

TEST_F(DocumentCommandsTest, ARunawayUserRuleFailsTheDocumentAndWritesNothing)
{
    // Written to disk, because the tool is another process and loads its rules from there.
    UserRuleStore::save({ UserRule(QUuid::createUuid(), "Letters", "(a+)+$", true, false) }, sharedFolder());
    // The closing b keeps the $ from matching. A backtracking search then tries the ways to share
    // out the forty letters between the two nested repeats, 2 to the power of 39 from the first
    // letter alone, so the rule cannot finish in any useful time.
    write("slow.txt", QByteArray(40, 'a') + "b");
    const ProgramRun run = veilbrook({ "--doc", path("slow.txt"), path("out.txt") });
    EXPECT_NE(run.exitCode, 0);
    // The message names the rule, so the user can tell which one to change.
    EXPECT_TRUE(run.err.contains("Custom rule 'Letters' took too long")) << run.err.constData();
    EXPECT_FALSE(QFile::exists(path("out.txt")));
}

TEST_F(DocumentCommandsTest, ImageFlattensAPdfIntoPagePicturesWithoutText)
{
    QPdfWriter writer(path("in.pdf"));
    // At 72 dots an inch one drawing unit is one point, so the text positions and the page sizes
    // below use the same unit.
    writer.setResolution(72);
    // ExactMatch keeps the size as given instead of taking a standard paper size that comes close.
    auto layout = [](QSizeF size) {
        return QPageLayout(
            QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait, QMarginsF());
    };
    writer.setPageLayout(layout({ 300, 120 }));
    {
        // The painter lives in a block of its own because the PDF is completed when it ends. The
        // checks after the block need the finished file.
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        painter.setFont(font);
        painter.drawText(QPointF(10, 40), QStringLiteral("Call 617-555-0199 today"));
        // Set before newPage(), since a new layout takes effect with the next page. The first page
        // keeps its 300 x 120 points.
        writer.setPageLayout(layout({ 200, 100 }));
        writer.newPage();
        painter.drawText(QPointF(10, 40), QStringLiteral("Nothing here"));
    }
    // Shows that the input does hold readable text, without which the empty text of the output
    // would prove nothing.
    ASSERT_TRUE(runProgram("pdftotext", { path("in.pdf"), "-" }).out.contains("617-555-0199"));

    const ProgramRun run = veilbrook({ "--image", "--allow-unchecked", path("in.pdf"), path("out.pdf") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(runProgram("pdftotext", { path("out.pdf"), "-" }).out.trimmed().isEmpty());
    // The pages come back at twice their size in points, each in its own shape: 300 x 120 becomes
    // 600 x 240 and 200 x 100 becomes 400 x 200.
    const QString info = QString::fromUtf8(runProgram("pdfinfo", { "-f", "1", "-l", "2", path("out.pdf") }).out);
    EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+1 size:\\s+600 x 240 pts"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+2 size:\\s+400 x 200 pts"))) << info.toStdString();

    // The phone number is painted over: the page's text no longer reads it.
    const ProgramRun pages
        = runProgram("pdftoppm", { "-r", "72", "-f", "1", "-l", "1", "-png", path("out.pdf"), path("page") });
    ASSERT_EQ(pages.exitCode, 0);
    // pdftoppm adds the page number to the prefix it was given, which makes the name page-1.png.
    const ProgramRun ocr = runProgram("tesseract", { path("page-1.png"), "-" });
    EXPECT_FALSE(ocr.out.contains("555")) << ocr.out.constData();
}

TEST_F(DocumentCommandsTest, PseudonymiseModeWritesKeyedPseudonymsIntoTheDocument)
{
    // Without a session bus the test is skipped, unless VEILBROOK_REQUIRE_KEYRING is set. Then it
    // runs regardless, so a missing keyring shows as a failure and not as a skip.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && qEnvironmentVariableIsEmpty("VEILBROOK_REQUIRE_KEYRING"))
        GTEST_SKIP() << "no Secret Service in this environment";
    // The same number once in bold and once plain, so that two separate pieces of text have to
    // lead to one pseudonym.
    ASSERT_EQ(runProgram(
                  "pandoc", { "-f", "markdown", "-o", path("ssn.docx") }, {}, "SSN **123-45-6789** again 123-45-6789\n")
                  .exitCode,
        0);
    const ProgramRun run = veilbrook({ "--mode", "pseudonymise", "--doc", path("ssn.docx"), path("out.docx") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QString words = QString::fromUtf8(runProgram("docx2txt", { path("out.docx"), "-" }).out);
    // The pseudonym has eight upper-case hexadecimal digits. Both are captured, as their value
    // depends on the key and cannot be written down here.
    const auto match = QRegularExpression("SSN (SSN_[0-9A-F]{8}) again (SSN_[0-9A-F]{8})").match(words);
    ASSERT_TRUE(match.hasMatch()) << words.toStdString();
    EXPECT_EQ(match.captured(1), match.captured(2));

    // A second process, and the form that prints, must arrive at the same pseudonym. One made up
    // afresh for each run would fail here.
    const ProgramRun printed = veilbrook({ "--mode", "pseudonymise", path("ssn.docx") });
    ASSERT_EQ(printed.exitCode, 0) << printed.err.constData();
    EXPECT_TRUE(printed.out.contains(match.captured(1).toUtf8())) << printed.out.constData();
}

// Every file form reads only a regular file, and never writes its output over
// its input, by its own name or through a link.
TEST_F(DocumentCommandsTest, FormsRefuseDevicesAndReplacingTheInput)
{
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.txt")));
    // The same endless device goes to the printing, the document and the image form. The refusal
    // must come before reading, as the device has no end.
    for (const QStringList& args :
        { QStringList { path("zero.txt") }, QStringList { "--doc", path("zero.txt"), path("o.txt") },
            QStringList { "--image", path("zero.txt"), path("o.png") } }) {
        const ProgramRun run = veilbrook(args);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("is not a regular file")) << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path("o.txt")));

    write("note.txt", "Call 617-555-0199");
    QImage picture(20, 20, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(path("pic.png")));
    // Kept to show at the end that the refused image run left the picture as it was, byte for
    // byte.
    const QByteArray png = read("pic.png");
    ASSERT_TRUE(QFile::link(path("note.txt"), path("note-link.txt")));
    for (const QStringList& args : { QStringList { "--doc", path("note.txt"), path("note.txt") },
             QStringList { "--doc", path("note.txt"), path("note-link.txt") },
             QStringList { "--image", path("pic.png"), path("pic.png") } }) {
        const ProgramRun run = veilbrook(args);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("is the input file itself")) << run.err.constData();
    }
    EXPECT_EQ(read("note.txt"), "Call 617-555-0199");
    EXPECT_EQ(read("pic.png"), png);
}

// Redacted JSON and CSV still parse: a number replaced by a token becomes a
// string, a column named in the field table is redacted in every row, and a
// quoted value holding a line break is one value.
TEST_F(DocumentCommandsTest, JsonAndCsvStayValid)
{
    // The record number appears as a bare number at two depths, so replacing it in the outer
    // object alone would not do.
    write("rec.json",
        R"({"patient":{"mrn":4471234,"ssn":"123-45-6789","dob":"1961-03-04","flags":[true,7],"visits":[{"mrn":4471234}]}})"
        "\n");
    const ProgramRun json = veilbrook({ "--doc", path("rec.json"), path("rec-out.json") });
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    const QByteArray out = read("rec-out.json");
    EXPECT_FALSE(out.contains("4471234"));
    // The quotes belong to the check: a bare [MRN_1] in place of the number would be read as a
    // list and break the file.
    EXPECT_TRUE(out.contains(R"("mrn":"[MRN_1]")")) << out.constData();
    // Values that identify nobody keep their type, here a boolean and a number in a list.
    EXPECT_TRUE(out.contains(R"("flags":[true,7])")) << out.constData();
    // Python ends with an error status when the file does not parse, so its JSON reader decides
    // whether the output is valid.
    EXPECT_EQ(
        runProgram("python3", { "-c", "import json,sys; json.load(open(sys.argv[1]))", path("rec-out.json") }).exitCode,
        0)
        << out.constData();

    write("rows.csv",
        "id,mrn,patientname,dob,notes\n"
        "1,4471234,Jonah Quimby,1961-03-04,\"seen today\nfollow up\"\n"
        "2,88123,Ana Ruiz,1970-01-02,ok\n");
    const ProgramRun csv = veilbrook({ path("rows.csv") });
    ASSERT_EQ(csv.exitCode, 0) << csv.err.constData();
    // Values from both rows, so a column that is redacted in the first row alone is noticed.
    for (const char* gone : { "4471234", "88123", "Quimby", "1961-03-04", "1970-01-02" })
        EXPECT_FALSE(csv.out.contains(gone)) << gone << "\n" << csv.out.constData();
    // The heading and the row's id stay as they were, and the token takes the place of the number
    // in its own cell.
    EXPECT_TRUE(csv.out.startsWith("id,mrn,patientname,dob,notes\n1,[MRN_1],")) << csv.out.constData();
}

// The plain-text form prints what the document form writes: a link's value
// once, without the spelled-out form read to find a name in it.
TEST_F(DocumentCommandsTest, PlainTextFormPrintsTheWrittenValues)
{
    // The name in the address is lower case and joined by a hyphen, while the visible text of the
    // link is just "profile".
    write("page.html",
        "<html><body><p>Seen: Jonah Quimby.</p>"
        "<p><a href=\"https://example.com/people/jonah-quimby\">profile</a></p></body></html>");
    const ProgramRun run = veilbrook({ path("page.html") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    expectNoIdentifier(run.out, "standard output");
    // The link as the document form writes it, once.
    ASSERT_EQ(veilbrook({ "--doc", path("page.html"), path("page-out.html") }).exitCode, 0);
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    // Takes the address out of the written page, so the test need not know in advance what the
    // name was replaced with.
    const QString written = href.match(QString::fromUtf8(read("page-out.html"))).captured(1);
    ASSERT_FALSE(written.isEmpty());
    // The written link keeps a link's form around the value the text shows.
    const QString value = written.section(QLatin1Char('/'), -1);
    ASSERT_FALSE(value.isEmpty()) << written.toStdString();
    // Exactly once: a count of 0 means the address was dropped from the text, and 2 that a form
    // used just for finding the name was printed as well.
    EXPECT_EQ(run.out.count(value.toUtf8()), 1) << run.out.constData();
}

// A web archive (a binary property list) comes back as the plain text of its
// page, its pictures left out.
TEST_F(DocumentCommandsTest, WebArchiveBecomesPlainText)
{
    // The picture's bytes spell out the name and the page's own address holds it too. Copying
    // either into the text would bring an identifier back or add what is not part of the page.
    const char* script = R"(import plistlib, sys
page = b'<html><body><p>Patient Jonah Quimby, call 617-555-0199.</p></body></html>'
archive = {'WebMainResource': {'WebResourceData': page, 'WebResourceMIMEType': 'text/html',
           'WebResourceTextEncodingName': 'UTF-8', 'WebResourceURL': 'https://example.com/jonah-quimby'},
           'WebSubresources': [{'WebResourceData': b'Jonah Quimby', 'WebResourceMIMEType': 'image/png',
           'WebResourceURL': 'https://example.com/jonah.png'}]}
open(sys.argv[1], 'wb').write(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY)))";
    ASSERT_EQ(runProgram("python3", { "-c", script, path("saved.webarchive") }).exitCode, 0);
    const ProgramRun doc = veilbrook({ "--doc", path("saved.webarchive"), path("saved.txt") });
    ASSERT_EQ(doc.exitCode, 0) << doc.err.constData();
    expectNoIdentifier(read("saved.txt"), "saved.txt");
    EXPECT_TRUE(read("saved.txt").contains("Patient [NAME_1]")) << read("saved.txt").constData();
    // The full stop after the token shows that the phone number was replaced without the
    // punctuation behind it.
    EXPECT_TRUE(read("saved.txt").contains("[PHONE_1].")) << read("saved.txt").constData();
    const ProgramRun printed = veilbrook({ path("saved.webarchive") });
    ASSERT_EQ(printed.exitCode, 0) << printed.err.constData();
    // Printing and writing must agree byte for byte, so the checks on the saved file hold for the
    // printed text too.
    EXPECT_EQ(printed.out, read("saved.txt"));
}
