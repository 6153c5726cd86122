#include "Detection/Detectors/RuleScan.h"

#include "Support/RuleScanSupport.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"

#include <QFile>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace veilbrook;
using veilbrook::testing::bundled;
using veilbrook::testing::findings;

namespace {

QString fixture()
{
    QFile file(QStringLiteral(VEILBROOK_SOURCE_DIR "/cli/tests/data/text-road/fixture.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(RuleScan, BundledRulesHaveScanCoresAndThePackLoads)
{
    const auto& b = bundled();
    std::size_t cores = 0;
    for (const RegexRule& rule : b.ruleset.rules)
        cores += !rule.scanCores.empty();
    EXPECT_GE(cores, b.ruleset.rules.size() - 2);
    const auto scan = RuleScan::fromPack(b.pack.constData(), static_cast<std::size_t>(b.pack.size()), b.ruleset);
    ASSERT_TRUE(scan);
    const auto where = scan->candidates(QStringLiteral("SSN: 123-45-6789 and nothing else"));
    ASSERT_EQ(where.size(), b.ruleset.rules.size());
    std::size_t narrowed = 0;
    for (const RuleCandidates& c : where)
        narrowed += !c.everywhere;
    EXPECT_GE(narrowed, cores - 1) << "most rules are tried only where the scan points";
}

// The scan only narrows where the rules are tried: the findings are those of
// trying every rule everywhere, on the fixture and on it with characters that
// move offsets (pairs of surrogates, lone ones) or fold in ways the scan does
// not see (sharp s, Kelvin sign, long s, ligatures), line by line and whole.
TEST(RuleScan, FindsExactlyWhatTryingEveryPlaceFinds)
{
    const auto& b = bundled();
    const RegexRulesetDetector everywhere(b.ruleset, QByteArray());
    const RegexRulesetDetector scanned(b.ruleset, b.pack);
    const QString text = fixture();
    ASSERT_FALSE(text.isEmpty());
    const std::pair<QString, QString> variants[] = {
        { QString(), QString() },
        { QStringLiteral(" "), QStringLiteral(" \U0001F600") },
        { QStringLiteral(":"), QStringLiteral(":\U0001D7D8") },
        { QStringLiteral("e"), QStringLiteral("\u00DF") },
        { QStringLiteral("k"), QStringLiteral("\u212A") },
        { QStringLiteral("s"), QStringLiteral("\u017F") },
        { QStringLiteral("SS"), QStringLiteral("\u00DF") },
        { QStringLiteral("st"), QStringLiteral("\uFB06") },
        { QStringLiteral("fi"), QStringLiteral("\uFB01") },
        { QStringLiteral("I"), QStringLiteral("\u0130") },
        { QStringLiteral("\n"), QStringLiteral("\n\xD800") },
        { QStringLiteral("a"), QStringLiteral("\u00E1") },
    };
    for (const auto& [from, to] : variants) {
        QString changed = text;
        if (!from.isEmpty())
            changed.replace(from, to);
        EXPECT_EQ(findings(scanned, changed), findings(everywhere, changed)) << from.toStdString();
        for (const QString& line : changed.split(QLatin1Char('\n')))
            ASSERT_EQ(findings(scanned, line), findings(everywhere, line)) << line.toStdString();
    }
}

TEST(RuleScan, CasesWhereTheScanMustNotMissAMatch)
{
    const auto& b = bundled();
    const RegexRulesetDetector everywhere(b.ruleset, QByteArray());
    const RegexRulesetDetector scanned(b.ruleset, b.pack);
    const char16_t* cases[] = {
        u"MRN: 12345678",
        u"mrn#A1234567",
        u"Pa\u00DFport no. X1234567",
        u"SOCIAL SECURITY 123456789",
        u"\u212Aontonummer 12345",
        u"Straße: Hauptstraße 5, Berlin",
        u"STRASSE: Hauptstrasse 5",
        u"\U0001F600 SSN 123-45-6789 \U0001F600 account 4111 1111 1111 1111",
        u"DOB 01/02/1950",
        u"Tel\u00E9fono: +34 912 345 678",
        u"N\u00BA de historia: 28 1234567 89",
        u"age 95",
        u"\xD83D SSN 123-45-6789 \xDE00",
        u"taken to elmstead hosp",
        u"TRANS TO SMH",
        u"went to MGH, then at\u00A0BIDMC, from\tCCH- and into SMHC",
        u"TX 75001, AZ, 85001, (CA  90210) and xAL 35004",
        u"ST. AGATHA'S",
        u"12345",
        u"123456789",
        u"fe80::1%eth0",
        u"2001:db8::1",
        u"Address: 12 Main St, SSN: 460-89-9801, class: 5",
        u"Springfield, TX 75001 and AZ  85001-1234 and 12345-6789",
        u"12345 67890 123456789012 4111-1111-1111-1111",
        u"\u017Ft. Agatha's and saint Olaf\u2019s",
        u"Stra\u00DFe 5, then much later: ST. AGATHA'S",
        u"desde hace 95 a\u00F1os, paciente de 92 a\u00F1os, 93 Jahre alt",
        u"92 yo, 101-year-old, 95th birthday, aged 97",
        // A core led by a look-behind goes on with what the rule consumes
        // after its first part while that is one character or group.
        u"(01.02.) am 31.12. seit:15.06. bis 29.02.x, 13.13., 32.01., 1.2. und\t07.08.\u00E9 und 09.10.11",
        u"aged 90, 101 years, 119 and 120, 1000 and 199.5, age\u00A0105, 89 and 9",
        // The scan reads every character beyond ASCII as the control
        // character U+001A, which also stands for itself.
        u"SSN\u001A123-45-6789 and 123\u001A45\u001A6789",
        u"\u0661\u0662\u0663-\u0664\u0665-\u0666\u0667\u0668\u0669 and \u0664\u0661\u0661\u0661 1111 1111 1111",
        // Cores end after the least count of a range: every match is longer.
        u"DE89 3704 0044 0532 0130 00, GB29NWBK60161331926819 and 4111 1111 1111 1111 123",
        u"1234567890123456789 and 12345678901234567890123",
        // A core taken from the look-ahead where the match starts, when it
        // must match more than what is consumed: card numbers in other
        // groupings, thirteen to nineteen digits, with every separator, at
        // the edges of the text, and rows of digits the rule gives up.
        u"4111 1111 1111 1 and 4111-1111-1111-1111-111 and 4111 - 1111 - 1111 - 1111",
        u"3056 930902 5904, 4111.1111.1111.1111, 4111/ 1111 /1111_1111 and 4111  1111  1111  1111",
        u"4111\u20131111\u20131111\u20131111 and 4111 \u2014 1111 \u2014 1111 \u2014 1111\u2014",
        u"\u0664\u0661\u0661\u0661 \u0661\u0661\u0661\u0661 \u0661\u0661\u0661\u0661 \u0661\u0661\u0661\u0661",
        u"4111 1111 1111, 0044 20 7946 0958, 12 4111 1111 1111 1111 and 4111 1111 1111 1111 1111 1111",
        // A repeated group keeps its least count in a core: device
        // addresses and account numbers whose groups run short or long.
        u"00:1a:2b:3c:4d:5e, 00-1A-2B-3C-4D-5E, 00:1a:2b:3c:4d, 00:1a:2b:3c:4d:5e:6f and 00:1a-2b:3c:4d:5e",
        u"DE89 37040044 0532 0130 00, FR76 3000 6000, AB12 CDEF, GB29 NWBK 6016 1331 9268 19 and DE89 3704 0044 0532 "
        u"0130 0012 3456 7",
        u"x4111 1111 1111 1111, 4111 1111 1111 1111x and 4111  1111   1111 1111",
        u"2001:0db8:85a3:0000:0000:8a2e:0370:7334, ::ffff:192.168.1.1, 1:2:3:4:5:6:7:: and 1::2:3:4",
        // Cores end with a character the rule lets follow its match (any
        // beyond ASCII among them) or at the end of the text.
        u"95 a\u00F1os, 95 a\u00F1os\u2014 then 95 anos\u00E9, 95 ans and 95 an",
        u"93 Jahre\u00A0alt, 12345\u2014x, 12345\u00E9, 123456789\u00B7 and 123-45-6789\u0663",
        u"123-45-6789-1, 123-45-6789 1, 4111 1111 1111 1111-2, fe80::1%eth0: and 1:2:3:4:5:6:7::x",
        u"ST. AGATHA'S-",
        u"95 a\u00F1os",
        // A label's lead ends with a character its value may stand after:
        // every separator, the longest run of them, a blank beyond ASCII,
        // a label ending in one, and separators after "no." or "is".
        u"MR#12345678, MRN-A1234567, mrn=12345678, ID:A12345 and cc#4111111111111111",
        u"acct no. was :- # 12345678, SSN is #123456789 and member id  # A1234567",
        u"MRN:\u00A012345678, DOB\u20031/2/1950 and Fax\u00A0+1 555 123 4567",
        u"acct. 12345678, cert. no.: AB12345, soc. sec. 123-45-6789, ins. 12345678",
        u"ZIP+4 12345-6789, pg 12345, pager number: 5551234, DL-A1234567 and plate# ABC1234",
        u"MRN12345678, accountA1234567, DOB.01/02/1950 and Fax.5551234567",
        u"CP. 28001, C.P. 28001, c.p.: 08001 and CP 28001",
        // Rows of digits are matched by the detector itself: at the edges of
        // the text, after a character beyond ASCII, across blocks of 16
        // characters, within longer runs.
        u"12345-6789",
        u"\u0663123456789 \u00E9123-45-6789\u00E9 \u0663\u066312345\u0663",
        u"aaaaaaaaaaaaaa 123-45-6789 aaaaaaaaaaa 123456789012 aaaaaaaaaa 3714 496353 98431",
        u"1234-5678-9012-3456 1234 5678 9012 3 123456789012345 x-12345 $12345 12345.5 12345,",
        // A match may start anywhere in the run of capitals before the
        // facility word its core is scanned for: at the edge of the text, after
        // lower case, with characters beyond ASCII in it, in runs holding
        // several facilities.
        // Rows of a core with optional parts and rows led by capitals are
        // matched by the detector too; cores of many rows are scanned by a
        // prefix of few.
        u"1EG4-TE5-MK73, 1EG4TE5MK73, 1EG4-TE5MK73 and 1EG4TE5-MK73",
        u"SW1A 1AA, M1 1AE, B33 8TH, CR2 6XH, DN55 1PT, EC1A1BB, K1A 0B1 and K1A0B1",
        u"VIN 1HGCM82633A004352, JH4KA9650MC012345 and AB12 plus 00:1A:2B:3C:4D:5E",
        u"On 2000-04-16 11:34:35 they had 6: F: ff:ee, 6e40:4041:c617:e898:0:0:0:1",
        u"FE80:0:0:0:0:0:0:1 and F00D:BEEF:CAFE:0:0:0:0:1% and ::1.2.3.4",
        u"CRANBROOK MANOR",
        u"ADMITTED TO BRIGHTWELL GENERAL HOSPITAL ON 3/4 FROM O'NEIL-SMITH MEMORIAL HOSPITAL",
        u"seen at brightwell GENERAL HOSPITAL, then ST. JOHN\u2019S & MERCY REGIONAL MEDICAL CENTER.",
        u"ELM HOSPITAL OAK CLINIC PINE MANOR ASH REST HOME \u00C9LAN HOSPICE",
        u"THE CITY HOSPITAL COURSE WAS BRIEF AT LAKESIDE HOSP.",
        // Study and laboratory ids start with a run of capitals of any
        // length: the match may start anywhere in it.
        u"STUDY-12-345, ONC-TRIAL-2024-0012, LAB-123456 and ABCDEFGHIJKL-MN-12-345",
        u"xSTUDY-12-345, STUDY-12-345x, MRN-12-345, \u00C9ONC-12-345, \U0001F600LAB-123456 and (AB-CD-12-345)",
        // A lone character that folds specially is read as its folding where
        // a label ignores case: first, last or inside the label, with pairs
        // of surrogates around it, and as the only one of its kind near others
        // of it or not.
        u"Acce\u00DFion number was :# A12345",
        u"Pa\u017Fsport no. X1234567 and acce\u017Fsion: 7654321",
        u"Certi\uFB01cate no. AB12345",
        u"\U0001F600 Pa\u00DFport no. X1234567 \U0001F600",
        u"Reisepa\u00DF: X1234567, Adre\u00DFe: Hauptstra\u00DFe 5. Ort: K\u00F6ln",
        u"Pa\u00DF\u00DFport no. X1234567",
        u"Pa\u00DFport no. X1234567 and \u00DF",
        u"Stra\u00DFe: Gro\u00DFe Allee 5. Then, a long way after that street and its town, "
        u"Pa\u00DFport no. X1234567 and acce\u00DFion: A12345.",
        u"\u212Aonto: 12345 B\u00F6r\u00DFum 74285 MRN: 12345678",
        u"\u0130D: A12345, \u1E9ESN 123-45-6789",
        // Such a character early and late in a long label, whose look-behind
        // then reaches far before and after it.
        u"social \u017Fecurity card number was :# 912345678",
        u"social security card number wa\u017F :# 912345678",
        u"Nummer de\u017F Steueridentifikationsnummer.  ::  n\u00BA. X1234567",
    };
    for (const char16_t* c : cases) {
        const QString text = QString::fromUtf16(c);
        EXPECT_EQ(findings(scanned, text), findings(everywhere, text)) << text.toStdString();
    }
}

// The detector tries a row of a fixed core only where its first byte stands
// after a byte its lead takes and before one its row goes on with, which it
// reads 16 bytes at a time: every such value at every place in two blocks,
// after and before letters, digits and characters beyond ASCII, and at the
// edges of the text.
TEST(RuleScan, FixedRowsAtEveryPlaceInABlock)
{
    const auto& b = bundled();
    const RegexRulesetDetector everywhere(b.ruleset, QByteArray());
    const RegexRulesetDetector scanned(b.ruleset, b.pack);
    const QString values[] = {
        QStringLiteral("K1A 0B1"),
        QStringLiteral("SW1A 1AA"),
        QStringLiteral("1EG4-TE5-MK73"),
        QStringLiteral("JH4KA9650MC012345"),
        QStringLiteral("AB12"),
        QStringLiteral("0A:1B:2C:3D:4E:5F"),
        QStringLiteral("11:34:35"),
        QStringLiteral("123-45-6789"),
    };
    const QString befores[] = { QString(), QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("X"),
        QStringLiteral("7"), QStringLiteral("é"), QStringLiteral("-") };
    const QString afters[] = { QString(), QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("Z"),
        QStringLiteral("9"), QStringLiteral("é") };
    for (const QString& value : values)
        for (const QString& before : befores)
            for (const QString& after : afters)
                for (int pad = 0; pad < 32; ++pad) {
                    const QString text = QString(pad, QLatin1Char('a')).left(pad > 0 ? pad - 1 : 0)
                        + (pad > 0 ? QStringLiteral(" ") : QString()) + before + value + after;
                    ASSERT_EQ(findings(scanned, text), findings(everywhere, text)) << text.toStdString();
                }
}

// The detector reads four blocks of 16 bytes at a time, then single blocks,
// then bytes: values that start or end at every place around the joins of
// those reads, after a run of digits, letters or characters beyond ASCII
// that goes on across the joins.
TEST(RuleScan, FixedRowsAcrossTheJoinsOfReads)
{
    const auto& b = bundled();
    const RegexRulesetDetector everywhere(b.ruleset, QByteArray());
    const RegexRulesetDetector scanned(b.ruleset, b.pack);
    const QString values[] = {
        QStringLiteral("123-45-6789"),
        QStringLiteral("K1A 0B1"),
        QStringLiteral("AB12"),
        QStringLiteral("12345"),
        QStringLiteral("123456789012"),
    };
    const QString fillers[] = { QStringLiteral("a"), QStringLiteral("7"), QStringLiteral("Z"), QStringLiteral("é") };
    for (const QString& value : values)
        for (const QString& filler : fillers)
            for (int pad = 0; pad <= 150; ++pad)
                for (const QString& gap : { QString(), QStringLiteral(" ") }) {
                    const QString text = filler.repeated(pad) + gap + value;
                    ASSERT_EQ(findings(scanned, text), findings(everywhere, text)) << text.toStdString();
                    const QString after = value + gap + filler.repeated(pad);
                    ASSERT_EQ(findings(scanned, after), findings(everywhere, after)) << after.toStdString();
                }
}

// A core that starts with a run of any length after its lead is scanned from
// the run's last byte on: the rule may start anywhere in the run before, which
// may begin at the edge of the text, after a letter the lead refuses, after a
// character beyond ASCII or a pair of surrogates, and run long.
TEST(RuleScan, ARunAfterALeadIsReadBackFromWhereTheRestMatches)
{
    Ruleset ruleset;
    RegexRule rule;
    rule.type = QStringLiteral("mrn");
    rule.name = QStringLiteral("capitals and digits");
    rule.pattern = QStringLiteral(R"((?<![\w-])[A-Z]+(?:-[A-Z]{1,6})?-\d{2,6}(?!\w))");
    rule.confidence = 0.9;
    const QString lead = QStringLiteral(R"([^\x2D\x30-\x39\x41-\x5A\x5F\x61-\x7A\x80-\xFF])");
    rule.scanCores = {
        { lead, QStringLiteral(R"((?:[\x41-\x5A])+(?:(?:-(?:[\x41-\x5A]){1,6}))?-(?:[\x1A\x30-\x39]){2})"), {} },
    };
    ruleset.rules.push_back(rule);
    const QByteArray pack = RuleScan::pack(ruleset);
    const RegexRulesetDetector everywhere(ruleset, QByteArray());
    const RegexRulesetDetector scanned(ruleset, pack);
    const auto scan = RuleScan::fromPack(pack.constData(), static_cast<std::size_t>(pack.size()), ruleset);
    ASSERT_TRUE(scan);
    const auto where = scan->candidates(QStringLiteral("ABCDEF and GH-IJ, but no digits"));
    ASSERT_EQ(where.size(), 1u);
    EXPECT_FALSE(where[0].everywhere);
    EXPECT_TRUE(where[0].spans.empty());
    const QString cases[] = {
        QStringLiteral("AB-12"),
        QStringLiteral("STUDY-12-345 and TRIAL-XY-1234"),
        QStringLiteral("xAB-12 AB-12x aB-12 Ab-12 _AB-12 -AB-12 7AB-12"),
        QStringLiteral("\u00C9AB-12, AB\u00C9CD-12, \U0001F600AB-12 and AB-\u0661\u0662"),
        QStringLiteral("AB-CD-EF-12, AB-CDEFGHI-12, AB--12 and AB-CD-12-CD-34"),
        QStringLiteral("AB-12 CD-34,EF-56;GH-78"),
        QString(200, QLatin1Char('A')) + QStringLiteral("-123456"),
        QStringLiteral("x") + QString(70, QLatin1Char('Q')) + QStringLiteral("-12 ") + QString(70, QLatin1Char('Q'))
            + QStringLiteral("-12"),
    };
    for (const QString& text : cases)
        EXPECT_EQ(findings(scanned, text), findings(everywhere, text)) << text.toStdString();
}

// A character that folds specially makes the rules whose case-insensitive
// parts it may stand in be tried around it, never everywhere.
TEST(RuleScan, ACharacterThatFoldsSpeciallyNarrowsLikeAnyOther)
{
    const auto& b = bundled();
    const auto scan = RuleScan::fromPack(b.pack.constData(), static_cast<std::size_t>(b.pack.size()), b.ruleset);
    ASSERT_TRUE(scan);
    for (const QString& text : { QStringLiteral("Stra\u00DFe 5"), QStringLiteral("\u212Aonto 12345") }) {
        const auto where = scan->candidates(text);
        for (std::size_t r = 0; r < where.size(); ++r)
            EXPECT_FALSE(where[r].everywhere) << b.ruleset.rules[r].name.toStdString();
    }
    // Far from any label, such a character makes no rule after a label be tried.
    const auto where = scan->candidates(QStringLiteral("Suite 858, B\u00F6r\u00DFum, Germany"));
    for (std::size_t r = 0; r < where.size(); ++r) {
        if (b.ruleset.rules[r].name.contains(QStringLiteral("label"))) {
            EXPECT_TRUE(where[r].spans.empty()) << b.ruleset.rules[r].name.toStdString();
        }
    }
}

// A thread keeps one scratch area for the scanner: it must serve every
// pack it scans with, in turn, also a pack made after another one is gone.
TEST(RuleScan, OneThreadScansWithSeveralPacksInTurn)
{
    const auto& b = bundled();
    Ruleset few = b.ruleset;
    few.rules.resize(3);
    const QByteArray fewPack = RuleScan::pack(few);
    const QString text = QStringLiteral("SSN: 123-45-6789, call (555) 123-4567 or mail a@b.org");
    const auto narrowed = [&text](const QByteArray& pack, const Ruleset& ruleset) {
        const auto scan = RuleScan::fromPack(pack.constData(), static_cast<std::size_t>(pack.size()), ruleset);
        if (!scan)
            return std::size_t { 0 };
        std::size_t count = 0;
        for (const RuleCandidates& c : scan->candidates(text))
            count += !c.everywhere;
        return count;
    };
    std::thread([&] {
        // The smaller pack first, so the area must grow for the larger one.
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(narrowed(fewPack, few), few.rules.size()) << round;
            EXPECT_GE(narrowed(b.pack, b.ruleset), b.ruleset.rules.size() - 2) << round;
        }
    }).join();
}

// Each thread's scratch area starts as a copy of one the database makes once:
// threads that first scan at the same moment each get one of their own and
// find what one thread alone finds.
TEST(RuleScan, ThreadsThatStartTogetherFindWhatOneThreadFinds)
{
    const auto& b = bundled();
    const auto scan = RuleScan::fromPack(b.pack.constData(), static_cast<std::size_t>(b.pack.size()), b.ruleset);
    ASSERT_TRUE(scan);
    const QString text = fixture();
    const auto spansOf = [](const std::vector<RuleCandidates>& where) {
        std::vector<std::pair<bool, std::vector<std::pair<qsizetype, qsizetype>>>> out;
        for (const RuleCandidates& c : where)
            out.emplace_back(c.everywhere, c.spans);
        return out;
    };
    std::vector<std::vector<std::pair<bool, std::vector<std::pair<qsizetype, qsizetype>>>>> seen(8);
    std::latch start(static_cast<std::ptrdiff_t>(seen.size()));
    {
        std::vector<std::jthread> threads;
        for (auto& out : seen)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                out = spansOf(scan->candidates(text));
            });
    }
    std::vector<std::pair<bool, std::vector<std::pair<qsizetype, qsizetype>>>> alone;
    std::thread([&] { alone = spansOf(scan->candidates(text)); }).join();
    std::size_t narrowed = 0;
    for (const auto& [everywhere, spans] : alone)
        narrowed += !everywhere;
    EXPECT_GE(narrowed, b.ruleset.rules.size() - 2);
    for (const auto& out : seen)
        EXPECT_EQ(out, alone);
}

TEST(RuleScan, CharactersThatFoldSpecially)
{
    for (const char32_t c : { U'\u00DF', U'\u212A', U'\u017F', U'\u0130', U'\uFB01', U'\u1E9E' })
        EXPECT_TRUE(foldsSpecially(c)) << static_cast<unsigned>(c);
    for (const char32_t c : { U'a', U'K', U'\u00E9', U'\u00C9', U'\u00F1', U'\u0416', U'\u4E2D', U'\U0001F600' })
        EXPECT_FALSE(foldsSpecially(c)) << static_cast<unsigned>(c);
}
