#pragma once

#include <QString>

namespace veilbrook {

// A redacted clip put on the clipboard as a file: "veilbrook-<UUID>.mov" in
// a folder of the user's private scratch (the folder 0700, the file 0600).
// The object stands for the clipboard offering that file; when it goes, the
// file goes with it.
class VideoClipboardFile {
public:
    explicit VideoClipboardFile(QString path);
    ~VideoClipboardFile();
    VideoClipboardFile(const VideoClipboardFile&) = delete;
    VideoClipboardFile& operator=(const VideoClipboardFile&) = delete;

    const QString& path() const { return m_path; }

    // "<private scratch>/Clipboard", made 0700 when missing. Throws FileError.
    static QString folder();
    // A new location "veilbrook-<UPPER-CASE UUID>.mov" in the folder; creates
    // nothing but the folder. Throws FileError.
    static QString freshPath();
    // Removes the clips an earlier copy left in the folder (one the
    // application ended without removing), except `keep`.
    static void removeOthers(const QString& keep);

private:
    QString m_path;
};

} // namespace veilbrook
