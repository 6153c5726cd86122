// Every place of a document where a writer keeps words, with an identifier in
// each: `--doc` must leave none of them anywhere in the output, neither in
// the text a reader shows nor in any byte or entry name of the file.

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun run(const QString& program, const QStringList& args, const QString& workingDirectory = {},
    const QByteArray& input = {}, const QProcessEnvironment& env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(180000)) << program.toStdString();
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
        p.readAllStandardError() };
}

// What must not be left, compared without regard to case (slugs write
// names in lower case).
const QList<QByteArray> identifiers { "marcus", "delgado", "theodore", "blackwood", "234-56-7802", "578-12-3409",
    "2345678", "5781234" };

class DocumentPlacesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    void write(const QString& name, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Redacts `input` into `output` with the tool.
    void redact(const QString& input, const QString& output) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        const ToolRun r = run(QStringLiteral(VEILBROOK_CLI_PATH), { "--doc", path(input), path(output) }, {}, {}, env);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // Every entry name and every byte of a zip container, unpacked.
    QByteArray zipContents(const QString& name) const
    {
        const ToolRun list = run("unzip", { "-Z1", path(name) });
        EXPECT_EQ(list.exitCode, 0);
        const QString into = path(name + ".unpacked");
        EXPECT_EQ(run("unzip", { "-o", "-q", path(name), "-d", into }).exitCode, 0);
        QByteArray all = list.out;
        for (QDirIterator it(into, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            all += f.readAll();
        }
        return all;
    }

    // A pandoc document unpacked, so that parts can be added before packing again.
    QString unpackedPandoc(const QString& markdown, const QString& ext) const
    {
        const QString made = path("pandoc." + ext);
        EXPECT_EQ(run("pandoc", { "-s", "-f", "markdown", "-o", made }, dir.path(), markdown.toUtf8()).exitCode, 0);
        const QString into = path("src-" + ext);
        EXPECT_EQ(run("unzip", { "-o", "-q", made, "-d", into }).exitCode, 0);
        return into;
    }
    void pack(const QString& folder, const QString& name, const QStringList& first = {}) const
    {
        if (!first.isEmpty()) {
            ASSERT_EQ(run("zip", QStringList { "-q", "-X", "-0", path(name) } + first, folder).exitCode, 0);
        }
        ASSERT_EQ(run("zip", { "-q", "-X", "-r", path(name), "." }, folder).exitCode, 0);
    }
    static void edit(const QString& file, const QByteArray& before, const QByteArray& insert)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QByteArray xml = f.readAll();
        f.close();
        const qsizetype at = xml.indexOf(before);
        ASSERT_GE(at, 0) << before.toStdString();
        xml.insert(at, insert);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
    }

    static void expectNoIdentifier(const QByteArray& bytes, const char* where)
    {
        const QByteArray lowered = bytes.toLower();
        for (const QByteArray& id : identifiers)
            EXPECT_FALSE(lowered.contains(id))
                << where << " still holds " << id.toStdString()
                << " at: " << lowered.mid(std::max<qsizetype>(0, lowered.indexOf(id) - 60), 120).toStdString();
    }

    QTemporaryDir dir;
};

const char* const note = R"(---
title: Visit of Marcus Delgado
author: Theodore Blackwood
patient-marcus-delgado: true
---

# Marcus Delgado

| Patient | SSN |
|---|---|
| Marcus Delgado | 234-56-7802 |

Write to [the clinic](mailto:marcus.delgado@example.com "Marcus Delgado").

![Photo of Theodore Blackwood](photo.png "Marcus Delgado")
)";

QByteArray tinyPng()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

