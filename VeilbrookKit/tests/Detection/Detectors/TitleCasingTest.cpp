#include "Detection/Detectors/TitleCasing.h"

#include "Detection/Detectors/NameTaggerLexicon.h"
#include "VeilbrookKit/NameEntityDetector.h"
#include "VeilbrookPlatform/LexiconNameTagger.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using Reading = TitleCasing::Reading;

struct CasingCase {
    const char16_t* text;
    Reading reading;
};

// Texts where title-casing changes lengths, word starts or nothing at all: the reading in place must give the
// title-cased copy unit for unit, from any range, and anything it cannot give so must be told.
TEST(TitleCasing, ReadsInPlaceExactlyTheTitleCasedCopyOrSaysItCannot)
{
    const CasingCase cases[] = {
        { u"jane o'neil 3rd st", Reading::inPlace },
        { u"JOHN SMITH ATTENDED\r\nWITH WIFE", Reading::inPlace },
        { u"Jane Smith", Reading::unchanged },
        { u"", Reading::unchanged },
        { u"\u00df \u00dfad STRASSE", Reading::inPlace }, // ß upper-cased is two letters: kept
        { u"\u00dfad \u00df", Reading::unchanged },
        { u"\u01c6ordan \u01c4ORDAN", Reading::inPlace }, // ǆ, Ǆ
        { u"e\u0301mile ZO\u00cb \u00c9MILE", Reading::inPlace }, // combining acute, precomposed letters
        { u" \u0301abc \u0301ABC", Reading::inPlace }, // a mark that opens a cluster with a space
        { u"x2y \u00bda 2ND 3rd", Reading::inPlace }, // digits and numbers keep a word going
        { u"o\u2019brien d'ARCY", Reading::inPlace },
        { u"M\u00dcLLER \u00c7A\u011eRI \u039f\u0394\u039f\u03a3", Reading::inPlace },
        { u"\u212a \u017fam", Reading::inPlace }, // Kelvin sign, long s: letters that case into ASCII
        { u"\U0001D49C\U00010428bc \U00010400BC \U0001F600x", Reading::inPlace }, // surrogate pairs
        { u"\xd800"
          u"abc \xdc00"
          u"abc",
            Reading::inPlace }, // lone surrogates
        { u"\u01f0ohn smith", Reading::moved }, // ǰ upper-cased is J and a combining caron
        { u"x\u01f0 john", Reading::inPlace }, // within a word it stays
        { u"x\u01f0 \u01f0ohn", Reading::moved },
        { u"john K\u0130M", Reading::moved }, // İ lower-cased is i and a combining dot
        { u"\u1f80 \u1f88", Reading::unchanged }, // upper-cased, two characters each: kept
        { u"\u1f80 x\u1f88", Reading::inPlace },
        // A prepended sign makes one cluster with the letter after it.
        { u"\u0600ab \u0600cd e\u0600fg", Reading::inPlace },
    };
    for (const CasingCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString expected = NameEntityDetector::titleCased(text);
        const GraphemeIndex index(text);
        const TitleCasing casing(text, index);
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(casing.reading(), c.reading);
        ASSERT_EQ(c.reading == Reading::unchanged, expected == text);
        if (c.reading != Reading::inPlace)
            continue;
        ASSERT_EQ(expected.size(), text.size());
        for (qsizetype from = 0; from <= text.size(); ++from) {
            for (qsizetype to = from; to <= text.size(); ++to) {
                std::u16string out(std::size_t(to - from), u'?');
                casing.rewrite(from, to, out.data());
                ASSERT_EQ(QString::fromStdU16String(out), expected.mid(from, to - from)) << from << "-" << to;
            }
        }
    }
}

