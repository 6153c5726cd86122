// The library's detector list over clinical notes: pagers, ages over 89,
// hospitals, shorthand that is also a given name, given names that are
// ordinary words, and field labels.
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <gtest/gtest.h>

#include <string>

using namespace veilbrook;

namespace {

// Runs one note through the default pipeline and gives back the redacted text as UTF-8, so it can
// be compared byte for byte with the expected literals, accents included.
std::string redacted(const char* text)
{
    // Built on the first call and shared by the rows that run after it in the same process. This
    // works because a run leaves nothing behind for the next: the expected texts start their
    // numbering at 1 again in each row, whatever ran before.
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    return pipeline.run(QString::fromUtf8(text), OutputMode::redact).redactedText.toStdString();
}

// One row of a table: a note and the whole text expected after redaction. Where both strings are
// the same, the row states that nothing in the note may be covered. The pointers refer to string
// literals, which outlive the stored test parameters.
struct Case {
    const char* text;
    const char* expected;
};

// Carries no state of its own; it only ties the tables below to the one test body. Each table
// needs its own first argument, since that prefix tells its tests apart from those of the other
// tables.
class ClinicalText : public ::testing::TestWithParam<Case> { };

// The whole output is compared, so a row fails for an identifier left in, for an ordinary word
// covered, and for a token with the wrong kind, number or extent.
TEST_P(ClinicalText, RedactsExactlyTheIdentifiers)
{
    // The note is added to the failure message because the generated test name holds only the
    // row's index.
    EXPECT_EQ(redacted(GetParam().text), GetParam().expected) << GetParam().text;
}

// Only the value is replaced and its label stays, as in "Pager #[PHONE_1]". Numbers count up
// within each kind, so the name and the birth date in the first row are both 1, while the three
// pagers run from 1 to 3. Ages are covered from 90 up: 94 and 101 go, 89 stays. In "92nd" just the
// digits are covered, which leaves "[AGE_1]nd".
INSTANTIATE_TEST_SUITE_P(Labels, ClinicalText,
    ::testing::Values(Case { "Patient: John Smith, DOB 03/14/1962", "Patient: [NAME_1], DOB [DOB_1]" },
        Case {
            "Pager #40721, PG 51904, beeper number 62218", "Pager #[PHONE_1], PG [PHONE_2], beeper number [PHONE_3]" },
        Case { "Pt is a 94 yo woman, mother is 101 years old; 89 yo brother.",
            "Pt is a [AGE_1] yo woman, mother is [AGE_2] years old; 89 yo brother." },
        Case { "celebrated her 92nd birthday, age 96", "celebrated her [AGE_1]nd birthday, age [AGE_2]" }));

// Facilities get ADDRESS tokens, and two different ones in a note get two numbers, as UCH and SFGH
// do. The rows cover full names, initials after a word of transfer, lower case, and a saint's name
// without the word hospital. The last row holds the limits: a heading with HOSPITAL in it, a unit
// (MICU) and OSH all stay, although the latter two follow the same "SENT TO" that gets UCH
// covered.
INSTANTIATE_TEST_SUITE_P(Facilities, ClinicalText,
    ::testing::Values(Case { "TRANSFERRED FROM BRIGHTWELL GENERAL HOSPITAL", "TRANSFERRED FROM [ADDRESS_1]" },
        Case { "TRANS TO SMH FOR CATH", "TRANS TO [ADDRESS_1] FOR CATH" },
        Case { "SENT TO UCH, THEN TO SFGH", "SENT TO [ADDRESS_1], THEN TO [ADDRESS_2]" },
        // Words of the sentence with the shape of initials ending in H.
        Case { "EXTREMITIES COOL TO TOUCH. SCDS TO BOTH LEGS, SWAB TO MOUTH AT EACH TURN.",
            "EXTREMITIES COOL TO TOUCH. SCDS TO BOTH LEGS, SWAB TO MOUTH AT EACH TURN." },
        Case { "taken to elmstead hosp by ems", "taken to [ADDRESS_1] by ems" },
        Case { "Transfer to St. Agatha's for rehab.", "Transfer to [ADDRESS_1] for rehab." },
        Case { "BRIEF HOSPITAL COURSE: SENT TO MICU, THEN TO OSH.",
            "BRIEF HOSPITAL COURSE: SENT TO MICU, THEN TO OSH." }));

// The names of a query's parameters and a language's code as a value are words of the machine; a person
// named as a value is still covered.
INSTANTIATE_TEST_SUITE_P(QueryParameters, ClinicalText,
    ::testing::Values(
        Case { "GET /portal/visits?lang=de&page=3 HTTP/1.1", "GET /portal/visits?lang=de&page=3 HTTP/1.1" },
        Case { "redirect to /login?locale=fr;lang=pt", "redirect to /login?locale=fr;lang=pt" },
        Case { "lang=es sort=desc", "lang=es sort=desc" },
        Case { "GET /search?lang=en&name=Rosalind+Okafor", "GET /search?lang=en&name=[NAME_1]+[NAME_2]" }));

// The first two rows hold such words in capitals as shorthand and in lower case as plants and a
// place, and stay unchanged. The third is their counterpart: the same "rosemary", now capitalised
// before a surname, is covered together with it as a single NAME_1, and the son's name becomes
// NAME_2.
INSTANTIATE_TEST_SUITE_P(WordsThatAreAlsoNames, ClinicalText,
    ::testing::Values(Case { "NEURO: MAE, PERL. NEO GTT OFF. ROS NEG.", "NEURO: MAE, PERL. NEO GTT OFF. ROS NEG." },
        Case { "She added rosemary and jasmine to the tea by the glen.",
            "She added rosemary and jasmine to the tea by the glen." },
        Case { "Rosemary Fletcher called about her son Homer.", "[NAME_1] called about her son [NAME_2]." }));

// Shorthand, units, drugs, devices, eponyms and capitalised plain words of notes: each row stays unchanged
// through every detector.
INSTANTIATE_TEST_SUITE_P(ShorthandUnitsAndDrugs, ClinicalText,
    ::testing::Values(Case { "reg rhythm, occ PVCs, rad pulse 2+, ced lg amts thick secretions",
                          "reg rhythm, occ PVCs, rad pulse 2+, ced lg amts thick secretions" },
        Case { "bil BS coarse. BIL crackles. lis clear, mic given, apc noted, uop 30cc/hr",
            "bil BS coarse. BIL crackles. lis clear, mic given, apc noted, uop 30cc/hr" },
        Case { "MAINT ADEQ UOP. AFEB. PERLA. Spont resp. Suct q2h. Con't to monitor overnoc.",
            "MAINT ADEQ UOP. AFEB. PERLA. Spont resp. Suct q2h. Con't to monitor overnoc." },
        Case { "Refer to CAREVIEW FLOWSHEET.", "Refer to CAREVIEW FLOWSHEET." },
        Case { "new quinton cath, Nepro at 40cc/hr, Ceftaz started, Natrecor gtt off",
            "new quinton cath, Nepro at 40cc/hr, Ceftaz started, Natrecor gtt off" },
        Case { "Meds: atenolol---lipitor---asa", "Meds: atenolol---lipitor---asa" },
        Case { "bp 90-105/50-60 via rad aline", "bp 90-105/50-60 via rad aline" },
        Case { "Na 138 mmol/L K 4.1 mmol/L. Troponin I peaked at 2.3",
            "Na 138 mmol/L K 4.1 mmol/L. Troponin I peaked at 2.3" },
        Case { "Meds: meclizine, tiotropium, nitrofurantoin, tazobactam, heparin, protonix, Jardiance, Ozempic",
            "Meds: meclizine, tiotropium, nitrofurantoin, tazobactam, heparin, protonix, Jardiance, Ozempic" },
        Case { "exertional dyspnoea, NO INOTROPES", "exertional dyspnoea, NO INOTROPES" },
        Case { "State: stable. NPI pending. CEP done. Pat. stable.",
            "State: stable. NPI pending. CEP done. Pat. stable." },
        Case { "MAC anesthesia, DEA number on file", "MAC anesthesia, DEA number on file" },
        Case { "mild functional MR.\nTRICUSPID VALVE: mild TR", "mild functional MR.\nTRICUSPID VALVE: mild TR" },
        Case { "Diuresed 1 L. Potassium repleted. Sup to sit mod A. Sitting balance fair.",
            "Diuresed 1 L. Potassium repleted. Sup to sit mod A. Sitting balance fair." },
        Case { "Romberg test neg. Ranson criteria 2. Valsalva maneuver done.",
            "Romberg test neg. Ranson criteria 2. Valsalva maneuver done." }));

// The same words are names on a cue.
INSTANTIATE_TEST_SUITE_P(CuedNamesAmongShorthand, ClinicalText,
    ::testing::Values(Case { "WILL GET IN TOUCH WITH DR KLEIN IN AM. HIGH FEVER, COUGH. HEMODYNAMICS STABLE.",
                          "WILL GET IN TOUCH WITH DR [NAME_1] IN AM. HIGH FEVER, COUGH. HEMODYNAMICS STABLE." },
        Case { "Son Reg called, updated on plan.", "Son [NAME_1] called, updated on plan." },
        Case { "Reg Okafor called back.", "[NAME_1] called back." },
        Case { "Seen by Dr Quinton.", "Seen by Dr [NAME_1]." },
        Case { "wife Perla at bedside", "wife [NAME_1] at bedside" },
        Case { "Dr Babinski saw pt.", "Dr [NAME_1] saw pt." }));

// Calls the detector directly, not through the pipeline, so that a name found by another detector
// cannot blur the result.
TEST(ClinicalText, ShorthandStaysOutOfTheGivenNamesFoundInAnyCase)
{
    // Listed as given names, but written in notes as shorthand: left to the tagger and its cues.
    const auto& names = CommonNameDetector::names();
    // Without this check the test could pass for the wrong reason: if "mae" dropped out of the
    // list, the detector would find nothing anyway. The lookup uses the lower-case form.
    ASSERT_TRUE(names.contains(QStringLiteral("mae")));
    // The text holds the word both as shorthand in capitals and as a capitalised name before a
    // surname; this detector must leave both alone.
    const auto found = CommonNameDetector().detect(DetectionInput::text(QStringLiteral("MAE, PERL; Mae Jemison")), {});
    EXPECT_TRUE(found.empty());
}

} // namespace
