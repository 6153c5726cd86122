// The library's detector list over clinical notes: pagers, ages over 89,
// hospitals, shorthand that is also a given name, given names that are
// ordinary words, and field labels.
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <gtest/gtest.h>

#include <string>

using namespace veilbrook;

namespace {

std::string redacted(const char* text)
{
    static const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    return pipeline.run(QString::fromUtf8(text), OutputMode::redact).redactedText.toStdString();
}

struct Case {
    const char* text;
    const char* expected;
};

class ClinicalText : public ::testing::TestWithParam<Case> { };

TEST_P(ClinicalText, RedactsExactlyTheIdentifiers)
{
    EXPECT_EQ(redacted(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Labels, ClinicalText,
    ::testing::Values(Case { "Patient: John Smith, DOB 03/14/1962", "Patient: [NAME_1], DOB [DOB_1]" },
        Case {
            "Pager #40721, PG 51904, beeper number 62218", "Pager #[PHONE_1], PG [PHONE_2], beeper number [PHONE_3]" },
        Case { "Pt is a 94 yo woman, mother is 101 years old; 89 yo brother.",
            "Pt is a [AGE_1] yo woman, mother is [AGE_2] years old; 89 yo brother." },
        Case { "celebrated her 92nd birthday, age 96", "celebrated her [AGE_1]nd birthday, age [AGE_2]" }));

INSTANTIATE_TEST_SUITE_P(Facilities, ClinicalText,
    ::testing::Values(Case { "TRANSFERRED FROM BRIGHTWELL GENERAL HOSPITAL", "TRANSFERRED FROM [ADDRESS_1]" },
        Case { "TRANS TO SMH FOR CATH", "TRANS TO [ADDRESS_1] FOR CATH" },
        Case { "taken to elmstead hosp by ems", "taken to [ADDRESS_1] by ems" },
        Case { "Transfer to St. Agatha's for rehab.", "Transfer to [ADDRESS_1] for rehab." },
        Case { "BRIEF HOSPITAL COURSE: SENT TO MICU, THEN TO OSH.",
            "BRIEF HOSPITAL COURSE: SENT TO MICU, THEN TO OSH." }));

INSTANTIATE_TEST_SUITE_P(WordsThatAreAlsoNames, ClinicalText,
    ::testing::Values(Case { "NEURO: MAE, PERL. NEO GTT OFF. ROS NEG.", "NEURO: MAE, PERL. NEO GTT OFF. ROS NEG." },
        Case { "She added rosemary and jasmine to the tea by the glen.",
            "She added rosemary and jasmine to the tea by the glen." },
        Case { "Rosemary Fletcher called about her son Homer.", "[NAME_1] called about her son [NAME_2]." }));

TEST(ClinicalText, ShorthandStaysOutOfTheGivenNamesFoundInAnyCase)
{
    // Listed as given names, but written in notes as shorthand: left to the tagger and its cues.
    const auto& names = CommonNameDetector::names();
    ASSERT_TRUE(names.contains(QStringLiteral("mae")));
    const auto found = CommonNameDetector().detect(DetectionInput::text(QStringLiteral("MAE, PERL; Mae Jemison")), {});
    EXPECT_TRUE(found.empty());
}

} // namespace
