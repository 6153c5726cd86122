// A keyring whose collection is locked (the screen was locked, or the session
// started without unlocking it) holds items that cannot be read. Such an item
// is not a missing one: nothing may be created over it, and the audit trail
// must not take "no anchor" for an answer. Each case runs in a keyring of its
// own, so locking it disturbs no other test.
#include "Support/AuditTestSupport.h"
#include "Support/AuditTrailSupport.h"
#include "Support/PrivateKeyringSupport.h"
#include "VeilbrookAppKit/KeychainAuditAnchor.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

const QString kService = QStringLiteral("com.quorvat.veilbrook.test.locked");

// GTEST_SKIP returns from the function it stands in, so this has to be a macro expanded in the
// test body; from a helper function the case would go on and lock the keyring of an ordinary
// session.
#define SKIP_UNLESS_IN_PRIVATE_KEYRING()                                                                               \
    if (!inPrivateKeyring())                                                                                           \
    GTEST_SKIP() << "runs only in a private keyring, started by LockedKeyring.CasesPassInAPrivateKeyring"

} // namespace

TEST(LockedKeyringChild, LockedItemIsAnErrorAndAMissingOneIsNothing)
{
    SKIP_UNLESS_IN_PRIVATE_KEYRING();
    auto secrets = SecretStore::system();
    // The length is given because the value begins with a zero byte: 2 bytes and the 6 letters of
    // "secret" make 8. Without it QByteArray would stop at the zero and store nothing.
    secrets->add(kService, QStringLiteral("present"), QByteArray("\x00\x01secret", 8), QStringLiteral("test"));
    ASSERT_TRUE(lockLoginKeyring());
    // Caught by hand rather than with EXPECT_THROW, because the status matters too: it tells a
    // locked item from other failures.
    try {
        secrets->read(kService, QStringLiteral("present"));
        ADD_FAILURE() << "a locked item was read as if it were missing or open";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(e.status(), SecretStoreError::interactionNotAllowed);
    }
    // Asked while the keyring is still locked: an item that does not exist gives an empty result
    // without throwing, even then.
    EXPECT_EQ(secrets->read(kService, QStringLiteral("absent")), std::nullopt);
    ASSERT_TRUE(unlockLoginKeyring());
    EXPECT_EQ(secrets->read(kService, QStringLiteral("present")), QByteArray("\x00\x01secret", 8));
}

TEST(LockedKeyringChild, NoKeyIsCreatedOverALockedOne)
{
    SKIP_UNLESS_IN_PRIVATE_KEYRING();
    KeychainKeyStore keys(kService);
    const QByteArray original = keys.key(QStringLiteral("audit-encryption"));
    ASSERT_TRUE(lockLoginKeyring());
    EXPECT_THROW(keys.key(QStringLiteral("audit-encryption")), KeyStoreError);
    ASSERT_TRUE(unlockLoginKeyring());
    // The same key after unlocking shows that the refused call replaced nothing.
    EXPECT_EQ(keys.key(QStringLiteral("audit-encryption")), original);
}

TEST(LockedKeyringChild, AnchorBehindALockIsAFailedReadNotAMissingOne)
{
    SKIP_UNLESS_IN_PRIVATE_KEYRING();
    KeychainAuditAnchor anchor(nullptr, kService, QStringLiteral("head-hash"));
    const QString head(64, QLatin1Char('c'));
    ASSERT_TRUE(anchor.write(head));
    ASSERT_TRUE(lockLoginKeyring());
    // The second member marks a failed read; an empty hash alone would look like an anchor that
    // was never written.
    EXPECT_EQ(anchor.read(), (AnchorReading { std::nullopt, true }));
    // A different hash is used, so that a write that got through in spite of the lock would show
    // in the last read.
    EXPECT_FALSE(anchor.write(QString(64, QLatin1Char('d'))));
    ASSERT_TRUE(unlockLoginKeyring());
    EXPECT_EQ(anchor.read().hash, head);
}

TEST(LockedKeyringChild, EntryRecordedWhileLockedIsNeverLostSilently)
{
    SKIP_UNLESS_IN_PRIVATE_KEYRING();
    QTemporaryDir dir;
    const KeyringTrail trail { dir.path(), SecretStore::system() };
    // A failing ASSERT_TRUE in these lambdas leaves only the lambda, not the helper or the test.
    expectNoSilentLoss(
        trail, [] { ASSERT_TRUE(lockLoginKeyring()); }, [] { ASSERT_TRUE(unlockLoginKeyring()); });
}

TEST(LockedKeyring, CasesPassInAPrivateKeyring)
{
    if (inPrivateKeyring())
        GTEST_SKIP();
    if (!privateKeyringAvailable()) {
        // Being set is enough, even to an empty value, to turn missing tools from a skip into a
        // failure.
        if (qEnvironmentVariableIsSet("VEILBROOK_REQUIRE_KEYRING"))
            FAIL() << "dbus-run-session or gnome-keyring-daemon is missing";
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is missing";
    }
    const ChildRun run = runInPrivateKeyring(QStringLiteral("LockedKeyringChild.*"));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // An exit code of 0 is not enough, since skipped cases also give it. The count has to follow
    // the number of LockedKeyringChild cases.
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 4 tests")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("SKIPPED")) << run.output.toStdString();
}
