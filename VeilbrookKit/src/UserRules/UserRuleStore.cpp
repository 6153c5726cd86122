/*
 * Loads, saves, exports and imports the user's rules as a versioned JSON object. decodeStored is
 * the shared reader: it throws when the outer structure is wrong, but turns a bad rule element
 * into an empty slot. Loading goes through stateOf, which converts read and format errors into a
 * state and a problem report, whereas decodeDetailed lets them reach the caller. save runs the
 * same classification on the existing file first, because a damaged or unreadable one has to be
 * moved aside before the new content is written.
 */
#include "VeilbrookKit/UserRuleStore.h"

#include "VeilbrookKit/Json.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>

namespace veilbrook::UserRuleStore {

namespace {

using nlohmann::json;

// The file's version as an integer, or nothing when it is not an integer.
std::optional<qint64> integerValue(const json& value)
{
    // The library's is_number_integer is also true for unsigned values, which need the range check
    // below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // A plain cast could wrap to a negative number, which would then pass the callers'
        // newer-version checks.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Accepts 2.0 as 2 and refuses 2.5. The bound lies just under 2^63 (about 9.223e18), so
        // the cast cannot overflow.
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.2e18)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// All five keys must be present with the right JSON type, and the id must parse as a UUID. A
// failure gives an empty result instead of an exception, so one bad element does not cost the user
// the other rules.
std::optional<UserRule> decodeRule(const json& element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto boolean = [&](const char* key) -> std::optional<bool> {
        const auto it = element.find(key);
        if (it == element.end() || !it->is_boolean())
            return std::nullopt;
        return it->get<bool>();
    };
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = element.find(key);
        if (it == element.end() || !it->is_string())
            return std::nullopt;
        return fromStd(it->get<std::string>());
    };
    const auto caseInsensitive = boolean("caseInsensitive");
    const auto isEnabled = boolean("isEnabled");
    const auto idText = text("id");
    const auto name = text("name");
    const auto pattern = text("pattern");
    if (!caseInsensitive || !isEnabled || !idText || !name || !pattern)
        return std::nullopt;
    const auto id = parseUuid(*idText);
    if (!id)
        return std::nullopt;
    return UserRule(*id, *name, *pattern, *isEnabled, *caseInsensitive);
}

// Holds one slot per array element, empty where decoding failed. Keeping the empty slots preserves
// positions for the skipped-entry numbers and the full count for the import limit.
struct StoredFile {
    qint64 version = 0;
    std::vector<std::optional<UserRule>> rules;
};

// Decodes the whole object; each rule element decodes on its own.
StoredFile decodeStored(const QByteArray& data)
{
    json root;
    try {
        root = json::parse(data.constBegin(), data.constEnd());
    } catch (const json::exception& e) {
        // Parser exceptions become FormatError, so stateOf needs one handler for bad syntax and
        // bad structure alike.
        throw FormatError(std::string("The data isn't valid JSON: ") + e.what());
    }
    if (!root.is_object())
        throw FormatError("The data isn't a rules file: expected a JSON object.");
    const auto version = root.find("version");
    if (version == root.end())
        throw FormatError("The data isn't a rules file: the key \"version\" is missing.");
    const auto number = integerValue(*version);
    if (!number)
        throw FormatError("The data isn't a rules file: \"version\" is not an integer.");
    const auto rules = root.find("rules");
    if (rules == root.end())
        throw FormatError("The data isn't a rules file: the key \"rules\" is missing.");
    if (!rules->is_array())
        throw FormatError("The data isn't a rules file: \"rules\" is not an array.");
    StoredFile file;
    file.version = *number;
    file.rules.reserve(rules->size());
    for (const auto& element : *rules)
        file.rules.push_back(decodeRule(element));
    return file;
}

std::vector<UserRule> decodedRules(const StoredFile& file)
{
    std::vector<UserRule> out;
    for (const auto& rule : file.rules)
        if (rule)
            out.push_back(*rule);
    return out;
}

// `damaged` also covers a file with a newer format version; `unreadable` means that reading
// failed, so nothing is known about the content.
enum class FileState { absent, unreadable, good, damaged };

// Classifies the rules file and, when `result` is given, fills in its rules or the problem met.
// save passes null because it needs the state alone.
FileState stateOf(const QString& path, LoadResult* result)
{
    std::optional<QByteArray> data;
    try {
        data = readFileIfExists(path);
    } catch (const FileError& e) {
        if (result) {
            result->problem = LoadResult::Problem::unreadable;
            result->detail = QString::fromUtf8(e.what());
        }
        return FileState::unreadable;
    }
    if (!data)
        return FileState::absent;
    try {
        const StoredFile file = decodeStored(*data);
        // A newer file is reported as its own problem but shares the damaged state, so save sets
        // it aside like a broken one. Its rules are not handed out, even if they decoded.
        if (file.version > currentVersion) {
            if (result) {
                result->problem = LoadResult::Problem::newerVersion;
                result->detail = QString::number(file.version);
            }
            return FileState::damaged;
        }
        if (result) {
            result->rules = decodedRules(file);
            // Entry numbers start at 1: if the second of three elements fails, the list holds 2.
            // Skipped entries leave the state good.
            for (size_t i = 0; i < file.rules.size(); ++i)
                if (!file.rules[i])
                    result->skippedEntries.push_back(static_cast<qint64>(i) + 1);
        }
        return FileState::good;
    } catch (const FormatError& e) {
        if (result) {
            result->problem = LoadResult::Problem::damaged;
            result->detail = QString::fromUtf8(e.what());
        }
        return FileState::damaged;
    }
}

} // namespace

