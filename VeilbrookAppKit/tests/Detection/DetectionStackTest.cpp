/*
 * Checks which detectors a stack is built from, and in which order, under different rule files,
 * resources and models. Each test prepares its surroundings first, because the stack reads them
 * while it is being made: the fixture points the data home at a temporary folder, and rules are
 * saved there before the call to make. The engine's detectors are then turned into short labels
 * and compared as a list. No text is run through the detectors here.
 */
#include "VeilbrookAppKit/DetectionStack.h"

#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/DataDetectorDetector.h"
#include "VeilbrookKit/DelimitedFieldDetector.h"
#include "VeilbrookKit/FoundationModelDetector.h"
#include "VeilbrookKit/JSONFieldDetector.h"
#include "VeilbrookKit/NameEntityDetector.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Reports itself as available without needing a real model on the machine. Its empty findings do
// not matter, since the tests look only at the tier and the detector list.
class AvailableModel final : public LanguageModel {
public:
    LanguageModelAvailability availability() const override { return LanguageModelAvailability::available; }
    PHIFindings respond(const QString&, const QString&, std::stop_token) const override { return {}; }
};

// Sets an environment variable for the lifetime of the object and puts the earlier state back
// afterwards. The name is kept as a bare pointer, so it must outlive the object; string literals
// do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Which detector stands at each place of the list.
std::vector<std::string> kinds(const DetectionEngine& engine)
{
    std::vector<std::string> out;
    for (const auto& d : engine.detectors()) {
        // The first matching cast decides the label. An unknown detector becomes "?" rather than
        // being skipped, so an unexpected addition makes the list comparison fail.
        const EntityDetector* p = d.get();
        if (dynamic_cast<const DataDetectorDetector*>(p))
            out.push_back("data");
        else if (dynamic_cast<const RegexRulesetDetector*>(p))
            out.push_back("rules");
        else if (dynamic_cast<const DelimitedFieldDetector*>(p))
            out.push_back("delimited");
        else if (dynamic_cast<const JSONFieldDetector*>(p))
            out.push_back("json");
        else if (dynamic_cast<const NameEntityDetector*>(p))
            out.push_back("tagger");
        else if (dynamic_cast<const CommonNameDetector*>(p))
            out.push_back("names");
        else if (dynamic_cast<const UserRuleDetector*>(p))
            out.push_back("user");
        else if (dynamic_cast<const FoundationModelDetector*>(p))
            out.push_back("model");
        else
            out.push_back("?");
    }
    return out;
}

// Order counts as well as membership: tests compare the whole list, and user rules and the model
// are expected after these six.
const std::vector<std::string> kDeterministic { "data", "rules", "delimited", "json", "tagger", "names" };

class DetectionStackTest : public ::testing::Test {
protected:
    QString sharedFolder() const { return m_home.filePath(QStringLiteral("K7RQ2M9XVD.group.com.quorvat.veilbrook")); }
    void saveRules(const std::vector<UserRule>& rules) { UserRuleStore::save(rules, sharedFolder()); }

    // Must stay declared before the variable guard below. Members are built in order, so the path
    // exists when the guard reads it, and destroyed in reverse, so the variable is restored before
    // the folder goes.
    QTemporaryDir m_home;
    ScopedEnv m_data { "XDG_DATA_HOME", m_home.path().toUtf8() };
};

UserRule rule(const char* name, const char* pattern, bool enabled = true)
{
    return UserRule(QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(pattern), enabled, false);
}

} // namespace

TEST_F(DetectionStackTest, WithoutRulesOrModelRunsTheSixFixedDetectors)
{
    const auto stack = DetectionStack::make(true);
    // Asking for the model tier is not enough: with no model passed, the stack stays
    // deterministic.
    EXPECT_EQ(kinds(stack.engine), kDeterministic);
    EXPECT_EQ(stack.tier, DetectionTier::deterministic);
    EXPECT_TRUE(stack.rulesetLoaded);
    EXPECT_TRUE(stack.userRules.rules.empty());
    EXPECT_TRUE(stack.userRules.rejected.empty());
    ASSERT_TRUE(stack.userRules.diagnostics);
    EXPECT_EQ(stack.userRules.location, UserRuleStorageLocation::shared(sharedFolder()));
}

