/*
 * Covers the keyed tokens and the stores that supply their key. A Pseudonymiser turns a value into
 * the type's prefix plus the leading hex digits of an HMAC-SHA256, so equal values match only
 * under the same key. For that reason the store tests insist that a key is created once, shared by
 * concurrent callers and never replaced after an error. Most of them run against an in-memory
 * secret store; the last uses the real keyring and is skipped where none is expected.
 */
#include "VeilbrookKit/Pseudonymiser.h"

#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QUuid>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <future>
#include <vector>

using namespace veilbrook;

namespace {
// Builds a predictable 32-byte key, the length the key stores hand out.
QByteArray key(char fill)
{
    return QByteArray(32, fill);
}
} // namespace

TEST(Pseudonymiser, TokenIsPrefixAndUpperHexOfHmac)
{
    const QByteArray k = key('k');
    // Independent computation of the keyed hash.
    unsigned char mac[32];
    unsigned int len = 0;
    // The 7 is the byte length of "Ann Lee", without its terminating null.
    HMAC(EVP_sha256(), k.constData(), 32, reinterpret_cast<const unsigned char*>("Ann Lee"), 7, mac, &len);
    const QString hex = QByteArray(reinterpret_cast<char*>(mac), 32).toHex().toUpper();
    EXPECT_EQ(Pseudonymiser(k, 8).token("Ann Lee", EntityType::Kind::name), "NAME_" + hex.left(8));
    // A width of 100 exceeds the 64 hex digits of a 32-byte hash, so the token carries the whole
    // hash and no padding.
    EXPECT_EQ(Pseudonymiser(k, 100).token("Ann Lee", EntityType::Kind::name), "NAME_" + hex);
}

TEST(Pseudonymiser, WidthIsAtLeastTwoAndTypeOnlyChangesThePrefix)
{
    const Pseudonymiser narrow(key('a'), 0);
    // A requested width of 0 is raised to 2, so a token never consists of the bare prefix.
    EXPECT_EQ(narrow.width(), 2);
    EXPECT_EQ(narrow.token("x", EntityType::Kind::ssn).size(), QString("SSN_").size() + 2);
    const Pseudonymiser p(key('a'), 8);
    // Cutting off "SSN_" (4) and "PHONE_" (6) leaves equal digits: the type is not part of the
    // hashed input.
    EXPECT_EQ(p.token("v", EntityType::Kind::ssn).mid(4), p.token("v", EntityType::Kind::phone).mid(6));
    EXPECT_NE(p.token("v", EntityType::Kind::ssn), Pseudonymiser(key('b'), 8).token("v", EntityType::Kind::ssn));
    EXPECT_NE(p.token("Ann", EntityType::Kind::name), p.token("ann", EntityType::Kind::name));
    // Values are hashed without Unicode normalisation, so the composed and decomposed spellings
    // get different tokens, although EntityType treats such labels as equal.
    EXPECT_NE(p.token(QString::fromUtf8("caf\u00e9"), EntityType::Kind::name),
        p.token(QString::fromUtf8("cafe\u0301"), EntityType::Kind::name));
    EXPECT_TRUE(p.token("", EntityType::Kind::name).startsWith("NAME_"));
    EXPECT_TRUE(p.token("v", EntityType::other("custom")).startsWith("CUSTOM_"));
}

TEST(InMemoryKeyStore, KeepsOneKeyPerIdentifierOrOneFixedKey)
{
    InMemoryKeyStore store;
    const auto a = store.key("a");
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(store.key("a"), a);
    EXPECT_NE(store.key("b"), a);
    // Given a key, the store returns it for whichever identifier is asked instead of generating
    // one for each.
    InMemoryKeyStore fixed(key('f'));
    EXPECT_EQ(fixed.key("a"), key('f'));
    EXPECT_EQ(fixed.key("b"), key('f'));
}

TEST(KeychainKeyStore, CreatesOnceThenReturnsTheStoredKey)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    KeychainKeyStore store("com.quorvat.veilbrook.keys", secrets);
    const auto first = store.key("pseudonym-hmac");
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(store.key("pseudonym-hmac"), first);
    // Reading the secret store directly shows that the key is held as its raw bytes, under the
    // service and account names.
    EXPECT_EQ(secrets->read("com.quorvat.veilbrook.keys", "pseudonym-hmac"), first);
    EXPECT_EQ(secrets->itemCount(), 1);
}

TEST(KeychainKeyStore, FailuresOtherThanNotFoundCreateNothing)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    // A store that refuses access says nothing about whether a key exists. Creating one on such an
    // error could replace the key behind earlier tokens, so the call must throw and pass on the
    // status.
    secrets->failWith(SecretStoreError::interactionNotAllowed);
    KeychainKeyStore store("svc", secrets);
    try {
        store.key("acct");
        FAIL();
    } catch (const KeyStoreError& e) {
        EXPECT_EQ(e.status(), SecretStoreError::interactionNotAllowed);
    }
    // The simulated failure is lifted before counting, so the count is taken from a working store.
    secrets->failWith(std::nullopt);
    EXPECT_EQ(secrets->itemCount(), 0);
}

TEST(KeychainKeyStore, AKeyOfTheWrongLengthIsAnErrorAndIsKept)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    // Sixteen bytes is half the expected length. The entry must neither be used nor overwritten,
    // because the stored bytes could not be recovered afterwards.
    secrets->add("svc", "acct", QByteArray(16, 'x'), "acct");
    KeychainKeyStore store("svc", secrets);
    EXPECT_THROW(store.key("acct"), KeyStoreError);
    EXPECT_EQ(secrets->read("svc", "acct"), QByteArray(16, 'x'));
}

TEST(KeychainKeyStore, ConcurrentFirstRequestsShareOneKey)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    std::vector<std::future<QByteArray>> futures;
    // Each task builds its own KeychainKeyStore and shares only the secret store, so a lock held
    // inside one key store object would not make them agree. launch::async rules out deferred
    // tasks, which would run one after another in get().
    for (int i = 0; i < 16; ++i)
        futures.push_back(
            std::async(std::launch::async, [secrets] { return KeychainKeyStore("svc", secrets).key("acct"); }));
    const QByteArray first = futures.front().get();
    for (size_t i = 1; i < futures.size(); ++i)
        EXPECT_EQ(futures[i].get(), first);
}

TEST(KeychainKeyStore, RealKeyringKeepsTheKeyAcrossStores)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && qEnvironmentVariableIsEmpty("VEILBROOK_REQUIRE_KEYRING"))
        GTEST_SKIP() << "no Secret Service in this environment";
    // A random account keeps the test clear of existing entries and of parallel runs.
    const QString account = "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto first = KeychainKeyStore("com.quorvat.veilbrook.test").key(account);
    EXPECT_EQ(first.size(), 32);
    // A second store object has to fetch the key from the keyring, as it shares no member state
    // with the first.
    EXPECT_EQ(KeychainKeyStore("com.quorvat.veilbrook.test").key(account), first);
    SecretStore::system()->remove("com.quorvat.veilbrook.test", account);
    // Confirms that the removal took effect and no test key stays behind.
    EXPECT_FALSE(SecretStore::system()->read("com.quorvat.veilbrook.test", account));
}
