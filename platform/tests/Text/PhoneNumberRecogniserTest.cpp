/*
 * Runs the recogniser, with its region fixed to "US", over short sentences and compares the phone
 * numbers it reports with the exact list each row expects. One parameterised test body serves both
 * tables, the rows with numbers to find and the rows that must yield none.
 */
#include "Text/PhoneNumberRecogniser.h"

#include "Support/RecogniserTestSupport.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;
using testing::RecogniserCase;

class PhoneNumberRecogniserCases : public ::testing::TestWithParam<RecogniserCase> { };

TEST_P(PhoneNumberRecogniserCases, FindsExactlyThePhoneNumbers)
{
    const RecogniserCase& c = GetParam();
    // The same prefixed string must go to both the search and the extraction below, since matches
    // are turned back into text by their place in it.
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    const auto found = detect::PhoneNumberRecogniser("US").find(text);
    // Whole lists are compared, so an extra match fails a row just as a missing one does.
    EXPECT_EQ(testing::matchedTexts(text, found, DataDetectorMatch::Kind::phoneNumber), c.expected) << c.text;
}

// An extension belongs to the match, as in "463-612-6138x036".
INSTANTIATE_TEST_SUITE_P(Positives, PhoneNumberRecogniserCases,
    ::testing::Values(RecogniserCase { "call (579) 888-3058 today", { "(579) 888-3058" } },
        RecogniserCase { "cell 618-226-1460, desk 905.674.3793", { "618-226-1460", "905.674.3793" } },
        RecogniserCase { "Fax: 463-612-6138x036\n", { "463-612-6138x036" } },
        RecogniserCase {
            "reach me on +41 (0)85 806 98 67 or +447700 921 916", { "+41 (0)85 806 98 67", "+447700 921 916" } },
        RecogniserCase { "intl 001-253-366-9781 ok", { "001-253-366-9781" } },
        RecogniserCase { "Phone:\n60-56-85-91\n", { "60-56-85-91" } },
        RecogniserCase { "They're not answering at 78 651 450", { "78 651 450" } },
        RecogniserCase { "registered 07700 063 966 yesterday", { "07700 063 966" } },
        RecogniserCase { "number (37) 788-063 given", { "(37) 788-063" } },
        RecogniserCase { "9469 9966 office", { "9469 9966" } },
        RecogniserCase { "Patient called 555-867-5309 twice", { "555-867-5309" } },
        RecogniserCase { "son at (555) 010-4477, daughter 1-555-123-4567", { "(555) 010-4477", "1-555-123-4567" } }));

// Some rows sit close to a positive one: "12 345 678" is grouped 2-3-3 like the accepted "78 651
// 450", and "555-867.5309" differs from "555-867-5309" by one separator.
INSTANTIATE_TEST_SUITE_P(NearMisses, PhoneNumberRecogniserCases,
    ::testing::Values(RecogniserCase { "order 1234567 shipped", {} },
        RecogniserCase { "server 172.61.42.192 down", {} }, RecogniserCase { "card 4111 1111 1111 1111", {} },
        RecogniserCase { "total 12 345 678 units", {} }, RecogniserCase { "code ABC1234567 and 555-12", {} },
        RecogniserCase { "in 1990 2000 3000 steps", {} }, RecogniserCase { "lot 555-867.5309 mixed", {} },
        RecogniserCase { "ref 555-8675-309 odd", {} }));

TEST(PhoneNumberRecogniser, DefaultRegionIsATwoLetterCode)
{
    const std::string region = detect::PhoneNumberRecogniser::defaultRegion();
    // Only the length is checked, so the test holds whichever region is returned.
    EXPECT_EQ(region.size(), 2u);
}

} // namespace
} // namespace veilbrook
