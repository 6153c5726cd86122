/*
 * Keeps a JSON history of command runs in a folder, next to a small logging setting, and can copy
 * both from an older folder. Changes to the history follow one path: take the file lock, load and
 * decode the array, alter it in memory, then atomically replace the whole file. A history that
 * doesn't parse as an array is moved aside before anything new is written. Reading records or the
 * setting takes no lock and relies on that atomic replacement to see a complete file.
 */
#include "VeilbrookKit/CLIUsageLog.h"

#include "VeilbrookKit/Json.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace veilbrook {

namespace {
// Indexed by the enumerator's integer value, so the order must match the enum. These strings are
// also what the log stores, so renaming one makes older records with that command undecodable.
constexpr const char* kCommandNames[] = { "text", "image", "doc", "deid" };
} // namespace

QString rawValue(CLICommandKind kind)
{
    return QString::fromLatin1(kCommandNames[static_cast<int>(kind)]);
}

// Matching is exact and case-sensitive: "doc" gives CLICommandKind::doc, while "Doc" gives
// nullopt.
template <> std::optional<CLICommandKind> fromRawValue<CLICommandKind>(const QString& raw)
{
    for (auto k : allCLICommandKinds())
        if (raw == QLatin1String(kCommandNames[static_cast<int>(k)]))
            return k;
    return std::nullopt;
}

const std::array<CLICommandKind, 4>& allCLICommandKinds()
{
    static const std::array<CLICommandKind, 4> all
        = { CLICommandKind::text, CLICommandKind::image, CLICommandKind::doc, CLICommandKind::deid };
    return all;
}

qint64 CLIUsageRecord::totalCount() const
{
    qint64 total = 0;
    for (qint64 n : entityCounts) {
        // The sum saturates instead of wrapping. Overflow needs both operands to have the same
        // sign, so the sign of n tells which limit was passed: the maximum plus 1 stays at the
        // maximum.
        if (__builtin_add_overflow(total, n, &total))
            return n > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return total;
}

namespace CLIUsageLog {

namespace {

QString path(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

// Decoding is all or nothing: a missing field, a wrong type or an unknown mode or command rejects
// the record. The load function then skips that element and keeps the others.
std::optional<CLIUsageRecord> decodeRecord(const nlohmann::json& j)
{
    if (!j.is_object())
        return std::nullopt;
    auto str = [&](const char* key) -> std::optional<QString> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    auto idText = str("id");
    auto timeText = str("timestamp");
    auto modeText = str("mode");
    auto commandText = str("command");
    auto counts = j.find("entityCounts");
    if (!idText || !timeText || !modeText || !commandText || counts == j.end() || !counts->is_object())
        return std::nullopt;
    auto id = parseUuid(*idText);
    auto time = parseIsoDate(*timeText);
    auto mode = fromRawValue<OutputMode>(*modeText);
    auto command = fromRawValue<CLICommandKind>(*commandText);
    if (!id || !time || !mode || !command)
        return std::nullopt;
    CLIUsageRecord record { *id, *time, *mode, *command, {} };
    for (auto it = counts->begin(); it != counts->end(); ++it) {
        // A count written as 3.0 is a JSON float, not an integer, and rejects the entire record.
        if (!it->is_number_integer())
            return std::nullopt;
        record.entityCounts.insert(QString::fromStdString(it.key()), it->get<qint64>());
    }
    return record;
}

nlohmann::ordered_json encodeRecord(const CLIUsageRecord& r)
{
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (auto it = r.entityCounts.begin(); it != r.entityCounts.end(); ++it)
        counts[it.key().toStdString()] = it.value();
    nlohmann::ordered_json j;
    j["id"] = uuidString(r.id).toStdString();
    j["timestamp"] = isoDateString(r.timestamp).toStdString();
    j["mode"] = rawValue(r.mode).toStdString();
    j["command"] = rawValue(r.command).toStdString();
    j["entityCounts"] = std::move(counts);
    return j;
}

struct Loaded {
    std::vector<CLIUsageRecord> records;
    // Set only when bytes were read but are not a JSON array; a missing file leaves it false.
    // Callers that rewrite the log must check it first and move the damaged file aside.
    bool corrupt = false;
};

Loaded load(const QString& folder)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileIfExists(path(folder, historyFileName));
    } catch (const FileError&) {
        return {};
    }
    if (!bytes)
        return {};
    // The final false turns parse exceptions off, so bad input comes back as a discarded value. A
    // zero-byte file also ends up here as corrupt.
    const auto doc = nlohmann::json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array())
        return { {}, true };
    Loaded out;
    for (const auto& element : doc)
        if (auto r = decodeRecord(element))
            out.records.push_back(std::move(*r));
    return out;
}

// A damaged log is kept beside under the next free ".corrupt" name, never
// replacing an earlier damaged copy. When it cannot be moved this throws, and
// the caller writes nothing: the damaged log is never overwritten.
void preserveCorruptFile(const QString& folder)
{
    if (!moveAsideNumbered(path(folder, historyFileName), QString::fromLatin1(corruptFileName)))
        throw FileError("cannot move the damaged usage log aside: every side name is taken");
}

// Replaces the complete log, so callers must hold the lock from before their load; otherwise a
// record appended in between would be lost.
void write(const std::vector<CLIUsageRecord>& records, const QString& folder)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& r : records)
        array.push_back(encodeRecord(r));
    writeFileAtomically(path(folder, historyFileName), writeJsonBytes(array, { .sortedKeys = false }), 0600);
}

