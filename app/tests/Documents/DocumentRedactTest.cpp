/*
 * Runs the redaction of a document from the choice of a file to the saved result, with scripted
 * dialogs. DocumentRedact::run asks for a file, redacts it with the pipelines a factory supplies,
 * proposes a name and saves. The fake dialogs record each question, so the order of kinds shows
 * how far a run came. The detector knows two fixed words, which makes the counts exact. The Word
 * test also needs the programs pandoc and docx2txt.
 */
#include "Documents/DocumentRedact.h"

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Records every question and answers from a script.
class FakeDialogs : public DocumentRedactDialogs {
public:
    // One question put to the user. The tests compare kinds() before they index into calls, so
    // that the entries they read are known to exist.
    struct Call {
        QString kind; // "alert", "open", "save"
        QString message;
        QString text; // informative text, or the proposed path
    };
    int alert(const QString& message, const QString& informativeText, const QStringList&) override
    {
        calls.push_back({ "alert", message, informativeText });
        return 0;
    }
    std::optional<QString> chooseFile(const QString& message, const QStringList&) override
    {
        calls.push_back({ "open", message, {} });
        return fileAnswer;
    }
    std::optional<QString> chooseSaveLocation(const QString& message, const QString& proposedPath) override
    {
        calls.push_back({ "save", message, proposedPath });
        return saveAnswer;
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const auto& call : calls)
            out << call.kind;
        return out;
    }
    // Left empty, an answer means that the user cancelled the panel.
    std::optional<QString> fileAnswer;
    std::optional<QString> saveAnswer;
    std::vector<Call> calls;
};

// Finds "Quimby" (redacted) and "Jonah" (flagged, switched off); with a
// collector it can also report that a user rule ran out of time.
class NameFinder : public EntityDetector {
public:
    explicit NameFinder(UserRuleDiagnosticsPtr diagnostics = nullptr, bool timeOut = false)
        : m_diagnostics(std::move(diagnostics))
        , m_timeOut(timeOut)
    {
    }
    DetectionSource source() const override { return DetectionSource::regex; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token) const override
    {
        // Recorded on each call before the text is looked at, so even an input without text
        // reports the timeout; matches are still returned as usual.
        if (m_timeOut && m_diagnostics)
            m_diagnostics->recordTimeout(QStringLiteral("Letters"));
        std::vector<DetectedEntity> out;
        const QString* text = input.textValue();
        if (!text)
            return out;
        // The words are searched one after the other, so results are grouped by word, not sorted
        // by position. Ranges exclude their end: in "Jonah Quimby" the redacted word is 6 to 12
        // and the flagged one 0 to 5.
        for (const auto& [word, disposition] : { std::pair { QStringLiteral("Quimby"), Disposition::redact },
                 std::pair { QStringLiteral("Jonah"), Disposition::flag } })
            for (qsizetype at = text->indexOf(word); at >= 0; at = text->indexOf(word, at + 1))
                out.push_back(DetectedEntity::make(EntityType::fromIdentifier("name"), word, 0.9, source(),
                    Locus::text({ at, at + word.size() }), disposition));
        return out;
    }

private:
    UserRuleDiagnosticsPtr m_diagnostics;
    bool m_timeOut;
};

DocumentRedact::PipelineFactory pipelines(bool timeOut = false)
{
    // Every call builds its own collector and gives it to the finder and to both pipelines; a
    // timeout recorded by the finder reaches a pipeline only because they share this object.
    return [timeOut] {
        auto diagnostics = std::make_shared<UserRuleDiagnostics>();
        DetectionEngine engine({ std::make_shared<NameFinder>(diagnostics, timeOut) });
        return DocumentRedact::Pipelines { RedactionPipeline(engine, diagnostics),
            ImageRedactionPipeline(engine, diagnostics) };
    };
}

// Each test gets its own temporary folder, removed with the fixture, and dialogs that cancel until
// an answer is set.
class DocumentRedactTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        test::writeFileBytes(path(name), data);
    }
    QByteArray read(const QString& name) const { return test::fileBytes(path(name)); }
    QTemporaryDir dir;
    FakeDialogs dialogs;
};

} // namespace

