// Opens a record of the audit file with nothing but the keyring's command-line
// client and the OpenSSL command line, to show the stored format stands on its
// own: magic, big-endian length, then nonce ‖ AES-256-GCM ciphertext ‖ tag of the
// entry's JSON, no additional data, under the key kept in the keyring.
#include "Support/AuditTestSupport.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/SecretKeyStore.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

QByteArray aesEncrypt(
    const QString& mode, const QByteArray& key, const QByteArray& iv, const QByteArray& input, const QString& folder)
{
    const QString in = folder + QStringLiteral("/in.bin");
    const QString out = folder + QStringLiteral("/out.bin");
    writeAll(in, input);
    // Encryption in both modes: CTR is its own inverse, and ECB gives AES_K(block).
    QStringList args { QStringLiteral("enc"), QStringLiteral("-") + mode, QStringLiteral("-K"),
        QString::fromLatin1(key.toHex()), QStringLiteral("-in"), in, QStringLiteral("-out"), out };
    if (mode == QLatin1String("aes-256-ecb"))
        args << QStringLiteral("-nopad");
    else
        args << QStringLiteral("-iv") << QString::fromLatin1(iv.toHex());
    run(QStringLiteral("openssl"), args);
    return readAll(out);
}

// Multiplication in GF(2^128) as GCM defines it (bits reflected).
using Block = std::array<std::uint8_t, 16>;
Block gfMultiply(const Block& x, const Block& y)
{
    Block z {};
    Block v = y;
    for (int i = 0; i < 128; ++i) {
        if (x[i / 8] & (0x80 >> (i % 8)))
            for (int k = 0; k < 16; ++k)
                z[k] ^= v[k];
        const bool carry = v[15] & 1;
        for (int k = 15; k > 0; --k)
            v[k] = std::uint8_t((v[k] >> 1) | (v[k - 1] << 7));
        v[0] >>= 1;
        if (carry)
            v[0] ^= 0xE1;
    }
    return z;
}

Block toBlock(const QByteArray& bytes)
{
    Block b {};
    for (int i = 0; i < 16 && i < bytes.size(); ++i)
        b[i] = std::uint8_t(bytes[i]);
    return b;
}

} // namespace

TEST(AuditFileFormat, RecordOpensWithTheKeyringKeyAndTheOpenSslCommandLine)
{
    if (!keyringAvailable()) {
        if (qEnvironmentVariableIsSet("VEILBROOK_REQUIRE_KEYRING"))
            FAIL() << "no Secret Service";
        GTEST_SKIP() << "no Secret Service";
    }
    QTemporaryDir dir;
    AuditStore store(std::make_shared<KeychainKeyStore>(QStringLiteral("com.quorvat.veilbrook.keys")), dir.path(),
        std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    ASSERT_FALSE(store.isLockedOnDisk());
    const AuditEntry entry = store.record(AuditAction::export_, AuditMedia::document, DetectionTier::deterministic,
        OutputMode::redact, { { QStringLiteral("mrn"), 4 } }, QString(64, QLatin1Char('c')),
        QString(64, QLatin1Char('d')), QStringLiteral("/home/ada/Documents/ward/report-redacted.pdf"));

    const QByteArray file = readAll(dir.filePath(QStringLiteral("audit.json")));
    ASSERT_TRUE(file.startsWith("VEILAUD1"));
    const quint32 length
        = (quint8(file[8]) << 24) | (quint8(file[9]) << 16) | (quint8(file[10]) << 8) | quint8(file[11]);
    ASSERT_EQ(qsizetype(length) + 12, file.size());
    const QByteArray body = file.mid(12);
    const QByteArray nonce = body.left(12);
    const QByteArray cipher = body.mid(12, body.size() - 28);
    const QByteArray tag = body.right(16);

    // The key, as the keyring's own client sees it (the keyring holds its base64 text).
    const QByteArray stored = run(QStringLiteral("secret-tool"),
        { QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("com.quorvat.veilbrook.keys"),
            QStringLiteral("account"), QStringLiteral("audit-encryption") });
    const QByteArray key = QByteArray::fromBase64(stored.trimmed());
    ASSERT_EQ(key.size(), 32);
    EXPECT_FALSE(file.contains("report-redacted")) << "the record is not sealed";

    // GCM's keystream for the payload is AES-CTR from nonce ‖ 00000002.
    const QByteArray plain
        = aesEncrypt(QStringLiteral("aes-256-ctr"), key, nonce + QByteArray("\x00\x00\x00\x02", 4), cipher, dir.path());
    const auto json = nlohmann::json::parse(plain.toStdString());
    const AuditEntry opened = auditEntryFromJson(json);
    EXPECT_EQ(opened.entryHash(), entry.entryHash());
    EXPECT_EQ(AuditLog::hash(opened.core()), entry.entryHash());
    EXPECT_EQ(opened.entityCounts(), entry.entityCounts());
    EXPECT_EQ(json["sourceName"], "report-redacted.pdf");

    // The tag: GHASH over the ciphertext alone (no additional data), masked with
    // AES(nonce ‖ 00000001); the block cipher is the command line's, in ECB.
    const Block h = toBlock(aesEncrypt(QStringLiteral("aes-256-ecb"), key, {}, QByteArray(16, '\0'), dir.path()));
    Block x {};
    for (qsizetype offset = 0; offset < cipher.size(); offset += 16) {
        const Block b = toBlock(cipher.mid(offset, 16));
        for (int k = 0; k < 16; ++k)
            x[k] ^= b[k];
        x = gfMultiply(x, h);
    }
    Block lengths {};
    const std::uint64_t bits = std::uint64_t(cipher.size()) * 8;
    for (int k = 0; k < 8; ++k)
        lengths[15 - k] = std::uint8_t(bits >> (8 * k));
    for (int k = 0; k < 16; ++k)
        x[k] ^= lengths[k];
    x = gfMultiply(x, h);
    const Block mask = toBlock(
        aesEncrypt(QStringLiteral("aes-256-ecb"), key, {}, nonce + QByteArray("\x00\x00\x00\x01", 4), dir.path()));
    QByteArray expectedTag(16, '\0');
    for (int k = 0; k < 16; ++k)
        expectedTag[k] = char(x[k] ^ mask[k]);
    EXPECT_EQ(expectedTag.toHex(), tag.toHex());
}