TEST_F(DetectionStackTest, BrokenRulesResourceOnlySwitchesItsDetectorOff)
{
    // The first content is not JSON at all. The second parses, but its pattern has an unclosed
    // group; that one bad rule is enough to lose the whole ruleset detector, while the other five
    // keep their places.
    for (const QByteArray& ruleset : { QByteArray("not json"),
             QByteArray(R"({"version":1,"rules":[{"type":"ssn","name":"Bad","pattern":"(","confidence":0.9}]})") }) {
        QTemporaryDir resources;
        QFile f(resources.filePath(QStringLiteral("ruleset.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ruleset);
        // Closing flushes the content to disk before the stack reads it.
        f.close();
        ScopedEnv env("VEILBROOK_RESOURCES", resources.path().toUtf8());
        const auto stack = DetectionStack::make(true);
        EXPECT_FALSE(stack.rulesetLoaded);
        EXPECT_EQ(kinds(stack.engine), (std::vector<std::string> { "data", "delimited", "json", "tagger", "names" }));
    }
}

TEST_F(DetectionStackTest, UserRulesAreReadWithTheirProblems)
{
    const auto bad = rule("Broken", "(");
    saveRules({ rule("Ticket", "TCK-[0-9]+"), rule("Off", "x", false), bad });
    const auto stack = DetectionStack::make(true);
    // The three rules are kept in the list, whatever their state. Only the broken one is rejected:
    // a disabled rule is not an error, it is just left out of the compiled names.
    EXPECT_EQ(stack.userRules.rules.size(), 3u);
    ASSERT_EQ(stack.userRules.rejected.size(), 1u);
    EXPECT_EQ(stack.userRules.rejected[0].id, bad.id);
    auto expected = kDeterministic;
    expected.push_back("user");
    // A fatal check, because the cast below relies on the last detector being the user rule one
    // and its result is dereferenced.
    ASSERT_EQ(kinds(stack.engine), expected);
    const auto* user = dynamic_cast<const UserRuleDetector*>(stack.engine.detectors().back().get());
    EXPECT_EQ(user->compiledNames(), std::vector<QString> { QStringLiteral("Ticket") });
    EXPECT_EQ(user->diagnostics(), stack.userRules.diagnostics);
}

TEST_F(DetectionStackTest, NoUserRuleDetectorWhenNoRuleCompiles)
{
    // Two ways to end up with nothing to run: patterns that do not compile, and a valid pattern
    // that is switched off. The rules are still reported, so they can be shown although no
    // detector uses them.
    for (const auto& rules :
        { std::vector<UserRule> { rule("A", "("), rule("B", "[") }, std::vector<UserRule> { rule("A", "a", false) } }) {
        saveRules(rules);
        const auto stack = DetectionStack::make(true);
        EXPECT_EQ(kinds(stack.engine), kDeterministic);
        EXPECT_EQ(stack.userRules.rules.size(), rules.size());
    }
}

TEST_F(DetectionStackTest, DamagedRulesFileMeansNoRules)
{
    // Nothing has been saved in this test, so the folder has to be made before a file can be
    // placed in it.
    QDir().mkpath(sharedFolder());
    QFile f(QDir(sharedFolder()).filePath(QStringLiteral("custom-rules.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    f.close();
    const auto stack = DetectionStack::make(true);
    EXPECT_TRUE(stack.userRules.rules.empty());
    EXPECT_EQ(kinds(stack.engine), kDeterministic);
}

TEST_F(DetectionStackTest, ModelTierOnlyWhenAskedForAndAvailable)
{
    const auto model = std::make_shared<AvailableModel>();
    const auto without = DetectionStack::make(false, model);
    EXPECT_EQ(without.tier, DetectionTier::deterministic);
    EXPECT_EQ(kinds(without.engine), kDeterministic);

    // With a user rule saved as well, the list shows how both extras are placed: index 6 follows
    // the six fixed detectors at 0 to 5, and the model comes last.
    saveRules({ rule("Ticket", "TCK-[0-9]+") });
    const auto with = DetectionStack::make(true, model);
    EXPECT_EQ(with.tier, DetectionTier::foundationModel);
    EXPECT_EQ(displayName(with.tier), QStringLiteral("On-device rules + Apple Intelligence"));
    EXPECT_EQ(rawValue(with.tier), QStringLiteral("foundationModel"));
    ASSERT_FALSE(kinds(with.engine).empty());
    EXPECT_EQ(kinds(with.engine).back(), "model");
    EXPECT_EQ(kinds(with.engine)[6], "user");
}
