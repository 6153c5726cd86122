#include "VeilbrookPlatform/LanguageIdentifier.h"

#include "VeilbrookPlatform/Error.h"
#include "VeilbrookPlatform/WordListFile.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace veilbrook {
namespace {

const LanguageIdentifier& shipped()
{
    static const LanguageIdentifier identifier = [] {
        LanguageIdentifier id;
        const QDir dir(QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources/languages"));
        for (const Language language : kSupportedLanguages) {
            id.addFile(language, dir.filePath(languageCode(language) + QStringLiteral("/stopwords.txt")));
            if (language != Language::english)
                id.addFile(language, dir.filePath(languageCode(language) + QStringLiteral("/form-words.txt")));
        }
        return id;
    }();
    return identifier;
}

struct Case {
    const char* text;
    std::optional<Language> expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.text;
}

class Identified : public ::testing::TestWithParam<Case> { };

TEST_P(Identified, NamesTheLanguageOfTheText)
{
    EXPECT_EQ(shipped().identify(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Languages, Identified,
    ::testing::Values(
        Case { "Acude a urgencias por dolor torácico de dos horas de evolución, sin fiebre.", Language::spanish },
        Case { "Le patient consulte pour une douleur thoracique apparue au repos, sans fièvre.", Language::french },
        Case { "Der Patient stellte sich mit seit zwei Stunden bestehenden Schmerzen vor.", Language::german },
        Case { "Il paziente giunge in Pronto Soccorso per dolore toracico insorto a riposo.", Language::italian },
        Case {
            "O doente recorre ao serviço de urgência por dor torácica com início em repouso.", Language::portuguese },
        Case { "Pt seen in the ED with chest pain for two hours, no fever, denies cough.", Language::english },
        // English with foreign names and places stays English.
        Case { "Patient Lucía García de la Fuente was seen at the clinic in San José on Monday.", Language::english },
        // A short text with no English word is told by one word of another language.
        Case { "Edad: 51 años.", Language::spanish }, Case { "NHC: 4410273", Language::spanish },
        // Not when that word is lost among many others: an address card with one foreign street word.
        Case { ">Ilvane Dorcas\n>Fritz-Armstrong\n>Ilvane Dorcas\n>76556 29 Rue de Tanger\n>Suite 399\n>Cite Ben "
               "Hjel\n>Tunisia 56004",
            std::nullopt },
        // Too little to tell.
        Case { "4410273 / 28", std::nullopt }, Case { "", std::nullopt }));

TEST(LanguageIdentifier, ShortParagraphsTakeTheLanguageOfTheWholeText)
{
    const QString text = QString::fromUtf8("NHC: 4410273.\n\nPaciente de 70 años que acude a urgencias por dolor "
                                           "abdominal de cuatro días de evolución, sin fiebre ni vómitos.");
    const auto spans = shipped().spans(text);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], (LanguageSpan { 0, text.size(), Language::spanish }));
}

TEST(LanguageIdentifier, ParagraphsInDifferentLanguagesGetTheirOwnSpans)
{
    const QString english = QStringLiteral("The patient was seen in the clinic today and she is doing well.\n\n");
    const QString spanish = QString::fromUtf8("La paciente acude a la consulta y se encuentra bien, sin dolor.");
    const QString text = english + spanish;
    const auto spans = shipped().spans(text);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], (LanguageSpan { 0, english.size(), Language::english }));
    EXPECT_EQ(spans[1], (LanguageSpan { english.size(), text.size(), Language::spanish }));
}

