#pragma once

#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/UserRule.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace veilbrook {

// The user's rules file "custom-rules.json" in a folder the caller chooses,
// and the exported rules files and starter packs of the same format:
//   {"rules": [{"caseInsensitive", "id", "isEnabled", "name", "pattern"}, …], "version": 1}
// Reading is tolerant: each rule entry is decoded on its own and a bad one is
// skipped; a damaged file reads as no rules and is kept aside before it is
// overwritten. Writing is atomic.
namespace UserRuleStore {

inline const QString fileName = QStringLiteral("custom-rules.json");
inline const QString corruptFileName = QStringLiteral("custom-rules.json.corrupt");
inline constexpr int currentVersion = 1;
inline constexpr int maxImportedRuleCount = 2000;

// Refusal of an imported rules file; what() is the sentence the user reads.
class ImportError : public Error {
public:
    enum class Kind { futureVersion, tooManyRules };
    static ImportError futureVersion(qint64 version);
    static ImportError tooManyRules(qint64 count);

    Kind kind() const { return m_kind; }
    qint64 number() const { return m_number; }
    friend bool operator==(const ImportError& a, const ImportError& b)
    {
        return a.m_kind == b.m_kind && a.m_number == b.m_number;
    }

private:
    ImportError(Kind kind, qint64 number, const std::string& message)
        : Error(message)
        , m_kind(kind)
        , m_number(number)
    {
    }
    Kind m_kind;
    qint64 m_number;
};

// The JSON reader's refusal of bytes that are not a rules file at all.
class FormatError : public Error {
public:
    using Error::Error;
};

struct LoadResult {
    std::vector<UserRule> rules;
    bool corrupt = false; // the file exists but did not decode, or is of a newer format

    // Why rules of the file were not read, for readers that must not go on
    // without them (the command-line tool). `corrupt` stays as it is.
    enum class Problem { none, unreadable, damaged, newerVersion };
    Problem problem = Problem::none;
    QString detail; // the reader's words for it, or the newer version
    std::vector<qint64> skippedEntries; // entries (counted from 1) that did not decode
};

struct DecodeResult {
    std::vector<UserRule> rules;
    qint64 total = 0; // entries listed in the file, bad ones included
};

// Never fails: a missing or unreadable file gives no rules (corrupt false), an
// undecodable or newer-format file gives no rules (corrupt true).
LoadResult loadDetailed(const QString& folder);
std::vector<UserRule> load(const QString& folder);

// Creates the folder if needed, keeps a damaged file aside as
// "custom-rules.json.corrupt", then writes the rules atomically. A file that
// exists but cannot be read is moved aside under a free side name, never
// overwritten; when that is impossible the save fails and nothing changes.
// Throws FileError.
void save(const std::vector<UserRule>& rules, const QString& folder);

// The bytes `save` writes for these rules.
QByteArray exportData(const std::vector<UserRule>& rules);

// Decodes an imported file. Throws FormatError for bytes that are not a rules
// file, ImportError for a newer format or more than 2000 entries.
DecodeResult decodeDetailed(const QByteArray& data);
std::vector<UserRule> decode(const QByteArray& data);

// The shared folder of the application and the command-line tool, for a reader
// that does not resolve the storage location itself. Not created or checked.
QString directForCLI();

} // namespace UserRuleStore
} // namespace veilbrook
