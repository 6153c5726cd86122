#pragma once

#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/RawValue.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace veilbrook {

// What one run of the command-line tool did. Stored by name.
enum class CLICommandKind { text, image, doc, deid };

QString rawValue(CLICommandKind kind);
template <> std::optional<CLICommandKind> fromRawValue<CLICommandKind>(const QString& raw);
const std::array<CLICommandKind, 4>& allCLICommandKinds();

// One logged run: counts per entity-type identifier, never any value.
struct CLIUsageRecord {
    QUuid id;
    QDateTime timestamp;
    OutputMode mode = OutputMode::redact;
    CLICommandKind command = CLICommandKind::text;
    QMap<QString, qint64> entityCounts;

    // Sum of the counts; saturates instead of overflowing on crafted files.
    qint64 totalCount() const;
    friend bool operator==(const CLIUsageRecord&, const CLIUsageRecord&) = default;
};

struct CLILogConfig {
    bool loggingEnabled = false;
    friend bool operator==(const CLILogConfig&, const CLILogConfig&) = default;
};

// The usage log shared by the application and the command-line tool: two JSON
// files in the shared container. Stateless; every write replaces a file
// atomically, and writers of the log hold an exclusive lock on the container's
// lock file so concurrent runs never lose a record. Throwing operations throw
// FileError (or the JSON writer's error).
namespace CLIUsageLog {

inline constexpr const char* groupID = "K7RQ2M9XVD.group.com.quorvat.veilbrook";
inline constexpr const char* historyFileName = "cli-history.json";
inline constexpr const char* configFileName = "cli-config.json";
inline constexpr const char* corruptFileName = "cli-history.json.corrupt";
inline constexpr const char* lockFileName = "cli-history.lock";

struct ContainerAdoption {
    QStringList failed;
    QStringList alreadyPresent;
};

// The application's container, or nothing when it cannot be had.
std::optional<QString> containerForApp();
// The tool's folder: the same container, built without creating it.
QString directForCLI();
// The container of the earlier group identifier.
QString legacyDirectForCLI();
ContainerAdoption adoptLegacyContainer(const QString& from, const QString& to);

std::optional<CLILogConfig> loadConfig(const QString& folder);
void writeConfig(const CLILogConfig& config, const QString& folder);

std::vector<CLIUsageRecord> loadRecords(const QString& folder);
void append(const CLIUsageRecord& record, const QString& folder);
void clearRecords(const QString& folder);
// Keeps the records at or after now − days × 86 400 s; `days` below 1 reads as
// 3, above 36 500 as 36 500. Like `append`, moves a damaged log aside before it
// writes a fresh one, and throws without writing when the move fails.
std::vector<CLIUsageRecord> applyRetention(int days, const QDateTime& now, const QString& folder);

} // namespace CLIUsageLog
} // namespace veilbrook
