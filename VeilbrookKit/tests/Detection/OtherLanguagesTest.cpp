#include "VeilbrookKit/RedactionPipeline.h"

#include <gtest/gtest.h>

#include <vector>

using namespace veilbrook;

namespace {

QString redacted(const char* text)
{
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    return pipeline.run(QString::fromUtf8(text), OutputMode::redact).redactedText;
}

// Whether every listed fragment of the text was covered (none is left in clear)
// and every listed ordinary word is still there.
void expectRedaction(const char* text, const std::vector<const char*>& hidden, const std::vector<const char*>& kept)
{
    const QString out = redacted(text);
    for (const char* fragment : hidden)
        EXPECT_FALSE(out.contains(QString::fromUtf8(fragment))) << fragment << " left in: " << out.toStdString();
    for (const char* word : kept)
        EXPECT_TRUE(out.contains(QString::fromUtf8(word))) << word << " lost in: " << out.toStdString();
}

struct Case {
    const char* text;
    std::vector<const char*> hidden;
    std::vector<const char*> kept;
};

class OtherLanguages : public ::testing::TestWithParam<Case> { };

TEST_P(OtherLanguages, IdentifiersGoAndOrdinaryWordsStay)
{
    expectRedaction(GetParam().text, GetParam().hidden, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Spanish, OtherLanguages,
    ::testing::Values(Case { "Edad: 51 años.", { "51" }, { "Edad:" } },
        Case { "Ingresó el 3 de junio de 2011 por dolor abdominal.", { "3 de junio de 2011" },
            { "Ingresó el", "por dolor abdominal" } },
        Case { "Hipertensión arterial desde 2009, sin alergias conocidas.", { "2009" },
            { "Hipertensión arterial desde", "sin alergias conocidas" } },
        Case { "NHC: 4410273\nNASS: 28 1234567 89\nNºCol: 28 28 51234\nEpisodio: 93821\nCP: 41012",
            { "4410273", "1234567", "51234", "93821", "41012" }, { "NHC:", "NASS:", "Episodio:", "CP:" } },
        Case { "Tfno: 954112233. Contacto: 912 53 25 20 o 981.33.40.00.",
            { "954112233", "912 53 25 20", "981.33.40.00" }, { "Tfno:", "Contacto:" } },
        Case { "Localidad: Tarragona.\nDomicilio: Calle Miguel Benítez 90.", { "Tarragona", "Miguel Benítez 90" },
            { "Localidad:", "Domicilio:" } },
        Case { "Médico: Dr. Ignacio Rubio Tortosa NºCol: 28 28 20024. Paciente de 70 años que acude a urgencias "
               "por dolor en la exploración física.",
            { "Ignacio", "Rubio", "Tortosa", "20024", "70 años" },
            { "NºCol", "Paciente", "acude a urgencias por dolor en la exploración física" } }));

INSTANTIATE_TEST_SUITE_P(OtherLanguages, OtherLanguages,
    ::testing::Values(
        Case { "Monsieur Moreau, 71 ans, est hospitalisé le 3 juin 2023 pour une décompensation cardiaque.",
            { "Moreau", "71", "3 juin 2023" },
            { "Monsieur", "est hospitalisé le", "pour une décompensation cardiaque" } },
        Case { "Wir berichten über Herrn Becker, 72 Jahre, der sich vom 3. Juni 2023 bis zum 14. Juni 2023 in "
               "unserer stationären Behandlung befand. Telefon: 089 1234567",
            { "Becker", "72", "3. Juni 2023", "14. Juni 2023", "1234567" },
            { "Wir berichten über Herrn", "in unserer stationären Behandlung befand" } },
        Case { "Il signor Esposito, di 75 anni, è stato ricoverato il 3 giugno 2023 per scompenso cardiaco. "
               "Recapito: 333 1234567",
            { "Esposito", "75", "3 giugno 2023", "1234567" }, { "è stato ricoverato il", "per scompenso cardiaco" } },
        Case { "Doente do sexo masculino, 73 anos, internado em 3 de junho de 2023 por insuficiência cardíaca. "
               "Contacto do filho Tiago: 912 345 678.",
            { "73", "3 de junho de 2023", "Tiago", "345 678" },
            { "Doente do sexo masculino", "internado em", "por insuficiência cardíaca" } }));

// A duration in years is not an age.
TEST(OtherLanguageText, DurationsStay)
{
    expectRedaction("Dolor lumbar desde hace 5 años, tratado con reposo.", {}, { "desde hace 5 años" });
    expectRedaction("Der Patient raucht seit 10 Jahren.", {}, { "seit 10 Jahren" });
}

// English text is read as before: names that no lexicon knows are still found there.
TEST(OtherLanguageText, EnglishTextKeepsItsTagger)
{
    expectRedaction("Patient Zorvath Quellington was seen today and is doing well.", { "Zorvath", "Quellington" },
        { "was seen today and is doing well" });
}

// A text whose language was told from a word or two may still be English: a
// listed name there is covered, and a word of the other language next to a
// name that language's tagger found is not taken into it.
TEST(OtherLanguageText, ThinEvidenceKeepsListedNamesOfTheEnglishReading)
{
    expectRedaction("leone mazzi\n\nnurse\n\npersonal info:\nphone:\n0393 1144137\n\naddress:\n"
                    "947 trg revolucije 17 apt. 858 begunje na gorenjskem slovenia.",
        { "leone", "mazzi", "1144137" }, { "nurse", "personal info" });
    expectRedaction("Agatha Á Ottarsdóttir\n\nEBEN\nAustria", { "Agatha" }, {});
    expectRedaction("Mit Agatha Pemberton", { "Agatha", "Pemberton" }, { "Mit" });
    expectRedaction("Agatha Pemberton und Hans", { "Agatha", "Pemberton", "Hans" }, { "und" });
}

} // namespace
