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

INSTANTIATE_TEST_SUITE_P(StreetsStillFound, ClinicalAddresses,
    ::testing::Values(
        RecognizerCase { "Jose gave his address: 87331 Dunajska 56, Studenec", { "87331 Dunajska 56, Studenec" } },
        RecognizerCase { "2505 Heatherleigh Suite 620", { "2505 Heatherleigh Suite 620" } },
        RecognizerCase { "lives at 48 Quarry Hill Rd, Stonebridge", { "48 Quarry Hill Rd, Stonebridge" } },
        RecognizerCase { "she lives on Hoge Wei 32", { "Hoge Wei 32" } }));

} // namespace
} // namespace veilbrook
