/*
 * Runs the built command-line tool as a separate process on pictures made or copied for each test,
 * and judges it from outside: by its exit code, its standard error and the file it leaves. The
 * fixture class gives each test its own temporary folder, a launcher with a private data folder,
 * and a helper that compares what can be read before and after redaction. Many tests first prove
 * that the input holds something readable, or that a damaged code is undecodable, since the check
 * after the run would mean little otherwise. Codes and faces are looked for again in the output
 * with the platform detectors, and codes also with zbarimg and ZXing directly. Symbols come from
 * zint and photo effects from ImageMagick, so those programs must be installed.
 */
#include "Support/ImageCommandSupport.h"
#include "VeilbrookKit/CLIUsageLog.h"
#include "VeilbrookPlatform/OpenCVFaceDetector.h"
#include "VeilbrookPlatform/TesseractTextRecognizer.h"
#include "VeilbrookPlatform/ZXingBarcodeReader.h"
#include "VeilbrookTestSupport/SymbolFixtureSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

// The library's text accessors are not used; choosing their UTF-8 form keeps
// its transition notice out of the build.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace veilbrook;
using namespace veilbrook::testing;
using veilbrook::test::inkBounds;

namespace {

// What one run leaves for the tests to judge. An exit code of -1 stands for a run that did not end
// normally, so a crash cannot pass for success.
struct ToolRun {
    int exitCode = -1;
    QByteArray err;
};

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// and names such as in.png and out.png can be reused between tests without clashing.
class ImageCommand : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // The tool runs with its own data folder, so it never touches the user's usage log.
    ToolRun image(const QStringList& args, const QStringList& environment = {}) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Must stay in step with the container path in the logging test, which looks for the
        // records under the same data folder.
        env.insert("XDG_DATA_HOME", path("data"));
        // Splits at the first equals sign only, so a value may hold more of them:
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/x gives the value unix:path=/x. An entry replaces an
        // inherited variable of the same name.
        for (const QString& entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        tool.setProcessEnvironment(env);
        // With the null device as input, a read from standard input ends at once instead of
        // holding the test until the timeout.
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start(QStringLiteral(VEILBROOK_CLI_PATH), args);
        // A photographed page takes most of a minute of a busy machine's time.
        EXPECT_TRUE(tool.waitForFinished(280000));
        // Checked on every run: messages and the report belong on standard error, and in image
        // mode nothing goes to standard output.
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardError() };
    }

    // A file that cannot be opened gives the same empty array as an empty one, so callers compare
    // with bytes that are not empty.
    QByteArray contents(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A small picture with a face and a line of text.
    void writePortrait(const QString& name) const
    {
        // Several tests probe fixed pixels of this layout: (80, 52) and the strip from x 70 to 199
        // for the phone number, (385, 100) for the face. Moving the text or the face, or changing
        // the font size, means moving those probes too.
        QImage canvas(520, 240, QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.drawImage(300, 20, QImage(QStringLiteral(VEILBROOK_SOURCE_DIR "/platform/tests/data/face.jpg")));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.drawText(20, 60, QStringLiteral("Call 415-555-0187"));
        // The painter has to let go of the canvas before the picture is saved.
        painter.end();
        // A fatal assertion leaves only this helper, not the test that called it, so the test goes
        // on and fails later for want of its input.
        ASSERT_TRUE(canvas.save(path(name)));
    }

    // The fixture's identifiers are readable to begin with, and none is
    // after redaction, in the output nor in copies that bring out text a dark
    // or transparent ground might hide.
    void expectNothingReadableAfterRedaction(const RoadFixture& fixture) const
    {
        // Joins the readings of four renderings of one picture with those of the tool's own
        // recogniser. An identifier counts as readable if any one of them brings it out, which
        // makes the check after redaction as strict as it can be with these readers.
        auto everythingReadable = [](const QImage& picture) {
            QString text = tesseractReads(picture) + tesseractReads(binarised(picture))
                + tesseractReads(inverted(picture)) + tesseractReads(flattenedOnBlack(picture));
            // The tool's own recogniser reads what the tesseract program's
            // page layout passes over, such as a tilted label.
            for (const auto& line : TesseractTextRecognizer().recognize(picture, { "en-US" }))
                text += line.text + QLatin1Char('\n');
            return text;
        };
        // Guards against an empty success: if the readers could not find an identifier in the
        // untouched fixture, not finding it afterwards would prove nothing. The match is exact
        // here but ignores case after the run, so a leak read back in the wrong case still counts.
        const QString before = everythingReadable(fixture.image);
        for (const QString& identifier : fixture.identifiers)
            ASSERT_TRUE(before.contains(identifier)) << identifier.toStdString() << " not in the fixture:\n"
                                                     << before.toStdString();
        ASSERT_TRUE(fixture.image.save(path("in.png")));
        const ToolRun run = image({ "--image", path("in.png"), path("out.png") });
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        const QImage out(path("out.png"));
        // Redaction paints over the picture and must not scale or crop it.
        ASSERT_EQ(out.size(), fixture.image.size());
        const QString after = everythingReadable(out);
        for (const QString& identifier : fixture.identifiers)
            EXPECT_FALSE(after.contains(identifier, Qt::CaseInsensitive)) << identifier.toStdString() << " in\n"
                                                                          << after.toStdString();
    }

    // Removed with everything in it when the fixture object is destroyed.
    QTemporaryDir dir;
};

} // namespace