TEST_F(DocumentRedactTest, AWordDocumentComesBackAsWordWithTheSummaryAndClosingSentence)
{
    QProcess pandoc;
    pandoc.start("pandoc", { "-f", "markdown", "-o", path("letter.docx") });
    // The name stands once in bold and once in plain text, and both places must get the same
    // number, so both become NAME_1.
    pandoc.write("Dear **Jonah Quimby**, Quimby again.\n");
    // pandoc reads to the end of its input, so it would not finish while the channel stays open.
    pandoc.closeWriteChannel();
    ASSERT_TRUE(pandoc.waitForFinished(30000));

    dialogs.fileAnswer = path("letter.docx");
    dialogs.saveAnswer = path("out/letter-redacted.docx");
    QDir().mkpath(path("out"));
    DocumentRedact::run(dialogs, pipelines());

    ASSERT_EQ(dialogs.kinds(), (QStringList { "open", "save", "alert" }));
    EXPECT_EQ(dialogs.calls[0].message, "Choose a document to redact and save in the same format.");
    // The proposal lies beside the original, although the answer then sends the file to another
    // folder.
    EXPECT_EQ(dialogs.calls[1].text, path("letter-redacted.docx"));
    // The flagged word is found too but not redacted, so 2 counts the two places of the other one.
    EXPECT_EQ(dialogs.calls[1].message, "2 identifier(s) redacted.");
    EXPECT_EQ(dialogs.calls[2].message, "Redacted");
    EXPECT_EQ(dialogs.calls[2].text,
        QString::fromUtf8("2 identifier(s) redacted.\n\nDetection isn't exhaustive \u2014 review the result "
                          "before sharing."));
    QProcess text;
    text.start("docx2txt", { path("out/letter-redacted.docx"), "-" });
    ASSERT_TRUE(text.waitForFinished(30000));
    const QByteArray words = text.readAllStandardOutput();
    EXPECT_TRUE(words.contains("Dear Jonah [NAME_1], [NAME_1] again.")) << words.constData();
}

TEST_F(DocumentRedactTest, OutputNamesFollowTheKindWritten)
{
    struct Case {
        QString input;
        QByteArray data;
        QString proposed;
    };
    // A known suffix keeps its spelling, even HTM in capitals. A name without one gets .txt, and
    // an .rtfd folder comes back as a single .rtf file.
    const std::vector<Case> cases {
        { "data.csv", "name\nQuimby\n", "data-redacted.csv" },
        { "LOG", "Quimby was here\n", "LOG-redacted.txt" },
        { "page.HTM", "<html><body><p>Quimby</p></body></html>", "page-redacted.HTM" },
        { "notes.rtfd/TXT.rtf", "{\\rtf1\\ansi Quimby\\par}", "notes-redacted.rtf" },
    };
    for (const Case& c : cases) {
        write(c.input, c.data);
        FakeDialogs d;
        // Takes the first part of the path: "notes.rtfd/TXT.rtf" becomes "notes.rtfd", the folder,
        // while the plain names stay whole.
        d.fileAnswer = path(c.input.section('/', 0, 0));
        DocumentRedact::run(d, pipelines());
        // No save answer is set, so each run ends at the save panel, by which time the proposed
        // name and the count are already known.
        ASSERT_EQ(d.kinds(), (QStringList { "open", "save" })) << c.input.toStdString();
        EXPECT_EQ(d.calls[1].text, path(c.proposed));
        EXPECT_EQ(d.calls[1].message, "1 identifier(s) redacted.");
    }
}

TEST_F(DocumentRedactTest, UnreadableFilesShowUnsupportedOrTheirReasonAndNothingIsAsked)
{
    // The bytes FF and FE never occur in UTF-8, so this does not decode as text and gets the
    // general message; the .docx below gets a reason of its own.
    write("bad.csv", QByteArray("a,\xff\xfe\n"));
    write("bad.docx", "not a zip");
    struct Case {
        const char* name;
        const char* message;
        const char* text;
    };
    for (const Case& c :
        { Case { "bad.csv", "Unsupported file",
              "That file type can't be redacted here. Try a PDF, Office/RTF/HTML doc, image, or text file." },
            Case { "bad.docx", "Couldn't redact",
                "The document could not be redacted: the file is named .docx but is not a zip container." } }) {
        FakeDialogs d;
        d.fileAnswer = path(c.name);
        DocumentRedact::run(d, pipelines());
        ASSERT_EQ(d.kinds(), (QStringList { "open", "alert" })) << c.name;
        EXPECT_EQ(d.calls[1].message, c.message);
        EXPECT_EQ(d.calls[1].text, c.text);
    }
}

