/*
 * Pins the sealed format of HistoryCipher and the kinds of error it reports. The whole-buffer
 * calls seal and open are checked first, then the streamed ones, which must produce and accept the
 * same bytes. The helpers wrap QBuffer and a collecting sink around the streamed calls, so both
 * forms can be compared as plain byte arrays.
 */
#include "VeilbrookAppKit/HistoryCipher.h"

#include <QBuffer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <random>

using namespace veilbrook;

namespace {

const QByteArray kKey(32, '\x11');

// Returns the kind of error that open threw. If it opened after all, the failure is already
// recorded and the returned kind only satisfies the signature.
CryptoError::Kind openFailure(const HistoryCipher& cipher, const QByteArray& sealed)
{
    try {
        cipher.open(sealed);
    } catch (const CryptoError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "opened";
    return CryptoError::Kind::failure;
}

QByteArray randomBytes(qsizetype size, unsigned seed)
{
    // A fixed seed gives the same bytes in each run, so a failing size can be reproduced.
    std::mt19937 gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

QByteArray sealStreamed(const HistoryCipher& cipher, const QByteArray& plain)
{
    QBuffer in;
    // The data has to be set before opening, as an open QBuffer doesn't accept a new buffer.
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    cipher.sealStream(in, [&](const char* d, qsizetype n) { out.append(d, n); });
    return out;
}

QByteArray openStreamed(const HistoryCipher& cipher, const QByteArray& sealed)
{
    QBuffer in;
    in.setData(sealed);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    // If openStream throws, the collected bytes go with this frame and the caller gets no partial
    // plaintext.
    cipher.openStream(in, [&](const char* d, qsizetype n) { out.append(d, n); });
    return out;
}

} // namespace

TEST(HistoryCipher, SealedFormIsPlaintextPlus28BytesAndOpensBack)
{
    const HistoryCipher cipher(kKey);
    // The sizes include empty input and the values on both sides of 16.
    for (qsizetype size : { 0, 1, 15, 16, 17, 1000 }) {
        const QByteArray plain = randomBytes(size, static_cast<unsigned>(size));
        const QByteArray sealed = cipher.seal(plain);
        EXPECT_EQ(sealed.size(), size + 28);
        EXPECT_EQ(cipher.open(sealed), plain);
    }
}

TEST(HistoryCipher, EverySealUsesAFreshNonce)
{
    const HistoryCipher cipher(kKey);
    const QByteArray a = cipher.seal("same bytes");
    const QByteArray b = cipher.seal("same bytes");
    // The nonce is the first 12 of the 28 added bytes. Were it reused, equal plaintexts would give
    // equal output under one key.
    EXPECT_NE(a.left(12), b.left(12));
    EXPECT_NE(a, b);
    EXPECT_EQ(cipher.open(a), cipher.open(b));
}

TEST(HistoryCipher, AnyFlippedBitOrAnotherKeyFailsAuthentication)
{
    const HistoryCipher cipher(kKey);
    const QByteArray sealed = cipher.seal("patient: Jane Roe");
    EXPECT_EQ(openFailure(HistoryCipher(QByteArray(32, '\x12')), sealed), CryptoError::Kind::authenticationFailure);
    // Flips the lowest bit of each byte in turn: 17 bytes of text plus 28 make 45 positions, nonce
    // and tag included.
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        QByteArray damaged = sealed;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_EQ(openFailure(cipher, damaged), CryptoError::Kind::authenticationFailure) << "byte " << i;
    }
}

TEST(HistoryCipher, InputShorterThanNonceAndTagIsRefusedBeforeDecryption)
{
    const HistoryCipher cipher(kKey);
    // One byte short of the 28 that nonce and tag need, so it's a size error and not an
    // authentication error. Exactly 28 bytes is valid and opens to empty text.
    EXPECT_EQ(openFailure(cipher, QByteArray(27, '\0')), CryptoError::Kind::incorrectSize);
    EXPECT_EQ(openFailure(cipher, QByteArray()), CryptoError::Kind::incorrectSize);
    EXPECT_EQ(cipher.open(cipher.seal({})), QByteArray());
}

TEST(HistoryCipher, KeyOfWrongLengthFailsInsteadOfSealing)
{
    // Construction and sealing share one expression, so the test accepts the throw from either.
    EXPECT_THROW(HistoryCipher(QByteArray(16, 'k')).seal("x"), CryptoError);
}

TEST(HistoryCipher, StreamedFormIsTheSameLayoutAcrossChunkBoundaries)
{
    const HistoryCipher cipher(kKey);
    const qsizetype chunk = HistoryCipher::chunkSize;
    // Covers no data, one byte either side of a full chunk, and a third, partial chunk after two
    // full ones.
    for (qsizetype size : { qsizetype(0), chunk - 1, chunk, chunk + 1, 2 * chunk + 7 }) {
        const QByteArray plain = randomBytes(size, 7);
        const QByteArray streamed = sealStreamed(cipher, plain);
        EXPECT_EQ(streamed.size(), size + 28);
        EXPECT_EQ(cipher.open(streamed), plain) << size; // streamed seal, whole open
        EXPECT_EQ(openStreamed(cipher, cipher.seal(plain)), plain) << size; // whole seal, streamed open
    }
}

TEST(HistoryCipher, StreamedOpenFailsOnDamageAndShortInput)
{
    const HistoryCipher cipher(kKey);
    // More than one chunk, so the damaged last byte lies beyond the first chunk while offsets 0
    // and 20 lie within it.
    QByteArray sealed = cipher.seal(randomBytes(HistoryCipher::chunkSize + 100, 3));
    for (qsizetype at : { qsizetype(0), qsizetype(20), sealed.size() - 1 }) {
        QByteArray damaged = sealed;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x80);
        try {
            openStreamed(cipher, damaged);
            ADD_FAILURE() << "opened damaged byte " << at;
        } catch (const CryptoError& e) {
            EXPECT_EQ(e.kind(), CryptoError::Kind::authenticationFailure);
        }
    }
    try {
        openStreamed(cipher, QByteArray(27, 'x'));
        ADD_FAILURE() << "opened 27 bytes";
    } catch (const CryptoError& e) {
        EXPECT_EQ(e.kind(), CryptoError::Kind::incorrectSize);
    }
}
