#pragma once

#include <phonenumbers/phonenumber.pb.h>
#include <unicode/regex.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook::detect {
namespace phone {

// Whether the phone library holds a national significant number valid for a
// country code, worked out from the library's own metadata the way its
// IsValidNumber does, without asking it: the library walks every region of a
// shared code and builds a matcher for each pattern it tries, which makes it
// slow. The regions of the code are taken in the library's order; the first
// whose leading digits begin the number, or, for a region without leading
// digits, that has a type for the number, is the number's region (a code of
// one region needs neither), and the number is valid when it has a type
// there. It has one when it matches the general description and one of the
// type descriptions (mobile only where its pattern differs from fixed line's);
// a description matches when it allows the number's length, if it lists
// lengths, and its pattern, if any, matches the whole number. Patterns are
// compiled the way the library compiles them, when first needed; each thread
// keeps its matchers. Codes this cannot be worked out for are left to the
// library.
class CodeValidity {
public:
    // Null: ask the library.
    static const CodeValidity* forCode(int countryCode);

    // Empty when the patterns cannot be run: ask the library.
    std::optional<bool> valid(std::string_view nationalNumber) const;

    // As the library's IsValidNumberForRegion for a number of this code and
    // one of its regions; empty for a region of another code (the library
    // turns the number down) or when the patterns cannot be run.
    std::optional<bool> validInRegion(std::string_view nationalNumber, const std::string& id) const;

private:
    struct Desc {
        std::string pattern; // while read
        std::vector<int> lengths; // empty: any
        int index = -1; // of the pattern; -1: none, nothing matches
    };

    struct Region {
        std::string id;
        int countryCode = 0;
        Desc general;
        std::vector<Desc> types; // every type but mobile
        Desc mobile;
        bool sameMobileAndFixedLine = false;
        std::optional<std::string> leadingDigitsPattern; // while read
        int leadingDigits = -1; // of the pattern; -1: none
        // At the first of several regions in a row with leading digits: the
        // alternation of their patterns, and the index past the last of them.
        int anyLeadingDigits = -1;
        size_t blockEnd = 0;
    };

    struct Matchers;
    struct Run;

    int m_countryCode = 0;
    std::vector<Region> m_regions;
    std::vector<std::string> m_patternTexts;

    Run start(std::string_view nationalNumber) const;
    mutable std::mutex m_compileMutex;
    mutable std::vector<std::unique_ptr<icu::RegexPattern>> m_patterns;
    mutable std::vector<bool> m_compileFailed;

    // Compiled when first needed, as the library compiles it; null when it
    // does not compile.
    const icu::RegexPattern* pattern(int index) const;

    static bool readDesc(std::string_view bytes, Desc* desc);

    static bool readRegion(std::string_view bytes, Region* r);

    static std::unique_ptr<CodeValidity> make(int countryCode);
};

// As the library's IsValidNumberForRegion, worked out without it where it can be.
bool validInRegion(const i18n::phonenumbers::PhoneNumber& number, const std::string& region);

} // namespace phone

// Whether the phone library's IsValidNumber (IsValidNumberForRegion, given a
// region of the code) holds a number of the country code with this national
// significant number valid, worked out from the library's metadata without
// asking it, as the recognizer does; empty where that cannot be worked out.
std::optional<bool> validNationalNumber(
    int countryCode, std::string_view nationalNumber, const std::string& region = std::string());

} // namespace veilbrook::detect
