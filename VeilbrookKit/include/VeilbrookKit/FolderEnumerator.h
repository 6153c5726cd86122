#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace veilbrook {

// A file a folder walk left alone, with the reason shown to the user.
struct SkippedFile {
    QString url;
    QString reason;

    friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};

// What a folder walk found.
struct FolderScan {
    QStringList accepted; // files to process, ordered by resolved path
    std::vector<SkippedFile> skipped; // files left alone, ordered by resolved path
    std::optional<QString> error; // why the folder itself could not be walked

    friend bool operator==(const FolderScan&, const FolderScan&) = default;
};

// Walks a folder tree once, without reading any file's content: accepts the
// files the document decoder reads and gives every other file a reason.
// Hidden entries (names beginning with a point) are never looked at.
class FolderEnumerator {
public:
    FolderEnumerator() = delete;

    // Synchronous; never fails (failures are inside the result). Files under
    // an excluded location are only counted.
    static FolderScan scan(const QString& root, const QStringList& excluding = {});

    // The reason for a file whose extension the decoder does not read.
    static QString reasonForUnsupported(const QString& path);
    // The reason for a styled document, which only the document command keeps styled.
    static QString richTextReason();
};

} // namespace veilbrook
