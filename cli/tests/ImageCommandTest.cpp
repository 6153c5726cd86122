#include "ImageCommandSupport.h"

#include "VeilbrookPlatform/OpenCVFaceDetector.h"
#include "VeilbrookPlatform/TesseractTextRecognizer.h"
#include "VeilbrookPlatform/ZXingBarcodeReader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList& args, const QStringList& extraEnvironment = {})
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : extraEnvironment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    tool.setProcessEnvironment(env);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(VEILBROOK_CLI_PATH), args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ImageCommand, LeavesNoIdentifierFaceOrCodeReadable)
{
    QTemporaryDir dir;
    const ScreenshotFixture fixture = makeScreenshotFixture();
    ASSERT_TRUE(fixture.image.save(dir.filePath("in.png")));
    const ToolRun run = runTool({"--image", dir.filePath("in.png"), dir.filePath("out.png"), "--report"});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    const QImage out(dir.filePath("out.png"));
    ASSERT_EQ(out.size(), fixture.image.size());

    QString readBack;
    for (const auto& line : TesseractTextRecognizer().recognize(out, {"en-US"}))
        readBack += line.text + QLatin1Char('\n');
    for (const QString& identifier : fixture.identifiers)
        EXPECT_FALSE(readBack.contains(identifier, Qt::CaseInsensitive)) << identifier.toStdString() << " in\n"
                                                                          << readBack.toStdString();

    EXPECT_TRUE(ZXingBarcodeReader().detectBarcodes(out).empty());
    for (const auto& face : OpenCVFaceDetector().detectFaces(out))
        EXPECT_FALSE(face.box.intersects(QRectF(fixture.face))) << "a face is still visible";
    // The middle of the face and of the code are painted over.
    EXPECT_EQ(out.pixelColor(fixture.face.center()), QColor(Qt::black));
    EXPECT_EQ(out.pixelColor(fixture.qrCode.center()), QColor(Qt::black));
    EXPECT_TRUE(run.err.contains("\"entityCounts\"")) << run.err.constData();
}
