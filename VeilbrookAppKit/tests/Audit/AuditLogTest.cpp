/*
 * Checks the hash chain of the audit log: each entry carries a sequence number, the hash of the
 * entry before it and a hash over its own content, starting from a fixed genesis value.
 * Verification walks the entries, compares the last hash with an expected head if one is given,
 * and reports the first break with its position and reason. The tests build logs with the sample
 * helpers, then alter, cut or reload the entries and construct a new log from them. Retention,
 * resumed checks, known gaps and appends from several threads are held to the same chain rules.
 */
#include "VeilbrookAppKit/AuditLog.h"

#include "Support/AuditTestSupport.h"
#include "VeilbrookAppKit/AuditMedia.h"
#include "VeilbrookAppKit/RedactionSource.h"
#include "VeilbrookAppKit/Sha256.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace veilbrook;
using namespace veilbrook::test;

TEST(AuditLog, EmptyLogHasGenesisHeadAndVerifiesOnlyAgainstIt)
{
    AuditLog log;
    EXPECT_EQ(log.headHash(), AuditLog::genesis);
    EXPECT_EQ(AuditLog::genesis.size(), 64);
    // Without an expected head just the chain itself is checked, and an empty one holds. With a
    // head given, an empty log matches genesis alone.
    EXPECT_TRUE(log.verifyIntegrity(std::nullopt));
    EXPECT_TRUE(log.verifyIntegrity(AuditLog::genesis));
    EXPECT_FALSE(log.verifyIntegrity(QString(64, QLatin1Char('f'))));
}

TEST(AuditLog, AppendChainsEntriesFromGenesis)
{
    AuditLog log;
    const AuditEntry first = appendSample(log, at("2025-03-07T14:05:09Z"));
    const AuditEntry second = appendSample(log, at("2025-03-07T14:06:09Z"), QStringLiteral("export"));
    EXPECT_EQ(first.sequence(), 0);
    EXPECT_EQ(first.previousHash(), AuditLog::genesis);
    EXPECT_EQ(second.sequence(), 1);
    EXPECT_EQ(second.previousHash(), first.entryHash());
    EXPECT_EQ(second.action(), QStringLiteral("export"));
    // The core includes the previous hash, so each entry's hash depends on the one before it, and
    // a change to an early entry carries through the rest of the chain.
    EXPECT_EQ(second.entryHash(), AuditLog::hash(second.core()));
    EXPECT_EQ(log.headHash(), second.entryHash());
    EXPECT_TRUE(log.verifyIntegrity(second.entryHash()));
}

TEST(AuditLog, HashedFormIsSortedCompactWithEscapedSlashesAndNoAbsentFields)
{
    AuditEntryCore core;
    core.sequence = 0;
    core.timestamp = QDateTime::fromString(QStringLiteral("2025-03-07T14:05:09.750Z"), Qt::ISODateWithMs);
    core.inputType = QStringLiteral("image");
    core.tier = QStringLiteral("deterministic");
    core.outputMode = QStringLiteral("redact");
    core.action = QStringLiteral("export");
    core.entityCounts = { { QStringLiteral("name"), 2 }, { QStringLiteral("email"), 1 } };
    core.inputFingerprint = QStringLiteral("in");
    core.previousHash = QStringLiteral("p");
    core.user = QStringLiteral("Zoë");
    core.sourceName = QStringLiteral("a/b.png");

    // Keys come out in alphabetical order although the fields and counts were set in another, the
    // .750 of the time is dropped, and the slash is written as \/. Stored hashes are taken over
    // exactly these bytes, so a change in the encoding would make existing logs fail verification.
    const QByteArray expected = QStringLiteral(
        R"({"action":"export","entityCounts":{"email":1,"name":2},"inputFingerprint":"in","inputType":"image",)"
        R"("outputMode":"redact","previousHash":"p","sequence":0,"sourceName":"a\/b.png","tier":"deterministic",)"
        R"("timestamp":"2025-03-07T14:05:09Z","user":"Zoë"})")
                                    .toUtf8();
    EXPECT_EQ(canonicalAuditEncoding(core), expected);
    EXPECT_EQ(AuditLog::hash(core), sha256Hex(expected));

    // An absent field and an empty text hash differently.
    AuditEntryCore withEmpty = core;
    // Assigning a text, even an empty one, gives the field a value, so it now takes part in the
    // encoding.
    withEmpty.sourceKind = QString();
    EXPECT_NE(AuditLog::hash(withEmpty), AuditLog::hash(core));
}

