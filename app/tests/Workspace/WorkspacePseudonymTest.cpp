/*
 * Checks the pseudonymise mode: how a pseudonym is derived from its key, how often the key is
 * requested, and what happens when no key can be had. Two small key stores, one that throws and
 * one that records, are placed in the fixture before the model is made. The tests then switch
 * modes and detect text, and compare the output with the requests counted.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookKit/Error.h"

#include <QMessageAuthenticationCode>
#include <QSignalSpy>

#include <atomic>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

class WorkspacePseudonymTest : public WorkspaceTest { };

// A keyring that cannot answer.
class FailingKeyStore : public SecretKeyStore {
public:
    QByteArray key(const QString&) override
    {
        // Counted before the throw, so a failed request shows up as well.
        ++asked;
        throw KeyStoreError::unexpectedStatus(-1);
    }
    std::atomic<int> asked { 0 };
};

// Hands out one fixed key and records the accounts asked for.
class RecordingKeyStore : public SecretKeyStore {
public:
    explicit RecordingKeyStore(QByteArray key)
        : m_key(std::move(key))
    {
    }
    QByteArray key(const QString& account) override
    {
        accounts.push_back(account);
        return m_key;
    }
    // Repeated requests are kept too, so the size is also the number of requests.
    std::vector<QString> accounts;

private:
    QByteArray m_key;
};

// Works out the pseudonym apart from the model: HMAC-SHA-256 over the UTF-8 value, cut to its
// first eight hex digits in upper case. A MAC starting with the bytes 0a 1b 2c 3d and the prefix
// NAME give NAME_0A1B2C3D.
QString expectedPseudonym(const QByteArray& key, const QString& prefix, const QString& value)
{
    const QByteArray mac
        = QMessageAuthenticationCode::hash(value.toUtf8(), key, QCryptographicHash::Sha256).toHex().toUpper();
    return prefix + QLatin1Char('_') + QString::fromLatin1(mac.left(8));
}

} // namespace

TEST_F(WorkspacePseudonymTest, KeyedPseudonymIsTheHmacOfTheValueUnderThePseudonymKey)
{
    const QByteArray key(32, '\x5a');
    auto keys = std::make_shared<RecordingKeyStore>(key);
    m_pseudonymKeys = keys;
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice wrote to alice@example.org"));
    model->setMode(OutputMode::pseudonymise);
    EXPECT_EQ(model->redactedText(),
        expectedPseudonym(key, "NAME", "Alice") + " wrote to " + expectedPseudonym(key, "EMAIL", "alice@example.org"));
    // A single element: two values were pseudonymised with one request for the key.
    EXPECT_EQ(keys->accounts, std::vector<QString> { QStringLiteral("pseudonym-hmac") });
    EXPECT_FALSE(model->keyedTokensDegraded());

    // Back to tokens without detecting again; the key is not asked for again.
    model->setMode(OutputMode::redact);
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] wrote to [EMAIL_1]"));
    model->setMode(OutputMode::pseudonymise);
    EXPECT_EQ(keys->accounts.size(), 1u);
}

TEST_F(WorkspacePseudonymTest, WithoutTheKeyringAStandByKeyKeepsPseudonymsStableForTheRun)
{
    auto keys = std::make_shared<FailingKeyStore>();
    m_pseudonymKeys = keys;
    auto model = makeModel();
    QSignalSpy degraded(model.get(), &WorkspaceModel::keyedTokensDegradedChanged);
    model->setMode(OutputMode::pseudonymise);
    typeAndDetect(*model, QStringLiteral("Alice"));
    const QString first = model->redactedText();
    EXPECT_TRUE(first.startsWith(QStringLiteral("NAME_")));
    // Five characters for "NAME_" and eight hex digits, 13 in all, the same form as with a real
    // key.
    EXPECT_EQ(first.size(), 5 + 8);
    EXPECT_TRUE(model->keyedTokensDegraded());
    EXPECT_EQ(degraded.count(), 1);
    EXPECT_FALSE(model->detectionError());

    // Alice now follows another name, yet her pseudonym must be the same, so it hangs on the value
    // and the kept key, not on the position. The count of one shows that the failed request isn't
    // repeated for the second detection.
    typeAndDetect(*model, QStringLiteral("Bob and Alice"));
    EXPECT_TRUE(model->redactedText().endsWith(QStringLiteral(" and ") + first));
    EXPECT_EQ(keys->asked.load(), 1);
    EXPECT_TRUE(model->keyedTokensDegraded());
}

TEST_F(WorkspacePseudonymTest, AssigningTheCurrentModeStillReRedacts)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice"));
    // Both spies start after the first detection, so its own history write isn't counted. The mode
    // is already redact: no change is signalled, yet the entry is written once more.
    QSignalSpy modeChanged(model.get(), &WorkspaceModel::modeChanged);
    QSignalSpy written(m_history.get(), &HistoryStore::sessionsChanged);
    model->setMode(OutputMode::redact);
    EXPECT_EQ(modeChanged.count(), 0);
    EXPECT_EQ(written.count(), 1);
}
