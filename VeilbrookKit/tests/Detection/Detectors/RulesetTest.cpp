/*
 * Checks how a list of detection rules is read from JSON, written back and kept as a binary pack,
 * and what a detector built from such a list reports. A pack carries a digest of the resource it
 * was made from and is read only when the caller's digest agrees. One test swaps the resource
 * folder through an environment variable, which the whole process shares, so the old value is put
 * back when each scope ends. The detector tests mostly decode a small list, run it on a short text
 * and compare the findings; the last one shares a detector between threads.
 */
#include "VeilbrookKit/Ruleset.h"

#include "Core/PackedResource.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/VeilbrookError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace veilbrook;

namespace {

Ruleset decode(const char* json)
{
    return Ruleset::decode(QByteArray(json));
}

// Builds a new detector for each call, so the patterns are compiled anew and nothing carries over
// between calls. The empty second argument of detect is a stop token that can never ask for a
// stop.
std::vector<DetectedEntity> detect(const Ruleset& ruleset, const QString& text)
{
    return RegexRulesetDetector(ruleset).detect(DetectionInput::text(text), {});
}

// The digest of a resource's bytes, as Ruleset::bundled must compute it too: a pack made with this
// value for the same bytes is accepted there, and one made for other bytes is refused.
std::uint64_t digestOf(const QByteArray& bytes)
{
    ResourceDigest digest;
    digest.addBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return digest.value();
}

std::optional<Ruleset> fromPack(const QByteArray& pack, std::uint64_t digest)
{
    return Ruleset::fromPack(pack.constData(), static_cast<std::size_t>(pack.size()), digest);
}

// Every kind of field: optional keys present as either value and absent,
// strings of odd and even lengths, empty and non-ASCII ones, scan cores with
// and without a lead and folds.
Ruleset everyField()
{
    // The version is -1099511627779, which does not fit 32 bits and is negative, so a pack that
    // drops the high half or the sign does not read back equal. The last name takes four UTF-16
    // units: one each for the first two characters and a surrogate pair for the third.
    return Ruleset { -(qint64(1) << 40) - 3,
        { RegexRule { "ssn", "a", "x", 0.5, std::nullopt, std::nullopt },
            RegexRule { "mrn", "bc", "(?<=MRN: )\\d{8}", 1.25, false, Disposition::flag,
                { ScanCore { "", "y", "" }, ScanCore { "(?i:mrn)", "\\d{8}", "(?i:mrn)" } } },
            RegexRule { "other", QString::fromUtf8("n\u00e9\U0001F600"), "", 0, true, Disposition::redact, {} } } };
}

// Points the process at a temporary resource folder for as long as the object lives. The
// environment belongs to the whole process, so two of these must not overlap on different threads.
// The old value is saved in the initializer list, before the body overwrites the variable.
class ScopedResources {
public:
    // A resource folder with the rules resource `json` and, when not empty, the pack `pack`.
    ScopedResources(const QByteArray& json, const QByteArray& pack)
        : m_old(qgetenv("VEILBROOK_RESOURCES"))
    {
        // Empty bytes create no file at all, which is how a test gets a folder without a pack.
        // Each file is closed at the end of its round, so its bytes are written out before the
        // variable names the folder.
        for (const auto& [name, bytes] : { std::pair { "ruleset.json", json }, std::pair { "ruleset.pack", pack } }) {
            QFile f(m_dir.filePath(QString::fromLatin1(name)));
            if (!bytes.isEmpty() && f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
        qputenv("VEILBROOK_RESOURCES", m_dir.path().toUtf8());
    }
    // The body runs before the members are destroyed, so the variable no longer names the folder
    // when QTemporaryDir deletes it.
    ~ScopedResources() { qputenv("VEILBROOK_RESOURCES", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace

TEST(Ruleset, DecodesAnyVersionAndOptionalKeys)
{
    for (const char* version : { "0", "2", "99" }) {
        // The first operand has to be a QByteArray: adding two plain character pointers would not
        // compile. The key "extra" is unknown to the decoder and must be ignored.
        const auto ruleset = Ruleset::decode(QByteArray(R"({"version":)") + version
            + R"(,"rules":[{"type":"ssn","name":"n","pattern":"x","confidence":0.5,"extra":1}]})");
        ASSERT_EQ(ruleset.rules.size(), 1u);
        EXPECT_FALSE(ruleset.rules[0].caseInsensitive);
        EXPECT_FALSE(ruleset.rules[0].disposition);
    }
    // The second rule sets its optional keys to null, which must read the same as leaving them
    // out. The first has a confidence above 1, which is neither clamped nor refused.
    const auto full = decode(R"({"version":1,"rules":[{"type":"DOB","name":"n","pattern":"x","confidence":2,
        "caseInsensitive":true,"disposition":"flag"},{"type":"t","name":"m","pattern":"y","confidence":1,
        "caseInsensitive":null,"disposition":null}]})");
    EXPECT_EQ(full.rules[0].caseInsensitive, true);
    EXPECT_EQ(full.rules[0].disposition, Disposition::flag);
    EXPECT_EQ(full.rules[0].confidence, 2); // used as written
    EXPECT_FALSE(full.rules[1].caseInsensitive);
    EXPECT_FALSE(full.rules[1].disposition);
}

TEST(Ruleset, AnyMalformedPartRefusesTheWholeFile)
{
    // Each entry has one thing wrong, from a missing version to text that ends early. "Redact"
    // fails because disposition names are case-sensitive, and the entry with a 7 after a good rule
    // shows that the good rule is not kept on its own.
    const char* bad[] = {
        R"({"rules":[]})",
        R"({"version":1})",
        R"({"version":"1","rules":[]})",
        R"({"version":1.5,"rules":[]})",
        R"({"version":1,"rules":{}})",
        R"({"version":1,"rules":[{"name":"n","pattern":"x","confidence":1}]})",
        R"({"version":1,"rules":[{"type":"ssn","name":"n","pattern":"x","confidence":"high"}]})",
        R"({"version":1,"rules":[{"type":"ssn","name":"n","pattern":"x","confidence":1,"caseInsensitive":"yes"}]})",
        R"({"version":1,"rules":[{"type":"ssn","name":"n","pattern":"x","confidence":1,"disposition":"Redact"}]})",
        R"({"version":1,"rules":[{"type":"ssn","name":"ok","pattern":"x","confidence":1},7]})",
        R"({"version":1,"rules":[{"type":"ssn","name":"n","pattern":"x","confidence":1,"scanCores":"x"}]})",
        R"({"version":1,"rules":[{"type":"ssn","name":"n","pattern":"x","confidence":1,"scanCores":[{"lead":"a"}]}]})",
        R"([])",
        R"({"version":1,"rules":[)",
    };
    for (const char* json : bad)
        EXPECT_THROW(decode(json), JsonDecodeError) << json;
}

TEST(Ruleset, WritesOptionalKeysOnlyWhenPresent)
{
    Ruleset ruleset { 3,
        { RegexRule { "ssn", "a", "x", 0.5, std::nullopt, std::nullopt },
            RegexRule { "mrn", "b", "y", 1, false, Disposition::flag,
                { ScanCore { "", "y", "" }, ScanCore { "(?i:z)", "y", "(?i:z)" } } } } };
    const nlohmann::json j = ruleset;
    EXPECT_FALSE(j["rules"][0].contains("caseInsensitive"));
    EXPECT_FALSE(j["rules"][0].contains("disposition"));
    EXPECT_FALSE(j["rules"][0].contains("scanCores"));
    EXPECT_EQ(j["rules"][1]["disposition"], "flag");
    // The first core has an empty lead and empty folds, so only its "core" key is written; empty
    // strings are left out just as absent optionals are.
    EXPECT_EQ(j["rules"][1]["scanCores"][0], nlohmann::json({ { "core", "y" } }));
    EXPECT_EQ(j["rules"][1]["scanCores"][1]["lead"], "(?i:z)");
    EXPECT_EQ(Ruleset::decode(QByteArray::fromStdString(j.dump())), ruleset);
}

TEST(Ruleset, PackReadsBackEveryField)
{
    const Ruleset rules = everyField();
    const auto read = fromPack(rules.pack(42), 42);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, rules);
    const Ruleset bundled = Ruleset::bundled();
    // Compares an optional with a plain Ruleset: an empty optional equals no value, so a refused
    // pack fails here without a separate check.
    EXPECT_EQ(fromPack(bundled.pack(7), 7), bundled);
    EXPECT_EQ(fromPack(Ruleset {}.pack(7), 7), Ruleset {});
}

TEST(Ruleset, PackOfOtherBytesOrDamagedIsRefused)
{
    const QByteArray pack = everyField().pack(42);
    EXPECT_FALSE(fromPack(pack, 43));
    // Extra bytes at the end are refused too, even zeros, so a pack must have exactly the length
    // it was written with.
    EXPECT_FALSE(fromPack(pack + QByteArray(4, '\0'), 42));
    for (qsizetype size = 0; size < pack.size(); ++size)
        EXPECT_FALSE(fromPack(pack.left(size), 42)) << "cut to " << size;
    // Flips one bit in each byte in turn, so damage to the stored digest, lengths, numbers and
    // text must all be noticed.
    for (qsizetype at = 0; at < pack.size(); ++at) {
        QByteArray damaged = pack;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        EXPECT_FALSE(fromPack(damaged, 42)) << "byte " << at;
    }
}

TEST(Ruleset, BundledReadsThePackAndRefusesAResourceItWasNotMadeFrom)
{
    const QByteArray json = R"({"version":1,"rules":[{"type":"ssn","name":"a","pattern":"x","confidence":1}]})";
    const Ruleset decoded = Ruleset::decode(json);
    // A pack of other rules, told apart from the resource by what it holds.
    const Ruleset other = everyField();
    {
        // The pack holds other rules but carries the digest of this JSON. Getting those other
        // rules back proves that the pack was read and the JSON was not decoded.
        const ScopedResources resources(json, other.pack(digestOf(json)));
        EXPECT_EQ(Ruleset::bundled(), other);
    }
    // The pack is the record of the rules that ship: a resource it was not
    // made from (rules cut out, an edit, a malformed copy) or a damaged pack
    // is refused, never decoded with rules silently off.
    const auto expectRefused = [](const char* what) {
        try {
            Ruleset::bundled();
            ADD_FAILURE() << what << ": read";
        } catch (const Error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("changed or damaged"))) << e.what();
        }
    };
    {
        const ScopedResources resources(json, other.pack(digestOf(json + " ")));
        expectRefused("a resource changed since the pack");
    }
    {
        QByteArray damaged = other.pack(digestOf(json));
        damaged[damaged.size() - 1] = 'Z';
        const ScopedResources resources(json, damaged);
        expectRefused("a damaged pack");
    }
    {
        // Here the pack is intact and the resource has lost its closing brace. The digest must be
        // compared first, so the error is the one for a changed resource and not one about JSON
        // syntax.
        const ScopedResources resources(json.left(json.size() - 1), decoded.pack(digestOf(json)));
        expectRefused("a cut resource");
    }
    // Without a pack (no build beside it) the resource is decoded as written,
    // but a list of no rules is never the one that ships.
    {
        const ScopedResources resources(json, {});
        EXPECT_EQ(Ruleset::bundled(), decoded);
    }
    {
        const ScopedResources resources(R"({"version":1,"rules":[]})", {});
        EXPECT_THROW(Ruleset::bundled(), Error);
    }
}

