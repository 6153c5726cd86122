#pragma once

// The values that carry a folder batch from its plan to its report, and the
// redacted form of one file with the reasons one can fail. Plain values,
// made and read on the GUI thread; an item's output and error also cross
// from the background work that makes them.

#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/OutputMode.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace veilbrook {

// One file a batch skipped or failed on, with the reason shown to the user
// (a sentence fragment, lower case except for names). For an excluded
// folder's summary row, `name` is the folder's name.
struct FolderBatchIssue {
    QString name;
    QString reason;

    // The name, "|" and the reason: equal for two issues saying the same.
    QString id() const { return name + QLatin1Char('|') + reason; }
    friend bool operator==(const FolderBatchIssue&, const FolderBatchIssue&) = default;
};

// What a batch will do, confirmed by the user before it runs.
struct FolderBatchPlan {
    // Files taken by one run; the rest wait for the next.
    static constexpr int maxFiles = 1000;
    // The folder inside the source the copies go to.
    static constexpr const char* destinationName = "Redacted";

    QUuid id;
    QString source;
    // `source` with "Redacted" appended.
    QString destination;
    // In processing order; at most maxFiles.
    QStringList files;
    // Left alone before the run, each with its reason.
    std::vector<FolderBatchIssue> skipped;
    // The number of eligible files, when more than maxFiles were.
    std::optional<int> truncatedFrom;
    // Why the folder itself could not be walked; a run then starts nothing.
    std::optional<QString> scanError;

    // 1.5 s a file, in whole minutes rounded up, at least 1.
    int estimatedMinutes() const;
};

// What a run did. Always succeeded + failed + notStarted = plannedCount.
struct FolderBatchReport {
    QUuid id;
    QString sourceName;
    QString destination;
    int plannedCount = 0;
    int succeeded = 0;
    // Attempted and not written, in processing order.
    std::vector<FolderBatchIssue> failed;
    // The plan's, unchanged.
    std::vector<FolderBatchIssue> skipped;
    bool cancelled = false;
    // Never attempted, or stopped by a cancellation while under way.
    int notStarted = 0;
    std::optional<int> truncatedFrom;
    // Why the run ended early or did not start.
    std::optional<QString> runError;
    // Written, but no history entry could be made for them.
    int withoutPreview = 0;

    // A report of a plan that had nothing to run: nothing planned, the plan's
    // skipped files and its scan error.
    static FolderBatchReport ofEmptyPlan(const FolderBatchPlan& plan);
};

// The redacted form of one file.
struct FolderItemOutput {
    // The whole content of the file to write.
    QByteArray data;
    // Without the point.
    QString fileExtension;
    // Went through the image path (a PNG, or a one-page PDF).
    bool isImage = false;
    // The redacted image reduced to the preview size; nothing for text or
    // when it could not be made.
    std::optional<QByteArray> previewPNG;
    // The redacted text; empty for an image.
    QString text;
    int redactedCount = 0;
    std::map<QString, std::int64_t> counts;
    // SHA-256 of the source's bytes, the very bytes that were decoded;
    // nothing when they could not be read.
    std::optional<QString> sourceFingerprint;
    // How the file was redacted: the mode and tier of the run that made it.
    OutputMode mode = OutputMode::redact;
    DetectionTier tier = DetectionTier::deterministic;
};

// Why one file was not redacted. `what()` is the reason the report shows.
class FolderItemError : public Error {
public:
    enum class Kind { detectionFailed, unreadable, empty, multiPage, richText, renderFailed };

    static FolderItemError detectionFailed(const QString& message) { return { Kind::detectionFailed, message }; }
    static FolderItemError unreadable() { return { Kind::unreadable, {} }; }
    static FolderItemError empty() { return { Kind::empty, {} }; }
    static FolderItemError multiPage() { return { Kind::multiPage, {} }; }
    static FolderItemError richText() { return { Kind::richText, {} }; }
    static FolderItemError renderFailed() { return { Kind::renderFailed, {} }; }

    Kind kind() const { return m_kind; }
    // The detection failure's description; empty for the other kinds.
    const QString& message() const { return m_message; }
    // The reason a report gives for the file.
    QString reason() const { return reasonText(m_kind, m_message); }
    static QString reasonText(Kind kind, const QString& message = {});

private:
    FolderItemError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
};

} // namespace veilbrook