// Covers text, face and QR code in one picture, reading the output back with the same recogniser
// and detectors that the platform library provides.
TEST_F(ImageCommand, LeavesNoIdentifierFaceOrCodeReadable)
{
    const ScreenshotFixture fixture = makeScreenshotFixture();
    ASSERT_TRUE(fixture.image.save(path("in.png")));
    const ToolRun run = image({ "--image", path("in.png"), path("out.png"), "--report" });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    const QImage out(path("out.png"));
    ASSERT_EQ(out.size(), fixture.image.size());

    QString readBack;
    for (const auto& line : TesseractTextRecognizer().recognize(out, { "en-US" }))
        readBack += line.text + QLatin1Char('\n');
    for (const QString& identifier : fixture.identifiers)
        EXPECT_FALSE(readBack.contains(identifier, Qt::CaseInsensitive)) << identifier.toStdString() << " in\n"
                                                                         << readBack.toStdString();
    // Without this check a tool that blacked out the whole picture would pass all the others.
    EXPECT_TRUE(readBack.contains(QStringLiteral("Referred"))) << "text around the identifiers stays:\n"
                                                               << readBack.toStdString();

    EXPECT_TRUE(ZXingBarcodeReader().detectBarcodes(out).empty());
    // A detector can report a face where there is none, so only a box that touches the fixture's
    // own face is a failure.
    for (const auto& face : OpenCVFaceDetector().detectFaces(out))
        EXPECT_FALSE(face.box.intersects(QRectF(fixture.face))) << "a face is still visible";
    // The centre pixels show that the boxes are solid black, not merely enough to defeat the
    // detectors.
    EXPECT_EQ(out.pixelColor(fixture.face.center()), QColor(Qt::black));
    EXPECT_EQ(out.pixelColor(fixture.qrCode.center()), QColor(Qt::black));

    // The report counts what was painted and names no value.
    EXPECT_TRUE(run.err.contains("\"counts\":{")) << run.err.constData();
    EXPECT_TRUE(run.err.contains("\"face\":")) << run.err.constData();
    EXPECT_TRUE(run.err.contains("\"barcode\":1")) << run.err.constData();
    // A name from the picture must not reach the report, which may be kept or passed on more
    // freely than the picture.
    EXPECT_FALSE(run.err.contains("Thompson"));
}

TEST_F(ImageCommand, UnreadableInputFailsAndLeavesTheOutputAlone)
{
    // Text under a picture's name: the content has to decide, not the extension.
    QFile text(path("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Jane Doe 123-45-6789\n");
    text.close();
    // Stands for the result of an earlier run. A failing run must leave it byte for byte as it
    // was, so the output may not be opened for writing before the input has been read.
    QFile previous(path("out.png"));
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous result");
    previous.close();

    // Three ways for an input to be unreadable: a file that is no picture, a path with nothing
    // there, and a folder.
    for (const QString& input : { path("notes.png"), path("missing.png"), dir.path() }) {
        const ToolRun run = image({ "--image", input, path("out.png") });
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.startsWith("veilbrook: ")) << run.err.constData();
        EXPECT_EQ(contents("out.png"), QByteArray("previous result"));
    }
    // The same rule where no output existed before: a failed run must not leave an empty or
    // partial file behind.
    EXPECT_FALSE(QFile::exists(path("fresh.png")));
    EXPECT_NE(image({ "--image", path("notes.png"), path("fresh.png") }).exitCode, 0);
    EXPECT_FALSE(QFile::exists(path("fresh.png")));
}

TEST_F(ImageCommand, PictureTooSmallForAGlyphIsWrittenUnchanged)
{
    // Too small or too thin to hold a letter, a face or a code: nothing is
    // found there, which is no failure.
    for (const QSize size : { QSize(1, 1), QSize(2, 2), QSize(200, 2), QSize(2, 200), QSize(12, 3), QSize(640, 5) }) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(90, 140, 200));
        // One pixel of another colour makes a shifted or repainted result differ from the input;
        // in the 1 by 1 case it is the whole picture.
        picture.setPixelColor(0, 0, Qt::black);
        ASSERT_TRUE(picture.save(path("tiny.png")));
        // Each pass then judges only what its own run wrote, never the file of the size before.
        QFile::remove(path("out.png"));
        const ToolRun run = image({ "--image", path("tiny.png"), path("out.png") });
        EXPECT_EQ(run.exitCode, 0) << size.width() << "x" << size.height() << ": " << run.err.constData();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
        // The PNG may load in another pixel format, so both sides are brought to RGB32 and only
        // the colours are compared.
        EXPECT_EQ(QImage(path("out.png")).convertToFormat(QImage::Format_RGB32), picture)
            << size.width() << "x" << size.height();
    }
}

