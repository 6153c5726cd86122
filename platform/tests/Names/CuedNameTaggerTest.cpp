/*
 * Runs the cue-based name tagger over short clinical sentences in five languages and compares the
 * names it finds with the exact list expected. The sentences are parameters of a single test body:
 * one group expects names, the other expects none. Each sentence goes through a helper that builds
 * a tagger from the shared lexicon and the vocabulary of the sentence's language, then keeps only
 * the tokens that carry a name tag. Vocabularies are read from the source tree once per language
 * and shared by later cases. A last test looks at the raw tokens, which that helper filters.
 */
#include "VeilbrookPlatform/CuedNameTagger.h"

#include "Support/NameLexiconSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace veilbrook {
namespace {

// Holds the words themselves instead of offsets, so expectations can be written as plain text; the
// defaulted equality is what lets whole vectors of these be compared.
struct Tagged {
    NameTag tag;
    QString text;
    friend bool operator==(const Tagged&, const Tagged&) = default;
};

void PrintTo(const Tagged& t, std::ostream* os)
{
    // Indexed by the numeric value of the tag, so the order here must follow the enumerators of
    // NameTag; a tag added there needs an entry here, or the read runs past the array.
    static const char* names[] = { "person", "place", "org", "other", "none" };
    *os << names[static_cast<int>(t.tag)] << ":" << t.text.toStdString();
}

std::shared_ptr<const LanguageVocabulary> shippedVocabulary(Language language)
{
    // Lives as long as the process and has no lock, so calls must come from one thread at a time.
    static std::map<Language, std::shared_ptr<const LanguageVocabulary>> cache;
    // A reference into the map: a language asked for the first time gets a null pointer here,
    // which the filling below replaces in place.
    auto& slot = cache[language];
    if (!slot) {
        // The directory macro must expand to a string literal, since it is joined to the literal
        // after it at compile time.
        const QDir dir(
            QStringLiteral(VEILBROOK_SOURCE_DIR "/VeilbrookKit/resources/languages/") + languageCode(language));
        auto words = std::make_shared<LanguageVocabulary>(language);
        words->addFile(dir.filePath(QStringLiteral("stopwords.txt")), LanguageVocabulary::functionWord);
        words->addFile(dir.filePath(QStringLiteral("form-words.txt")), LanguageVocabulary::functionWord);
        words->addFile(dir.filePath(QStringLiteral("ordinary-names.txt")), LanguageVocabulary::ordinaryName);
        // Stored only once all three lists are added, so an exception on the way leaves the slot
        // null and the next call starts again.
        slot = words;
    }
    return slot;
}

std::vector<Tagged> tagged(Language language, const QString& text)
{
    const CuedNameTagger tagger(testing::shippedNameLexicon(), shippedVocabulary(language));
    std::vector<Tagged> out;
    // Tokens come for untagged words too; start and length count UTF-16 units of this same text,
    // so the slice gives the name as written, accents and capitals included.
    for (const NameToken& token : tagger.tokens(text))
        if (token.tag != NameTag::none)
            out.push_back({ token.tag, text.mid(token.start, token.length) });
    return out;
}

constexpr NameTag person = NameTag::personalName;
constexpr NameTag place = NameTag::placeName;
constexpr NameTag org = NameTag::organizationName;

struct Case {
    Language language;
    const char* text;
    std::vector<Tagged> expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the sentence as the parameter of a
// failing case.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.text;
}

class CuedNames : public ::testing::TestWithParam<Case> { };

TEST_P(CuedNames, TagsOnlyWhatTheEvidenceSupports)
{
    const Case& c = GetParam();
    // Compares order, number, tag and text, so a surplus name fails as surely as a missing one.
    // "ORTEGA, JAVIER, 54 años" must give two persons, not one that runs over the comma.
    EXPECT_EQ(tagged(c.language, QString::fromUtf8(c.text)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Evidence, CuedNames,
    ::testing::Values(
        // Labels, titles and relation words make a name of what follows, stopping at the next label.
        Case { Language::spanish, "Nombre: Ernesto.\nApellidos: Rivera Bueno.",
            { { person, "Ernesto" }, { person, "Rivera Bueno" } } },
        // After a label even an ordinary word is a name, but not a word of the form itself.
        Case { Language::spanish, "Paciente: Inmaculada Herrera Cobos\nPaciente: Varón de 70 años.",
            { { person, "Inmaculada Herrera Cobos" } } },
        Case { Language::spanish, "Remitido por: Dra. Lucía Ferrer Gil NºCol: 43 43 10582.",
            { { person, "Lucía Ferrer Gil" } } },
        Case { Language::spanish, "Su marido, Jordi Puig, refiere fiebre.", { { person, "Jordi Puig" } } },
        Case { Language::french, "Il vit avec son épouse, Martine, à Villeurbanne.",
            { { person, "Martine" }, { place, "Villeurbanne" } } },
        Case { Language::german, "Wir berichten über Herrn Becker, der sich vorstellte.", { { person, "Becker" } } },
        Case { Language::german, "Sehr geehrte Frau Kollegin Hartmann,", { { person, "Hartmann" } } },
        Case { Language::italian, "Seguita dalla Dott.ssa Chiara Ricci da anni.", { { person, "Chiara Ricci" } } },
        Case { Language::portuguese, "Acompanhada pela mãe, Cláudia.", { { person, "Cláudia" } } },
        // A listed given name followed by a surname is a name without a cue.
        Case { Language::italian, "La signora ha chiamato Francesca Romano ieri.", { { person, "Francesca Romano" } } },
        // Organisations by their opening word.
        Case { Language::spanish, "Valorada en el Hospital Universitario Miguel Servet por disnea.",
            { { org, "Hospital Universitario Miguel Servet" } } },
        Case { Language::german, "Aufnahme im Klinikum St. Georg erfolgte nachts.", { { org, "Klinikum St. Georg" } } },
        // Surnames, or whole names, in capitals within a cased line, as each language writes them.
        Case { Language::french, "Suivie par Mme Camille LEFÈVRE depuis 2019.", { { person, "Camille LEFÈVRE" } } },
        Case { Language::french, "Revue ce jour Camille LEFÈVRE pour son suivi.", { { person, "Camille LEFÈVRE" } } },
        Case { Language::spanish, "ORTEGA, JAVIER, 54 años, acude a urgencias.",
            { { person, "ORTEGA" }, { person, "JAVIER" } } },
        Case { Language::portuguese, "Doente ANA BEATRIZ RODRIGUES, 40 anos, internada.",
            { { person, "ANA BEATRIZ RODRIGUES" } } },
        Case { Language::portuguese, "Internada Maria Beatriz RODRIGUES SILVA desde ontem.",
            { { person, "Maria Beatriz RODRIGUES SILVA" } } },
        Case { Language::italian, "Paziente COLOMBO CHIARA, anni 62, ricoverata.", { { person, "COLOMBO CHIARA" } } },
        Case { Language::german, "Aufnahme von Weißenberger, Sabine am Vormittag.",
            { { person, "Weißenberger" }, { person, "Sabine" } } }));

// Runs through the same test body with an empty list expected, so a single tagged word of whatever
// kind fails the case.
INSTANTIATE_TEST_SUITE_P(NoEvidence, CuedNames,
    ::testing::Values(
        // Form labels, function words, clinical phrases and unknown capitalised words are no names.
        Case { Language::spanish, "Domicilio: \nApellidos: \nFecha de nacimiento: \nEdad: \nMédico: ", {} },
        Case { Language::spanish, "Exploración Física. Abdomen blando, depresible, sin masas por palpación.", {} },
        Case { Language::spanish, "Dolores articulares de predominio matutino.", {} },
        Case { Language::spanish, "La Rosa de los vientos se usa en los mapas.", {} },
        Case { Language::french, "Rose est une couleur que les enfants aiment.", {} },
        Case { Language::german, "Herz und Lunge wurden abgehört, der Puls war regelmäßig, die Kost salzarm.", {} },
        Case { Language::italian, "Il paziente giunge in Pronto Soccorso. Toni cardiaci validi.", {} },
        Case { Language::portuguese, "Nota de alta\nAlta a 12 de junho, com consulta marcada.", {} },
        // A word in capitals among ordinary words is an acronym.
        Case { Language::spanish, "Se realiza TAC torácico y ECG sin hallazgos.", {} },
        Case { Language::french, "Bilan: IRM CÉRÉBRALE normale, ECG sans anomalie.", {} },
        Case { Language::german, "Röntgen, Thorax und EKG unauffällig.", {} }));

TEST(CuedNameTagger, ReportsEveryWordAndNothingForEmptyText)
{
    const CuedNameTagger tagger(testing::shippedNameLexicon(), shippedVocabulary(Language::spanish));
    EXPECT_TRUE(tagger.tokens(u"").empty());
    const auto tokens = tagger.tokens(u"Edad: 51 años.");
    // Edad, 51 and años: the number counts as a word, the colon and full stop do not. The
    // assertion stops the test on another count.
    ASSERT_EQ(tokens.size(), 3u);
    for (const NameToken& token : tokens)
        EXPECT_EQ(token.tag, NameTag::none);
}

} // namespace
} // namespace veilbrook
