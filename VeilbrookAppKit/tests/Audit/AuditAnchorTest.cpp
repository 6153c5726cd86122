/*
 * Puts the two anchor stores, one in memory and one over a secret store, through the same
 * write-then-read steps. A reading pairs an optional hash with a flag for a failed read, so an
 * empty store and an unreadable one give different results. The keychain cases run against an
 * in-memory secret store whose failures can be switched on and off, then against the desktop
 * keyring where one is available.
 */
#include "Support/AuditTestSupport.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookAppKit/KeychainAuditAnchor.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {
const QString kHashA = QString(64, QLatin1Char('a'));
const QString kHashB = QString(64, QLatin1Char('b'));
} // namespace

TEST(InMemoryAuditAnchor, KeepsWhatWasWrittenLastUnlessWritesFail)
{
    InMemoryAuditAnchor anchor(std::nullopt, false);
    EXPECT_EQ(anchor.read(), AnchorReading {});
    EXPECT_TRUE(anchor.write(kHashA));
    EXPECT_TRUE(anchor.write(kHashB));
    EXPECT_EQ(anchor.read().hash, kHashB);

    InMemoryAuditAnchor refusing(kHashA, true);
    EXPECT_FALSE(refusing.write(kHashB));
    EXPECT_EQ(refusing.read().hash, kHashA);
    InMemoryAuditAnchor refusingEmpty(std::nullopt, true);
    EXPECT_FALSE(refusingEmpty.write(kHashB));
    EXPECT_FALSE(refusingEmpty.read().hash);

    // The last successful write was kHashB, yet a failing read gives no hash and sets the flag, so
    // it cannot pass for an empty anchor.
    anchor.setFailReads(true);
    EXPECT_EQ(anchor.read(), (AnchorReading { std::nullopt, true }));
}

TEST(KeychainAuditAnchor, UsesTheFixedItemNames)
{
    KeychainAuditAnchor anchor(std::make_shared<InMemorySecretStore>());
    EXPECT_EQ(anchor.service(), QStringLiteral("com.quorvat.veilbrook.audit"));
    EXPECT_EQ(anchor.account(), QStringLiteral("head-hash"));
}

TEST(KeychainAuditAnchor, TellsAMissingItemFromAFailedRead)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    KeychainAuditAnchor anchor(secrets);
    EXPECT_EQ(anchor.read(), AnchorReading {});
    EXPECT_TRUE(anchor.write(kHashA));
    EXPECT_EQ(secrets->read(anchor.service(), anchor.account()), kHashA.toUtf8());
    EXPECT_TRUE(anchor.write(kHashB));
    EXPECT_EQ(anchor.read(), (AnchorReading { kHashB, false }));
    // The second write replaced the item under the same service and account rather than adding
    // another.
    EXPECT_EQ(secrets->itemCount(), 1);

    secrets->failWith(SecretStoreError::interactionNotAllowed); // locked keyring
    EXPECT_EQ(anchor.read(), (AnchorReading { std::nullopt, true }));
    EXPECT_FALSE(anchor.write(kHashA));
    secrets->failWith(std::nullopt);
    // With the failure lifted, kHashB is still there: the refused write of kHashA left the stored
    // item alone.
    EXPECT_EQ(anchor.read().hash, kHashB);

    // The bytes ff fe are not valid UTF-8. The item exists but holds no usable hash, which has to
    // read as a failure, not as a missing item.
    secrets->update(anchor.service(), anchor.account(), QByteArray("\xff\xfe", 2), {});
    EXPECT_EQ(anchor.read(), (AnchorReading { std::nullopt, true }));
}

TEST(KeychainAuditAnchor, RoundTripsThroughTheDesktopKeyring)
{
    if (!keyringAvailable()) {
        if (qEnvironmentVariableIsSet("VEILBROOK_REQUIRE_KEYRING"))
            FAIL() << "no Secret Service";
        GTEST_SKIP() << "no Secret Service";
    }
    // A random account keeps the test away from the real "head-hash" item and from other runs, and
    // lets the first read expect nothing stored.
    const QString account = QStringLiteral("head-hash-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainAuditAnchor anchor(nullptr, stored::auditAnchorService, account);
    EXPECT_EQ(anchor.read(), AnchorReading {});
    EXPECT_TRUE(anchor.write(kHashA));
    EXPECT_EQ(anchor.read().hash, kHashA);
    EXPECT_TRUE(anchor.write(kHashB));
    EXPECT_EQ(anchor.read().hash, kHashB);
    // EXPECT failures do not end the test, so the item is removed even after a mismatch above.
    SecretStore::system()->remove(anchor.service(), account);
}
