// A capture of a real X screen, shot and scanned as the application does it:
// a terminal on an X server of the test's own shows a patient's identifiers;
// after the scan none of them can be read back from the redacted picture, and
// the clipboard holds that picture and nothing else.

#include "Capture/CaptureEngine.h"
#include "Capture/CaptureScanTestSupport.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// What tesseract reads from a picture, without spaces, in lower case.
std::optional<QString> readBack(const QImage& image, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("read.png"));
    if (!image.save(path, "PNG"))
        return std::nullopt;
    QProcess ocr;
    ocr.start(QStringLiteral("tesseract"), { path, QStringLiteral("stdout") });
    if (!ocr.waitForFinished(120000) || ocr.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(ocr.readAllStandardOutput()).remove(QLatin1Char(' ')).toLower();
}

class CaptureOnScreenTest : public CaptureScanTest {
protected:
    void TearDown() override
    {
        if (m_terminal.state() != QProcess::NotRunning) {
            m_terminal.kill();
            m_terminal.waitForFinished(5000);
        }
        CaptureScanTest::TearDown();
    }

    QProcess m_terminal;
};

TEST_F(CaptureOnScreenTest, AFullScreenCaptureOfATerminalLeavesNoIdentifierReadable)
{
    for (const char* tool : { "xterm", "tesseract" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs " << tool;
    PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile note(dir.filePath(QStringLiteral("note.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Pt: Marjorie Quillfeather   DOB 03/14/1961\n"
               "MRN 48213377   SSN 512-44-9081\n"
               "Ph (617) 555-0142   mquill@example.org\n");
    note.close();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    m_terminal.setProcessEnvironment(env);
    m_terminal.start(QStringLiteral("xterm"),
        { QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("-fs"), QStringLiteral("16"),
            QStringLiteral("-geometry"), QStringLiteral("60x6+40+40"), QStringLiteral("-bg"), QStringLiteral("white"),
            QStringLiteral("-fg"), QStringLiteral("black"), QStringLiteral("-e"), QStringLiteral("sh"),
            QStringLiteral("-c"), QStringLiteral("cat '%1'; sleep 120").arg(note.fileName()) });
    ASSERT_TRUE(m_terminal.waitForStarted(5000));

    CaptureEngine engine(*m_defaults, x11ScreenSource(X11ScreenOptions { display.name(), true }));
    // The terminal is on screen once it is listed; its text a moment later.
    QElapsedTimer waited;
    waited.start();
    ShareableContent content;
    for (;;) {
        content = engine.currentContent();
        const bool listed = std::any_of(content.windows.begin(), content.windows.end(),
            [](const ScreenWindow& w) { return w.owner && w.owner->wmClass == QLatin1String("XTerm"); });
        if (listed)
            break;
        ASSERT_LT(waited.elapsed(), 15000) << "the terminal never appeared";
        QTest::qWait(100);
    }
    QTest::qWait(1500);
    ASSERT_FALSE(content.displays.empty());
    const QImage shot = engine.captureDisplay(content.displays.front(), content, false);
    ASSERT_FALSE(shot.isNull());
    // Unless the identifiers can be read from the screen, their absence later proves nothing.
    const auto before = readBack(shot, dir);
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(before->contains(QStringLiteral("512-44-9081"))) << before->toStdString();

    m_defaults->setValue(stored::settingCaptureAutoCopy, true);
    auto service = makeService(DetectionStack::make(false));
    CaptureItem* item = addCapture(CaptureKind::fullscreen, shot, std::nullopt);
    scanAndWait(*service, item);
    ASSERT_EQ(item->scanState().phase, ScanState::Phase::done);
    EXPECT_GE(item->scanState().detections, 4);
    ASSERT_TRUE(item->redacted().has_value());

    const auto after = readBack(*item->redacted(), dir);
    ASSERT_TRUE(after.has_value());
    for (const char* identifier :
        { "quillfeather", "marjorie", "03/14/1961", "48213377", "512-44-9081", "555-0142", "mquill", "example.org" })
        EXPECT_FALSE(after->contains(QLatin1String(identifier)))
            << identifier << " readable in: " << after->toStdString();

    // The automatic copy is the redacted picture, never the screen as shot.
    ASSERT_TRUE(m_clipboard.imagePNG.has_value());
    const QImage copied = QImage::fromData(*m_clipboard.imagePNG, "PNG");
    EXPECT_EQ(
        copied.convertToFormat(QImage::Format_RGBA8888), item->redacted()->convertToFormat(QImage::Format_RGBA8888));
    EXPECT_NE(copied.convertToFormat(QImage::Format_RGBA8888), shot.convertToFormat(QImage::Format_RGBA8888));
}

} // namespace