TEST_F(DocumentPlacesTest, WordLeavesNoIdentifierInAnyPartOrEntryName)
{
    write("photo.png", tinyPng());
    const QString src = unpackedPandoc(QString::fromUtf8(note), "docx");
    const QString body = src + "/word/document.xml";
    // A content control, a form field with its default text, a tooltip.
    edit(body, "<w:sectPr",
        "<w:sdt><w:sdtPr><w:alias w:val=\"Theodore Blackwood\"/><w:tag w:val=\"Marcus Delgado\"/></w:sdtPr>"
        "<w:sdtContent><w:p><w:r><w:t>seen</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"MarcusDelgado\"/>"
        "<w:helpText w:type=\"text\" w:val=\"Ask Theodore Blackwood\"/>"
        "<w:textInput><w:default w:val=\"Marcus Delgado\"/></w:textInput></w:ffData></w:fldChar></w:r>"
        "<w:r><w:instrText xml:space=\"preserve\"> FORMTEXT </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:hyperlink w:anchor=\"marcus-delgado\" w:tooltip=\"Theodore "
        "Blackwood\"><w:r><w:t>top</w:t></w:r></w:hyperlink></w:p>");
    edit(src + "/word/settings.xml", "</w:settings>",
        "<w:docVars><w:docVar w:name=\"patient\" w:val=\"Marcus Delgado 234-56-7802\"/></w:docVars>");
    write("src-docx/word/people.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w15:people xmlns:w15=\"http://schemas.microsoft.com/office/word/"
        "2012/wordml\"><w15:person w15:author=\"Theodore Blackwood\"><w15:presenceInfo w15:providerId=\"AD\" "
        "w15:userId=\"marcus.delgado@example.com\"/></w15:person></w15:people>");
    // The picture under a name that says who it shows.
    QDir media(src + "/word/media");
    const QStringList pictures = media.entryList(QDir::Files);
    ASSERT_EQ(pictures.size(), 1);
    ASSERT_TRUE(media.rename(pictures.first(), "Marcus Delgado.png"));
    QFile rels(src + "/word/_rels/document.xml.rels");
    ASSERT_TRUE(rels.open(QIODevice::ReadOnly));
    QByteArray relsXml = rels.readAll().replace("media/" + pictures.first().toUtf8(), "media/Marcus%20Delgado.png");
    rels.close();
    ASSERT_TRUE(rels.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rels.write(relsXml);
    rels.close();
    pack(src, "places.docx");
    // The fixture really holds the places checked.
    const QByteArray before = zipContents("places.docx");
    for (const char* place : { "w:name=\"marcus-delgado\"", "descr=\"Photo of Theodore Blackwood\"", "w:docVar ",
             "Marcus Delgado.png", "w15:author", "name=\"patient-marcus-delgado\"", "w:tooltip=" })
        ASSERT_TRUE(before.contains(place)) << place;

    redact("places.docx", "out.docx");
    expectNoIdentifier(zipContents("out.docx"), "docx");
    const ToolRun text = run("docx2txt", { path("out.docx"), "-" });
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "docx2txt");
    EXPECT_TRUE(zipContents("out.docx").contains("word/media/image1.png"));
}

TEST_F(DocumentPlacesTest, OpenDocumentLeavesNoIdentifierInAnyPartOrEntryName)
{
    write("photo.png", tinyPng());
    const QString src = unpackedPandoc(QString::fromUtf8(note), "odt");
    const QString content = src + "/content.xml";
    edit(content, "</office:text>",
        "<text:user-field-decls><text:user-field-decl office:value-type=\"string\" "
        "office:string-value=\"Theodore Blackwood\" text:name=\"Marcus Delgado\"/></text:user-field-decls>"
        "<table:table table:name=\"Theodore Blackwood\"><table:table-column/><table:table-row>"
        "<table:table-cell office:value-type=\"string\" office:string-value=\"578-12-3409\"><text:p>see file</text:p>"
        "</table:table-cell></table:table-row></table:table>"
        "<text:section text:name=\"Marcus Delgado\"><text:p>x</text:p></text:section>"
        "<text:p><draw:frame draw:name=\"Marcus Delgado\"><draw:text-box><text:p>box</text:p></draw:text-box>"
        "<svg:title>Theodore Blackwood</svg:title><svg:desc>Marcus Delgado</svg:desc></draw:frame></text:p>");
    edit(src + "/meta.xml", "</office:meta>",
        "<meta:user-defined meta:name=\"Marcus Delgado\" meta:value-type=\"string\">file</meta:user-defined>");
    QDir pictures(src + "/Pictures");
    const QStringList names = pictures.entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1);
    ASSERT_TRUE(pictures.rename(names.first(), "Marcus Delgado.png"));
    for (const QString& file : { content, src + "/META-INF/manifest.xml" }) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray xml = f.readAll().replace("Pictures/" + names.first().toUtf8(), "Pictures/Marcus Delgado.png");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
    }
    QFile::remove(path("places.odt"));
    pack(src, "places.odt", { "mimetype" });
    const QByteArray before = zipContents("places.odt");
    for (const char* place : { "text:name=\"marcus-delgado\"", "svg:title", "Pictures/Marcus Delgado.png",
             "meta:user-defined", "office:string-value=\"578-12-3409\"" })
        ASSERT_TRUE(before.contains(place)) << place;

    redact("places.odt", "out.odt");
    expectNoIdentifier(zipContents("out.odt"), "odt");
    const ToolRun text = run("odt2txt", { path("out.odt") });
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "odt2txt");
}

