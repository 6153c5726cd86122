#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace veilbrook::test {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

// Runs a program to its end (at most two minutes).
ToolRun runTool(const QString& program, const QStringList& arguments);

// Makes `path` with the ffmpeg tool from lavfi sources: the arguments go
// between "-y -loglevel error" and the output path. Returns whether it worked.
bool makeClip(const QString& path, const QStringList& arguments);

// Presentation times of the first video stream's frames, as ffprobe prints them.
std::vector<double> probeFrameTimes(const QString& path);

// MD5 (hex) of frame number `index` of the first video stream as raw BGRA, as
// the ffmpeg tool decodes it.
QByteArray frameMd5(const QString& path, int index);

// One entry of ffprobe's -show_entries for a stream, e.g. ("v:0", "codec_name").
QString probeStream(const QString& path, const QString& stream, const QString& entry);

// Per-frame MD5 lines of one stream as the tool's framemd5 muxer prints them
// (only the hashes), with the given extra arguments before the output
// (e.g. "-map", "0:a:0", "-c", "copy").
QStringList frameHashes(const QString& path, const QStringList& arguments);

// Names in the folder other than "." and "..".
QStringList folderEntries(const QString& folder);

} // namespace veilbrook::test
