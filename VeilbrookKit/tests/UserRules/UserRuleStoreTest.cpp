/*
 * Covers storing user rules as a JSON file and importing the same format from elsewhere. Both
 * paths skip bad entries one by one, but they treat a bad file differently: loading from a folder
 * returns no rules and sets a flag, while decoding for import throws and also limits the number of
 * entries. Saving must not destroy what it could not read, so a damaged or unreadable file is
 * first moved to a side name. The tests plant raw bytes, then load, save and inspect the folder,
 * in that order.
 */
#include "VeilbrookKit/UserRuleStore.h"

#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using namespace veilbrook;

namespace {

UserRule rule(const char* name, const char* pattern, bool enabled = true, bool caseInsensitive = false)
{
    return UserRule(QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(pattern), enabled, caseInsensitive);
}

// Returns void because ASSERT_TRUE leaves the enclosing function with a plain return, which a
// function with a result cannot have.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes one valid entry as raw JSON. The extra text goes in just before the closing brace, so it
// has to bring its own leading comma.
QByteArray element(const char* id, const char* extra = "")
{
    return QByteArray(R"({"caseInsensitive":false,"id":")") + id + R"(","isEnabled":true,"name":"n","pattern":"p")"
        + extra + "}";
}

// One id is in upper case and the other in lower case, so reading both shows that the case of an
// id does not matter.
const char* kIdA = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const char* kIdB = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

} // namespace

TEST(UserRuleStore, MissingFileReadsAsNoRulesAndSaveCreatesFolderAndFile)
{
    QTemporaryDir tmp;
    // Two levels are missing, so save has to create the whole path and not just the last folder.
    const QString folder = tmp.filePath(QStringLiteral("a/b"));
    const auto loaded = UserRuleStore::loadDetailed(folder);
    EXPECT_TRUE(loaded.rules.empty());
    EXPECT_FALSE(loaded.corrupt);

    const std::vector<UserRule> rules { rule("Ticket", "TCK-[0-9]+"), rule("Off", "x", false, true) };
    UserRuleStore::save(rules, folder);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("custom-rules.json"))));
    // With no earlier file there was nothing to set aside, so a first save leaves no side file.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("custom-rules.json.corrupt"))));
    EXPECT_EQ(UserRuleStore::load(folder), rules);
}

TEST(UserRuleStore, WritesPrettySortedKeysEscapedSlashesAndUpperCaseIds)
{
    // The id goes in as lower case and the pattern holds a slash, so the expected text shows both
    // conversions: upper-case letters and an escaped "\/".
    const UserRule r(QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")), QStringLiteral("Path"),
        QStringLiteral("a/b"), true, false);
    const QByteArray data = UserRuleStore::exportData({ r });
    const QByteArray expected = "{\n"
                                "  \"rules\" : [\n"
                                "    {\n"
                                "      \"caseInsensitive\" : false,\n"
                                "      \"id\" : \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\n"
                                "      \"isEnabled\" : true,\n"
                                "      \"name\" : \"Path\",\n"
                                "      \"pattern\" : \"a\\/b\"\n"
                                "    }\n"
                                "  ],\n"
                                "  \"version\" : 1\n"
                                "}";
    // The comparison is byte for byte: key order, the blank before each colon, the indent and the
    // missing final newline are all part of the format.
    EXPECT_EQ(data, expected);

    QTemporaryDir tmp;
    UserRuleStore::save({ r }, tmp.path());
    // A saved file and an export are the same bytes, so a stored file can also be imported.
    EXPECT_EQ(readFile(tmp.filePath(QStringLiteral("custom-rules.json"))), data);
}

TEST(UserRuleStore, ExportThenDecodeGivesTheSameRules)
{
    // Between them the rules cover both flags, quotes and a backslash that need escaping in JSON,
    // non-ASCII letters and a slash.
    const std::vector<UserRule> rules { rule("One", "a+", true, true), rule("Two", "\"quoted\" \\d", false),
        rule("Üñí", "[^/]+") };
    const auto decoded = UserRuleStore::decodeDetailed(UserRuleStore::exportData(rules));
    EXPECT_EQ(decoded.rules, rules);
    EXPECT_EQ(decoded.total, 3);
}