TEST(AuditLog, Sha256HexOfTextEqualsThatOfItsUtf8Bytes)
{
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Characters outside ASCII matter here: plain ASCII text would hash the same in Latin-1 as in
    // UTF-8 and hide a wrong encoding.
    const QString text = QStringLiteral("Zoë ☃");
    EXPECT_EQ(sha256Hex(text), sha256Hex(text.toUtf8()));
    EXPECT_EQ(sha256Hex(QByteArray()).size(), 64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(sha256Hex(text)).hasMatch());
}

namespace {

// Changes the content but keeps the old entry hash, as an edit of the stored data without
// rehashing would. Pass a change that alters nothing and the entry still verifies.
AuditEntry withCore(const AuditEntry& entry, const std::function<void(AuditEntryCore&)>& change)
{
    AuditEntryCore core = entry.core();
    change(core);
    return AuditEntry(core, entry.entryHash());
}

} // namespace

TEST(AuditLog, VerificationFindsTheFirstBrokenEntry)
{
    using Reason = AuditChainBreak::Reason;
    struct Case {
        const char* name;
        std::function<std::vector<AuditEntry>(std::vector<AuditEntry>)> tamper;
        AuditChainBreak expected;
    };
    const std::vector<Case> cases = {
        { "changed count",
            [](auto e) {
                e[2] = withCore(e[2], [](auto& c) { c.entityCounts[QStringLiteral("name")] = 3; });
                return e;
            },
            { 2, Reason::entryHash } },
        { "changed user",
            [](auto e) {
                e[1] = withCore(e[1], [](auto& c) { c.user = QStringLiteral("Mallory"); });
                return e;
            },
            { 1, Reason::entryHash } },
        { "timestamp one second later",
            [](auto e) {
                e[3] = withCore(e[3], [](auto& c) { c.timestamp = c.timestamp.addSecs(1); });
                return e;
            },
            { 3, Reason::entryHash } },
        { "entry removed from the middle",
            [](auto e) {
                // The entry numbered 2 moves to index 1, where 1 is expected, so the break is told
                // by its number and not by its previous hash.
                e.erase(e.begin() + 1);
                return e;
            },
            { 1, Reason::sequence } },
        { "two entries swapped",
            [](auto e) {
                std::swap(e[1], e[2]);
                return e;
            },
            { 1, Reason::sequence } },
        { "sequence skips one",
            [](auto e) {
                // The old hash no longer fits this entry either, yet the reason expected is the
                // sequence: the number is checked before the entry's own hash.
                e[3] = withCore(e[3], [](auto& c) { c.sequence = 4; });
                return e;
            },
            { 3, Reason::sequence } },
        { "rehashed entry no longer chains",
            [](auto e) {
                // With its hash recomputed, entry 1 passes its own check. Entry 2 still names the
                // old hash of entry 1, so the break shows one place later.
                AuditEntryCore c = e[1].core();
                c.entityCounts.clear();
                e[1] = AuditEntry(c, AuditLog::hash(c));
                return e;
            },
            { 2, Reason::previousHash } },
    };
    // Each case takes its entries by value, so one case's changes do not reach the next.
    const auto original = sampleLog(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuditLog tampered(c.tamper(original->entries()));
        EXPECT_FALSE(tampered.verifyIntegrity(std::nullopt));
        EXPECT_EQ(tampered.firstBreak(std::nullopt), c.expected);
    }
}

