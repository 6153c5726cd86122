// Lab values, vital signs and doses have the shape "number word number" of a
// street written without its type; alone they are no address.
#include "Support/RecognizerTestSupport.h"
#include "Text/AddressRecognizer.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::RecognizerCase;

std::vector<std::string> addresses(const char* utf8)
{
    const QString text = QString::fromUtf8(utf8);
    const detect::TextTokens tokens(text);
    return testing::matchedTexts(text, detect::AddressRecognizer().find(tokens), DataDetectorMatch::Kind::address);
}

class ClinicalAddresses : public ::testing::TestWithParam<RecognizerCase> { };

TEST_P(ClinicalAddresses, FindsExactlyTheAddresses)
{
    EXPECT_EQ(addresses(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(LabsAndVitals, ClinicalAddresses,
    ::testing::Values(RecognizerCase { "WBC 12 Plt 250", {} }, RecognizerCase { "HR 72 RR 16", {} },
        RecognizerCase { "Na 140 K 4.2 Cl 102", {} }, RecognizerCase { "took 2 Tylenol 500", {} },
        RecognizerCase { "BP 120/80 HR 72", {} }, RecognizerCase { "OFF SINCE 0200. CVP 10-12.", {} },
        RecognizerCase { "Labs: Na 138 K 3.9 Cl 101\nWBC 12 Hgb 9.8 Hct 29.1 Plt 250", {} }));

// A number, then shorthand that is also a street type ("AV", "pl", "sq",
// "Dr", "ct"), or a plan item after a numbered full stop: no street.
INSTANTIATE_TEST_SUITE_P(RhythmsAndPlans, ClinicalAddresses,
    ::testing::Values(RecognizerCase { "HR 70 AV paced with occ PVCs", {} },
        RecognizerCase { "HR 70 AV Paced with occ PVCs", {} }, RecognizerCase { "HR 88 ST with 2 PVCs", {} },
        RecognizerCase { "peep 5. continue heparin sq, protonix", {} }, RecognizerCase { "cont 3 pl ns", {} },
        RecognizerCase { "5 Dr Smith aware", {} }, RecognizerCase { "pt had 2 ct scans today", {} },
        RecognizerCase { "K 3.2 repleted, 2 amps bicarb given", {} },
        RecognizerCase { "NEURO: SEDATED. CV: HR 90S AV PACED, RARE PVC", {} }));

// "via" and "AV" as words of a note, in capitals or lower case: a number
// before them or a word of the sentence after the name makes no street. The
// languages with a street type "via" write the number after the name, and a
// postal code or a word that announces an address still makes one.
INSTANTIATE_TEST_SUITE_P(ViaAsAWord, ClinicalAddresses,
    ::testing::Values(RecognizerCase { "CVP 4-7 VIA L IJ TRIPLE LUMEN.", {} },
        RecognizerCase { "ARRIVED AT 1415 VIA STRETCHER ON TELE WITH RN. REPORT TO RECEIVING RN", {} },
        RecognizerCase { "3 via r subclavian quinton, done 1300-1600", {} },
        RecognizerCase { "OOB TO CHAIR VIA HOYER FOR 3 HOURS, TOLERATED WELL.", {} },
        RecognizerCase { "NOW AV PACED AT 72 VIA EPICARDIAL WIRES", {} }, RecognizerCase { "AV paced at 64", {} },
        RecognizerCase { "AV paced at 80 via epicardial wires", {} },
        RecognizerCase { "O2 VIA NC 2L, WEANED TO RA ON DAY 4.", {} },
        RecognizerCase { "on 4 l via nc 3, sats 94%", {} },
        RecognizerCase { "residente in VIA MAZZINI 41", { "VIA MAZZINI 41" } },
        RecognizerCase { "abita in via ugo foscolo 9 con la figlia", { "via ugo foscolo 9" } },
        RecognizerCase { "VIA CARDUCCI 3, 40126 BOLOGNA", { "VIA CARDUCCI 3, 40126 BOLOGNA" } },
        RecognizerCase { "ADDRESS: 57 VIA LOMA, OCEANSIDE CA", { "57 VIA LOMA, OCEANSIDE CA" } },
        RecognizerCase { "lives at 1420 Via Linda, Encinitas", { "1420 Via Linda, Encinitas" } }));

// The street type after a name word that is a type of its own ("run", "view")
// belongs to the street; abbreviated types before a capitalised name still
// start one.
INSTANTIATE_TEST_SUITE_P(StreetTypes, ClinicalAddresses,
    ::testing::Values(RecognizerCase { "pt lives @ 22 fox run way w/ son", { "22 fox run way" } },
        RecognizerCase { "lives at 7 Ocean Terr with wife", { "7 Ocean Terr" } },
        RecognizerCase { "home: 300 Harbor View Terr.", { "300 Harbor View Terr." } },
        RecognizerCase { "lives at 18 Windsor Cir, Dayton OH", { "18 Windsor Cir, Dayton OH" } },
        RecognizerCase { "Lives alone at 44 Maple ln, daughter nearby", { "44 Maple ln" } },
        RecognizerCase { "address 5 Kings Pky Apt 3", { "5 Kings Pky Apt 3" } },
        RecognizerCase { "lives at 10 Av. des Champs", { "10 Av. des Champs" } },
        RecognizerCase { "Ship to 1600 Av Paulista, Sao Paulo", { "1600 Av Paulista, Sao Paulo" } }));

// A word of the sentence in capitals between a number and a word that is
// also a street type ("REST", "LAPS", "PT") makes no street; a particle of a
// name in capitals still joins one.
INSTANTIATE_TEST_SUITE_P(SentencesInCapitals, ClinicalAddresses,
    ::testing::Values(RecognizerCase { "PAIN 3/10 AT REST AND 7/10 WITH TURNS", {} },
        RecognizerCase { "HOB FLAT, 4 FOR REST OVERNIGHT", {} }, RecognizerCase { "AMBULATED 3 LAPS WITH PT.", {} },
        RecognizerCase { "LIVES AT 14 BAY OF ISLANDS RD, KERIKERI", { "14 BAY OF ISLANDS RD, KERIKERI" } },
        RecognizerCase { "HOME: 9 AVENUE OF THE OAKS", { "9 AVENUE OF THE OAKS" } }));

INSTANTIATE_TEST_SUITE_P(StreetsStillFound, ClinicalAddresses,
    ::testing::Values(
        RecognizerCase { "Jose gave his address: 87331 Dunajska 56, Studenec", { "87331 Dunajska 56, Studenec" } },
        RecognizerCase { "2505 Heatherleigh Suite 620", { "2505 Heatherleigh Suite 620" } },
        RecognizerCase { "lives at 48 Quarry Hill Rd, Stonebridge", { "48 Quarry Hill Rd, Stonebridge" } },
        RecognizerCase { "she lives on Hoge Wei 32", { "Hoge Wei 32" } }));

} // namespace
} // namespace veilbrook