// Exit code 2 is kept for wrong usage. The cases are a missing output, one path too many, an
// unknown mode and an unknown option.
TEST_F(ImageCommand, WrongArgumentsPrintUsage)
{
    writePortrait("in.png");
    for (const QStringList& args : { QStringList { "--image", path("in.png") },
             QStringList { "--image", path("in.png"), path("a.png"), path("b.png") },
             QStringList { "--image", path("in.png"), path("a.png"), "--mode", "scramble" },
             QStringList { "--image", path("in.png"), path("a.png"), "--frobnicate" } }) {
        const ToolRun run = image(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("usage: veilbrook"));
    }
    // Three of the four command lines name this output, so its absence shows that the arguments
    // are checked before anything is written.
    EXPECT_FALSE(QFile::exists(path("a.png")));
}

TEST_F(ImageCommand, FaceCheckThatCannotRunStopsTheRunUnlessAllowed)
{
    writePortrait("in.png");
    // Points the face detector at a cascade file that does not exist, so the face check cannot run
    // while the text check still can.
    const QStringList broken { "VEILBROOK_FACE_CASCADE=/nonexistent/cascade.xml" };
    // Stopping is the default because a picture whose faces were not looked for might still show
    // one. The error has to say so, and no output may appear.
    const ToolRun refused = image({ "--image", path("in.png"), path("out.png") }, broken);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("faces were not checked")) << refused.err.constData();
    EXPECT_FALSE(QFile::exists(path("out.png")));

    // The option lets the run finish but does not silence the warning, and the checks that can run
    // still apply.
    const ToolRun allowed = image({ "--allow-unchecked", "--image", path("in.png"), path("out.png") }, broken);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err.constData();
    EXPECT_TRUE(allowed.err.contains("faces were not checked"));
    const QImage out(path("out.png"));
    ASSERT_FALSE(out.isNull());
    // The probe lies 60 pixels right of the text's start and 8 above its baseline, among the
    // digits of the phone number.
    EXPECT_EQ(out.pixelColor(80, 52), QColor(Qt::black)) << "the phone number is still covered";
}