TEST(UserRuleStore, DamagedFilesReadAsCorruptAndAreKeptAsideOnSave)
{
    // In order: not JSON, a newer version, no rules, no version, a version given as a string,
    // rules that are not an array, and a top level that is not an object.
    const QByteArray damaged[] = { "hello", R"({"version":2,"rules":[]})", R"({"version":1})", R"({"rules":[]})",
        R"({"version":"1","rules":[]})", R"({"version":1,"rules":{}})", R"([1,2])" };
    for (const auto& bytes : damaged) {
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("custom-rules.json"));
        const QString side = tmp.filePath(QStringLiteral("custom-rules.json.corrupt"));
        writeFile(file, bytes);
        writeFile(side, "older side file");
        const auto loaded = UserRuleStore::loadDetailed(tmp.path());
        EXPECT_TRUE(loaded.rules.empty()) << bytes.constData();
        EXPECT_TRUE(loaded.corrupt) << bytes.constData();
        EXPECT_EQ(readFile(file), bytes) << "reading never moves the file";

        const std::vector<UserRule> rules { rule("New", "n") };
        UserRuleStore::save(rules, tmp.path());
        // The older side file is replaced here. A file that cannot be opened is treated
        // differently: it gets a numbered name and the older side file stays.
        EXPECT_EQ(readFile(side), bytes);
        EXPECT_EQ(UserRuleStore::load(tmp.path()), rules);
    }
}

TEST(UserRuleStore, ReadsElementByElementSkippingBadOnes)
{
    // Seven entries: a good one, one without caseInsensitive, a good one with an unknown key, a
    // bad id, a number as name, 42 and null. Only the first and third become rules; unknown keys
    // do no harm, at the top level either.
    const QByteArray file = "{\"version\":0,\"extra\":1,\"rules\":[" + element(kIdA) + ","
        + R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isEnabled":true,"name":"n","pattern":"p"})" + ","
        + element(kIdB, R"(,"unknown":[1])") + "," + element("not-a-uuid") + ","
        + R"({"caseInsensitive":false,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isEnabled":true,"name":5,"pattern":"p"})"
        + ",42,null]}";
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("custom-rules.json")), file);
    const auto loaded = UserRuleStore::loadDetailed(tmp.path());
    EXPECT_FALSE(loaded.corrupt);
    ASSERT_EQ(loaded.rules.size(), 2u);
    EXPECT_EQ(loaded.rules[0].id, QUuid::fromString(QString::fromLatin1(kIdA)));
    EXPECT_EQ(loaded.rules[1].id, QUuid::fromString(QString::fromLatin1(kIdB)));

    const auto imported = UserRuleStore::decodeDetailed(file);
    EXPECT_EQ(imported.rules.size(), 2u);
    // The total counts entries as listed, so an import can tell that 5 of the 7 were skipped.
    EXPECT_EQ(imported.total, 7);
}

TEST(UserRuleStore, NegativeAndZeroVersionsAreRead)
{
    // Versions up to 1 are read, including negative ones, and "1.0" counts as the whole number 1.
    for (const char* version : { "0", "-3", "1", "1.0" }) {
        const QByteArray file = QByteArray("{\"version\":") + version + ",\"rules\":[" + element(kIdA) + "]}";
        EXPECT_EQ(UserRuleStore::decode(file).size(), 1u) << version;
    }
}

TEST(UserRuleStore, ImportRefusesNewerFormatsBeforeCountingEntries)
{
    // The 5000 entries are also far over the import limit, so getting the version error shows that
    // the version is checked first.
    QByteArray many = "{\"version\":3,\"rules\":[";
    for (int i = 0; i < 5000; ++i)
        many += i ? ",0" : "0";
    many += "]}";
    try {
        UserRuleStore::decodeDetailed(many);
        FAIL() << "expected a refusal";
    } catch (const UserRuleStore::ImportError& e) {
        EXPECT_EQ(e, UserRuleStore::ImportError::futureVersion(3));
        EXPECT_STREQ(
            e.what(), "This file was saved by a newer version of VeilBrook (format 3) and can't be read here.");
    }
}

