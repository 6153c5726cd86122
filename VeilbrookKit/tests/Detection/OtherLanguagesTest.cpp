/*
 * Sends clinical notes, letters and address lines in several languages through the default
 * redaction pipeline and compares the output with two lists of fragments: those that must be gone
 * and those that must remain. Most inputs are rows of tables that feed one parameterised test; a
 * few plain tests at the end cover durations, English text and texts too short to show their
 * language clearly. Both routes end in expectRedaction, and all texts share one pipeline, which is
 * built on first use.
 */
#include "VeilbrookKit/RedactionPipeline.h"

#include <gtest/gtest.h>

#include <vector>

using namespace veilbrook;

namespace {

QString redacted(const char* text)
{
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    // The call passes only the text and the output mode and names no language, so the handling of
    // each language has to follow from the text itself. The literals hold accented letters and are
    // decoded as UTF-8.
    return pipeline.run(QString::fromUtf8(text), OutputMode::redact).redactedText;
}

// Whether every listed fragment of the text was covered (none is left in clear)
// and every listed ordinary word is still there.
void expectRedaction(const char* text, const std::vector<const char*>& hidden, const std::vector<const char*>& kept)
{
    const QString out = redacted(text);
    // A hidden fragment passes as soon as its exact sequence of characters is broken. Parts that
    // must each disappear are therefore listed one by one, as "Ignacio", "Rubio" and "Tortosa"
    // are, while "3 de junio de 2011" is checked as one piece.
    for (const char* fragment : hidden)
        EXPECT_FALSE(out.contains(QString::fromUtf8(fragment))) << fragment << " left in: " << out.toStdString();
    // Kept fragments usually run right up to a hidden value, so a detector that takes in a
    // neighbouring word fails here even when the value itself is covered.
    for (const char* word : kept)
        EXPECT_TRUE(out.contains(QString::fromUtf8(word))) << word << " lost in: " << out.toStdString();
}

// The members stand in the order of expectRedaction's parameters. Rows are filled by position, and
// swapping the two lists would still compile but turn the meaning of the case round.
struct Case {
    // Only the pointer is copied when GoogleTest stores a case, so the text must outlive the test
    // run, as string literals do.
    const char* text;
    std::vector<const char*> hidden;
    std::vector<const char*> kept;
};

// Holds no state; it only ties the tables below to the test body. Each table needs its own prefix,
// because the prefix becomes part of the test name.
class OtherLanguages : public ::testing::TestWithParam<Case> { };

TEST_P(OtherLanguages, IdentifiersGoAndOrdinaryWordsStay)
{
    expectRedaction(GetParam().text, GetParam().hidden, GetParam().kept);
}

// Labels such as "NHC:" and "Tfno:" must stay while the value after them goes. Phone numbers come
// unbroken, with spaces and with dots. For numbers written in groups one telling group is checked:
// "1234567" stands for "28 1234567 89", and "51234" for "28 28 51234". What is in neither list,
// such as "años" in the first row, may go either way.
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

// One row each for French, German, Italian and Portuguese, with a similar mix: an age, at least
// one written-out date and mostly a surname and a phone number. The titles "Monsieur" and "Herrn"
// must stay although the surname right after them goes. In the Portuguese row "345 678" checks the
// end of "912 345 678", so covering only the first group is not enough.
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

// Address blocks of correspondence: the street with its type word, number,
// floor and door, and the postal code with its town and province.
INSTANTIATE_TEST_SUITE_P(AddressBlocks, OtherLanguages,
    ::testing::Values(
        Case { "Remitido por el Dr. Andrés Vidal. Servicio de Urología. Avda. Blasco Ibáñez, 35. 1F. 46010 Valencia.",
            { "Blasco", "Ibáñez", "46010", "Valencia" }, { "Remitido por el", "Servicio de Urología." } },
        Case { "Correspondencia: C/ Sant Pere,43. 10 A. E-28006 Madrid. Correo: ", { "Sant Pere", "28006", "Madrid" },
            { "Correspondencia:" } },
        Case { "Domicilio: Urbanización El Pinar, bloque 2, 3º B. 03570 Villajoyosa. Alicante.",
            { "El Pinar", "bloque 2", "3º B", "03570", "Villajoyosa", "Alicante" }, { "Domicilio:" } },
        Case { "Paciente remitida desde su centro de salud. Dirección para correspondencia: Ctra. de Alcalá Km 12,500. "
               "28805 Alcalá de Henares.",
            { "Alcalá", "28805", "Henares" }, { "Dirección para correspondencia:" } },
        Case { "Dirección: Paseo de la Castellana 188 A - 6, Madrid", { "Castellana", "188 A - 6" }, { "Dirección:" } },
        Case { "Paraje Los Llanos s/n. 04720 Aguadulce (Almería)", { "Los Llanos", "04720", "Aguadulce" }, {} },
        Case {
            "Travesía del Carmen 4 y Plaza Mayor 7 quedan cerca.", { "del Carmen 4", "Mayor 7" }, { "quedan cerca." } },
        Case { "A doente foi internada no serviço. Morada: Rua Nova do Calhariz, 579 2° Frente esquerdo 4450-117 "
               "Matosinhos.",
            { "Calhariz", "579", "Frente esquerdo", "4450-117", "Matosinhos" }, { "Morada:" } },
        Case { "Localidad/ Provincia: Lugo. CP: 35001.", { "Lugo", "35001" }, { "Localidad/ Provincia:", "CP:" } },
        Case { "Endereço: Av. Brasil, 1200 CEP 38025-440 Uberaba", { "Brasil, 1200", "38025-440", "Uberaba" },
            { "Endereço:", "CEP" } }));

// Hospitals and institutions by name, after a department line or in a
// sentence, with their initials; Portuguese and Catalan ones too.
INSTANTIATE_TEST_SUITE_P(Institutions, OtherLanguages,
    ::testing::Values(Case { "Servicio de Urología Hospital Dr. Peset", { "Peset" }, {} },
        Case { "La paciente fue valorada en el Servicio de Neumología. Complejo Hospitalario de León.",
            { "Complejo Hospitalario", "León" }, { "Servicio de Neumología." } },
        Case { "Complejo Universitario de Santiago de Compostela", { "Santiago", "Compostela" }, {} },
        Case { "Remitida al Hospital Univ. La Fe para trasplante.", { "La Fe" }, { "para trasplante." } },
        Case { "El paciente fue remitido al Servei d'Urologia, Fundació Puigvert, Barcelona.",
            { "Puigvert", "Barcelona" }, { "Servei d'Urologia" } },
        Case { "Instituto de Nefrología Reina Sofía y Universidad de Alcalá.", { "Reina Sofía", "Alcalá" }, {} },
        Case { "Hospital Universitario La Paz (HULP). Ingresa en el HULP por fiebre.", { "La Paz", "HULP" },
            { "por fiebre." } },
        Case { "A doente foi seguida no Serviço de Nefrologia, Centro Hospitalar de Trás-os-Montes; depois no "
               "Hospital de Santa Maria, Lisboa.",
            { "Trás-os-Montes", "Santa Maria", "Lisboa" }, { "Serviço de Nefrologia" } },
        Case { "Hospital Universitari Germans Trias i Pujol", { "Germans Trias", "Pujol" }, {} }));

// Record, insurance, tax and licence numbers of these countries, after their
// labels or by their own shape.
INSTANTIATE_TEST_SUITE_P(NationalNumbers, OtherLanguages,
    ::testing::Values(Case { "NHC: nhc-987654. CIPA: nhc/19453. NHC nhc 963852.", { "987654", "19453", "963852" },
                          { "NHC:", "CIPA:" } },
        Case { "Afiliado 28/15913518/38 al régimen general.", { "15913518" }, { "al régimen general." } },
        Case { "Nº de afiliación 281591351838, régimen general.", { "281591351838" }, { "régimen general." } },
        Case { "Codice fiscale della paziente: RSSMRA80A41H501Y; la figlia BNCLRA75C61F205P.",
            { "RSSMRA80A41H501Y", "BNCLRA75C61F205P" }, { "Codice fiscale della paziente" } },
        Case { "Fallnummer 88120345, Fall-Nr. 55012398, Aufnahmenummer A-2024-00871.",
            { "88120345", "55012398", "2024-00871" }, { "Fallnummer", "Aufnahmenummer" } },
        Case { "Utente SNS 187654329; N.º de utente: 231 456 987; Nº utente 298765431.",
            { "187654329", "456 987", "298765431" }, { "SNS", "utente" } },
        Case { "A paciente foi atendida pelo Dr. Paulo Guimarães, CRM-SP 123456, e pela Dra. Sílvia Rocha, CRM/RJ "
               "52.12345-6.",
            { "123456", "52.12345-6" }, { "CRM-SP", "CRM/RJ" } }));

// Form labels are never values; ordinary prose with street words, distances,
// doses and years stays as it is.
INSTANTIATE_TEST_SUITE_P(LabelsAndProseStay, OtherLanguages,
    ::testing::Values(
        Case { "Pat.: Müller, Ingrid\nPat. wurde mit Fieber aufgenommen.", { "Ingrid" }, { "Pat.:", "Pat. wurde" } },
        Case { "La Sig.ra Rossi riferisce dolore addominale da tre giorni.", { "Rossi" }, { "Sig.ra" } },
        Case { "Nome: Ana Souza\nCEP: 01310-100\nCidade: Campinas\nState: SP", { "01310-100", "Campinas" },
            { "CEP:", "State: SP" } },
        Case { "Camina 3 km al día por la calle y baja a la plaza del pueblo sin disnea.", {},
            { "Camina 3 km al día por la calle y baja a la plaza del pueblo sin disnea." } },
        Case { "En 2018 inició metformina 850 mg cada 12 horas; 10000 UI de heparina desde 2021.", {},
            { "metformina 850 mg cada 12 horas; 10000 UI de heparina" } },
        Case { "Acude al hospital de día cada 21 días. Vía oral tolerada desde el segundo día.", {},
            { "hospital de día cada 21 días", "Vía oral tolerada" } },
        Case { "Caminha 2 km por dia na rua do bairro; vive num 3.º andar sem elevador.", {},
            { "Caminha 2 km por dia na rua do bairro; vive num 3.º andar sem elevador." } },
        Case { "Hospital Anxiety and Depression Scale score 12; Hospital Course: uneventful.", {},
            { "Hospital Anxiety and Depression Scale", "Hospital Course:" } }));

// A duration in years is not an age.
TEST(OtherLanguageText, DurationsStay)
{
    // The number and unit have the same form as an age, like "70 años" in the Spanish table, which
    // must go. Only the words before it, "desde hace", mark it as a duration, so they are part of
    // the kept fragment.
    expectRedaction("Dolor lumbar desde hace 5 años, tratado con reposo.", {}, { "desde hace 5 años" });
    // The German counterpart: "seit" marks the duration, whereas the 72 in "Herrn Becker, 72
    // Jahre" is an age and is hidden.
    expectRedaction("Der Patient raucht seit 10 Jahren.", {}, { "seit 10 Jahren" });
}

// English text is read as before: names that no lexicon knows are still found there.
TEST(OtherLanguageText, EnglishTextKeepsItsTagger)
{
    // The two name parts are checked separately, so covering only one of them fails. The kept
    // fragment begins right after the surname, so a span that runs on into "was" fails as well.
    expectRedaction("Patient Zorvath Quellington was seen today and is doing well.", { "Zorvath", "Quellington" },
        { "was seen today and is doing well" });
}

// A text whose language was told from a word or two may still be English: a
// listed name there is covered, and a word of the other language next to a
// name that language's tagger found is not taken into it.
TEST(OtherLanguageText, ThinEvidenceKeepsListedNamesOfTheEnglishReading)
{
    // Everything is in lower case, so capitals give no hint of where the name is. "nurse" stands
    // on a line of its own near the name and must not be taken for part of it. The address lines
    // are in neither list, and their outcome is left open.
    expectRedaction("leone mazzi\n\nnurse\n\npersonal info:\nphone:\n0393 1144137\n\naddress:\n"
                    "947 trg revolucije 17 apt. 858 begunje na gorenjskem slovenia.",
        { "leone", "mazzi", "1144137" }, { "nurse", "personal info" });
    // Only the given name is required to go; the rest of this short text is not checked.
    expectRedaction("Agatha Á Ottarsdóttir\n\nEBEN\nAustria", { "Agatha" }, {});
    // "Mit" opens the text with a capital directly before the name, so it could pass for a first
    // name and must still stay.
    expectRedaction("Mit Agatha Pemberton", { "Agatha", "Pemberton" }, { "Mit" });
    // "und" must survive between two names, so they have to be covered as two separate pieces,
    // with "Hans" found without a surname.
    expectRedaction("Agatha Pemberton und Hans", { "Agatha", "Pemberton", "Hans" }, { "und" });
}

} // namespace
