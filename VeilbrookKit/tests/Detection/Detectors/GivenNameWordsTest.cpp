#include "Detection/Detectors/GivenNameWords.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <memory>
#include <random>
#include <vector>

using namespace veilbrook;

namespace {

std::vector<TextRange> read(const QString& text)
{
    std::vector<TextRange> out;
    GivenNameWords words(text);
    TextRange r;
    while (words.next(r))
        out.push_back(r);
    return out;
}

// The words as read with what the given-name list is looked up by: each
// plain ASCII word read as such, with the hash of its lower case.
std::vector<TextRange> readPlain(const QString& text)
{
    std::vector<TextRange> out;
    GivenNameWords words(text);
    TextRange r;
    GivenNameWords::Plain plain;
    while (words.next(r, plain)) {
        out.push_back(r);
        const QString word = text.sliced(r.start, r.length());
        if (!plain.ascii)
            continue; // read by ICU's matcher, left to the caller to lower
        PackedWordHash hash;
        for (const QChar c : word) {
            EXPECT_LT(c.unicode(), 0x80) << text.toStdString();
            hash.add(c.toLower().unicode());
        }
        EXPECT_EQ(plain.lowerHash.value(), hash.value()) << text.toStdString();
    }
    return out;
}

// The words as `forEach` gives them, each plain one with the hash of its
// lower case.
std::vector<TextRange> readEach(const QString& text)
{
    std::vector<TextRange> out;
    GivenNameWords words(text);
    words.forEach([&](TextRange r, const GivenNameWords::Plain& plain) {
        out.push_back(r);
        if (plain.ascii) {
            const QStringView word = QStringView(text).sliced(r.start, r.length());
            PackedWordHash hash;
            std::uint64_t start = 0;
            for (qsizetype k = 0; k < word.size(); ++k) {
                EXPECT_LT(word[k].unicode(), 0x80) << text.toStdString();
                hash.add(word[k].toLower().unicode());
                if (k < 8)
                    start |= std::uint64_t(word[k].toLower().unicode()) << (8 * k);
            }
            // Read eight units at a time: the start of the lower case instead of its hash.
            if (plain.lowerStart != 0) {
                EXPECT_EQ(plain.lowerStart, start) << text.toStdString();
                EXPECT_EQ(GivenNameWords::lowerHashOf(word).value(), hash.value()) << text.toStdString();
            } else {
                EXPECT_EQ(plain.lowerHash.value(), hash.value()) << text.toStdString();
            }
        }
        return true;
    });
    return out;
}

// The words as ICU's matcher alone finds them.
std::vector<TextRange> icuWords(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode compiled = U_ZERO_ERROR;
        UParseError parse;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\b\\p{L}[\\p{L}'\\-]+\\b"), 0, parse, compiled));
        EXPECT_TRUE(U_SUCCESS(compiled));
        return p;
    }();
    const icu::UnicodeString subject(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    std::vector<TextRange> out;
    while (matcher->find(status) && U_SUCCESS(status))
        out.push_back({ matcher->start(status), matcher->end(status) });
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

} // namespace

TEST(GivenNameWords, ReadsWordsAtTheirBoundaries)
{
    const struct {
        const char16_t* text;
        std::vector<TextRange> words;
    } cases[] = {
        { u"Anna and Bo", { { 0, 4 }, { 5, 8 }, { 9, 11 } } },
        { u"a I", {} }, // one letter is no word
        { u"O'Neil-Smith's", { { 0, 14 } } }, // inner apostrophes and hyphens
        { u"don't- x-ray' -ab", { { 0, 5 }, { 7, 12 }, { 15, 17 } } }, // a trailing mark backs off
        { u"5anna anna5 _anna anna_", {} }, // digits and underscores join words
        { u"--anna''", { { 2, 6 } } },
        { u"Zoë Müller", { { 0, 3 }, { 4, 10 } } }, // beyond ASCII
        { u"Zoe\u0308 e\u0301mile", {} }, // a combining mark holds its word together
        { u"\u00e9mile anna", { { 0, 5 }, { 6, 10 } } },
        // Words of eight units and more, ended by a sign, an accented letter, a digit or a trailing mark.
        { u" Annabell, Maximiliane-Alexandra\u00e9 abcdefghijklmnop5 Rosemarie's- ",
            { { 1, 9 }, { 11, 33 }, { 52, 63 } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(QString::fromUtf16(c.text)), c.words) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(readPlain(QString::fromUtf16(c.text)), c.words) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(readEach(QString::fromUtf16(c.text)), c.words) << QString::fromUtf16(c.text).toStdString();
    }
}

// Texts of characters that test every rule of the pattern's reading (letters
// of both cases and beyond ASCII, at the ends of the Latin letters read
// without ICU and past them, digits, underscore, apostrophes, hyphens,
// combining and format marks, joiners, spaces and signs beyond ASCII, a letter
// outside the basic plane) give exactly ICU's words.
TEST(GivenNameWords, GivesExactlyTheWordsOfTheIcuPattern)
{
    const QString alphabet
        = QString::fromUtf16(
              u"aZq'-_7 .,\n\u00e9\u00d6\u0301\u00ad\u200d\u2019\u4e2d\u03a9\u00c0\u024f\u0250\u00d7\u00a0"
              u"\u201c\u20ac\u0130")
        + QString::fromUcs4(U"\U0001D400");
    std::mt19937 random(35);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    std::uniform_int_distribution<int> plain(0, 9);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int n = length(random);
        for (int k = 0; k < n; ++k) {
            // Mostly plain words, as texts are.
            const int p = plain(random) < 6 ? pick(random) % 8 : pick(random);
            text += alphabet.at(p);
            if (alphabet.at(p).isHighSurrogate())
                text += alphabet.at(p + 1);
        }
        const std::vector<TextRange> expected = icuWords(text);
        ASSERT_EQ(read(text), expected) << text.toStdString();
        ASSERT_EQ(readPlain(text), expected) << text.toStdString();
        ASSERT_EQ(readEach(text), expected) << text.toStdString();
    }
}

// Stretches without a letter are passed several units at a time while enough
// are left: a word after one is found wherever the stretch ends, against an
// edge of those units or not, before a letter of either case or one beyond
// ASCII, and near the text's end.
TEST(GivenNameWords, FindsTheWordAfterAnyStretchWithoutLetters)
{
    const QString fillers[] = { QStringLiteral(" .,;:!?()[]{}<>/\\|@#$%^&*+=~\"`"), QStringLiteral("0123456789_"),
        QStringLiteral("' - \n\t") };
    const QString words[] = { QStringLiteral("Anna and Bo"), QStringLiteral("zoe"), QString::fromUtf16(u"\u00c9mile"),
        QString::fromUtf16(u"\u4e2d\u00e9 ab") };
    for (const QString& filler : fillers)
        for (int gap = 0; gap <= 20; ++gap)
            for (const QString& word : words) {
                QString stretch;
                for (int k = 0; k < gap; ++k)
                    stretch += filler.at(k % filler.size());
                for (const QString& text : { stretch + word, stretch + word + stretch, word + stretch + word }) {
                    const std::vector<TextRange> expected = icuWords(text);
                    EXPECT_EQ(readEach(text), expected) << text.toStdString();
                    EXPECT_EQ(read(text), expected) << text.toStdString();
                }
            }
}

// Reading stops at the word whose call says so, and `next` goes on after it.
TEST(GivenNameWords, StopsWhereToldAndGoesOnFromThere)
{
    const QString text = QStringLiteral("Anna and Bo, Zo\u00eb! Eve");
    GivenNameWords words(text);
    std::vector<TextRange> seen;
    words.forEach([&](TextRange r, const GivenNameWords::Plain&) {
        seen.push_back(r);
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<TextRange> { { 0, 4 }, { 5, 8 } }));
    TextRange r;
    ASSERT_TRUE(words.next(r));
    EXPECT_EQ(r, (TextRange { 9, 11 }));

    // The same where the text is read 64 units at a time: stopped at any word, plain or not, `next` gives the
    // word after it.
    QString longText;
    while (longText.size() < 400)
        longText += QStringLiteral("Anna and Bo, Zo\u00eb! Eve x ");
    const std::vector<TextRange> all = icuWords(longText);
    for (std::size_t stopAt = 1; stopAt < all.size(); ++stopAt) {
        GivenNameWords reader(longText);
        std::size_t given = 0;
        reader.forEach([&](TextRange, const GivenNameWords::Plain&) { return ++given < stopAt; });
        ASSERT_EQ(given, stopAt);
        ASSERT_TRUE(reader.next(r));
        EXPECT_EQ(r, all[stopAt]) << stopAt;
    }
}

// Long texts are read 64 units at a time: words of any length, ended in any
// way, at every place against the edges of those units, and texts of mostly
// plain words long enough to be read so, give exactly ICU's words.
TEST(GivenNameWords, ReadsLongTextsAsTheIcuPattern)
{
    // After the first word ("Bo") the text is read 64 units at a time.
    // Units beyond ASCII whose low byte is a space, an apostrophe or a letter of ASCII are none of these.
    const QString before[] = { QStringLiteral(" "), QStringLiteral("7"), QStringLiteral("-"),
        QString::fromUtf16(u"\u00e9"), QString::fromUtf16(u"\u0120") };
    const QString after[] = { QStringLiteral(" "), QStringLiteral("_"), QStringLiteral("' "), QStringLiteral("-b "),
        QString::fromUtf16(u"\u0301 "), QString::fromUtf16(u"\uFF27 "), QString::fromUtf16(u"\u8020") };
    const QString rest = QStringLiteral(" and Anna, x y2 O'Neil-Smith; Bo");
    for (int offset = 1; offset <= 70; ++offset)
        for (int length = 1; length <= 140; length += (length < 12 ? 1 : 9))
            for (const QString& b : before)
                for (const QString& a : after) {
                    QString text = QStringLiteral("Bo") + QString(offset - 1, u'.') + b;
                    for (int k = 0; k < length; ++k)
                        text += QChar(k % 3 == 1 ? u'A' + k % 26 : u'a' + k % 26);
                    text += a;
                    while (text.size() < 100)
                        text += rest;
                    ASSERT_EQ(readEach(text), icuWords(text)) << text.toStdString();
                }

    const QString alphabet
        = QString::fromUtf16(u"abcXYZ    '-,.7_\n\u00e9\u00d6\u0301\u2019\u4e2d\u00a0\u0130\u0161\uFF41\u202D\u8020")
        + QString::fromUcs4(U"\U0001D400");
    std::mt19937 random(71);
    std::uniform_int_distribution<int> length(72, 400);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    std::uniform_int_distribution<int> plain(0, 19);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int n = length(random);
        for (int k = 0; k < n; ++k) {
            const int p = plain(random) != 0 ? pick(random) % 16 : pick(random);
            text += alphabet.at(p);
            if (alphabet.at(p).isHighSurrogate())
                text += alphabet.at(p + 1);
        }
        ASSERT_EQ(readEach(text), icuWords(text)) << text.toStdString();
    }
}
