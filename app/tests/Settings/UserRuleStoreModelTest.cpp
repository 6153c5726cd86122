/*
 * Checks a model that keeps a list of rules in step with a file in a folder. load() asks a
 * callback for the folder and reads the file there; upsert, remove and import change the list and
 * write it back, and a failed upsert or import leaves the list as it was. An import reports
 * through callbacks and flags enabled rules that run too slowly. The tests compare the list in
 * memory with what the file holds.
 */
#include "Settings/UserRuleStoreModel.h"

#include "VeilbrookKit/UserRuleStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// The default id is made afresh on each call, so two rules differ unless a test passes an id to
// make them collide.
UserRule rule(const QString& name, const QString& pattern, bool enabled = true, QUuid id = QUuid::createUuid())
{
    return UserRule(id, name, pattern, enabled, false);
}

// Nested repeats let a run of words be split in a huge number of ways before the 20 digits at the
// end turn out to be missing.
const QString catastrophic = QStringLiteral("(\\w+\\s?)+\\d{20}$");

class UserRuleStoreModelTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.filePath("group"); }
    QString file() const { return QDir(folder()).filePath(UserRuleStore::fileName); }

    // The model starts at own, and load() moves it to the folder the callback returns, group. The
    // callback captures this, so the model must not outlive the fixture.
    std::unique_ptr<UserRuleStoreModel> makeModel()
    {
        auto model = std::make_unique<UserRuleStoreModel>(UserRuleStorageLocation::isolated(m_dir.filePath("own")),
            [this] { return UserRuleStorageLocation::shared(folder()); });
        model->load();
        return model;
    }

    QByteArray bytes() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void write(const QByteArray& data)
    {
        QDir().mkpath(folder());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    // Puts a plain file where the rules folder is, so nothing can be written
    // there (whoever runs the test), and back.
    void blockFolder()
    {
        // The folder must exist already, so a test has to save a rule before calling this.
        ASSERT_TRUE(QDir().rename(folder(), folder() + ".away"));
        QFile blocker(folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    void unblockFolder()
    {
        // The plain file has to go first, as a rename doesn't replace an existing target.
        QFile::remove(folder());
        QDir().rename(folder() + ".away", folder());
    }

    // Turns the callback-driven import into a plain call that returns the outcome. A reloads
    // pointer, when given, counts the reload callbacks.
    static UserRuleStoreModel::ImportOutcome import(
        UserRuleStoreModel& model, const std::vector<UserRule>& rules, int* reloads = nullptr)
    {
        std::optional<UserRuleStoreModel::ImportOutcome> outcome;
        QEventLoop loop;
        model.importRules(
            rules, static_cast<int>(rules.size()),
            [reloads] {
                if (reloads)
                    ++*reloads;
            },
            [&](const UserRuleStoreModel::ImportOutcome& o) {
                outcome = o;
                loop.quit();
            });
        // If the outcome came during importRules itself, quit() had no running loop to stop, and
        // exec() would then sit until the timer fires. The ten seconds only keep a lost callback
        // from hanging the test.
        if (!outcome) {
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_TRUE(outcome);
        return outcome.value_or(UserRuleStoreModel::ImportOutcome {});
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UserRuleStoreModelTest, LoadingResolvesTheLocationAndReadsTheFile)
{
    const UserRule a = rule("A", "A\\d+");
    write(UserRuleStore::exportData({ a }));
    UserRuleStoreModel model(UserRuleStorageLocation::isolated(m_dir.filePath("own")),
        [this] { return UserRuleStorageLocation::shared(folder()); });
    QSignalSpy located(&model, &UserRuleStoreModel::locationChanged);
    model.load();
    EXPECT_EQ(model.location(), UserRuleStorageLocation::shared(folder()));
    EXPECT_EQ(located.count(), 1);
    EXPECT_EQ(model.rules(), std::vector<UserRule> { a });
    EXPECT_FALSE(model.fileUnreadable());
    model.load();
    EXPECT_EQ(located.count(), 1); // the same place again is no change
}

TEST_F(UserRuleStoreModelTest, UpsertReplacesInPlaceOrAppendsAndDeleteAlwaysRewrites)
{
    auto model = makeModel();
    const UserRule a = rule("A", "A\\d+"), b = rule("B", "B\\d+");
    ASSERT_TRUE(model->upsert(a));
    ASSERT_TRUE(model->upsert(b));
    UserRule edited = a;
    edited.pattern = "AA\\d+";
    // Same id as a, so it takes a's place ahead of b instead of going to the end.
    ASSERT_TRUE(model->upsert(edited));
    EXPECT_EQ(model->rules(), (std::vector<UserRule> { edited, b }));
    EXPECT_EQ(UserRuleStore::load(folder()), model->rules());

    // With the file gone, it can come back only if remove() writes even when no rule matches.
    QFile::remove(file());
    model->remove(QUuid::createUuid()); // nothing to remove, still written
    EXPECT_EQ(UserRuleStore::load(folder()), (std::vector<UserRule> { edited, b }));
    model->remove(a.id);
    EXPECT_EQ(UserRuleStore::load(folder()), std::vector<UserRule> { b });
}

TEST_F(UserRuleStoreModelTest, AFailedWriteKeepsTheListAndShowsTheErrorUntilASaveSucceeds)
{
    auto model = makeModel();
    const UserRule a = rule("A", "A\\d+");
    ASSERT_TRUE(model->upsert(a));
    const QByteArray before = bytes();
    blockFolder();
    EXPECT_FALSE(model->upsert(rule("B", "B")));
    // The failed rule isn't kept in memory, so the list still agrees with the file on disk.
    EXPECT_EQ(model->rules(), std::vector<UserRule> { a });
    ASSERT_TRUE(model->saveError());
    EXPECT_FALSE(model->saveError()->isEmpty());
    unblockFolder();
    EXPECT_EQ(bytes(), before);
    EXPECT_TRUE(model->upsert(rule("B", "B")));
    EXPECT_FALSE(model->saveError());
}

TEST_F(UserRuleStoreModelTest, ADamagedOrNewerFileIsFlaggedAndSetAsideByTheNextSave)
{
    const QByteArray newer = R"({"rules":[],"version":2})";
    write(newer);
    auto model = makeModel();
    // An unreadable file also gives an empty list, so the flag is what tells it from having no
    // rules.
    EXPECT_TRUE(model->rules().empty());
    EXPECT_TRUE(model->fileUnreadable());
    const UserRule a = rule("A", "A");
    ASSERT_TRUE(model->upsert(a));
    EXPECT_FALSE(model->fileUnreadable());
    EXPECT_EQ(UserRuleStore::load(folder()), std::vector<UserRule> { a });
    QFile aside(QDir(folder()).filePath(UserRuleStore::corruptFileName));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The old content is kept under the other name byte for byte, so a save doesn't lose rules
    // this model couldn't read.
    EXPECT_EQ(aside.readAll(), newer);
}

TEST_F(UserRuleStoreModelTest, AFileThatCannotBeReadIsFlaggedAndNeverReplaced)
{
    // Something in the rules file's place that cannot be read as a file,
    // whoever runs the test: a folder holding the user's only copy.
    QDir().mkpath(file());
    QFile theirs(QDir(file()).filePath("theirs.json"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("keep me");
    theirs.close();
    auto model = makeModel();
    EXPECT_TRUE(model->fileUnreadable());
    EXPECT_TRUE(model->rules().empty());
    const UserRule mine = rule("Mine", "M");
    ASSERT_TRUE(model->upsert(mine));
    EXPECT_FALSE(model->fileUnreadable());
    EXPECT_EQ(UserRuleStore::load(folder()), std::vector<UserRule> { mine });
    // The whole folder is moved to the set-aside name, so its content is found one level down.
    QFile kept(QDir(folder()).filePath(UserRuleStore::corruptFileName + "/theirs.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
}

TEST_F(UserRuleStoreModelTest, OnlyEnabledRulesThatDoNotCompileAreRejected)
{
    auto model = makeModel();
    UserRule broken = rule("Broken", "(", false);
    ASSERT_TRUE(model->upsert(broken));
    EXPECT_TRUE(model->rejected().empty());
    broken.isEnabled = true;
    ASSERT_TRUE(model->upsert(broken));
    // Has to stop the test on failure, since at() throws for an id that isn't there.
    ASSERT_EQ(model->rejected().count(broken.id), 1u);
    EXPECT_FALSE(model->rejected().at(broken.id).isEmpty());
}

TEST_F(UserRuleStoreModelTest, ImportsMergeByIdentifierAndReloadOnce)
{
    auto model = makeModel();
    const UserRule r = rule("R", "R"), other = rule("O", "O");
    ASSERT_TRUE(model->upsert(r));
    ASSERT_TRUE(model->upsert(other));
    // a and aPrime both carry r's id. a replaces r and aPrime then replaces a, so the last one
    // wins in r's place, ahead of other, and c goes to the end.
    const UserRule a = rule("A", "A", true, r.id), aPrime = rule("A'", "A2", true, r.id), c = rule("C", "C");
    int reloads = 0;
    const auto outcome = import(*model, { a, aPrime, c }, &reloads);
    // Three rules count as added although the list grows only from two to three: replacing counts
    // too.
    EXPECT_EQ(outcome, (UserRuleStoreModel::ImportOutcome { 3, 3, std::nullopt }));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(model->rules(), (std::vector<UserRule> { aPrime, other, c }));
}

TEST_F(UserRuleStoreModelTest, ImportedRulesThatAreTooSlowAreSavedAndFlagged)
{
    auto model = makeModel();
    UserRule slow = rule("Slow", catastrophic);
    const UserRule dormant = rule("Dormant", catastrophic, false);
    import(*model, { slow, dormant });
    EXPECT_EQ(model->rules().size(), 2u);
    EXPECT_TRUE(model->rules().front().isEnabled);
    EXPECT_TRUE(model->timedOutOnImport().contains(slow.id));
    EXPECT_FALSE(model->timedOutOnImport().contains(dormant.id));
    // Editing keeps the flag; a re-import of the fixed rule clears it.
    slow.name = "Renamed";
    ASSERT_TRUE(model->upsert(slow));
    EXPECT_TRUE(model->timedOutOnImport().contains(slow.id));
    slow.pattern = "ZX\\d+";
    import(*model, { slow });
    EXPECT_FALSE(model->timedOutOnImport().contains(slow.id));
}

TEST_F(UserRuleStoreModelTest, ARuleDeletedWhileItIsProbedGetsNoFlag)
{
    auto model = makeModel();
    const UserRule slow = rule("Slow", catastrophic);
    std::optional<UserRuleStoreModel::ImportOutcome> outcome;
    QEventLoop loop;
    // Called directly, as the import helper would return only after the probing. The loop hasn't
    // run yet when the rule is removed, so the verdict arrives for an id no longer in the list.
    model->importRules({ slow }, 1, {}, [&](const auto& o) {
        outcome = o;
        loop.quit();
    });
    model->remove(slow.id);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(model->timedOutOnImport().isEmpty());
}

TEST_F(UserRuleStoreModelTest, AFailedImportWriteReportsNothingAddedAndStillReloads)
{
    auto model = makeModel();
    ASSERT_TRUE(model->upsert(rule("A", "A")));
    blockFolder();
    int reloads = 0;
    const auto outcome = import(*model, { rule("B", "B"), rule("C", "C") }, &reloads);
    unblockFolder();
    // Nothing was saved, so added is 0 while total still gives the two rules offered.
    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.total, 2);
    EXPECT_TRUE(outcome.saveError);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(model->rules().size(), 1u);
}

TEST_F(UserRuleStoreModelTest, TheImportSampleIsTwoIdenticalLines)
{
    const QString& sample = UserRuleStoreModel::importProbeSample();
    EXPECT_EQ(sample.size(), 520);
    EXPECT_EQ(sample.left(260), sample.mid(260));
    EXPECT_TRUE(sample.endsWith('\n'));
    // Each line is 259 characters and a newline, 260 in all, and twice 260 makes the 520 above.
    EXPECT_EQ(sample.indexOf('\n'), 259);
}
