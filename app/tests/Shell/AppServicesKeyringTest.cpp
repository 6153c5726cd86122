#include "Shell/AppServices.h"
#include "VeilbrookAppKit/HistoryCipher.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/SecretStore.h"
#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace veilbrook;

namespace {

// A keyring check that does not answer until the test lets it, as a keyring
// that prompts or times out would.
class HeldProbe {
public:
    SecretServiceState wait()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_answer.has_value(); });
        return *m_answer;
    }
    void answer(SecretServiceState state)
    {
        {
            std::lock_guard lock(m_lock);
            m_answer = state;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<SecretServiceState> m_answer;
};

class AppServicesKeyringTest : public ::testing::Test {
protected:
    void SetUp() override { m_xdg.emplace(m_home); }
    void TearDown() override
    {
        if (m_probe)
            m_probe->answer(SecretServiceState::absent); // never leave the reader waiting
        m_xdg.reset();
    }
    KeyringAccess access()
    {
        m_probe = std::make_shared<HeldProbe>();
        return { m_store, [probe = m_probe] { return probe->wait(); }, stored::keyService, stored::auditAnchorService,
            stored::auditAnchorAccount };
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500 && !done(); ++i)
            QTest::qWait(10);
        return done();
    }
    void typeAndDetect(WorkspaceModel& workspace, const QString& text)
    {
        workspace.setInputText(text);
        ASSERT_TRUE(waitFor([&] { return !workspace.isProcessing() && workspace.processedInput() == text; }));
    }

    QTemporaryDir m_home;
    std::optional<test::ScopedXdgFolders> m_xdg;
    std::shared_ptr<InMemorySecretStore> m_store = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<HeldProbe> m_probe;
};

} // namespace

TEST_F(AppServicesKeyringTest, AKeyringThatDoesNotAnswerHoldsBackEgressButNotTheWorkspace)
{
    QElapsedTimer clock;
    clock.start();
    AppServices services(access());
    WorkspaceModel& workspace = services.workspace();
    // Built without waiting for the keyring.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(services.keysPending());
    EXPECT_FALSE(services.audit().isOpen());

    // Text is detected and redacted meanwhile; nothing may leave, because
    // every egress is audited and the audit trail is not open yet.
    typeAndDetect(workspace, QStringLiteral("Patient Maren Quillfeather, SSN 123-45-6789"));
    EXPECT_TRUE(workspace.hasOutput());
    EXPECT_FALSE(workspace.egressAllowed());
    // Pseudonyms wait for the stored key instead of a stand-by key.
    workspace.setMode(OutputMode::pseudonymise);
    EXPECT_FALSE(workspace.hasOutput());
    EXPECT_FALSE(workspace.keyedTokensDegraded());

    QSignalSpy arrived(&services, &AppServices::keysArrived);
    m_probe->answer(SecretServiceState::unlocked);
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_FALSE(services.keysPending());
    EXPECT_TRUE(services.audit().isOpen());
    EXPECT_FALSE(services.audit().integrityUnknown());
    EXPECT_TRUE(workspace.hasOutput());
    EXPECT_TRUE(workspace.egressAllowed());
    EXPECT_FALSE(workspace.keyedTokensDegraded());
    EXPECT_TRUE(workspace.redactedText().contains(QStringLiteral("SSN_"))) << workspace.redactedText().toStdString();

    // The keys were made in the keyring, and the session written while they
    // were awaited is on disk under the history key.
    const auto historyKey = m_store->read(stored::keyService, stored::historyKeyAccount);
    ASSERT_TRUE(historyKey);
    EXPECT_EQ(services.history().sessions().size(), 1u);
    // The history is written by its own writer, off the GUI thread.
    services.history().finishWrites();
    QFile file(m_home.filePath("XDG_DATA_HOME/VeilBrook/history.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NO_THROW(HistoryCipher(*historyKey).open(file.readAll()));
}

TEST_F(AppServicesKeyringTest, NoSecretServiceOnTheBusOpensTheStoresWithoutKeysAndSaysSo)
{
    AppServices services(access());
    WorkspaceModel& workspace = services.workspace();
    QSignalSpy arrived(&services, &AppServices::keysArrived);
    m_probe->answer(SecretServiceState::absent);
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(services.keyringState(), SecretServiceState::absent);
    // The keyring was not asked at all.
    EXPECT_EQ(m_store->itemCount(), 0);
    EXPECT_TRUE(services.history().encryptionUnavailable());
    EXPECT_TRUE(services.audit().isOpen());
    EXPECT_TRUE(services.audit().integrityUnknown());

    // Pseudonymise mode says its tokens are not stable (the window's banner).
    typeAndDetect(workspace, QStringLiteral("SSN 123-45-6789"));
    workspace.setMode(OutputMode::pseudonymise);
    EXPECT_TRUE(workspace.keyedTokensDegraded());
    EXPECT_TRUE(workspace.redactedText().contains(QStringLiteral("SSN_")));
}

TEST_F(AppServicesKeyringTest, AnEgressRecordedBeforeTheTrailOpensJoinsItAfterTheEntriesOnDisk)
{
    // A trail with one entry on disk from an earlier run.
    {
        AppServices earlier(access());
        m_probe->answer(SecretServiceState::unlocked);
        ASSERT_TRUE(waitFor([&] { return !earlier.keysPending(); }));
        earlier.audit().record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact,
            {}, QStringLiteral("earlier"));
    }
    AppServices services(access());
    services.audit().record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact, {},
        QStringLiteral("waiting"));
    EXPECT_EQ(services.audit().log()->count(), 0u);
    m_probe->answer(SecretServiceState::unlocked);
    ASSERT_TRUE(waitFor([&] { return !services.keysPending(); }));
    const auto entries = services.audit().log()->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].inputFingerprint(), "earlier");
    EXPECT_EQ(entries[1].inputFingerprint(), "waiting");
    EXPECT_TRUE(services.audit().isVerified());
}

TEST_F(AppServicesKeyringTest, QuittingWhileTheKeyringIsAskedWaitsForItsAnswerToSealTheHistory)
{
    AppServices services(access());
    WorkspaceModel& workspace = services.workspace();
    typeAndDetect(workspace, QStringLiteral("Seen by Dr Maren Quillfeather on 03/14/2024"));
    ASSERT_TRUE(services.keysPending());

    // The keyring answers while quitting is under way.
    std::thread late([probe = m_probe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        probe->answer(SecretServiceState::unlocked);
    });
    services.prepareForTermination(std::chrono::seconds(20));
    late.join();
    EXPECT_FALSE(services.keysPending());

    const auto historyKey = m_store->read(stored::keyService, stored::historyKeyAccount);
    ASSERT_TRUE(historyKey);
    QFile file(m_home.filePath("XDG_DATA_HOME/VeilBrook/history.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NO_THROW(HistoryCipher(*historyKey).open(file.readAll()));
    EXPECT_EQ(services.history().sessions().size(), 1u);
}

TEST_F(AppServicesKeyringTest, AKeyringThatNeverAnswersHoldsUpQuittingOnlyForTheGivenWait)
{
    AppServices services(access());
    WorkspaceModel& workspace = services.workspace();
    typeAndDetect(workspace, QStringLiteral("Seen by Dr Maren Quillfeather on 03/14/2024"));
    QElapsedTimer clock;
    clock.start();
    services.prepareForTermination(std::chrono::milliseconds(200));
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(services.keysPending());
    // Nothing was written in the clear meanwhile.
    EXPECT_FALSE(QFile::exists(m_home.filePath("XDG_DATA_HOME/VeilBrook/history.json")));
}