TEST(RegexRulesetDetector, FindingsCarryTheRulesTypeConfidenceAndDisposition)
{
    // In the raw string each doubled backslash reaches the JSON parser as it stands and becomes a
    // single one in the pattern.
    const auto ruleset = decode(R"({"version":1,"rules":[
        {"type":"DOB","name":"a","pattern":"\\d{4}","confidence":0.7},
        {"type":"clinicalCode","name":"b","pattern":"Z\\d\\d","confidence":0.4,"disposition":"flag"}]})");
    const QString text = QStringLiteral("1999 Z00 2001");
    const auto found = detect(ruleset, text);
    ASSERT_EQ(found.size(), 3u);
    // All of the first rule's matches in text order, then the second rule's.
    EXPECT_EQ(found[0].value, "1999");
    EXPECT_EQ(found[1].value, "2001");
    // Ranges count from 0 and leave out their end: "1999 " takes 0 to 4 and "Z00 " takes 5 to 8,
    // so "2001" covers 9 up to 13.
    EXPECT_EQ(found[1].locus.range(), (TextRange { 9, 13 }));
    EXPECT_EQ(found[0].type, EntityType(EntityType::Kind::dateOfBirth));
    EXPECT_EQ(found[0].confidence, 0.7);
    EXPECT_EQ(found[0].source, DetectionSource::regex);
    EXPECT_EQ(found[0].disposition, Disposition::redact);
    EXPECT_TRUE(found[0].isEnabled);
    EXPECT_FALSE(found[0].tokenLabel);
    // A type name the library does not know is kept as a custom type, while "DOB" above maps to a
    // built-in kind.
    EXPECT_EQ(found[2].type, EntityType::other("clinicalCode"));
    EXPECT_EQ(found[2].disposition, Disposition::flag);
    // A finding that is only flagged starts disabled, unlike one to be redacted.
    EXPECT_FALSE(found[2].isEnabled);
}