TEST(AuditLog, StaleExpectedHeadFails)
{
    const auto log = sampleLog(3);
    const auto entries = log->entries();
    EXPECT_TRUE(log->verifyIntegrity(entries[2].entryHash()));
    EXPECT_FALSE(log->verifyIntegrity(entries[1].entryHash()));
    // The entries themselves all hold, so the break is placed at 3, one past the last index, with
    // the head as the reason.
    EXPECT_EQ(log->firstBreak(entries[1].entryHash()), (AuditChainBreak { 3, AuditChainBreak::Reason::head }));
}

TEST(AuditLog, ResumedVerificationChecksOnlyPastAPrefixThatStillHolds)
{
    auto entries = sampleLog(4)->entries();
    const QString prefixHead = entries[1].entryHash();
    // Entry 0 no longer fits its hash, so the result tells whether the prefix was checked again: a
    // skipped prefix hides this change and a full check finds it at 0.
    entries[0] = withCore(entries[0], [](auto& c) { c.user = QStringLiteral("Mallory"); });
    AuditLog log(entries);
    // Trusting the first two entries, the rest chains from them.
    EXPECT_FALSE(log.firstBreakAfter(2, prefixHead, entries[3].entryHash()));
    // The trusted prefix does not excuse a wrong head. The four entries chain, but the log ends in
    // the hash of entry 3, not entry 1, so the break is at 4.
    EXPECT_EQ(log.firstBreakAfter(2, prefixHead, prefixHead), (AuditChainBreak { 4, AuditChainBreak::Reason::head }));
    // A prefix the log does not hold (wrong head, or longer than the log) means a full check.
    EXPECT_EQ(log.firstBreakAfter(2, entries[0].entryHash(), std::nullopt),
        (AuditChainBreak { 0, AuditChainBreak::Reason::entryHash }));
    EXPECT_EQ(
        log.firstBreakAfter(9, prefixHead, std::nullopt), (AuditChainBreak { 0, AuditChainBreak::Reason::entryHash }));
    // A prefix of no entries leaves nothing to skip, so the check starts at entry 0 and finds the
    // change.
    EXPECT_EQ(log.firstBreakAfter(0, AuditLog::genesis, std::nullopt),
        (AuditChainBreak { 0, AuditChainBreak::Reason::entryHash }));
}

TEST(AuditLog, LogBuiltFromBrokenEntriesIsAdoptedAndAppendContinuesAfterItsLastEntry)
{
    auto entries = sampleLog(3)->entries();
    entries.erase(entries.begin());
    AuditLog log(entries);
    // Numbers stay unique where entries were lost: the next one follows the
    // last entry's, not the count.
    const AuditEntry next = appendSample(log, at("2025-03-08T00:00:00Z"));
    // The entries left are numbered 1 and 2. Numbering by count would give 2 a second time, so the
    // new entry takes 3.
    EXPECT_EQ(next.sequence(), 3);
    EXPECT_EQ(next.previousHash(), entries.back().entryHash());
    // The first entry left has number 1 and links to a lost entry instead of genesis, so the chain
    // fails unless that loss is declared as a gap.
    EXPECT_FALSE(log.verifyIntegrity(std::nullopt));
    // Known to be lost (a gap linked to the entry read past it), the chain
    // holds again, the new entry included.
    EXPECT_TRUE(log.verifyIntegrity(next.entryHash(), { AuditGap { 0, entries.front().previousHash() } }));
    // A gap that names another link is a break there.
    EXPECT_EQ(log.firstBreak(std::nullopt, { AuditGap { 0, AuditLog::genesis } }),
        (AuditChainBreak { 0, AuditChainBreak::Reason::previousHash }));
}

TEST(AuditLog, FractionalSecondVerifiesAfterSealedRoundTrip)
{
    AuditLog log;
    // This time ends in 750 ms. The hashed form holds whole seconds, so the entry reread below
    // with 0 ms still gives the same hash.
    const QDateTime fractional = QDateTime::fromMSecsSinceEpoch(1741356309750, Qt::UTC);
    const AuditEntry entry = appendSample(log, fractional);
    const AuditEntry back = AuditLog::openRecord(AuditLog::sealedRecord(entry, auditKey()), auditKey());
    EXPECT_EQ(back.timestamp().time().msec(), 0);
    AuditLog reread({ back });
    EXPECT_TRUE(reread.verifyIntegrity(entry.entryHash()));
}

