#include "VeilbrookKit/FacilityDetector.h"

#include "VeilbrookKit/DetectionInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veilbrook {
namespace {

struct FacilityCase {
    const char* text;
    std::vector<std::string> expected;
};

std::vector<std::string> facilities(const char* utf8)
{
    const QString text = QString::fromUtf8(utf8);
    std::vector<std::string> out;
    for (const DetectedEntity& f : FacilityDetector().detect(DetectionInput::text(text), {}))
        out.push_back(f.value.toStdString());
    return out;
}

class FacilityCases : public ::testing::TestWithParam<FacilityCase> { };

TEST_P(FacilityCases, FindsExactlyTheFacilities)
{
    EXPECT_EQ(facilities(GetParam().text), GetParam().expected) << GetParam().text;
}

// A name before a facility word, or after a word of movement, in capitals and
// in lower case.
INSTANTIATE_TEST_SUITE_P(Named, FacilityCases,
    ::testing::Values(FacilityCase { "transferred from sacred heart hosp", { "sacred heart", "sacred heart hosp" } },
        FacilityCase { "Pt transferred from sacred heart hosp for cath", { "sacred heart", "sacred heart hosp" } },
        FacilityCase { "PT ADMITTED FROM UNIVERSITY OF MARYLAND MEDICAL", { "UNIVERSITY OF MARYLAND MEDICAL" } },
        FacilityCase { "WENT TO HOLY CROSS WITH FEVER", { "HOLY CROSS" } },
        FacilityCase { "TO GO TO ST. MARY ON TUESDAY", { "ST. MARY" } },
        FacilityCase { "plan: transfer to Farr 3 in am", { "Farr 3" } },
        FacilityCase { "back to Baker 4 tomorrow", { "Baker 4" } },
        FacilityCase { "BACK TO BAKER 4 TOMORROW", { "BAKER 4" } }, FacilityCase { "to gh cath lab", { "gh" } },
        FacilityCase { "transferred from mgh", { "mgh" } },
        FacilityCase { "admitted from Cranbrook Manor nursing home", { "Cranbrook Manor" } },
        FacilityCase { "s/p fall at cedar knoll nursing home", { "cedar knoll" } },
        FacilityCase { "seen at Larkspur Valley Hospital in 2019", { "Larkspur Valley Hospital" } },
        FacilityCase { "ARRIVED FROM NORTH SHORE MEDICAL VIA MEDFLIGHT", { "NORTH SHORE MEDICAL" } },
        FacilityCase { "CARDIOLOGIST IS DR X AT MERCY WEST.", { "MERCY WEST" } },
        FacilityCase { "pt transferred from st brendan's on 10/14", { "st brendan's" } },
        FacilityCase { "PCP: Dr. Laidlaw, Dunmore Family Practice.", { "Dunmore Family Practice" } },
        FacilityCase { "transfer to Shapiro bldg", { "Shapiro bldg" } },
        FacilityCase { "plan: to farnsworth 6 when bed ready", { "farnsworth 6" } }));

// Words beyond ASCII on the line, some lower-casing to more units than they
// hold ("İ"), and lines of different lengths one after another: the names
// after them are read from the right words all the same.
INSTANTIATE_TEST_SUITE_P(BeyondAscii, FacilityCases,
    ::testing::Values(FacilityCase { "İSTANBUL İSTANBUL patient transferred from sacred heart hosp",
                          { "sacred heart", "sacred heart hosp" } },
        FacilityCase { "Çağlayan Ñandú went to Holy Cross with fever", { "Holy Cross" } },
        FacilityCase { "ADMITTED FROM UNIVERSITY OF MARYLAND MEDICAL, ÅNGSTRÖM İİİİİİİİİİİİ, BACK TO BAKER 4 TOMORROW\n"
                       "to gh cath lab\nİİ went to Mercy West",
            { "UNIVERSITY OF MARYLAND MEDICAL", "BAKER 4", "gh", "Mercy West" } }));

// Words of eight letters and more, read eight units at a time: across the
// blocks, up to the line's last units, joined by an apostrophe or a hyphen,
// running on beyond ASCII, and with the only capitals (or small letters) of a
// line past their eighth letter, which makes the line one of mixed case.
INSTANTIATE_TEST_SUITE_P(LongWords, FacilityCases,
    ::testing::Values(FacilityCase { "Readmitted from Wolverhampton Regional Hospital overnight",
                          { "Wolverhampton Regional Hospital" } },
        FacilityCase {
            "READMITTED FROM WOLVERHAMPTON REGIONAL HOSPITAL OVERNIGHT", { "WOLVERHAMPTON REGIONAL HOSPITAL" } },
        FacilityCase {
            "readmitted from wolverhampton regional hospital overnight", { "wolverhampton regional hospital" } },
        FacilityCase { "transferred from mgh, see dischargesummaryFROMpcp", {} },
        FacilityCase { "transferred from mgh, see dischargesummaryfrompcp", { "mgh" } },
        FacilityCase { "discharged to Pemberton-Ashworthington's", { "Pemberton-Ashworthington's" } },
        FacilityCase { "discharged to Ashworthingtonés hospital", { "Ashworthingtonés hospital" } },
        FacilityCase { "pt sent to Featherstonehaugh", { "Featherstonehaugh" } },
        FacilityCase { "TRANSFERRED FROM MGH, SEE DISCHARGESUMMARYfromPCP", { "MGH" } }));

// A note of many lines, most of them holding none of the words a facility
// stands by: each line that holds one is read, wherever the word stands on
// it (first, last before a line end of either kind, glued to digits or a
// mark, after words beyond ASCII), and the offsets of the lines after the
// ones passed over stay right.
INSTANTIATE_TEST_SUITE_P(AmongOtherLines, FacilityCases,
    ::testing::Values(FacilityCase { "BP 132/84 HR 88\nafebrile overnight\nd/c'd to Baker 4\nno acute events\r\n"
                                     "Thornbury rehab\r\nf/u 2 wks",
                          { "Baker 4", "Thornbury rehab" } },
        FacilityCase { "lives alone\nWENT TO HOLY CROSS\n\n\nmeds reviewed", { "HOLY CROSS" } },
        FacilityCase { "12to Baker 4", { "Baker 4" } },
        FacilityCase { "afebrile\n(transferred from mgh)\nstable", { "mgh" } },
        FacilityCase {
            "Öztürk family at bedside\nSzöllösy, admitted from Cranbrook Manor nursing home", { "Cranbrook Manor" } },
        FacilityCase { "x-to Baker 4\nBaker 4 tomorrow", {} }));

// Words for a hospital, a service or a ward, and clinical shorthand, alone.
INSTANTIATE_TEST_SUITE_P(Generic, FacilityCases,
    ::testing::Values(FacilityCase { "went to the hospital", {} }, FacilityCase { "d/c to rehab", {} },
        FacilityCase { "transferred to MICU", {} }, FacilityCase { "to cath lab", {} },
        FacilityCase { "pt went to sleep at 2200", {} }, FacilityCase { "sent to OR", {} },
        FacilityCase { "went to CCU then floor", {} }, FacilityCase { "PT TRANSFERRED FROM OUTSIDE HOSPITAL", {} },
        FacilityCase { "transferred from OSH", {} }, FacilityCase { "Hospital course: uneventful", {} },
        FacilityCase { "went to cardiac rehab", {} }, FacilityCase { "Brief hospital course by problem:", {} },
        FacilityCase { "Rec acute rehab vs home", {} }, FacilityCase { "Toilet transfer to BSC with RW", {} },
        FacilityCase { "Peritoneal dialysis: CCPD overnight", {} },
        FacilityCase { "changes in ST segments, to Peptamen 1.5 from Vital 1.5", {} },
        FacilityCase { "Progressed from HOB 60 to EOB", {} }, FacilityCase { "cord from C4 to C6", {} },
        // The columns of a form: the title before a wide gap names no clinic.
        FacilityCase { "SIGN-IN SHEET   Clinic: Ortho   Date: 11/04/25", {} },
        FacilityCase { "Rounding List     Hospital: 4 West", {} }));

} // namespace
} // namespace veilbrook
