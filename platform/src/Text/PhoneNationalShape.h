#pragma once

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook::detect::phone {

class CodeValidity;

// What the phone library's matcher needs before it can accept a number
// written without "+" in one region: read that way, a number belongs to the
// region's country code and is valid there, and its national significant
// number is a window of the run's digits that ends where a group of digits
// ends and starts where a candidate of the matcher starts or just after a
// prefix the library strips (the matcher's candidates and extensions begin
// and end at the characters between groups). A candidate starts at the first
// group or after a "#" its pattern does not cross; one the library turns
// down is split into smaller ones after a slash, at a bracket, after full
// stops or after spaces (a hyphen splits only next to a space), so a group
// after a hyphen, closing bracket or "x" alone starts none
// ("001-518-640-0854" is read whole or not at all). The prefixes are the country code and the national
// prefixes, each a fixed string of digits here, and the library strips one
// only from digits that begin with it, so a window starts after a prefix only
// where the group holds that prefix. A run without such a window holds no
// valid number for the matcher, so it is not handed to it.
// A run written with "+" may also be read as the library reads such a
// number: a country code off the front of its digits (separators and
// brackets are dropped first, "+41 (0)85 …" reads "41085…"), then the
// national number, without the national prefix of the code's main country
// where it begins with it, checked against the shape of that country.
// An extension marked by a lone "x" is either taken off by the library or
// dropped like a separator; either way the "x" ends a group here. Other
// letters may be read as keypad digits, and such a run goes to the matcher.
// Each window is first matched against the general descriptions of the
// regions sharing the code, then checked by the library as a number of that
// code. Regions where this reading does not hold (an international prefix
// that is a pattern, a national prefix that rewrites the number) have no shape
// and every run goes to the matcher.
class NationalShape {
public:
    static std::shared_ptr<const NationalShape> forRegion(const std::string& region);

    // Whether some window of the digits could be a valid number of the
    // region's country code, or, written with "+", of the country code it
    // begins with. `ascii` is the run as the matcher sees it.
    bool mayHoldValidNumber(const std::string& ascii) const;

private:
    // Whether some window of the digits from one of `starts` to the end of a
    // group could be a valid number of the region's country code.
    bool holdsValidWindow(
        const std::string& digits, const std::vector<bool>& groupEnds, const std::set<int32_t>& starts) const;

    // Whether the digits after a country code, `codeLength` digits at their
    // front, could hold a valid number of it, read as the library reads a
    // number written with "+" in the code's main country (this region; the
    // codes of no country share a region name, and have no shape).
    bool mayHoldValidNumberAfterCode(
        const std::string& digits, const std::vector<bool>& groupEnds, int countryCode, int32_t codeLength) const;

    bool m_shaped = false; // false: no shape, every run may hold a number
    std::unique_ptr<icu::RegexPattern> m_pattern; // compiled where validity is left to the library
    std::set<int> m_lengths;
    std::string m_internationalPrefix;
    int m_countryCode = 0;
    bool m_prefixesKnown = false; // false: a window may start anywhere
    std::set<std::string> m_prefixes; // "" among them
    std::string m_nationalPrefix; // the region's own, when the prefixes are known
    const CodeValidity* m_validity = nullptr; // null: the library is asked

    // Whether the library holds the national significant number valid for
    // the country code, as it does for a number the matcher parsed. That
    // depends on the code and the digits alone, and what it said is kept:
    // the same number is often read with and without its country code, or
    // written in several ways.
    bool validNumber(std::string_view nationalNumber) const;

    static std::shared_ptr<const NationalShape> make(const std::string& region);
};

} // namespace veilbrook::detect::phone
