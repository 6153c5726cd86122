#include "Text/PhoneValidity.h"

#include <gtest/gtest.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <list>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace veilbrook {
namespace {

TEST(PhoneValidity, WorksOutValidityAsTheLibraryDoes)
{
    // Random national numbers of every length, and numbers near the library's
    // own examples (so valid ones of every type and region are met), for codes
    // of one region and codes shared by several; the answer worked out from
    // the metadata must be the library's on every one.
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    // Every code of a country; many numbers for common codes and codes shared by several regions.
    const std::set<int> closely = { 1, 44, 49, 33, 39, 34, 61, 91, 81, 86, 7, 47, 262, 358, 590, 599, 212 };
    std::set<int> codes;
    util.GetSupportedCallingCodes(&codes);
    std::set<int> global;
    util.GetSupportedGlobalNetworkCallingCodes(&global);
    for (const int code : global)
        codes.erase(code);
    ASSERT_GT(codes.size(), 200u);
    const auto numberOf = [&](int code, const std::string& digits) {
        PhoneNumber number;
        number.set_country_code(code);
        number.set_national_number(std::stoull(digits));
        // Leading zeros as the library's parser keeps them.
        if (digits.size() > 1 && digits.front() == '0') {
            number.set_italian_leading_zero(true);
            const size_t zeros = std::min(digits.find_first_not_of('0'), digits.size() - 1);
            if (zeros > 1)
                number.set_number_of_leading_zeros(int(zeros));
        }
        return number;
    };
    std::mt19937 random(20261216);
    const auto randomDigits = [&](size_t length) {
        std::string digits;
        for (size_t k = 0; k < length; ++k)
            digits.push_back(char('0' + random() % 10));
        return digits;
    };
    const std::vector<PhoneNumberUtil::PhoneNumberType> types = { PhoneNumberUtil::FIXED_LINE, PhoneNumberUtil::MOBILE,
        PhoneNumberUtil::TOLL_FREE, PhoneNumberUtil::PREMIUM_RATE, PhoneNumberUtil::SHARED_COST, PhoneNumberUtil::VOIP,
        PhoneNumberUtil::PERSONAL_NUMBER, PhoneNumberUtil::PAGER, PhoneNumberUtil::UAN, PhoneNumberUtil::VOICEMAIL };
    for (const int code : codes) {
        std::vector<std::string> numbers;
        const int randomCount = closely.count(code) ? 3000 : 1000;
        for (int k = 0; k < randomCount; ++k)
            numbers.push_back(randomDigits(1 + random() % 17));
        std::list<std::string> regions;
        util.GetRegionCodesForCountryCallingCode(code, &regions);
        for (const std::string& region : regions) {
            for (const PhoneNumberUtil::PhoneNumberType type : types) {
                PhoneNumber example;
                if (!util.GetExampleNumberForType(region, type, &example))
                    continue;
                std::string national;
                util.GetNationalSignificantNumber(example, &national);
                numbers.push_back(national);
                // The same with its tail, or one digit, changed; one longer and one shorter.
                for (int k = 0; k < 40; ++k) {
                    std::string changed = national;
                    const size_t tail = 1 + random() % changed.size();
                    changed.replace(changed.size() - tail, tail, randomDigits(tail));
                    numbers.push_back(changed);
                    changed = national;
                    changed[random() % changed.size()] = char('0' + random() % 10);
                    numbers.push_back(changed);
                }
                numbers.push_back(national + randomDigits(1));
                numbers.push_back(national.substr(0, national.size() - 1));
            }
        }
        int valid = 0;
        for (size_t k = 0; k < numbers.size(); ++k) {
            const std::string& digits = numbers[k];
            if (digits.empty())
                continue;
            const PhoneNumber number = numberOf(code, digits);
            const bool expected = util.IsValidNumber(number);
            valid += expected;
            const std::optional<bool> worked = detect::validNationalNumber(code, digits);
            ASSERT_TRUE(worked.has_value()) << code << " " << digits;
            EXPECT_EQ(*worked, expected) << "+" << code << " " << digits;
            // In each region of the code, as IsValidNumberForRegion.
            if (k % 4 != 0)
                continue;
            for (const std::string& region : regions) {
                const std::optional<bool> inRegion = detect::validNationalNumber(code, digits, region);
                ASSERT_TRUE(inRegion.has_value()) << code << " " << digits << " " << region;
                EXPECT_EQ(*inRegion, util.IsValidNumberForRegion(number, region))
                    << "+" << code << " " << digits << " " << region;
            }
        }
        EXPECT_GT(valid, closely.count(code) ? 20 : 0) << code;
    }
    for (const int code : global)
        EXPECT_FALSE(detect::validNationalNumber(code, "12345678").has_value()) << code;
    // Codes of no country, and regions of another code, are left to the library.
    EXPECT_FALSE(detect::validNationalNumber(44, "2079460000", "US").has_value());
    EXPECT_FALSE(detect::validNationalNumber(800, "12345678").has_value());
    EXPECT_FALSE(detect::validNationalNumber(999, "12345678").has_value());
}

} // namespace
} // namespace veilbrook
