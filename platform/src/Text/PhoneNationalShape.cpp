#include "Text/PhoneNationalShape.h"

#include "Text/PhoneMetadata.h"
#include "Text/PhoneValidity.h"
#include "Text/SharedAnswers.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace veilbrook::detect::phone {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

std::shared_ptr<const NationalShape> NationalShape::forRegion(const std::string& region)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const NationalShape>> shapes;
    const std::lock_guard lock(mutex);
    auto& shape = shapes[region];
    if (!shape)
        shape = make(region);
    return shape;
}

bool NationalShape::mayHoldValidNumber(const std::string& ascii) const
{
    if (!m_shaped)
        return true;
    std::string digits;
    std::vector<int32_t> groupStarts; // of the groups that may start a candidate
    std::vector<bool> groupEnds; // by position in the digits
    digits.reserve(ascii.size());
    bool plus = false;
    int letters = 0;
    bool split = false; // since the last digit, a character a candidate is split at
    for (size_t k = 0; k < ascii.size(); ++k) {
        const char c = ascii[k];
        if (c >= '0' && c <= '9') {
            if ((k == 0 || ascii[k - 1] < '0' || ascii[k - 1] > '9') && (digits.empty() || split))
                groupStarts.push_back(int32_t(digits.size()));
            split = false;
            digits.push_back(c);
            groupEnds.resize(digits.size() + 1);
            groupEnds[digits.size()] = k + 1 == ascii.size() || ascii[k + 1] < '0' || ascii[k + 1] > '9';
        } else if (c == '+') {
            // Right before the first digit, "+" has them read with a
            // country code; anywhere else the library may read the digits
            // after it without one (an inner match after "(" or "/").
            if (k != 0 || ascii.size() < 2 || ascii[1] < '0' || ascii[1] > '9')
                return true;
            plus = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if ((c != 'x' && c != 'X') || ++letters > 1)
                return true; // letters the library may read as keypad digits
        } else if (c == ' ' || c == '/' || c == '(' || c == '.' || c == '#') {
            split = true;
        }
    }
    if (digits.find(m_internationalPrefix) != std::string::npos)
        return true;
    // Where windows may start: at a group that may start a candidate, or
    // after a prefix the group begins with ("503802053770" holds no
    // window after "50"); anywhere when the prefixes are not known. The
    // group after "+" is read with a country code (see below), or with
    // the region's own when the library finds none there; it starts no
    // national number.
    const std::string code = std::to_string(m_countryCode);
    std::set<int32_t> starts;
    for (const int32_t start : groupStarts) {
        if (!m_prefixesKnown) {
            for (int32_t at = start; at < int32_t(digits.size()); ++at)
                starts.insert(at);
        }
        for (const std::string& prefix : m_prefixes) {
            if (plus && start == 0 && prefix.compare(0, code.size(), code) != 0)
                continue;
            if (digits.compare(size_t(start), prefix.size(), prefix) == 0)
                starts.insert(start + int32_t(prefix.size()));
        }
    }
    if (holdsValidWindow(digits, groupEnds, starts))
        return true;
    // The library reads no country code off digits that begin with "0";
    // codes of one to three digits are tried, each against its country.
    if (!plus || digits.empty() || digits.front() == '0')
        return false;
    for (size_t length = 1; length <= 3 && length < digits.size(); ++length) {
        const int country = std::stoi(digits.substr(0, length));
        const std::string main = mainRegionFor(country);
        if (main != "ZZ" && forRegion(main)->mayHoldValidNumberAfterCode(digits, groupEnds, country, int32_t(length)))
            return true;
    }
    return false;
}

bool NationalShape::holdsValidWindow(
    const std::string& digits, const std::vector<bool>& groupEnds, const std::set<int32_t>& starts) const
{
    // A number the library holds valid fits the shape (the general
    // description of its region), so the shape is matched first only
    // where the library is asked: the answer worked out without it
    // costs less than matching the shape.
    const icu::UnicodeString subject(digits.c_str(), int32_t(digits.size()), US_INV);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher;
    if (!m_validity) {
        matcher.reset(m_pattern->matcher(subject, status));
        if (U_FAILURE(status) || !matcher)
            return true;
    }
    // Each window is a region of the digits, matched whole.
    for (const int32_t start : starts) {
        for (const int length : m_lengths) {
            const int32_t end = start + length;
            if (end > int32_t(digits.size()))
                break;
            if (!groupEnds[size_t(end)])
                continue;
            bool fits = true;
            if (matcher) {
                matcher->region(start, end, status);
                fits = U_SUCCESS(status) && matcher->matches(status);
            }
            if (U_FAILURE(status) || (fits && validNumber(std::string_view(digits).substr(start, length))))
                return true;
        }
    }
    return false;
}