// Within a paragraph whose runs of lines between lines without a letter ("----") firmly disagree, each run is told
// on its own; a line of shorthand with a word or two that other languages use leaves its paragraph as it is.
TEST(LanguageIdentifier, RunsOfLinesThatDisagreeSplitTheirParagraph)
{
    const QString english = QStringLiteral("NPN 7P-7A\nThe patient was seen today and she is doing well with the "
                                           "plan.\n----\n");
    const QString spanish = QString::fromUtf8("Nota de enfermería\nPaciente consciente y orientado, sin dolor y con "
                                              "buena evolución.\nTolera dieta oral.\n----\n");
    const QString after = QStringLiteral("npn\nshe is resting and her husband is at the bedside with the team.");
    const QString notes = english + spanish + after;
    // A line without a letter goes with the run after it.
    const qsizetype separator = QStringLiteral("----\n").size();
    EXPECT_EQ(shipped().spans(notes),
        (std::vector<LanguageSpan> { { 0, english.size() - separator, Language::english },
            { english.size() - separator, english.size() + spanish.size() - separator, Language::spanish },
            { english.size() + spanish.size() - separator, notes.size(), Language::english } }));

    const QString shorthand = QStringLiteral("The patient was seen today and she is doing well with the plan.\n--\nCV: "
                                             "LEVO 0.08, VASO 0.04. MAP 65-70. SR 90S.\n--\nShe is aware of the plan.");
    EXPECT_EQ(shipped().spans(shorthand), (std::vector<LanguageSpan> { { 0, shorthand.size(), Language::english } }));
}

// A blank line of any kind of line break ends a paragraph wherever it falls
// in the text, after plain ASCII or letters beyond it.
TEST(LanguageIdentifier, ParagraphsEndAtEveryKindOfBlankLine)
{
    const QString spanish = QString::fromUtf8("La paciente acude a la consulta y se encuentra bien, sin dolor.");
    for (const char16_t* blank : { u"\n\n", u"\r\n\r\n", u"\n \t\n", u"\u2029\u2029", u"\u0085\u2028", u"\x0B\x0C" }) {
        for (int pad = 0; pad < 10; ++pad) {
            for (const char16_t* filler : { u"x", u"\u00E9" }) {
                QString english = QStringLiteral("The patient was seen in the clinic today and she is doing well ");
                for (int k = 0; k < pad; ++k)
                    english += QString::fromUtf16(filler);
                english += QString::fromUtf16(blank);
                const QString text = english + spanish;
                const auto spans = shipped().spans(text);
                ASSERT_EQ(spans.size(), 2u) << pad;
                EXPECT_EQ(spans[0], (LanguageSpan { 0, english.size(), Language::english })) << pad;
                EXPECT_EQ(spans[1], (LanguageSpan { english.size(), text.size(), Language::spanish })) << pad;
            }
        }
    }
}

// How sure a span is: a language told from a single word is not sure; a
// paragraph told so becomes sure when the whole text surely has its language.
TEST(LanguageIdentifier, ThinEvidenceMakesASpanUnsure)
{
    const QString word = QStringLiteral("NHC: 4410273");
    EXPECT_EQ(shipped().spans(word), (std::vector<LanguageSpan> { { 0, word.size(), Language::spanish, false } }));

    const QString text = word
        + QString::fromUtf8(".\n\nPaciente de 70 años que acude a urgencias por dolor "
                            "abdominal de cuatro días de evolución, sin fiebre ni vómitos.");
    EXPECT_EQ(shipped().spans(text), (std::vector<LanguageSpan> { { 0, text.size(), Language::spanish, true } }));
}