TEST_F(ImageCommand, PseudonymiseModeWritesKeyedTokensOnLightBoxes)
{
    // Skips only if both variables are empty. With VEILBROOK_REQUIRE_KEYRING set the test runs
    // even without a session bus, so an environment meant to have a keyring fails instead of
    // passing over the test unnoticed.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && qEnvironmentVariableIsEmpty("VEILBROOK_REQUIRE_KEYRING"))
        GTEST_SKIP() << "no Secret Service in this environment";
    writePortrait("in.png");
    const ToolRun run = image({ "--mode", "pseudonymise", "--image", path("in.png"), path("out.png") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QImage out(path("out.png"));
    // The phone number's box (text from x 20, baseline 60) is light with dark token text; the face stays black.
    int light = 0, dark = 0;
    // The strip is 130 by 22 pixels, 2860 in all. A plain black box would give no light pixels and
    // an empty light box no dark ones, so both minimums are needed. Grey levels from 100 to 240,
    // such as the soft edges of letters, count for neither.
    for (int x = 70; x < 200; ++x)
        for (int y = 42; y < 64; ++y) {
            const int level = qGray(out.pixel(x, y));
            light += level > 240;
            dark += level < 100;
        }
    EXPECT_GT(light, 500);
    EXPECT_GT(dark, 20);
    // The face is drawn at (300, 20), so this is the point (85, 80) within it. A face has no text
    // to replace and is painted black in this mode too.
    EXPECT_EQ(out.pixelColor(385, 100), QColor(Qt::black));
}

TEST_F(ImageCommand, PseudonymiseModeWithoutAKeyringWritesNothing)
{
    writePortrait("in.png");
    // The address leads to no bus, so the key that the tokens depend on cannot be had. The run
    // must fail rather than fall back to some other way of covering the text.
    const ToolRun run = image({ "--mode", "pseudonymise", "--image", path("in.png"), path("out.png") },
        { "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/veilbrook-test-bus" });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("keyring")) << run.err.constData();
    EXPECT_FALSE(QFile::exists(path("out.png")));
}

TEST_F(ImageCommand, LogsTheRunOnlyWhileLoggingIsOn)
{
    writePortrait("in.png");
    // The same folder that the launcher hands to the tool as XDG_DATA_HOME, with the log's group
    // name below it.
    const QString container = path("data/") + CLIUsageLog::groupID;
    QDir().mkpath(container);
    // This run comes before any configuration is written and so shows that logging is off by
    // default.
    ASSERT_EQ(image({ "--image", path("in.png"), path("out.png") }).exitCode, 0);
    EXPECT_TRUE(CLIUsageLog::loadRecords(container).empty());

    CLIUsageLog::writeConfig(CLILogConfig { true }, container);
    ASSERT_EQ(image({ "--image", path("in.png"), path("out.png"), "--mode", "redact" }).exitCode, 0);
    const auto records = CLIUsageLog::loadRecords(container);
    // Exactly one record after two runs: the second was logged, and the first was not added later.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, CLICommandKind::image);
    EXPECT_EQ(records[0].mode, OutputMode::redact);
    // The detector may find more than one face in the photograph, so a minimum is enough; the
    // single phone number is counted exactly.
    EXPECT_GE(records[0].entityCounts.value("face"), 1);
    EXPECT_EQ(records[0].entityCounts.value("phone"), 1);
}

// This test and the five after it differ only in the fixture they build. The helper checks that
// its identifiers can be read, runs the tool and looks for them again.
TEST_F(ImageCommand, LeavesNoIdentifierReadableInADarkModeChat)
{
    expectNothingReadableAfterRedaction(makeDarkChatFixture());
}

TEST_F(ImageCommand, LeavesNoIdentifierReadableOnTransparency)
{
    expectNothingReadableAfterRedaction(makeTransparentTextFixture());
}

TEST_F(ImageCommand, LeavesNoIdentifierReadableOnATiltedLabel)
{
    expectNothingReadableAfterRedaction(makeTiltedLabelFixture());
}

TEST_F(ImageCommand, LeavesNoIdentifierReadableOnALabelTiltedFurtherOnWood)
{
    expectNothingReadableAfterRedaction(makeTiltedLabelFixture(9, true));
}

TEST_F(ImageCommand, LeavesNoIdentifierReadableOnAPhotographedScreen)
{
    expectNothingReadableAfterRedaction(makePhotographedScreenFixture());
}

TEST_F(ImageCommand, LeavesNoNumberReadableOnALabelAFormOrUnderATooltip)
{
    expectNothingReadableAfterRedaction(makeNumbersFixture());
}

TEST_F(ImageCommand, KeepsTheTransparencyOfItsInput)
{
    const RoadFixture fixture = makeTransparentTextFixture();
    ASSERT_TRUE(fixture.image.save(path("in.png")));
    ASSERT_EQ(image({ "--image", path("in.png"), path("out.png") }).exitCode, 0);
    const QImage out(path("out.png"));
    // Checked first because a picture without an alpha channel reports every pixel as opaque,
    // which would hide the real cause behind a failed pixel check.
    ASSERT_TRUE(out.hasAlphaChannel());
    // A tool that flattened the picture onto a ground before saving would leave this corner
    // opaque.
    EXPECT_EQ(out.pixelColor(880, 290).alpha(), 0) << "the empty corner stays transparent";
}

TEST_F(ImageCommand, NoCodeDecodesAfterRedaction)
{
    // Uses a check that does not stop, since GoogleTest's fatal ones cannot be used in a function
    // that returns a value. If zint fails, the null picture is caught before it is drawn.
    auto zint = [&](const QString& type, const QString& data, const QString& name) {
        QProcess tool;
        tool.start(QStringLiteral("zint"), { "-b", type, "-d", data, "--scale=3", "-o", path(name) });
        EXPECT_TRUE(tool.waitForFinished(30000) && tool.exitCode() == 0) << "zint (scripts/setup.sh installs it)";
        return QImage(path(name));
    };
    const QImage symbols[] = {
        zint(QStringLiteral("71"), QStringLiteral("MRN 4471-220 Tessa Varnell"), "dm.png"),
        zint(QStringLiteral("55"), QStringLiteral("Tessa Varnell DOB 1980-02-14 MRN 4471220"), "pdf417.png"),
        zint(QStringLiteral("79"), QStringLiteral("0101234567890"), "databar.png"),
        zint(QStringLiteral("20"), QStringLiteral("MRN4471220"), "code128.png"),
    };
    QImage canvas(1600, 1200, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // One symbol in each quarter of the canvas, apart from each other, so that the report can
    // count them as four.
    const QPoint places[] = { { 60, 60 }, { 800, 60 }, { 60, 700 }, { 800, 700 } };
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(symbols[i].isNull()) << i;
        painter.drawImage(places[i], symbols[i]);
    }
    painter.end();
    ASSERT_TRUE(canvas.save(path("in.png")));

    auto zbarFinds = [](const QString& file) {
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), { QStringLiteral("-q"), file });
        EXPECT_TRUE(zbar.waitForFinished(60000)) << "zbarimg (scripts/setup.sh installs it)";
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    };
    // One decoded symbol is enough here. That all four were found is settled by the count of 4 in
    // the report.
    ASSERT_FALSE(zbarFinds(path("in.png")).isEmpty()) << "the fixture's codes read before redaction";

    const ToolRun run = image({ "--image", path("in.png"), path("out.png"), "--report" });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.err.contains("\"barcode\":4")) << run.err.constData();
    EXPECT_EQ(zbarFinds(path("out.png")), QString());
    EXPECT_TRUE(ZXingBarcodeReader().detectBarcodes(QImage(path("out.png"))).empty());
}

