// The window used as a person uses it, on an X server of the test's own with
// a window manager: xclip puts a note, a file and a picture on the clipboard,
// xdotool pastes them and presses copy and save, and what leaves is read back
// with the tools a recipient would use (xclip, pdftotext, tesseract).

#include "Support/WindowManagerSupport.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// A note in the style of a clinic's, with invented identifiers.
const QStringList kNoteLines {
    QStringLiteral("FOLLOW-UP VISIT - Harbourview Family Medicine"),
    QStringLiteral("Patient: Teodora Vasquez-Lind"),
    QStringLiteral("DOB: 02/14/1979   MRN: 00731946"),
    QStringLiteral("Phone: (617) 555-0184"),
    QStringLiteral("Email: teodora.vlind@example.net"),
    QStringLiteral("Seen today for follow-up of type 2 diabetes."),
    QStringLiteral("A1c 7.2 percent, improved since spring."),
    QStringLiteral("Plan: continue metformin 500 mg twice daily."),
    QStringLiteral("Recheck labs in three months."),
};

// What must never be read back from anything that leaves.
const QStringList kIdentifiers { QStringLiteral("Teodora"), QStringLiteral("Vasquez"), QStringLiteral("00731946"),
    QStringLiteral("555-0184"), QStringLiteral("vlind"), QStringLiteral("02/14/1979") };

// Lines with nothing to find: they leave as they came in.
const QStringList kKeptLines { QStringLiteral("Seen today for follow-up of type 2 diabetes."),
    QStringLiteral("Plan: continue metformin 500 mg twice daily."), QStringLiteral("Recheck labs in three months.") };

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

QString noteText()
{
    return kNoteLines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The note drawn as black text on a white page of `size` points.
QImage notePage(QSize size, int pointSize, const QColor& paper = Qt::white, const QColor& ink = Qt::black)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(paper);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pointSize);
    painter.setFont(font);
    painter.setPen(ink);
    int y = pointSize * 3;
    for (const QString& line : kNoteLines) {
        painter.drawText(QPoint(pointSize * 2, y), line);
        y += pointSize * 2;
    }
    return page;
}

// Whether `output` is `input` with some stretches replaced by tokens
// ("[NAME_1]") and nothing else changed: every stretch between tokens is
// found in the input, in order, and what lies between two found stretches
// is replaced by exactly one token.
bool changedOnlyAtTokens(const QString& input, const QString& output, QString* why)
{
    static const QRegularExpression token(QStringLiteral("\\[[A-Z_]+_[0-9]+\\]"));
    qsizetype at = 0;
    qsizetype from = 0;
    bool tokenBefore = false;
    for (auto it = token.globalMatch(output);;) {
        const bool more = it.hasNext();
        const auto match = more ? it.next() : QRegularExpressionMatch();
        const qsizetype end = more ? match.capturedStart() : output.size();
        const QString literal = output.mid(from, end - from);
        const qsizetype found = literal.isEmpty() ? at : input.indexOf(literal, at);
        if (found < 0 || (!tokenBefore && found != at)) {
            *why = QStringLiteral("changed near: ") + literal.left(60);
            return false;
        }
        at = found + literal.size();
        if (!more)
            return at == input.size() || input.mid(at).trimmed().isEmpty();
        from = match.capturedEnd();
        tokenBefore = true;
    }
}

class WindowEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_display.failure().isEmpty())
            GTEST_SKIP() << m_display.failure().toStdString();
        for (const char* tool :
            { "xdotool", "xclip", "openbox", "tesseract", "pdftotext", "pdftoppm", "pandoc", "import" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        const QString windowManager = m_windowManager.start();
        ASSERT_TRUE(windowManager.isEmpty()) << windowManager.toStdString();
        for (const char* name : { "data", "config/VeilBrook", "cache", "tmp", "runtime", "Documents", "files" })
            QDir().mkpath(m_home.filePath(QString::fromLatin1(name)));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A user who has been through the welcome sheet.
        QFile settings(m_home.filePath(QStringLiteral("config/VeilBrook/settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"veilbrook.onboardingDone":true})");
    }

    void TearDown() override
    {
        // A failure keeps the screenshots and outputs for a look.
        if (HasFailure()) {
            m_home.setAutoRemove(false);
            std::printf("kept for a look: %s\n", qPrintable(m_home.path()));
        }
        for (QProcess* process : { &m_app, &m_clipboardServer }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcessEnvironment environment() const
    {
        auto env = displayEnvironment(m_display);
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        // Text recognition on one thread: on a loaded machine its threads
        // spin against each other for minutes.
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        return env;
    }

    QString file(const QString& name) const { return m_home.filePath(QStringLiteral("files/") + name); }

    void startApp()
    {
        auto env = environment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(QStringLiteral(VEILBROOK_APP_PATH), {});
        ASSERT_TRUE(m_app.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([this] { return !windowId(QStringLiteral("^VeilBrook$")).isEmpty(); }, 30000))
            << m_app.readAll().toStdString();
        m_window = windowId(QStringLiteral("^VeilBrook$"));
        xdotool({ QStringLiteral("windowsize"), m_window, QStringLiteral("1280"), QStringLiteral("780") });
        focusWindow();
    }

    std::optional<QByteArray> run(
        const QString& program, const QStringList& args, int timeoutMs = 20000, const QByteArray& input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, args);
        if (!process.waitForStarted(5000))
            return std::nullopt;
        if (!input.isEmpty())
            process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(2000);
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    bool xdotool(const QStringList& args) const { return run(QStringLiteral("xdotool"), args).has_value(); }

    QString windowId(const QString& name) const
    {
        const auto found = run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name });
        return found ? QString::fromLatin1(found->trimmed()).section(QLatin1Char('\n'), -1) : QString();
    }

    void focusWindow() const
    {
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window });
        QTest::qWait(200);
    }

    void keys(const QString& combination) const
    {
        xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combination });
        QTest::qWait(150);
    }

    // Offers `data` on the clipboard as `type`, the way a program that copied
    // it does: xclip stays to serve it.
    void offer(const QByteArray& data, const QString& type)
    {
        if (m_clipboardServer.state() != QProcess::NotRunning) {
            m_clipboardServer.kill();
            m_clipboardServer.waitForFinished(2000);
        }
        m_clipboardServer.setProcessEnvironment(environment());
        m_clipboardServer.setStandardOutputFile(QProcess::nullDevice());
        m_clipboardServer.setStandardErrorFile(QProcess::nullDevice());
        m_clipboardServer.start(QStringLiteral("xclip"),
            { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), type,
                QStringLiteral("-i"), QStringLiteral("-quiet") });
        ASSERT_TRUE(m_clipboardServer.waitForStarted(5000));
        m_clipboardServer.write(data);
        m_clipboardServer.closeWriteChannel();
        QTest::qWait(300);
    }

    // Pastes what the clipboard offers into the window, as Ctrl+V over it.
    void paste(const QByteArray& data, const QString& type)
    {
        offer(data, type);
        focusWindow();
        // Out of any text field first: the window's own paste takes it.
        keys(QStringLiteral("Escape"));
        keys(QStringLiteral("ctrl+v"));
    }

    std::optional<QByteArray> clipboard(const QString& type = QStringLiteral("UTF8_STRING")) const
    {
        return run(QStringLiteral("xclip"),
            { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), type,
                QStringLiteral("-o") },
            5000);
    }

    // The window's copy (Ctrl+C with the focus out of any text field), and
    // what another program then pastes.
    std::optional<QByteArray> copyOutput(const QString& type)
    {
        offer("nothing yet", QStringLiteral("UTF8_STRING"));
        m_clipboardServer.kill();
        m_clipboardServer.waitForFinished(2000);
        focusWindow();
        keys(QStringLiteral("Escape"));
        std::optional<QByteArray> copied;
        const bool done = waitUntil(
            [&] {
                keys(QStringLiteral("ctrl+c"));
                copied = clipboard(type);
                return copied && !copied->isEmpty() && *copied != "nothing yet";
            },
            30000);
        return done ? copied : std::nullopt;
    }

    // The window's save (Ctrl+S), the dialog answered by typing `path`, or by
    // taking its proposal when `path` is empty; the name the dialog proposed.
    QString save(const QString& path)
    {
        focusWindow();
        keys(QStringLiteral("Escape"));
        keys(QStringLiteral("ctrl+s"));
        if (!waitUntil([&] { return !windowId(QStringLiteral("^Save")).isEmpty(); }, 15000))
            return QStringLiteral("(no dialog)");
        const QString dialog = windowId(QStringLiteral("^Save"));
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog });
        QTest::qWait(300);
        // The file name field has the focus with the proposal in it.
        keys(QStringLiteral("ctrl+a"));
        keys(QStringLiteral("ctrl+c"));
        QString proposed;
        waitUntil(
            [&] {
                proposed = QString::fromUtf8(clipboard().value_or(QByteArray()));
                return !proposed.isEmpty();
            },
            3000);
        if (!path.isEmpty()) {
            xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("8"), path });
            QTest::qWait(200);
        }
        keys(QStringLiteral("Return"));
        QTest::qWait(500);
        return proposed;
    }

    // The window's copy of a picture, kept under `name` and read with OCR;
    // a marker when nothing was copied.
    QString copiedPicture(const QString& name)
    {
        const auto copied = copyOutput(QStringLiteral("image/png"));
        const QString path = m_home.filePath(name);
        QFile out(path);
        if (!copied || !out.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "nothing copied; see " << screenshot(name + QStringLiteral(".screen.png")).toStdString();
            return QStringLiteral("(nothing copied)");
        }
        out.write(*copied);
        out.close();
        return readPicture(path);
    }

    // Text read from a picture, as OCR reads it.
    QString readPicture(const QString& path) const
    {
        const auto text = run(QStringLiteral("tesseract"),
            { path, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("4") }, 60000);
        return text ? QString::fromUtf8(*text) : QString();
    }

    // Pictures written by the window: waits until `path` holds a whole file.
    bool written(const QString& path, int timeoutMs = 60000) const
    {
        return waitUntil([&] { return QFileInfo(path).size() > 0; }, timeoutMs);
    }

    void expectNoIdentifier(const QString& what, const QString& readBack) const
    {
        for (const QString& id : kIdentifiers)
            EXPECT_FALSE(readBack.contains(id, Qt::CaseInsensitive))
                << what.toStdString() << " still holds " << id.toStdString() << ":\n"
                << readBack.toStdString();
    }

    QString screenshot(const QString& name) const
    {
        const QString path = m_home.filePath(name);
        run(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
        return path;
    }

    PrivateDisplay m_display;
    WindowManager m_windowManager { m_display };
    QTemporaryDir m_home;
    QProcess m_app;
    QProcess m_clipboardServer;
    QString m_window;
};

} // namespace