ImportError ImportError::futureVersion(qint64 version)
{
    return ImportError(Kind::futureVersion, version,
        "This file was saved by a newer version of VeilBrook (format " + std::to_string(version)
            + ") and can't be read here.");
}

ImportError ImportError::tooManyRules(qint64 count)
{
    return ImportError(Kind::tooManyRules, count,
        "This file lists " + std::to_string(count) + " rules, well past what VeilBrook imports at once ("
            + std::to_string(maxImportedRuleCount) + "). It's probably not a rules file.");
}

LoadResult loadDetailed(const QString& folder)
{
    LoadResult result;
    const FileState state = stateOf(QDir(folder).filePath(fileName), &result);
    // True for a newer version as well as for broken content, but not for a file that could not be
    // read; `problem` tells the cases apart.
    result.corrupt = state == FileState::damaged;
    return result;
}

std::vector<UserRule> load(const QString& folder)
{
    return loadDetailed(folder).rules;
}

// Replaces the stored rules with `rules`. The old file is classified afresh here instead of
// relying on an earlier load, since it may have changed in between.
void save(const std::vector<UserRule>& rules, const QString& folder)
{
    makeDirectories(folder);
    const QDir dir(folder);
    const QString path = dir.filePath(fileName);
    switch (stateOf(path, nullptr)) {
    case FileState::damaged:
        // Keep the damaged file for the user; failures here do not stop the save.
        QFile::remove(dir.filePath(corruptFileName));
        // QFile::rename does not overwrite an existing file, so the previous copy under this name
        // has to be removed first. One damaged copy is kept at a time.
        QFile::rename(path, dir.filePath(corruptFileName));
        break;
    case FileState::unreadable:
        // A file we cannot read may hold rules we never saw: move it aside,
        // never replace it. If it cannot be moved, the save fails.
        if (!moveAsideNumbered(path, corruptFileName))
            throw FileError("cannot move aside the unreadable rules file " + path.toStdString());
        break;
    case FileState::absent:
    case FileState::good:
        break;
    }
    // Must come after the switch: writing earlier would replace the very file that is to be set
    // aside.
    writeFileAtomically(path, exportData(rules));
}

// Writes exactly the keys that decodeRule requires, so a key renamed or dropped here makes every
// exported rule undecodable unless both change together.
QByteArray exportData(const std::vector<UserRule>& rules)
{
    json list = json::array();
    for (const auto& rule : rules)
        list.push_back(json { { "caseInsensitive", rule.caseInsensitive }, { "id", toStd(uuidString(rule.id)) },
            { "isEnabled", rule.isEnabled }, { "name", toStd(rule.name) }, { "pattern", toStd(rule.pattern) } });
    const json root { { "rules", std::move(list) }, { "version", currentVersion } };
    return writeJsonBytes(root, JsonStyle { .pretty = true, .sortedKeys = true, .escapeSlashes = true });
}

// Reads an import and throws on a bad structure, a newer version or too many entries. The version
// is tested before the count, so a newer file is reported as such whatever its size.
DecodeResult decodeDetailed(const QByteArray& data)
{
    const StoredFile file = decodeStored(data);
    if (file.version > currentVersion)
        throw ImportError::futureVersion(file.version);
    const auto total = static_cast<qint64>(file.rules.size());
    if (total > maxImportedRuleCount)
        throw ImportError::tooManyRules(total);
    // The total includes entries that did not decode: five elements with one bad give four rules
    // and a total of 5, from which a caller can tell that one was left out.
    return DecodeResult { decodedRules(file), total };
}

std::vector<UserRule> decode(const QByteArray& data)
{
    return decodeDetailed(data).rules;
}

QString directForCLI()
{
    return AppPaths::dataHome() + QLatin1Char('/') + QLatin1String(AppPaths::groupIdentifier);
}

} // namespace veilbrook::UserRuleStore