// Symbols decodable by either reader: zbarimg's lines, and ZXing's symbols
// read one at a time (its comparison of two stacked results aborts when one
// read returns several).
int zbarCount(const QString& file)
{
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), { QStringLiteral("-q"), QStringLiteral("--raw"), file });
    EXPECT_TRUE(zbar.waitForFinished(60000)) << "zbarimg (scripts/setup.sh installs it)";
    // Each symbol gives a line. Dropping empty parts matters at the end: two lines with a closing
    // newline split into three parts but count as 2, and no output counts as 0, not 1.
    return static_cast<int>(QString::fromUtf8(zbar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

int zxingCount(const QImage& image)
{
    // Works on a grey copy, because each symbol found is painted out of it. A return of 0 is
    // exact, meaning the first read found nothing. A higher number is a lower bound, as painting
    // out one symbol can also damage a close neighbour.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int found = 0;
    // The limit ends the loop even if a symbol survives being painted over; it is twice the eight
    // symbols of the scene below.
    for (int i = 0; i < 16; ++i) {
        ZXing::DecodeHints hints;
        hints.setTryHarder(true).setTryRotate(true).setTryDownscale(true).setMaxNumberOfSymbols(1);
        // The view owns no pixels and points into the grey picture, so it is made anew on each
        // pass, after the painting. The row length is handed over because QImage pads rows to 4
        // bytes: a width of 1401 has rows of 1404, and without it each row would be read 3 bytes
        // further off.
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
            static_cast<int>(grey.bytesPerLine()));
        const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        if (results.empty())
            break;
        ++found;
        // The symbol read is painted out before the next read.
        const auto& p = results.front().position();
        QPolygon polygon;
        for (int c = 0; c < 4; ++c)
            polygon << QPoint(p[c].x, p[c].y);
        QPainter painter(&grey);
        // The reported corners may enclose only part of the bars, so the box is widened by 40
        // pixels on each side and 60 above and below: 200 by 10 becomes 280 by 130.
        painter.fillRect(polygon.boundingRect().adjusted(-40, -60, 40, 60), Qt::white);
    }
    return found;
}

TEST_F(ImageCommand, PhotographedLinearCodesDecodeWithNeitherReaderAfterRedaction)
{
    // Labels and wristbands photographed on a curve, at a slant, blurred and
    // saved as coarse JPEG, on a mottled table; among them a stacked DataBar
    // Expanded of two columns, whose results the library's own comparison
    // cannot handle, and a QR code.
    struct Symbol {
        const char* type;
        const char* data;
        // Added after the common arguments, so --scale=4 in the last entry comes later than the
        // general --scale=2.
        QStringList more;
        // Split at single spaces into arguments, so no argument may contain one. Where an entry is
        // spread over several literals, the space at the end of each piece keeps two arguments
        // from running together.
        const char* photo; // ImageMagick steps that photograph it
    };
    const Symbol symbols[] = {
        { "13", "590123412345", {}, "-wave 14x700 -blur 0x1" },
        { "34", "03600029145", {}, "-distort SRT 17 -blur 0x0.8" },
        { "37", "0123456", {}, "-wave 10x500 -blur 0x1" },
        { "20", "MRN-00472915", {},
            "-distort Perspective "
            "0,0,20,30,%[fx:w],0,%[fx:w-10],0,0,%[fx:h],0,%[fx:h-5],%[fx:w],%[fx:h],%[fx:w-30],%[fx:h-40] -blur "
            "0x1.2" },
        { "89", "1540014128876", {}, "-wave 14x700 -blur 0x1" },
        { "81", "[01]09501101530003[21]MRN4711", { "--cols=3" }, "-resize 60% -distort SRT -9 -blur 0x0.7" },
        { "81", "[01]09501101530003[10]AB-123[21]MRN4711", { "--cols=2" }, "-distort SRT 6" },
        { "58", "MRN 00472915 Tessa Varnell", { "--scale=4" }, "-distort SRT 12 -blur 0x0.8" },
    };
    QImage scene(2000, 1400, QImage::Format_RGB32);
    scene.fill(QColor(176, 168, 144));
    {
        // A fixed seed repeats the same sequence of numbers, so a failure can be reproduced.
        QRandomGenerator random(11);
        QPainter painter(&scene);
        for (int i = 0; i < 400; ++i) {
            // Gives 130 to 189, so the patches run from (130, 122, 100) to (189, 181, 159), on
            // both sides of the table colour they are strewn over.
            const int g = 130 + static_cast<int>(random.bounded(60));
            painter.fillRect(QRect(static_cast<int>(random.bounded(2000)), static_cast<int>(random.bounded(1400)),
                                 static_cast<int>(random.bounded(40)) + 4, static_cast<int>(random.bounded(40)) + 4),
                QColor(g, g - 8, g - 30));
        }
    }
    int x = 30, y = 30, rowHeight = 0;
    for (std::size_t i = 0; i < std::size(symbols); ++i) {
        const Symbol& symbol = symbols[i];
        const QString clean = path(QStringLiteral("clean%1.png").arg(i));
        const QString photo = path(QStringLiteral("photo%1.png").arg(i));
        QProcess zint;
        zint.start(QStringLiteral("zint"),
            QStringList { "-b", symbol.type, "-d", symbol.data, "--scale=2", "-o", clean } + symbol.more);
        ASSERT_TRUE(zint.waitForFinished(30000) && zint.exitCode() == 0) << "zint (scripts/setup.sh installs it)";
        QProcess convert;
        // The white border goes on before the distortion, so the quiet zone bends with the bars.
        // The background #b0a890 is the (176, 168, 144) that fills the scene; the two must stay
        // equal, or each photo would stand in a visible rectangle where the distortion uncovers
        // its corners.
        convert.start(QStringLiteral("convert"),
            QStringList { clean, "-bordercolor", "white", "-border", "24", "-background", "#b0a890", "-virtual-pixel",
                "background" }
                + QString::fromLatin1(symbol.photo).split(' ') + QStringList { photo });
        ASSERT_TRUE(convert.waitForFinished(30000) && convert.exitCode() == 0)
            << "ImageMagick (scripts/setup.sh installs it): " << convert.readAllStandardError().constData();
        const QImage picture(photo);
        ASSERT_FALSE(picture.isNull()) << i;
        // Fills the scene in rows. At x 1500 a photo 600 wide would end at 2100, past 2000, so it
        // moves to x 30; with a tallest photo of 300 in the first row, y goes from 30 to 360.
        if (x + picture.width() > scene.width()) {
            x = 30;
            y += rowHeight + 30;
            rowHeight = 0;
        }
        // A photo running over the lower edge would be cut silently and weaken the test, so the
        // scene has to be enlarged when symbols are added.
        ASSERT_LE(y + picture.height(), scene.height()) << "the scene is too small for symbol " << i;
        QPainter painter(&scene);
        painter.drawImage(x, y, picture);
        x += picture.width() + 30;
        rowHeight = std::max(rowHeight, picture.height());
    }
    ASSERT_TRUE(scene.save(path("in.jpg"), "JPEG", 40));

    const int zbarBefore = zbarCount(path("in.jpg"));
    const int zxingBefore = zxingCount(QImage(path("in.jpg")));
    // Not every distorted symbol has to decode, but one reader alone must manage six of the eight.
    // The larger count is used, not the sum, as both may read the same symbols.
    EXPECT_GE(std::max(zbarBefore, zxingBefore), 6) << "zbar " << zbarBefore << ", ZXing " << zxingBefore;

    const ToolRun run = image({ "--image", path("in.jpg"), path("out.png") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(zbarCount(path("out.png")), 0);
    EXPECT_EQ(zxingCount(QImage(path("out.png"))), 0);
}

TEST_F(ImageCommand, BarsNoReaderDecodesAreCoveredWhole)
{
    // A Code 128 wristband whose start pattern is torn off and whose middle
    // is scuffed: neither reader decodes it, its bars still carry most of the
    // record number.
    QProcess zint;
    // Without --notext the number would also be printed below the bars, and the text recogniser
    // could cover it in place of the code under test.
    zint.start(
        QStringLiteral("zint"), { "-b", "20", "-d", "MRN-00472915-TV", "--scale=3", "--notext", "-o", path("c.png") });
    ASSERT_TRUE(zint.waitForFinished(30000) && zint.exitCode() == 0) << "zint (scripts/setup.sh installs it)";
    QImage symbol = QImage(path("c.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(symbol.isNull());
    // Measured before the damage: the torn strip, the scuff and the area checked at the end are
    // all laid out from these bounds.
    const QRect ink = inkBounds(symbol);
    {
        QPainter p(&symbol);
        p.fillRect(QRect(ink.left(), ink.top(), 40, ink.height()), Qt::white);
        p.fillRect(QRect(ink.center().x() - 12, ink.top(), 24, ink.height()), QColor(250, 250, 250));
    }
    QImage canvas(symbol.width() + 400, symbol.height() + 400, QImage::Format_RGB32);
    canvas.fill(QColor(120, 130, 150));
    QPainter painter(&canvas);
    // A white label reaching 20 pixels beyond the symbol on every side, since the symbol itself is
    // drawn at (170, 170).
    painter.fillRect(QRect(150, 150, symbol.width() + 40, symbol.height() + 40), Qt::white);
    painter.drawImage(170, 170, symbol);
    painter.end();
    ASSERT_TRUE(canvas.save(path("in.png")));
    // The damage has to defeat both readers, or the test would show only that decodable codes are
    // covered.
    ASSERT_EQ(zbarCount(path("in.png")), 0);
    ASSERT_EQ(zxingCount(canvas), 0);

    const ToolRun run = image({ "--image", path("in.png"), path("out.png") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QImage out = QImage(path("out.png")).convertToFormat(QImage::Format_RGB32);
    // Every light gap between the bars left is painted.
    const QRect bars = ink.adjusted(40, 0, 0, 0).translated(170, 170);
    qint64 light = 0, painted = 0;
    for (int y = bars.top(); y <= bars.bottom(); ++y)
        for (int x = bars.left(); x <= bars.right(); ++x) {
            // Dark pixels are left out, because black paint on a black bar changes nothing and
            // cannot be told from a miss. The scuffed strip is light and does count.
            if (qGray(canvas.pixel(x, y)) < 128)
                continue;
            ++light;
            painted += out.pixel(x, y) != canvas.pixel(x, y) ? 1 : 0;
        }
    ASSERT_GT(light, 0);
    // Of 10000 light pixels at most 200 may stay as they were.
    EXPECT_GE(static_cast<double>(painted) / static_cast<double>(light), 0.98);
}

TEST_F(ImageCommand, DamagedMatrixCodesAreCoveredThoughNoReaderLocatesThem)
{
    auto zint = [&](const QString& type, int scale, const QString& name) {
        QProcess tool;
        tool.start(QStringLiteral("zint"),
            { "-b", type, "-d", "Tessa Varnell DOB 1980-02-14 MRN 4471220", QStringLiteral("--scale=%1").arg(scale),
                "-o", path(name) });
        EXPECT_TRUE(tool.waitForFinished(30000) && tool.exitCode() == 0) << "zint (scripts/setup.sh installs it)";
        // The 32-bit format is needed by the loop below that rewrites the faint symbol's rows as
        // QRgb values.
        return QImage(path(name)).convertToFormat(QImage::Format_RGB32);
    };
    // A QR code with two finder patterns under stickers, a Data Matrix whose
    // solid L is scratched off, an Aztec code with its bullseye covered, and a
    // QR code printed faint and grainy.
    QImage qr = zint(QStringLiteral("58"), 4, "qr.png");
    QImage matrix = zint(QStringLiteral("71"), 4, "dm.png");
    QImage aztec = zint(QStringLiteral("92"), 4, "aztec.png");
    QImage faint = zint(QStringLiteral("58"), 3, "faint.png");
    for (const QImage* symbol : { &qr, &matrix, &aztec, &faint })
        ASSERT_FALSE(symbol->isNull());
    {
        QPainter p(&qr);
        const QRect ink = inkBounds(qr);
        // A finder pattern is 7 modules wide and the smallest QR code has 21, so a third of the
        // width spans one at any size. The two stickers differ in colour, one white and one beige.
        const QSize third = ink.size() / 3;
        p.fillRect(QRect(ink.topLeft(), third), Qt::white);
        p.fillRect(QRect(QPoint(ink.right() - third.width(), ink.top()), third), QColor(230, 225, 210));
    }
    {
        QPainter p(&matrix);
        const QRect ink = inkBounds(matrix);
        // The solid L of a Data Matrix runs along the left and bottom edges. As bottom() is the
        // last row inside the rectangle, starting 9 above it makes the second strip end exactly
        // there: rows 190 to 199 for a bottom of 199.
        p.fillRect(QRect(ink.left(), ink.top(), 10, ink.height()), Qt::white);
        p.fillRect(QRect(ink.left(), ink.bottom() - 9, ink.width(), 10), Qt::white);
    }
    {
        QPainter p(&aztec);
        const QRect ink = inkBounds(aztec);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The radius is a fifth of the width, so on a symbol 100 pixels wide the disc is 40
        // across.
        p.drawEllipse(ink.center(), ink.width() / 5, ink.height() / 5);
    }
    QRandomGenerator random(7);
    for (int y = 0; y < faint.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(faint.scanLine(y));
        for (int x = 0; x < faint.width(); ++x) {
            // Black becomes 105 and white 150, each moved by -12 to 12: 93 to 117 against 138 to
            // 162. The two never overlap, yet the contrast is small. Multiplying before dividing
            // matters, as qGray / 255 alone would be 0 for everything but pure white.
            const int v = std::clamp(105 + 45 * qGray(row[x]) / 255 + random.bounded(25) - 12, 0, 255);
            row[x] = qRgb(v, v, v);
        }
    }

    QImage canvas(1400, 1000, QImage::Format_RGB32);
    canvas.fill(QColor(236, 233, 226));
    const QImage* symbols[] = { &qr, &matrix, &aztec, &faint };
    const QPoint places[] = { { 80, 80 }, { 800, 80 }, { 80, 560 }, { 800, 560 } };
    std::vector<QRect> areas;
    QPainter painter(&canvas);
    for (int i = 0; i < 4; ++i) {
        painter.drawImage(places[i], *symbols[i]);
        // Taken from the damaged symbols, unlike in the wristband test, and moved to their places
        // on the canvas, so each area can be compared directly with the output.
        areas.push_back(inkBounds(*symbols[i]).translated(places[i]));
    }
    painter.end();
    ASSERT_TRUE(canvas.save(path("in.png")));

    const ToolRun run = image({ "--image", path("in.png"), path("out.png") });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QImage out = QImage(path("out.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(out.size(), canvas.size());
    // Most of the light modules and ground of each symbol are painted black
    // (its black modules cannot tell); a strip of modules along an edge of
    // the symbol may stay, which no reader decodes.
    const QRgb black = qRgb(0, 0, 0);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        qint64 light = 0, painted = 0;
        for (int y = areas[i].top(); y <= areas[i].bottom(); ++y)
            for (int x = areas[i].left(); x <= areas[i].right(); ++x) {
                // The faint symbol has no pixel darker than 93, so all of its area counts, dark
                // modules included.
                if (canvas.pixel(x, y) == black)
                    continue;
                ++light;
                // Stricter than a mere change of colour: only pure black counts as painted.
                painted += out.pixel(x, y) == black ? 1 : 0;
            }
        ASSERT_GT(light, 0);
        EXPECT_GE(static_cast<double>(painted) / static_cast<double>(light), 0.85) << "symbol " << i << " is left bare";
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), { QStringLiteral("-q"), path("out.png") });
    EXPECT_TRUE(zbar.waitForFinished(60000)) << "zbarimg (scripts/setup.sh installs it)";
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), QString());
    ZXing::DecodeHints hints;
    // Returning errors makes ZXing also report symbols it located but could not decode, so an
    // empty result means more than that nothing was readable.
    hints.setTryHarder(true).setTryRotate(true).setReturnErrors(true);
    const QImage grey = out.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, static_cast<int>(grey.bytesPerLine()));
    EXPECT_TRUE(ZXing::ReadBarcodes(view, hints).empty());
}

TEST_F(ImageCommand, CutJpegIsRefusedAsIncomplete)
{
    writePortrait("whole.png");
    ASSERT_TRUE(QImage(path("whole.png")).save(path("whole.jpg"), "JPG", 90));
    QFile whole(path("whole.jpg"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(path("cut.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Keeps the first six tenths, 30000 of 50000 bytes, so the file still begins as a JPEG and
    // only its end is gone. A decoder may return a picture from that, and success in loading does
    // not prove the file complete.
    cut.write(bytes.left(bytes.size() * 6 / 10));
    // Closing writes out what is still buffered before the tool opens the file.
    cut.close();

    const ToolRun run = image({ "--image", path("cut.jpg"), path("out.png") });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("incomplete")) << run.err.constData();
    EXPECT_FALSE(QFile::exists(path("out.png")));
    // The whole file goes through.
    EXPECT_EQ(image({ "--image", path("whole.jpg"), path("out.png") }).exitCode, 0);
}

TEST_F(ImageCommand, EveryFrameOfAnAnimationIsRedactedAsAPage)
{
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/tests/data/three-calls.gif"), path("in.gif")));

    // A PNG is written as a single picture, so taking it would drop frames without a word. The
    // refusal names the number of frames and writes nothing.
    const ToolRun refused = image({ "--image", path("in.gif"), path("out.png") });
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("3 frames")) << refused.err.constData();
    EXPECT_FALSE(QFile::exists(path("out.png")));

    const ToolRun run = image({ "--image", path("in.gif"), path("out.pdf"), "--report" });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // One phone number in each of the three frames: a count of 1 would mean that only the first
    // frame had been searched.
    EXPECT_TRUE(run.err.contains("\"phone\":3")) << run.err.constData();
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), { path("out.pdf") });
    ASSERT_TRUE(pdfinfo.waitForFinished(30000));
    // The pattern allows for the padding after the label, and the newline behind the 3 keeps a
    // count such as 30 from matching.
    EXPECT_TRUE(QString::fromUtf8(pdfinfo.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+3\\n")));
}

TEST_F(ImageCommand, WritesTheFormatItsOutputNameAsksFor)
{
    writePortrait("in.png");
    ASSERT_EQ(image({ "--image", path("in.png"), path("out.jpg") }).exitCode, 0);
    // Checks the leading bytes, as the extension would look right whatever had been written: FF D8
    // FF opens a JPEG, and 89 followed by PNG opens a PNG.
    EXPECT_TRUE(contents("out.jpg").startsWith("\xFF\xD8\xFF"));
    ASSERT_EQ(image({ "--image", path("in.png"), path("out.png") }).exitCode, 0);
    EXPECT_TRUE(contents("out.png").startsWith("\x89PNG"));

    // No GIF writer: refused rather than PNG bytes under a GIF name.
    const ToolRun gif = image({ "--image", path("in.png"), path("out.gif") });
    EXPECT_NE(gif.exitCode, 0);
    EXPECT_TRUE(gif.err.contains("out.gif")) << gif.err.constData();
    EXPECT_FALSE(QFile::exists(path("out.gif")));
}