// Listed words are found in any case, beyond ASCII, with an elided article's
// apostrophe, at either end of the text and longer than most; a word of the
// same length and ends that is not listed counts for nothing.
TEST(LanguageIdentifier, CountsListedWordsOfEveryShape)
{
    LanguageIdentifier id;
    id.addWord(Language::spanish, u"Año");
    id.addWord(Language::french, u"l'");
    id.addWord(Language::german, u"zusammenarbeitenden");
    id.addWord(Language::italian, u"dal");
    id.addWord(Language::portuguese, u"abcdefghijklmnopqrstuvwx"); // as long as a listed word may be
    const struct {
        const char16_t* text;
        std::optional<Language> expected;
    } cases[] = {
        { u"año", Language::spanish }, // beyond ASCII
        { u"AÑO", Language::spanish }, // in upper case
        { u"Edad 51 anos año", Language::spanish }, // at the end
        { u"l'examen", Language::french }, // an elided article
        { u"L’examen", Language::french }, // with a typographic apostrophe
        { u"l examen", std::nullopt }, // without its apostrophe
        { u"dal'elmo", std::nullopt }, // a listed word is not its elided form
        { u"ZUSAMMENARBEITENDEN 3", Language::german }, // longer than fifteen units
        { u"x zusammenarbeitenden, y", Language::german }, // within a text, before a sign
        { u"zusammenarbeitende 3", std::nullopt }, // the same first letters, one fewer
        { u"zusammenarbeitendenx 3", std::nullopt }, // one more
        { u"DAL 2012", Language::italian }, // at the start
        { u"del 2012", std::nullopt }, // same length and ends, not listed
        { u"dl 2012", std::nullopt }, // shorter
        { u"dal2012 h2o", Language::italian }, // a digit ends a word
        { u"dal\u2014x", Language::italian }, // so does a mark beyond ASCII
        { u"ABCDEFGHIJKLMNOPQRSTUVWX", Language::portuguese }, // the longest listed word
        { u"abcdefghijklmnopqrstuvwx'y", std::nullopt }, // with an elided article, too long to be listed
    };
    for (const auto& c : cases)
        EXPECT_EQ(id.identify(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

// Every listed word stays found as the lists grow, whenever it was added.
TEST(LanguageIdentifier, FindsEveryWordOfLongLists)
{
    LanguageIdentifier id;
    std::vector<QString> words;
    for (int k = 0; k < 3000; ++k) {
        QString word;
        for (int v = k + 26; v > 0; v /= 26)
            word += QChar(u'a' + v % 26);
        words.push_back(word);
        id.addWord(k % 2 == 0 ? Language::german : Language::french, word);
    }
    for (int k = 0; k < 3000; k += 7) {
        const QString text = words[size_t(k)] + u' ' + words[size_t(k)].toUpper();
        EXPECT_EQ(id.identify(text), k % 2 == 0 ? Language::german : Language::french) << text.toStdString();
    }
    EXPECT_EQ(id.identify(u"zzzzzz zzzzzz"), std::nullopt);
}

// Every shipped word a text can hold as a word of its own (letters only) is
// found, whatever the filters in front of the tables say: each language's
// lists alone, with every word twice, in lower case and, when it is ASCII,
// in upper case.
TEST(LanguageIdentifier, FindsEveryShippedWord)
{
    const QDir dir(QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources/languages"));
    for (const Language language : kSupportedLanguages) {
        std::vector<QString> files { dir.filePath(languageCode(language) + QStringLiteral("/stopwords.txt")) };
        if (language != Language::english)
            files.push_back(dir.filePath(languageCode(language) + QStringLiteral("/form-words.txt")));
        LanguageIdentifier id;
        std::vector<QString> words;
        for (const QString& file : files) {
            id.addFile(language, file);
            readWordListFile(file, [&](QStringView word) {
                if (std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter() || c.isMark(); }))
                    words.push_back(word.toString());
            });
        }
        ASSERT_GT(words.size(), 100u) << languageCode(language).toStdString();
        for (const QString& word : words) {
            const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
            const QString text = word.toLower() + u' ' + (ascii ? word.toUpper() : word.toLower());
            EXPECT_EQ(id.identify(text), language) << text.toStdString();
        }
    }
}

TEST(LanguageIdentifier, UnreadableListIsAnError)
{
    LanguageIdentifier id;
    EXPECT_THROW(id.addFile(Language::spanish, QStringLiteral("/nonexistent/stopwords.txt")), Error);
    // With no lists at all every text is too thin to tell, so it is read as English.
    const auto spans = id.spans(QStringLiteral("Acude a urgencias por dolor."));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].language, Language::english);
}

TEST(LanguageIdentifier, CodesRoundTrip)
{
    for (const Language language : kSupportedLanguages)
        EXPECT_EQ(languageFromCode(languageCode(language)), language);
    EXPECT_EQ(languageFromCode(u"xx"), std::nullopt);
}

} // namespace
} // namespace veilbrook