TEST(RegexRulesetDetector, CaseInsensitivityOnlyWhenAskedFor)
{
    const auto sensitive = decode(
        R"({"version":1,"rules":[{"type":"mrn","name":"a","pattern":"ABC","confidence":1,"caseInsensitive":false}]})");
    const auto absent = decode(R"({"version":1,"rules":[{"type":"mrn","name":"a","pattern":"ABC","confidence":1}]})");
    const auto insensitive = decode(
        R"({"version":1,"rules":[{"type":"mrn","name":"a","pattern":"ABC","confidence":1,"caseInsensitive":true}]})");
    EXPECT_TRUE(detect(sensitive, "abc").empty());
    EXPECT_TRUE(detect(absent, "abc").empty());
    EXPECT_EQ(detect(insensitive, "abc").size(), 1u);
}

TEST(RegexRulesetDetector, UnicodeTextKeepsUtf16Ranges)
{
    const auto ruleset = decode(
        R"({"version":1,"rules":[{"type":"ssn","name":"a","pattern":"\\d{3}-\\d{2}-\\d{4}","confidence":1}]})");
    const QString text = QString::fromUtf8("\U0001F600 e\u0301 123-45-6789");
    const auto found = detect(ruleset, text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value, "123-45-6789");
    // Offsets are a start and a length in characters as a reader sees them. The emoji, a blank,
    // the e with its combining accent and a blank make 4, although the match starts at UTF-16
    // index 6; its length is 11.
    EXPECT_EQ(found[0].offsets(text), (TextOffsets { 4, 11 }));
}