bool NationalShape::mayHoldValidNumberAfterCode(
    const std::string& digits, const std::vector<bool>& groupEnds, int countryCode, int32_t codeLength) const
{
    if (!m_shaped || m_countryCode != countryCode)
        return true;
    std::set<int32_t> starts = { codeLength };
    if (!m_prefixesKnown) {
        for (int32_t at = codeLength; at < int32_t(digits.size()); ++at)
            starts.insert(at);
    } else if (digits.compare(size_t(codeLength), m_nationalPrefix.size(), m_nationalPrefix) == 0) {
        starts.insert(codeLength + int32_t(m_nationalPrefix.size()));
    }
    return holdsValidWindow(digits, groupEnds, starts);
}

bool NationalShape::validNumber(std::string_view nationalNumber) const
{
    static SharedAnswers<bool> told;
    std::string key = std::to_string(m_countryCode) + ' ';
    key += nationalNumber;
    if (const std::optional<bool> seen = told.find(key))
        return *seen;
    PhoneNumber number;
    number.set_country_code(m_countryCode);
    uint64_t value = 0;
    for (const char c : nationalNumber)
        value = value * 10 + uint64_t(c - '0');
    number.set_national_number(value);
    // Leading zeros are kept the way the library's parser keeps them.
    if (nationalNumber.size() > 1 && nationalNumber.front() == '0') {
        number.set_italian_leading_zero(true);
        int zeros = 1;
        while (zeros < int(nationalNumber.size()) - 1 && nationalNumber[size_t(zeros)] == '0')
            ++zeros;
        if (zeros > 1)
            number.set_number_of_leading_zeros(zeros);
    }
    const std::optional<bool> fast = m_validity ? m_validity->valid(nationalNumber) : std::nullopt;
    const bool valid = fast ? *fast : PhoneNumberUtil::GetInstance()->IsValidNumber(number);
    told.keep(std::move(key), valid);
    return valid;
}

std::shared_ptr<const NationalShape> NationalShape::make(const std::string& region)
{
    auto shape = std::make_shared<NationalShape>();
    const std::vector<RegionEntry>& entries = regionEntries();
    const auto entry
        = std::find_if(entries.begin(), entries.end(), [&](const RegionEntry& e) { return e.id == region; });
    if (entry == entries.end() || entry->countryCode <= 0)
        return shape;
    const auto ofCode = regionsOfCode(entry->countryCode);
    if (!ofCode)
        return shape;
    const std::vector<RegionFacts>& regions = *ofCode;
    const auto home
        = std::find_if(regions.begin(), regions.end(), [&](const RegionFacts& r) { return r.id == region; });
    if (home == regions.end() || home->countryCode <= 0 || home->rewritesNationalNumber)
        return shape;
    const std::string& idd = home->internationalPrefix;
    if (idd.empty() || !std::all_of(idd.begin(), idd.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return shape;
    // A number written with the country code is read with the national
    // prefix of the code's main country too.
    const std::string mainRegion = mainRegionFor(home->countryCode);
    const RegionFacts* main = &*home;
    std::string pattern;
    std::set<int> lengths;
    for (const RegionFacts& r : regions) {
        if (r.id == mainRegion) {
            if (r.rewritesNationalNumber)
                return shape;
            main = &r;
        }
        if (!r.generalPattern || r.generalLengths.empty())
            return shape;
        std::string lengthsOf;
        for (const int length : r.generalLengths) {
            if (length <= 0 || length > 17)
                return shape;
            lengths.insert(length);
            lengthsOf += (lengthsOf.empty() ? "" : "|") + std::string("[0-9]{") + std::to_string(length) + "}";
        }
        pattern += (pattern.empty() ? "" : "|") + std::string("(?:(?=(?:") + lengthsOf + ")$)(?:" + *r.generalPattern
            + "))";
    }
    // The pattern is only matched where the library is asked whether a
    // window is valid (see holdsValidWindow).
    shape->m_validity = CodeValidity::forCode(home->countryCode);
    if (!shape->m_validity) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        shape->m_pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parse, status));
        if (U_FAILURE(status) || !shape->m_pattern)
            return shape;
    }
    shape->m_shaped = true;
    shape->m_lengths = std::move(lengths);
    shape->m_internationalPrefix = idd;
    shape->m_countryCode = home->countryCode;
    // What the library may strip off the start of a candidate: the
    // country code, then a national prefix (the region's, then the main
    // country's); or the region's national prefix alone. Known only
    // where national prefixes are plain digits.
    const std::string& homePrefix = home->nationalPrefixForParsing;
    const std::string& mainPrefix = main->nationalPrefixForParsing;
    if (std::all_of(homePrefix.begin(), homePrefix.end(), [](char c) { return c >= '0' && c <= '9'; })
        && std::all_of(mainPrefix.begin(), mainPrefix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const std::string code = std::to_string(home->countryCode);
        shape->m_prefixesKnown = true;
        shape->m_prefixes
            = { std::string(), homePrefix, code, code + homePrefix, code + mainPrefix, code + homePrefix + mainPrefix };
        shape->m_nationalPrefix = homePrefix;
    }
    return shape;
}

} // namespace veilbrook::detect::phone
