/*
 * Keeps the record that lets a folder batch resume: a JSON manifest of finished source files, and
 * beside it a journal that gains one line per copy while a run goes on. read() loads the manifest
 * and lays the journal's copies over it; save() writes the merged record first and removes the
 * journal after, so a failed write loses no notes. Keys from key() tie it together, since isDone()
 * finds a file only under the key it was added with. Damaged input shortens the record instead of
 * raising an error.
 */
#include "FolderBatch/FolderBatchManifest.h"

#include "VeilbrookKit/Json.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace veilbrook {

namespace {

// The path with links resolved and "." and ".." removed; a path that does not
// resolve (missing, or a broken link) is only made absolute and cleaned.
QString standardised(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() gives an empty string for a path that does not exist, and that selects
    // the fallback.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// A name directly inside a folder: no separator, not "." or "..".
bool isPlainName(const QString& name)
{
    // Names read from disk are joined to the destination, so a "/" could lead out of that folder.
    // A null character would end the name early in a system call.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

QString text(const nlohmann::json& value)
{
    // A value of another type becomes an empty string, which the checks in auditNote() then turn
    // down.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The audit entry a journal line notes; nothing when the line has none (an
// earlier version wrote it) or it does not read whole.
std::optional<FolderBatchManifest::AuditNote> auditNote(const nlohmann::json& line)
{
    const auto audit = line.find("audit");
    if (audit == line.end() || !audit->is_object())
        return std::nullopt;
    FolderBatchManifest::AuditNote note;
    note.date = QDateTime::fromString(text(audit->value("date", nlohmann::json())), Qt::ISODate);
    const auto picture = audit->find("picture");
    const auto mode = fromRawValue<OutputMode>(text(audit->value("mode", nlohmann::json())));
    const auto tier = fromRawValue<DetectionTier>(text(audit->value("tier", nlohmann::json())));
    note.inputFingerprint = text(audit->value("input", nlohmann::json()));
    note.outputFingerprint = text(audit->value("output", nlohmann::json()));
    const auto counts = audit->find("counts");
    // All or nothing, and each iterator is compared with end() before it is used. The output
    // fingerprint must have the 64 hex digits of a SHA-256, but the input one need only be
    // non-empty, because a run notes "unavailable" for a source it could not hash.
    if (!note.date.isValid() || picture == audit->end() || !picture->is_boolean() || !mode || !tier
        || note.inputFingerprint.isEmpty() || note.outputFingerprint.size() != 64 || counts == audit->end()
        || !counts->is_object())
        return std::nullopt;
    note.picture = picture->get<bool>();
    note.mode = *mode;
    note.tier = *tier;
    for (const auto& [type, count] : counts->items()) {
        // One count that is not an integer drops the whole note, not just that type.
        if (!count.is_number_integer())
            return std::nullopt;
        note.counts[QString::fromStdString(type)] = count.get<std::int64_t>();
    }
    return note;
}

} // namespace

bool FolderBatchManifest::KeyOrder::operator()(const QString& a, const QString& b) const
{
    // Plain QString order compares UTF-16 units, which differs beyond U+FFFF: U+1F600 is stored as
    // D83D DE00 and would sort before U+FF21, while by scalar value it comes after.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()))
        return true;
    // Neither less nor greater means the composed forms are equal. U+00E9 and "e" with U+0301 both
    // compose to U+00E9, so the final comparison decides and puts the "e" spelling first; without
    // it the set would merge the two.
    if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()))
        return false;
    // Canonically equal but spelled differently: both kept, in a fixed order.
    return a < b;
}

QString FolderBatchManifest::key(const QString& file, const QString& source)
{
    // The closing "/" keeps sibling folders apart. With source /a/src, the file /a/src/sub/x.txt
    // gets the key sub/x.txt, while /a/src2/x.txt does not match and keeps its whole path.
    const QString rootPrefix = standardised(source) + QLatin1Char('/');
    const QString path = standardised(file);
    // Cut as text: the prefix ends at a "/", so no character is split.
    if (path.startsWith(rootPrefix))
        return path.mid(rootPrefix.size());
    return path;
}

FolderBatchManifest FolderBatchManifest::read(const QString& destination)
{
    // The manifest comes first because add() overwrites: a journal line replaces an older copy
    // name for its key, and among the journal's lines the last one wins.
    FolderBatchManifest manifest = readFile(destination);
    // Takes in the copies noted by runs that did not get to save the manifest.
    for (const JournalCopy& copy : journalCopies(destination))
        manifest.add(copy.key, copy.outputName);
    return manifest;
}

std::vector<FolderBatchManifest::JournalCopy> FolderBatchManifest::journalCopies(const QString& destination)
{
    std::vector<JournalCopy> copies;
    try {
        const QString path = QDir(destination).filePath(QString::fromLatin1(journalName));
        // A missing file has size 0 here, so it passes and is caught by the check on the bytes
        // below.
        if (QFileInfo(path).size() > maxFileBytes)
            return copies;
        const auto bytes = readFileIfExists(path);
        if (!bytes)
            return copies;
        for (const QByteArray& line : bytes->split('\n')) {
            // With exceptions turned off, a line that does not parse gives a discarded value,
            // which is not an object. This passes over cut lines as well as the blank ones that
            // come from the newline note() writes before each entry.
            const auto json = nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
            if (!json.is_object())
                continue;
            const auto key = json.find("key");
            const auto output = json.find("output");
            if (key == json.end() || output == json.end() || !key->is_string() || !output->is_string())
                continue;
            JournalCopy copy;
            copy.key = QString::fromStdString(key->get<std::string>());
            copy.outputName = QString::fromStdString(output->get<std::string>());
            if (!isPlainName(copy.outputName))
                continue;
            // The history row is an addition: a line without a readable one
            // still counts as a copy.
            const auto session = json.find("session");
            const auto date = json.find("date");
            const auto count = json.find("count");
            const auto picture = json.find("picture");
            if (session != json.end() && session->is_string() && date != json.end() && date->is_string()
                && count != json.end() && count->is_number_integer() && picture != json.end()
                && picture->is_boolean()) {
                HistoryNote note;
                note.session = QUuid::fromString(QString::fromStdString(session->get<std::string>()));
                note.date = QDateTime::fromString(QString::fromStdString(date->get<std::string>()), Qt::ISODate);
                // Clamped while still 64 bits wide, so the cast cannot overflow: -5 becomes 0, and
                // anything above 1073741824 becomes that number.
                note.redactedCount = static_cast<int>(std::clamp<std::int64_t>(count->get<std::int64_t>(), 0, 1 << 30));
                note.picture = picture->get<bool>();
                if (!note.session.isNull() && note.date.isValid())
                    copy.history = note;
            }
            copy.audit = auditNote(json);
            copies.push_back(std::move(copy));
        }
    } catch (...) {
        // What was read stands.
    }
    return copies;
}

FolderBatchManifest FolderBatchManifest::readFile(const QString& destination)
{
    FolderBatchManifest manifest;
    try {
        const QString path = QDir(destination).filePath(QString::fromLatin1(fileName));
        if (QFileInfo(path).size() > maxFileBytes)
            return manifest;
        const auto bytes = readFileIfExists(path);
        if (!bytes)
            return manifest;
        const auto json = nlohmann::json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
        if (!json.is_object())
            return manifest;
        const auto done = json.find("done");
        if (done == json.end() || !done->is_array())
            return manifest;
        // Filled apart from the manifest, so that one entry that is not a string returns an empty
        // record and not half a list.
        std::set<QString, KeyOrder> keys;
        for (const auto& item : *done) {
            if (!item.is_string())
                return manifest;
            keys.insert(QString::fromStdString(item.get<std::string>()));
        }
        manifest.done = std::move(keys);
        // Copy names are an addition: a bad one is dropped, the keys stand.
        const auto outputs = json.find("outputs");
        // A name whose key is not in "done" is ignored. A listed key left without a name stays,
        // and isDone() then skips its file without looking for a copy.
        if (outputs != json.end() && outputs->is_object())
            for (const auto& [key, name] : outputs->items())
                if (name.is_string() && manifest.done.count(QString::fromStdString(key)))
                    if (const QString copy = QString::fromStdString(name.get<std::string>()); isPlainName(copy))
                        manifest.outputs[QString::fromStdString(key)] = copy;
    } catch (...) {
        // Unlike the journal, nothing read so far is kept, not even the keys.
        return {};
    }
    return manifest;
}

QByteArray FolderBatchManifest::encoded() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    auto list = nlohmann::ordered_json::array();
    for (const QString& key : done)
        list.push_back(key.toStdString());
    json["done"] = std::move(list);
    if (!outputs.empty()) {
        nlohmann::ordered_json names = nlohmann::ordered_json::object();
        // Walks the keys and not the map, so the names follow the order of "done" and a name
        // without a listed key is left out.
        for (const QString& key : done)
            if (const auto it = outputs.find(key); it != outputs.end())
                names[key.toStdString()] = it->second.toStdString();
        json["outputs"] = std::move(names);
    }
    return writeJsonBytes(json, JsonStyle { .pretty = false, .sortedKeys = false, .escapeSlashes = true });
}