TEST_F(DocumentPlacesTest, WebPageLeavesNoIdentifierInAnyAttributeScriptOrCell)
{
    write("places.html", R"(<!DOCTYPE html>
<html><head><title>Visit</title>
<meta property="og:title" content="Marcus Delgado">
<meta itemprop="name" content="Theodore Blackwood">
<style>.who::after { content: "Marcus Delgado"; }</style>
<script>var patient = "Marcus Delgado 234-56-7802";</script>
</head><body>
<h1 id="marcus-delgado">Visit</h1>
<a href="#marcus-delgado">back</a>
<table><caption>Theodore Blackwood</caption><tr><th>Marcus Delgado</th><td>234-56-7802</td></tr></table>
<div data-patient="Theodore Blackwood" aria-label="Marcus Delgado">x</div>
<form action="https://clinic.example/find?name=Marcus+Delgado"><input value="Theodore Blackwood" placeholder="Marcus Delgado"></form>
<img src="data:text/plain,Marcus%20Delgado" alt="photo">
<iframe srcdoc="&lt;p&gt;Theodore Blackwood 578-12-3409&lt;/p&gt;"></iframe>
<svg><text x="0" y="10">Theodore Blackwood 578-12-3409</text></svg>
<!-- Marcus Delgado -->
<?php echo "Marcus Delgado"; ?>
</body></html>
)");
    redact("places.html", "out.html");
    const QByteArray out = read("out.html");
    expectNoIdentifier(out, "html");
    // The heading and the link to it still meet.
    const qsizetype id = out.indexOf("id=\"");
    ASSERT_GE(id, 0);
    const QByteArray anchor = out.mid(id + 4, out.indexOf('"', id + 4) - id - 4);
    EXPECT_TRUE(out.contains("href=\"#" + anchor + "\"")) << out.toStdString();
}

TEST_F(DocumentPlacesTest, RtfLeavesNoIdentifierInShapesBookmarksFieldsOrUnicodeCopies)
{
    write("places.rtf", R"({\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}
{\info{\author Marcus Delgado}{\title Visit of Marcus Delgado}}
{\*\generator Marcus Delgado Writer;}
\pard Visit note.\par
{\*\bkmkstart MarcusDelgado}{\*\bkmkend MarcusDelgado}
{\shp{\*\shpinst\shpleft0\shptop0\shpright2000\shpbottom500{\sp{\sn shapeType}{\sv 202}}{\sp{\sn wzDescription}{\sv Photo of Marcus Delgado}}{\sp{\sn wzName}{\sv Marcus Delgado box}}{\shptxt \pard Text box: Theodore Blackwood 578-12-3409\par}}}
{\upr{Copy for Marcus Delgado}{\*\ud{Copy for Marcus Delgado}}}
{\field{\*\fldinst FORMTEXT {\*\formfield{\fftype0\ffname Patient{\*\ffdeftext Theodore Blackwood}}}}{\fldrslt form}}\par
{\*\ftnsep Marcus Delgado}
{\pict\pngblip{\*\picprop{\sp{\sn wzDescription}{\sv Marcus Delgado x-ray}}}89504e47}
\pard SSN 234-56-7802.\par
})");
    redact("places.rtf", "out.rtf");
    expectNoIdentifier(read("out.rtf"), "rtf");
    const ToolRun text = run("unrtf", { "--text", path("out.rtf") });
    EXPECT_EQ(text.exitCode, 0);
    expectNoIdentifier(text.out, "unrtf");
    // The text box is read as text, not dropped.
    EXPECT_TRUE(read("out.rtf").contains("Text box: [NAME_")) << read("out.rtf").toStdString();
}

TEST_F(DocumentPlacesTest, PdfLeavesNoSmallOrFaintIdentifierReadable)
{
    {
        QPdfWriter writer(path("faint.pdf"));
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        painter.setFont(font);
        painter.drawText(QPointF(72, 90), QStringLiteral("Visit note for the clinic, follow up in two weeks."));
        painter.setPen(QColor(205, 205, 205));
        painter.drawText(QPointF(72, 130), QStringLiteral("Patient Theodore Blackwood, SSN 578-12-3409"));
        painter.setPen(Qt::black);
        font.setPixelSize(7);
        painter.setFont(font);
        painter.drawText(QPointF(72, 160), QStringLiteral("Billing: Marcus Delgado, SSN 234-56-7802"));
    }
    redact("faint.pdf", "out.pdf");
    // Read back at twice the source's resolution (the output's pages are
    // twice the size in points), with the grey darkened, so that what a
    // recipient could still make out is found.
    ASSERT_EQ(run("pdftoppm", { "-r", "100", "-gray", "-png", path("out.pdf"), path("page") }).exitCode, 0);
    const QString page = path("page-1.png");
    ASSERT_TRUE(QFile::exists(page));
    QImage image(page);
    ASSERT_FALSE(image.isNull());
    image = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = line[x] < 235 ? 0 : 255;
    }
    ASSERT_TRUE(image.save(path("dark.png")));
    const ToolRun ocr = run("tesseract", { path("dark.png"), "-" });
    ASSERT_EQ(ocr.exitCode, 0);
    EXPECT_TRUE(ocr.out.contains("follow up")) << ocr.out.toStdString();
    expectNoIdentifier(ocr.out, "the rendered PDF");
    const ToolRun text = run("pdftotext", { path("out.pdf"), "-" });
    expectNoIdentifier(text.out, "the PDF's text");
}