TEST(RegexRulesetDetector, OneInvalidPatternFailsConstructionNamingIt)
{
    const auto ruleset = decode(R"({"version":1,"rules":[
        {"type":"ssn","name":"good","pattern":"x","confidence":1},
        {"type":"ssn","name":"broken rule","pattern":"(unclosed","confidence":1},
        {"type":"ssn","name":"also broken","pattern":"[","confidence":1}]})");
    // Two of the three patterns are invalid, and the error must name the first of them in rule
    // order. FAIL is reached only if the constructor does not throw.
    try {
        RegexRulesetDetector detector(ruleset);
        FAIL();
    } catch (const VeilbrookError& e) {
        EXPECT_EQ(e.kind(), VeilbrookError::Kind::invalidPattern);
        EXPECT_EQ(e.rule(), "broken rule");
        EXPECT_FALSE(e.underlying().isEmpty());
    }
}

TEST(RegexRulesetDetector, EmptyTextImagesAndEmptyRulesetsFindNothing)
{
    // The pattern x* also matches nothing at all, so on the empty text it could yield a match of
    // length zero, which must not become a finding.
    const auto ruleset = decode(R"({"version":1,"rules":[{"type":"ssn","name":"a","pattern":"x*","confidence":1}]})");
    RegexRulesetDetector detector(ruleset);
    EXPECT_TRUE(detector.detect(DetectionInput::text(""), {}).empty());
    EXPECT_TRUE(
        detector.detect(DetectionInput::image(SendableImage(QImage(2, 2, QImage::Format_RGBA8888))), {}).empty());
    EXPECT_TRUE(detect(decode(R"({"version":1,"rules":[]})"), "123-45-6789").empty());
}

TEST(RegexRulesetDetector, StopsWhenCancelled)
{
    const auto ruleset = decode(R"({"version":1,"rules":[{"type":"ssn","name":"a","pattern":"x","confidence":1}]})");
    // The stop is requested before detection starts, and the text would match. The call must
    // therefore throw and not return the finding.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(RegexRulesetDetector(ruleset).detect(DetectionInput::text("x"), stop.get_token()), Cancelled);
}

TEST(Ruleset, BundledResourceLoadsAndCompiles)
{
    const Ruleset bundled = Ruleset::bundled();
    EXPECT_FALSE(bundled.rules.empty());
    // The braces matter: with parentheses the statement would declare a new variable called
    // bundled and would not build a detector from the rules.
    EXPECT_NO_THROW(RegexRulesetDetector { bundled });
}

TEST(RegexRulesetDetector, ServesConcurrentPassesAndOutlivesNoDetector)
{
    const QStringList texts = { "SSN 123-45-6789", "MRN: 00412345 and 987-65-4321", "nothing here", "IP 10.1.2.3" };
    // Counts found by one thread alone, with a detector that is gone before the shared one is
    // made. Any state a thread keeps for matching must not still refer to the old one.
    std::vector<size_t> expected;
    {
        const RegexRulesetDetector detector(Ruleset::bundled());
        for (const QString& t : texts)
            expected.push_back(detector.detect(DetectionInput::text(t), {}).size());
    }
    // A new detector on threads that served an earlier one.
    const RegexRulesetDetector detector(Ruleset::bundled());
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread starts at a different text, so different texts are matched at the
                // same time: thread 5 begins with index 5 % 4 = 1. In 200 rounds a thread reads
                // each of the four texts 50 times.
                const auto k = static_cast<size_t>((i + t) % texts.size());
                const auto found = detector.detect(DetectionInput::text(texts[static_cast<qsizetype>(k)]), {});
                if (found.size() != expected[k])
                    ++mismatches;
            }
        });
    // The threads use the detector, the texts and the counter by reference, so all must be joined
    // before the count is read and those locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