TEST(AuditLog, RetentionThatDropsNothingKeepsEveryHash)
{
    const auto log = sampleLog(3);
    const auto before = log->entries();
    // One day before this time is 15:00 on 6 March, earlier than the samples, so nothing is
    // dropped. The chain must then be left alone, as rebuilding it would change the head without
    // need.
    log->applyRetention(1, at("2025-03-07T15:00:00Z"));
    EXPECT_EQ(log->entries(), before);
}

TEST(AuditLog, RetentionRebuildsTheChainOverTheKeptEntries)
{
    const auto log = sampleLog(3); // 14:05:09, 14:06:09, 14:07:09
    const auto before = log->entries();
    // Cutoff exactly at the second entry: it stays.
    log->applyRetention(1, at("2025-03-08T14:06:09Z"));
    const auto after = log->entries();
    ASSERT_EQ(after.size(), 2u);
    // The entries kept are numbered again from 0 and linked to genesis, which changes both of
    // their hashes. A head saved before retention therefore no longer matches, and verification
    // needs the new one.
    EXPECT_EQ(after[0].sequence(), 0);
    EXPECT_EQ(after[0].previousHash(), AuditLog::genesis);
    EXPECT_EQ(after[0].timestamp(), before[1].timestamp());
    EXPECT_EQ(after[1].previousHash(), after[0].entryHash());
    EXPECT_NE(after[0].entryHash(), before[1].entryHash());
    EXPECT_NE(after[1].entryHash(), before[2].entryHash());
    EXPECT_TRUE(log->verifyIntegrity(log->headHash()));

    // Zero days puts the cutoff at the given time itself. The last entry, at exactly 14:07:09,
    // stays, and the one a minute older goes.
    log->applyRetention(0, at("2025-03-07T14:07:09Z"));
    ASSERT_EQ(log->count(), 1u);
    EXPECT_EQ(log->entries()[0].timestamp(), before[2].timestamp());
}

TEST(AuditLog, ConcurrentAppendsKeepSequenceNumbersDense)
{
    AuditLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Taking the current head and adding the next entry must be one step. Two threads that
            // saw the same head would produce duplicate numbers or links, and the check below
            // would fail.
            for (int i = 0; i < 50; ++i)
                appendSample(log, at("2025-03-07T14:05:09Z"));
        });
    for (auto& thread : threads)
        thread.join();
    // Four threads with 50 appends each make 200 entries, so a lost append shows in the count and
    // a wrongly ordered one in the chain.
    EXPECT_EQ(log.count(), 200u);
    EXPECT_TRUE(log.verifyIntegrity(log.headHash()));
}

TEST(AuditAction, IsMadeOnlyFromItsExactStoredNames)
{
    for (const char* name : { "redact", "copy", "export", "capture", "record", "cleared" }) {
        const auto action = fromRawValue<AuditAction>(QString::fromLatin1(name));
        // The value is dereferenced on the next line, so a name that is not recognised has to stop
        // the test here.
        ASSERT_TRUE(action) << name;
        EXPECT_EQ(rawValue(*action), QString::fromLatin1(name));
    }
    // Matching is exact: a capital letter, an empty text or a close word such as "screen" for
    // "fullscreen" gives no value instead of a nearest guess.
    EXPECT_FALSE(fromRawValue<AuditAction>(QStringLiteral("Copy")));
    EXPECT_FALSE(fromRawValue<AuditAction>(QString()));
    EXPECT_FALSE(fromRawValue<AuditMedia>(QStringLiteral("audio")));
    EXPECT_EQ(fromRawValue<RedactionSource::Kind>(QStringLiteral("fullscreen")), RedactionSource::Kind::fullscreen);
    EXPECT_FALSE(fromRawValue<RedactionSource::Kind>(QStringLiteral("screen")));
}
