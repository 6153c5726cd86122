// Several processes asking the real keyring for one new key at the same moment.
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>

using namespace veilbrook;

namespace {
constexpr const char* kService = "com.quorvat.veilbrook.test";
// Set only for the children: it hands them the account name and also marks the process as a child.
constexpr const char* kChildAccount = "VEILBROOK_TEST_KEY_ACCOUNT";

bool keyringAvailable()
{
    // Setting the second variable makes the keyring test run even where no session bus address is
    // present, so a missing keyring cannot pass unnoticed as a skip.
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || !qEnvironmentVariableIsEmpty("VEILBROOK_REQUIRE_KEYRING");
}
} // namespace

// Runs only as a child of the test below: asks for the key and prints it.
TEST(KeychainKeyStoreChild, PrintsTheKeyItWasGiven)
{
    const QString account = qEnvironmentVariable(kChildAccount);
    if (account.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    // Start together: connect to the keyring, report ready, then wait for the parent's go.
    SecretStore::system()->read(kService, QStringLiteral("warm-up"));
    std::printf("READY\n");
    // Stdout is a pipe here and therefore buffered; without the flush the parent could wait for
    // READY while the child waits for its go.
    std::fflush(stdout);
    char go[8];
    // fgets blocks until the parent's line arrives and returns null if the pipe closes first.
    if (!std::fgets(go, sizeof go, stdin))
        FAIL() << "no go from the parent";
    const QByteArray key = KeychainKeyStore(kService).key(account);
    std::printf("KEY:%s\n", key.toHex().constData());
    std::fflush(stdout);
}

TEST(KeychainKeyStore, ProcessesRacingForANewKeyAllGetTheSameOne)
{
    if (!qEnvironmentVariableIsEmpty(kChildAccount))
        GTEST_SKIP();
    if (!keyringAvailable())
        GTEST_SKIP() << "no Secret Service in this environment";
    // A fresh account name ensures that no key exists yet, so the children meet the creation path
    // and not just a read.
    const QString account = "race-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 8; ++i) {
        auto child = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildAccount, account);
        child->setProcessEnvironment(env);
        // Runs this same test binary again, with the filter limiting it to the child test.
        child->start(
            QCoreApplication::applicationFilePath(), { "--gtest_filter=KeychainKeyStoreChild.PrintsTheKeyItWasGiven" });
        children.push_back(std::move(child));
    }
    QByteArray output[8];
    for (size_t i = 0; i < children.size(); ++i) {
        // No child gets its go before all have reported READY. Output is accumulated because one
        // read may deliver only part of a line, or test framework lines ahead of it.
        while (!output[i].contains("READY")) {
            ASSERT_TRUE(children[i]->waitForReadyRead(30000));
            output[i] += children[i]->readAllStandardOutput();
        }
    }
    for (auto& child : children)
        child->write("go\n");
    // A set collapses equal keys, so 8 agreeing children leave one entry and any differing key
    // adds another.
    std::set<QByteArray> keys;
    size_t index = 0;
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(30000));
        EXPECT_EQ(child->exitCode(), 0);
        // What was read while waiting for READY is joined with the rest, so a line split between
        // the two reads is still whole.
        for (const QByteArray& line : (output[index++] + child->readAllStandardOutput()).split('\n'))
            if (line.startsWith("KEY:"))
                keys.insert(line.mid(4));
    }
    // Removed before the assertion below, which would leave the test on failure and keep the entry
    // in the real keyring.
    SecretStore::system()->remove(kService, account);
    ASSERT_EQ(keys.size(), 1u);
    // A 32-byte key printed in hex has 64 digits.
    EXPECT_EQ(keys.begin()->size(), 64);
}