// The manifest must already hold every copy the journal notes, as one from read() does when add()
// follows each new copy. Removing the journal also drops its history and audit notes, which the
// manifest has no place for, so FolderBatchRun::end() saves the history before it calls this.
void FolderBatchManifest::save(const FolderBatchManifest& manifest, const QString& destination)
{
    try {
        writeFileAtomically(QDir(destination).filePath(QString::fromLatin1(fileName)), manifest.encoded());
    } catch (...) {
        // The old manifest stays, and so does the journal beside it.
        return;
    }
    // Everything the journal held is in the manifest now.
    ::unlink(QFile::encodeName(QDir(destination).filePath(QString::fromLatin1(journalName))).constData());
}

std::unique_ptr<FolderBatchManifest::Journal> FolderBatchManifest::Journal::open(const QString& destination)
{
    const QByteArray path = QFile::encodeName(QDir(destination).filePath(QString::fromLatin1(journalName)));
    // O_APPEND keeps the lines of a killed run and puts new ones after them. O_NOFOLLOW makes the
    // open fail when the journal's name is a symbolic link, and 0600 limits a newly created file
    // to its owner.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<Journal>(new Journal(fd));
}

// Takes over the descriptor, which the destructor closes; copying is deleted so that this happens
// once.
FolderBatchManifest::Journal::Journal(int fd)
    : m_fd(fd)
{
}