// Long text read in blocks (the last few units too) and in words: plain ASCII runs with letters beyond ASCII at every
// place around the blocks, and a change that only comes late (the first one decides nothing past it).
TEST(TitleCasing, ReadsLongTextsInPlaceAsTheCopy)
{
    const QString plain = QStringLiteral("Ann smith-JONES saw DR o'neil at 3rd st.\tMcDONALD, x2y; ");
    for (const QString& odd : { QStringLiteral("\u00e9"), QStringLiteral("e\u0301"), QStringLiteral("\u00c9"),
             QStringLiteral("\u00df"), QStringLiteral("\u01f0") }) {
        for (qsizetype at = 0; at < 40; at += 3) {
            QString text = QStringLiteral("Ann Smith Saw ").repeated(3) + plain.repeated(4);
            text.insert(at + 30, odd);
            const QString expected = NameEntityDetector::titleCased(text);
            const GraphemeIndex index(text);
            const TitleCasing casing(text, index);
            SCOPED_TRACE(text.toStdString());
            // ǰ moves units where it starts a word.
            ASSERT_EQ(casing.reading(), expected.size() == text.size() ? Reading::inPlace : Reading::moved);
            if (casing.reading() != Reading::inPlace)
                continue;
            for (qsizetype from = 0; from < text.size(); from += 7) {
                for (const qsizetype to : { from, from + 1, from + 9, from + 17, from + 30, from + 40, text.size() }) {
                    const qsizetype end = std::min(to, text.size());
                    std::u16string out(std::size_t(end - from), u'?');
                    casing.rewrite(from, end, out.data());
                    ASSERT_EQ(QString::fromStdU16String(out), expected.mid(from, end - from)) << from << "-" << end;
                }
            }
        }
    }
}

// Plain ASCII read in whole blocks of sixteen units: ranges ending on a block's edge or just short of it, at the
// text's end or one unit before it, and a word or a number going on across an edge. A letter that moves units
// after plain ASCII of any length is seen.
TEST(TitleCasing, ReadsWholeBlocksUpToEveryEdge)
{
    const QString pattern = QStringLiteral("mcDONALD x2y o'neil-SMITH 3rd st.\tab");
    const struct {
        QString tail;
        Reading reading;
    } tails[] = { { QString(), Reading::inPlace }, { QStringLiteral("\u00e9"), Reading::inPlace },
        { QStringLiteral("JOHN"), Reading::inPlace }, { QStringLiteral(" \u01f0"), Reading::moved } };
    for (const auto& [tail, reading] : tails) {
        for (qsizetype length = 14; length <= 70; ++length) {
            const QString text = pattern.repeated(2).left(length) + tail;
            const QString expected = NameEntityDetector::titleCased(text);
            const GraphemeIndex index(text);
            const TitleCasing casing(text, index);
            SCOPED_TRACE(text.toStdString());
            ASSERT_EQ(casing.reading(), reading);
            if (reading != Reading::inPlace)
                continue;
            for (qsizetype from = 0; from <= text.size(); ++from) {
                for (qsizetype to = from; to <= text.size(); ++to) {
                    std::u16string out(std::size_t(to - from), u'?');
                    casing.rewrite(from, to, out.data());
                    ASSERT_EQ(QString::fromStdU16String(out), expected.mid(from, to - from)) << from << "-" << to;
                }
            }
        }
    }
}

// The tagger reading through the title-casing finds what it finds in the title-cased copy.
TEST(TitleCasing, TheTaggerReadsTheTitleCasingAsTheCopy)
{
    const LexiconNameTagger tagger(loadNameTaggerLexicon());
    const QString texts[] = {
        QStringLiteral("seen with her husband, david okafor.\nFOLLOW UP WITH PATRICIA DESROSIERS"),
        QStringLiteral("delgado234-56-7802 maria lopez and j\u00fcrgen m\u00fcller; \u00c9MILE ZOLA wrote"),
        QStringLiteral("dear ms. o'neil,\r\nregards, anna-lena k\u00f6nig md \u212akarl"),
        QStringLiteral("i spoke with tessa varnell, chad kroeger and caleb. ").repeated(2000)
            + QStringLiteral("x\u0301y john smith"),
    };
    for (const QString& text : texts) {
        const GraphemeIndex index(text);
        const TitleCasing casing(text, index);
        ASSERT_EQ(casing.reading(), Reading::inPlace);
        EXPECT_EQ(tagger.namesRewritten(text, casing), tagger.names(NameEntityDetector::titleCased(text)))
            << text.left(80).toStdString();
    }
}

} // namespace
} // namespace veilbrook
