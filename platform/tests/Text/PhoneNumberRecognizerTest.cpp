#include "Text/PhoneNumberRecognizer.h"

#include "Support/RecognizerTestSupport.h"

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using testing::kShiftingPrefix;
using testing::RecognizerCase;

class PhoneNumberRecognizerCases : public ::testing::TestWithParam<RecognizerCase> { };

TEST_P(PhoneNumberRecognizerCases, FindsExactlyThePhoneNumbers)
{
    const RecognizerCase& c = GetParam();
    const QString text = kShiftingPrefix + QString::fromUtf8(c.text);
    const auto found = detect::PhoneNumberRecognizer("US").find(text);
    EXPECT_EQ(testing::matchedTexts(text, found, DataDetectorMatch::Kind::phoneNumber), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Positives, PhoneNumberRecognizerCases,
    ::testing::Values(RecognizerCase { "call (579) 888-3058 today", { "(579) 888-3058" } },
        RecognizerCase { "cell 618-226-1460, desk 905.674.3793", { "618-226-1460", "905.674.3793" } },
        RecognizerCase { "Fax: 463-612-6138x036\n", { "463-612-6138x036" } },
        RecognizerCase {
            "reach me on +41 (0)85 806 98 67 or +447700 921 916", { "+41 (0)85 806 98 67", "+447700 921 916" } },
        RecognizerCase { "intl 001-253-366-9781 ok", { "001-253-366-9781" } },
        RecognizerCase { "Phone:\n60-56-85-91\n", { "60-56-85-91" } },
        RecognizerCase { "They're not answering at 78 651 450", { "78 651 450" } },
        RecognizerCase { "registered 07700 063 966 yesterday", { "07700 063 966" } },
        RecognizerCase { "number (37) 788-063 given", { "(37) 788-063" } },
        RecognizerCase { "9469 9966 office", { "9469 9966" } },
        RecognizerCase { "Patient called 555-867-5309 twice", { "555-867-5309" } },
        RecognizerCase { "son at (555) 010-4477, daughter 1-555-123-4567", { "(555) 010-4477", "1-555-123-4567" } },
        // Seven digits valid in one country sharing the code; a shorter run the library is spared must still
        // be found when a wider reading takes it.
        RecognizerCase { "line 310-1234 open", { "310-1234" } },
        RecognizerCase { "dial 01144 20 7946 0958", { "01144 20 7946 0958" } }));

INSTANTIATE_TEST_SUITE_P(NearMisses, PhoneNumberRecognizerCases,
    ::testing::Values(RecognizerCase { "order 1234567 shipped", {} },
        RecognizerCase { "server 172.61.42.192 down", {} }, RecognizerCase { "card 4111 1111 1111 1111", {} },
        RecognizerCase { "total 12 345 678 units", {} }, RecognizerCase { "code ABC1234567 and 555-12", {} },
        RecognizerCase { "in 1990 2000 3000 steps", {} }, RecognizerCase { "lot 555-867.5309 mixed", {} },
        RecognizerCase { "ref 555-8675-309 odd", {} }, RecognizerCase { "line 210-1234 open", {} }));

TEST(PhoneNumberRecognizer, DefaultRegionIsATwoLetterCode)
{
    const std::string region = detect::PhoneNumberRecognizer::defaultRegion();
    EXPECT_EQ(region.size(), 2u);
}

} // namespace
} // namespace veilbrook