FolderBatchManifest::Journal::~Journal()
{
    ::close(m_fd);
}

// The names written here must match those journalCopies() and auditNote() look for. "output"
// appears at two levels: the copy's name on the line itself, and the fingerprint of its bytes
// inside "audit".
void FolderBatchManifest::Journal::note(const QString& key, const QString& outputName,
    const std::optional<HistoryNote>& history, const std::optional<AuditNote>& audit)
{
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["key"] = key.toStdString();
    line["output"] = outputName.toStdString();
    if (history) {
        line["session"] = uuidString(history->session).toStdString();
        // Written in UTC, so the moment reads back the same after a change of time zone.
        line["date"] = history->date.toUTC().toString(Qt::ISODateWithMs).toStdString();
        line["count"] = history->redactedCount;
        line["picture"] = history->picture;
    }
    if (audit) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["date"] = isoDateString(audit->date).toStdString();
        entry["picture"] = audit->picture;
        entry["mode"] = rawValue(audit->mode).toStdString();
        entry["tier"] = rawValue(audit->tier).toStdString();
        nlohmann::ordered_json counts = nlohmann::ordered_json::object();
        for (const auto& [type, count] : audit->counts)
            counts[type.toStdString()] = count;
        entry["counts"] = std::move(counts);
        entry["input"] = audit->inputFingerprint.toStdString();
        entry["output"] = audit->outputFingerprint.toStdString();
        line["audit"] = std::move(entry);
    }
    // A line of its own even after a line cut short.
    const QByteArray bytes = QByteArray("\n") + writeJsonBytes(line, JsonStyle { .sortedKeys = false }) + '\n';
    // No sync: a killed process still leaves what it wrote to the system.
    (void)writeAll(m_fd, bytes.constData(), bytes.size());
}

bool FolderBatchManifest::isDone(const QString& key, const QString& destination) const
{
    if (!done.count(key))
        return false;
    // exists() follows links and reports a broken one as missing, so the link test below lets a
    // name held by such a link still count as a copy.
    const auto output = outputs.find(key);
    if (output == outputs.end())
        return true;
    // The copy was deleted: the file is redacted again.
    return QFileInfo::exists(QDir(destination).filePath(output->second))
        || QFileInfo(QDir(destination).filePath(output->second)).isSymLink();
}

// Changes only the record in memory. Adding a key again leaves the set as it is and replaces the
// copy name, so the latest copy is the one isDone() looks for.
void FolderBatchManifest::add(const QString& key, const QString& outputName)
{
    done.insert(key);
    outputs[key] = outputName;
}

} // namespace veilbrook