TEST(UserRuleStore, ImportAcceptsTwoThousandEntriesAndRefusesMore)
{
    // The entries are empty objects, which count towards the limit but lack the fields of a rule.
    // This is why 2000 are accepted yet give no rules.
    const auto fileWith = [](int n) {
        QByteArray bytes = "{\"version\":1,\"rules\":[";
        for (int i = 0; i < n; ++i)
            bytes += i ? ",{}" : "{}";
        return bytes + "]}";
    };
    const auto accepted = UserRuleStore::decodeDetailed(fileWith(2000));
    EXPECT_TRUE(accepted.rules.empty());
    EXPECT_EQ(accepted.total, 2000);
    try {
        UserRuleStore::decodeDetailed(fileWith(2001));
        FAIL() << "expected a refusal";
    } catch (const UserRuleStore::ImportError& e) {
        EXPECT_EQ(e, UserRuleStore::ImportError::tooManyRules(2001));
        EXPECT_STREQ(e.what(),
            "This file lists 2001 rules, well past what VeilBrook imports at once (2000). "
            "It's probably not a rules file.");
    }
    // The load path has no such limit.
    QTemporaryDir tmp;
    // The same 2001 entries that import refuses are read from the folder without being called
    // corrupt.
    writeFile(tmp.filePath(QStringLiteral("custom-rules.json")), fileWith(2001));
    EXPECT_FALSE(UserRuleStore::loadDetailed(tmp.path()).corrupt);
}

TEST(UserRuleStore, ImportOfSomethingElseFailsWithTheReadersError)
{
    // Import throws where loading would only set its corrupt flag. An empty input counts as a
    // format error too, not as an empty list.
    for (const char* bytes : { "hello", R"({"version":1})", R"({"rules":[]})", "[]", "" })
        EXPECT_THROW(UserRuleStore::decode(QByteArray(bytes)), UserRuleStore::FormatError) << bytes;
}

TEST(UserRuleStore, UnreadableFileIsMovedAsideNotOverwritten)
{
    // Root can read a file whatever its mode, so the file would load normally and the case could
    // not arise.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("custom-rules.json"));
    const QByteArray original = UserRuleStore::exportData({ rule("Precious", "p") });
    writeFile(file, original);
    writeFile(tmp.filePath(QStringLiteral("custom-rules.json.corrupt")), "older side file");
    // Mode 0 blocks opening the file, but renaming needs rights on the folder only, so save can
    // still move it aside.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);

    const auto loaded = UserRuleStore::loadDetailed(tmp.path());
    EXPECT_TRUE(loaded.rules.empty());
    // Corrupt means that the content was read and found wrong. Here nothing could be read, so the
    // flag stays off although there are no rules.
    EXPECT_FALSE(loaded.corrupt);

    UserRuleStore::save({ rule("New", "n") }, tmp.path());
    // The plain side name is taken, so the file moves to ".2". It keeps its mode of 0 there, and
    // has to be made readable before its content can be compared.
    const QString moved = tmp.filePath(QStringLiteral("custom-rules.json.corrupt.2"));
    ASSERT_TRUE(QFile::exists(moved));
    ::chmod(QFile::encodeName(moved).constData(), 0600);
    EXPECT_EQ(readFile(moved), original);
    EXPECT_EQ(readFile(tmp.filePath(QStringLiteral("custom-rules.json.corrupt"))), QByteArray("older side file"));
    EXPECT_EQ(UserRuleStore::load(tmp.path()).size(), 1u);
}

TEST(UserRuleStore, FolderInPlaceOfTheFileIsMovedAsideNotReplaced)
{
    // Something that exists but cannot be read as a file.
    QTemporaryDir tmp;
    // The inner folder serves as a marker: finding it under the side name shows that the folder
    // was moved whole, with its contents.
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("custom-rules.json/keep")));
    const auto loaded = UserRuleStore::loadDetailed(tmp.path());
    EXPECT_TRUE(loaded.rules.empty());
    EXPECT_FALSE(loaded.corrupt);

    UserRuleStore::save({ rule("New", "n") }, tmp.path());
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath(QStringLiteral("custom-rules.json.corrupt/keep"))));
    EXPECT_EQ(UserRuleStore::load(tmp.path()).size(), 1u);
}

TEST(UserRuleStore, SaveFailsWhenTheFolderCannotBeMade)
{
    QTemporaryDir tmp;
    // A regular file stands where a parent folder is needed, so the path below it cannot be
    // created.
    writeFile(tmp.filePath(QStringLiteral("blocker")), "x");
    EXPECT_THROW(UserRuleStore::save({ rule("A", "a") }, tmp.filePath(QStringLiteral("blocker/sub"))), FileError);
}

TEST(UserRuleStore, DirectFolderForTheToolIsTheSharedContainer)
{
    // The environment belongs to the whole process, so the value is put back for later tests.
    // qgetenv gives an empty result for an unset variable, which is then unset again.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(UserRuleStore::directForCLI(), QStringLiteral("/tmp/xdg-data/K7RQ2M9XVD.group.com.quorvat.veilbrook"));
    if (saved.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}