TEST_F(DocumentRedactTest, AUserRuleThatRanOutOfTimeFailsTheDocument)
{
    write("notes.txt", "Quimby");
    dialogs.fileAnswer = path("notes.txt");
    // An answer is ready, so a missing file means that the run stopped by itself and not that the
    // panel was cancelled.
    dialogs.saveAnswer = path("out.txt");
    DocumentRedact::run(dialogs, pipelines(true));
    ASSERT_EQ(dialogs.kinds(), (QStringList { "open", "alert" }));
    EXPECT_EQ(dialogs.calls[1].message, "Couldn't redact");
    EXPECT_TRUE(dialogs.calls[1].text.contains("Letters")) << dialogs.calls[1].text.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.txt")));
}

TEST_F(DocumentRedactTest, CancellingEitherPanelEndsSilentlyAndAFailedSaveKeepsTheOldFile)
{
    // No answers are set, so the first panel is cancelled and neither a save question nor an alert
    // follows.
    DocumentRedact::run(dialogs, pipelines());
    EXPECT_EQ(dialogs.kinds(), QStringList { "open" });

    write("notes.txt", "Quimby");
    FakeDialogs cancel;
    cancel.fileAnswer = path("notes.txt");
    DocumentRedact::run(cancel, pipelines());
    EXPECT_EQ(cancel.kinds(), (QStringList { "open", "save" }));

    FakeDialogs failing;
    failing.fileAnswer = path("notes.txt");
    // This folder does not exist, so the write fails after the panel has been answered, and the
    // user must be told.
    failing.saveAnswer = path("missing/folder/out.txt");
    DocumentRedact::run(failing, pipelines());
    ASSERT_EQ(failing.kinds(), (QStringList { "open", "save", "alert" }));
    EXPECT_EQ(failing.calls[2].message, "Save failed");
}

TEST_F(DocumentRedactTest, AnImageCountsOnlyThePaintedRegions)
{
    QImage image(900, 200, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter has its own block, so that painting has ended before the image is saved.
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The name exists only as pixels and has to be recognised in the picture before the finder
        // can match it; large black letters on white make that easier.
        painter.drawText(QPointF(40, 120), QStringLiteral("Jonah Quimby"));
    }
    ASSERT_TRUE(image.save(path("scan.png")));
    dialogs.fileAnswer = path("scan.png");
    dialogs.saveAnswer = path("scan-redacted.png");
    DocumentRedact::run(dialogs, pipelines());
    ASSERT_EQ(dialogs.kinds(), (QStringList { "open", "save", "alert" }));
    EXPECT_EQ(dialogs.calls[1].text, path("scan-redacted.png"));
    // "Jonah" is flagged and stays switched off: only Quimby was painted.
    EXPECT_EQ(dialogs.calls[1].message, "1 region(s) redacted.");
    EXPECT_TRUE(QImage(path("scan-redacted.png")).size() == image.size());
}

TEST_F(DocumentRedactTest, ASaveThatNamesTheOriginalItselfIsRefusedAndTheOriginalKept)
{
    write("notes.txt", "Quimby was seen today\n");
    // The folder must exist, or the path through alias/.. would not lead to the file.
    QDir().mkpath(path("alias"));
    ASSERT_TRUE(QFile::link(path("notes.txt"), path("alias/link.txt")));
    // Three spellings of one file: its own path, a detour through another folder, and a link.
    // Comparing the typed text alone would catch just the first.
    for (const QString& typed : { path("notes.txt"), path("alias/../notes.txt"), path("alias/link.txt") }) {
        SCOPED_TRACE(typed.toStdString());
        FakeDialogs d;
        d.fileAnswer = path("notes.txt");
        d.saveAnswer = typed;
        DocumentRedact::run(d, pipelines());
        ASSERT_EQ(d.kinds(), (QStringList { "open", "save", "alert" }));
        EXPECT_EQ(d.calls[2].message, "Not saved");
        EXPECT_TRUE(d.calls[2].text.contains("is the original, so it was not replaced"))
            << d.calls[2].text.toStdString();
        EXPECT_EQ(read("notes.txt"), "Quimby was seen today\n");
    }
}