TEST_F(WindowEndToEndTest, ANoteADocumentAPdfAndAPictureLeaveWithoutIdentifiersAndStayInHistory)
{
    // The material: the note as a converter's Word file, as a scanned-looking
    // PDF of two pages, and as a dark-mode screenshot.
    QProcess pandoc;
    pandoc.start(QStringLiteral("pandoc"),
        { QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-o"),
            file(QStringLiteral("intake-note.docx")) });
    ASSERT_TRUE(pandoc.waitForStarted(5000));
    pandoc.write(kNoteLines.join(QStringLiteral("\n\n")).toUtf8());
    pandoc.closeWriteChannel();
    ASSERT_TRUE(pandoc.waitForFinished(30000));
    ASSERT_EQ(pandoc.exitCode(), 0);
    const QString pdfPath = file(QStringLiteral("discharge-summary.pdf"));
    {
        const auto pdf = PDFAssembler::pdfData({ notePage(QSize(612, 792), 13), notePage(QSize(612, 792), 13) });
        ASSERT_TRUE(pdf);
        QFile out(pdfPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(*pdf);
    }
    QFile pdfFile(pdfPath);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray pdfBytes = pdfFile.readAll();
    pdfFile.close();
    QByteArray screenshotPng;
    {
        const QImage shot = notePage(QSize(900, 430), 18, QColor(0x1E, 0x1F, 0x22), QColor(0xDD, 0xDE, 0xE1));
        QBuffer buffer(&screenshotPng);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
    }

    ASSERT_NO_FATAL_FAILURE(startApp());
    std::map<QString, QString> readBack;

    // 1. A pasted note: copied and saved as text.
    paste(noteText().toUtf8(), QStringLiteral("UTF8_STRING"));
    const auto copiedNote = copyOutput(QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(copiedNote) << screenshot(QStringLiteral("note.png")).toStdString();
    readBack[QStringLiteral("note, copied")] = QString::fromUtf8(*copiedNote);
    const QString notePath = file(QStringLiteral("note-out.txt"));
    save(notePath);
    ASSERT_TRUE(written(notePath)) << screenshot(QStringLiteral("note-save.png")).toStdString();
    readBack[QStringLiteral("note, saved")] = QString::fromUtf8(run(QStringLiteral("cat"), { notePath }).value_or(""));

    // 2. A Word file pasted as a file manager copies it: only its words show,
    // and the note's session stays beside it.
    paste(QUrl::fromLocalFile(file(QStringLiteral("intake-note.docx"))).toEncoded() + "\r\n",
        QStringLiteral("text/uri-list"));
    QTest::qWait(1500);
    const auto copiedDocx = copyOutput(QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(copiedDocx) << screenshot(QStringLiteral("docx.png")).toStdString();
    readBack[QStringLiteral("docx, copied")] = QString::fromUtf8(*copiedDocx);
    const QString docxPath = file(QStringLiteral("docx-out.txt"));
    save(docxPath);
    ASSERT_TRUE(written(docxPath)) << screenshot(QStringLiteral("docx-save.png")).toStdString();
    readBack[QStringLiteral("docx, saved")] = QString::fromUtf8(run(QStringLiteral("cat"), { docxPath }).value_or(""));

    // 3. A PDF: once its pages are scanned, its copy is a page; its save
    // proposes a name of its own; typed over the original, the save is
    // refused and the original kept.
    paste(QUrl::fromLocalFile(pdfPath).toEncoded() + "\r\n", QStringLiteral("text/uri-list"));
    QTest::qWait(1500);
    readBack[QStringLiteral("pdf page, copied: OCR")] = copiedPicture(QStringLiteral("copied-page.png"));
    const QString proposedPdf = m_home.filePath(QStringLiteral("Documents/discharge-summary-redacted.pdf"));
    const QString proposal = save(QString());
    EXPECT_EQ(proposal, QStringLiteral("discharge-summary-redacted.pdf"));
    ASSERT_TRUE(written(proposedPdf)) << screenshot(QStringLiteral("pdf-save.png")).toStdString();
    save(pdfPath);
    // The file dialog asks whether to replace it: yes. The window then says
    // why nothing was written.
    keys(QStringLiteral("alt+y"));
    QTest::qWait(800);
    const QString refused = screenshot(QStringLiteral("pdf-refused.png"));
    keys(QStringLiteral("Return"));
    {
        QFile kept(pdfPath);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), pdfBytes) << "the original PDF was replaced; see " << refused.toStdString();
    }
    readBack[QStringLiteral("pdf, saved: pdftotext")] = QString::fromUtf8(
        run(QStringLiteral("pdftotext"), { proposedPdf, QStringLiteral("-") }).value_or("(failed)"));
    ASSERT_TRUE(run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("110"), QStringLiteral("-png"), proposedPdf,
            m_home.filePath(QStringLiteral("pdfpage")) },
        60000));
    QString pdfPages;
    for (const QFileInfo& page : QDir(m_home.path()).entryInfoList({ QStringLiteral("pdfpage*.png") }, QDir::Files))
        pdfPages += readPicture(page.filePath());
    readBack[QStringLiteral("pdf, saved: OCR")] = pdfPages;

    // 4. A pasted screenshot: copied and saved as pictures.
    paste(screenshotPng, QStringLiteral("image/png"));
    QTest::qWait(1000);
    readBack[QStringLiteral("picture, copied: OCR")] = copiedPicture(QStringLiteral("copied-shot.png"));
    const QString shotPath = file(QStringLiteral("shot-out.png"));
    save(shotPath);
    ASSERT_TRUE(written(shotPath)) << screenshot(QStringLiteral("picture-save.png")).toStdString();
    readBack[QStringLiteral("picture, saved: OCR")] = readPicture(shotPath);

    // Nothing identifying in anything that left; the text outputs are the
    // input with tokens in place of findings and nothing else changed.
    for (const auto& [what, text] : readBack) {
        std::printf("--- %s ---\n%s\n", qPrintable(what), qPrintable(text));
        expectNoIdentifier(what, text);
    }
    for (const QString& what : { QStringLiteral("note, copied"), QStringLiteral("note, saved") }) {
        QString why;
        EXPECT_TRUE(changedOnlyAtTokens(noteText(), readBack[what], &why))
            << what.toStdString() << ": " << why.toStdString();
    }
    for (const QString& what : { QStringLiteral("docx, copied"), QStringLiteral("docx, saved") }) {
        QString why;
        // A converter keeps the words, not the spacing between them.
        EXPECT_TRUE(changedOnlyAtTokens(noteText().simplified(), readBack[what].simplified(), &why))
            << what.toStdString() << ": " << why.toStdString();
        for (const char* style : { "FirstParagraph", "BodyText", "Body Text", "Compact" })
            EXPECT_FALSE(readBack[what].contains(QString::fromLatin1(style))) << what.toStdString();
    }
    EXPECT_TRUE(readBack[QStringLiteral("pdf, saved: pdftotext")].trimmed().isEmpty());
    for (const QString& what : { QStringLiteral("pdf, saved: OCR"), QStringLiteral("picture, copied: OCR"),
             QStringLiteral("picture, saved: OCR") })
        EXPECT_TRUE(readBack[what].contains(QStringLiteral("metformin"))) << what.toStdString();

    // History holds every session: the note, the Word file, the PDF and the
    // picture, one row each, read off the window.
    const QString window = m_home.filePath(QStringLiteral("window.png"));
    run(QStringLiteral("import"), { QStringLiteral("-window"), m_window, window });
    const QImage shot(window);
    ASSERT_FALSE(shot.isNull());
    const QImage titles
        = shot.copy(54, 150, 236, 320).scaled(708, 960, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    titles.save(m_home.filePath(QStringLiteral("history-rows.png")));
    const auto rowsRead = run(QStringLiteral("tesseract"),
        { m_home.filePath(QStringLiteral("history-rows.png")), QStringLiteral("-"), QStringLiteral("--psm"),
            QStringLiteral("6") },
        60000);
    const QString rows = QString::fromUtf8(rowsRead.value_or(QByteArray()));
    std::printf("--- History, read off the window ---\n%s\n", qPrintable(rows));
    for (const char* row : { "Image", "discharge-summary", "intake-note", "Text" })
        EXPECT_TRUE(rows.contains(QString::fromLatin1(row))) << row << " missing from History:\n" << rows.toStdString();
}
