/*
 * Runs the ffmpeg and ffprobe commands and turns what they print into values a test can compare.
 * The media helpers all go through runTool(), which blocks until the program ends. Only makeClip()
 * looks at the exit code; the others parse the output, so a tool that could not start shows up as
 * an empty result.
 */
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QDir>
#include <QProcess>

namespace veilbrook::test {

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // The untouched result still has exit code -1, so ok() is false.
    if (!process.waitForStarted(10000))
        return run;
    // End of input on stdin keeps a tool that reads it, as ffmpeg does for its key commands, from
    // waiting for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        // Waiting after the kill lets the process end before its QProcess is destroyed. The result
        // keeps exit code -1 and no output.
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crashed program has no meaningful exit code, so it is reported as -1 too.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool makeClip(const QString& path, const QStringList& arguments)
{
    // With -y an existing file is overwritten without a question. The path goes last because
    // ffmpeg applies options to the output that follows them.
    QStringList args { QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error") };
    args << arguments << path;
    return runTool(QStringLiteral("ffmpeg"), args).ok();
}

std::vector<double> probeFrameTimes(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"), QStringLiteral("-of"),
            QStringLiteral("csv=p=0"), path });
    std::vector<double> times;
    // "0.033333" or "0.033333," when the frame carries side data.
    for (const QByteArray& line : run.out.split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.split(',').first().trimmed().toDouble());
    return times;
}

QByteArray frameMd5(const QString& path, int index)
{
    // The select filter counts frames from 0. The backslash keeps the comma inside eq() from
    // ending the filter: index 4 gives select=eq(n\,4).
    const ToolRun run = runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:v:0"), QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,%1)").arg(index),
            QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"),
            QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-") });
    // "MD5=<hex>"
    const QByteArray text = run.out.trimmed();
    return text.startsWith("MD5=") ? text.mid(4) : QByteArray();
}

QString probeStream(const QString& path, const QString& stream, const QString& entry)
{
    // The nw and nk switches drop the section wrapper and the key, leaving the bare value, such as
    // h264 for codec_name.
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), stream,
            QStringLiteral("-show_entries"), QStringLiteral("stream=") + entry, QStringLiteral("-of"),
            QStringLiteral("default=nw=1:nk=1"), path });
    return QString::fromUtf8(run.out).trimmed();
}

QStringList frameHashes(const QString& path, const QStringList& arguments)
{
    QStringList args { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), path };
    args << arguments << QStringLiteral("-f") << QStringLiteral("framemd5") << QStringLiteral("-");
    const ToolRun run = runTool(QStringLiteral("ffmpeg"), args);
    QStringList hashes;
    for (const QByteArray& line : run.out.split('\n')) {
        // Header lines of framemd5 start with a hash sign. In the others the MD5 is the last
        // comma-separated column, after timing and size.
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        hashes << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return hashes;
}

QStringList folderEntries(const QString& folder)
{
    // Hidden and system entries are asked for explicitly, as QDir leaves them out otherwise and a
    // leftover dot file would go unseen.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace veilbrook::test