// Exclusive lock over read-modify-write passes of the log, shared by the
// application and every run of the tool.
QString lockPath(const QString& folder)
{
    return path(folder, lockFileName);
}

} // namespace

std::optional<QString> containerForApp()
{
    return AppPaths::groupContainer();
}

QString directForCLI()
{
    return AppPaths::dataHome() + QLatin1Char('/') + QLatin1String(groupID);
}

QString legacyDirectForCLI()
{
    return AppPaths::dataHome() + QStringLiteral("/group.com.quorvat.veilbrook");
}

// Copies rather than moves: the source files stay, and a file already in the target folder is
// never replaced. A second run therefore lists earlier copies as already present. Names missing
// from the source appear in neither list.
ContainerAdoption adoptLegacyContainer(const QString& from, const QString& to)
{
    ContainerAdoption result;
    // The comparison is on cleaned path text, so "/a/b/" equals "/a/b", but symbolic links are not
    // resolved.
    if (QDir::cleanPath(from) == QDir::cleanPath(to))
        return result;
    for (const char* name : { "custom-rules.json", historyFileName, configFileName }) {
        const QString source = path(from, name);
        const QString target = path(to, name);
        if (!QFile::exists(source))
            continue;
        if (QFile::exists(target)) {
            result.alreadyPresent << QString::fromLatin1(name);
            continue;
        }
        try {
            // Done inside the loop so that the target folder is created only once there is
            // something to copy.
            makeDirectories(to, 0700);
            auto bytes = readFileIfExists(source);
            // The file can disappear between the existence check and the read. The throw is caught
            // just below, so this counts as a failure of that one name and the loop goes on.
            if (!bytes)
                throw FileError("vanished");
            writeFileAtomically(target, *bytes, 0600);
        } catch (const FileError&) {
            result.failed << QString::fromLatin1(name);
        }
    }
    return result;
}

// Returns nullopt unless the file holds an actual boolean, which lets callers tell "never set"
// from an explicit false.
std::optional<CLILogConfig> loadConfig(const QString& folder)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = readFileIfExists(path(folder, configFileName));
    } catch (const FileError&) {
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    const auto doc = nlohmann::json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    auto it = doc.find("loggingEnabled");
    if (it == doc.end() || !it->is_boolean())
        return std::nullopt;
    return CLILogConfig { it->get<bool>() };
}

void writeConfig(const CLILogConfig& config, const QString& folder)
{
    makeDirectories(folder, 0700);
    nlohmann::ordered_json j;
    j["loggingEnabled"] = config.loggingEnabled;
    writeFileAtomically(path(folder, configFileName), writeJsonBytes(j, { .sortedKeys = false }), 0600);
}

std::vector<CLIUsageRecord> loadRecords(const QString& folder)
{
    return load(folder).records;
}

void append(const CLIUsageRecord& record, const QString& folder)
{
    makeDirectories(folder, 0700);
    // The folder must exist first because the lock file lives in it, and the load must come after
    // the lock so that two simultaneous appends cannot both start from the same old list.
    FileLock lock(lockPath(folder));
    Loaded loaded = load(folder);
    if (loaded.corrupt)
        preserveCorruptFile(folder);
    loaded.records.push_back(record);
    write(loaded.records, folder);
}

void clearRecords(const QString& folder)
{
    const QString file = path(folder, historyFileName);
    if (!QFile::exists(file))
        return;
    std::optional<FileLock> lock;
    try {
        lock.emplace(lockPath(folder));
    } catch (const FileError&) {
    }
    // ENOENT counts as success, since another process may have removed the log after the check
    // above.
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
        throw FileError("cannot remove the usage log", errno);
}

// Drops records older than the given number of days and returns those that remain. Values below 1
// are treated as 3 days.
std::vector<CLIUsageRecord> applyRetention(int days, const QDateTime& now, const QString& folder)
{
    // A hundred years keeps everything and keeps the cutoff a valid date.
    constexpr int longestRetentionDays = 36500;
    if (days < 1)
        days = 3;
    days = std::min(days, longestRetentionDays);
    // Without a log there is nothing to trim, and returning here avoids touching the lock file.
    if (!QFile::exists(path(folder, historyFileName)))
        return {};
    // With 3 days the cutoff is 259200 seconds before now, and a record exactly at the cutoff is
    // kept. The 64-bit cast matters: 36500 days is 3153600000 seconds, too many for a 32-bit int.
    const QDateTime cutoff = now.addSecs(static_cast<qint64>(days) * -86400);
    FileLock lock(lockPath(folder));
    Loaded loaded = load(folder);
    std::vector<CLIUsageRecord> kept;
    for (const auto& r : loaded.records)
        if (r.timestamp >= cutoff)
            kept.push_back(r);
    // A corrupt load yields no records, so this leaves a fresh empty array in place of the file
    // moved aside. Otherwise the log is rewritten only if a record expired.
    if (loaded.corrupt) {
        preserveCorruptFile(folder);
        write(kept, folder);
    } else if (kept.size() < loaded.records.size()) {
        write(kept, folder);
    }
    return kept;
}

} // namespace CLIUsageLog
} // namespace veilbrook
