/*
 * Decides whether a national number is valid, with patterns read from the phone library's metadata
 * and run by ICU. The first request for a calling code builds its regions and pattern texts under
 * a lock and keeps them. A check then loads the number into the calling thread's own matchers and
 * tests region descriptions against it. Compiled patterns are shared between threads, matchers are
 * not. An empty optional means this code cannot decide: the free validInRegion then asks the
 * library, while validNationalNumber passes it to its caller.
 */
#include "Text/PhoneValidity.h"

#include "Text/PhoneMetadata.h"

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>

namespace veilbrook::detect {
namespace phone {

using i18n::phonenumbers::PhoneMetadata;
using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// One thread's working state for one calling code. The ICU matchers refer to subject without
// copying it, so it is declared first and thereby destroyed after them.
struct CodeValidity::Matchers {
    icu::UnicodeString subject;
    std::vector<std::unique_ptr<icu::RegexMatcher>> byPattern;
};

// One number being checked on one thread.
struct CodeValidity::Run {
    const CodeValidity* code;
    Matchers* matchers;
    int length;

    // Whole: as the library's full match; else as its match at the start.
    std::optional<bool> matches(int index, bool whole)
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher>& matcher = matchers->byPattern[size_t(index)];
        // A matcher is made the first time this thread needs the pattern, then reused for later
        // numbers.
        if (!matcher) {
            const icu::RegexPattern* pattern = code->pattern(index);
            if (!pattern)
                return std::nullopt;
            matcher.reset(pattern->matcher(status));
            if (U_FAILURE(status) || !matcher) {
                matcher.reset();
                return std::nullopt;
            }
        }
        // The reset is needed for every test: it rewinds the matcher and takes in the number
        // start() last put into subject.
        matcher->reset(matchers->subject);
        const bool found = whole ? matcher->matches(status) : matcher->lookingAt(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return found;
    }

    std::optional<bool> matchesDesc(const Desc& desc)
    {
        // The length is compared before any pattern runs: with lengths {10}, a nine-digit number
        // is refused here. An empty list sets no limit.
        if (!desc.lengths.empty() && std::find(desc.lengths.begin(), desc.lengths.end(), length) == desc.lengths.end())
            return false;
        if (desc.index < 0)
            return false;
        return matches(desc.index, true);
    }

    std::optional<bool> hasType(const Region& region)
    {
        // The general description gates the rest: a number that fails it, or cannot be tested
        // against it, is not tried against any type.
        const std::optional<bool> general = matchesDesc(region.general);
        if (!general || !*general)
            return general;
        for (const Desc& type : region.types) {
            const std::optional<bool> typed = matchesDesc(type);
            if (!typed || *typed)
                return typed;
        }
        // The fixed-line description is among the types already tried, so where mobile shares its
        // pattern another test could not change the answer.
        if (region.sameMobileAndFixedLine)
            return false;
        return matchesDesc(region.mobile);
    }
};

const CodeValidity* CodeValidity::forCode(int countryCode)
{
    static std::mutex mutex;
    // Kept to the end of the process: threads' matchers refer to its patterns.
    static auto* const codes = new std::map<int, std::unique_ptr<CodeValidity>>();
    // The lock is held while make() runs, so a code is built once and other callers wait for it. A
    // null result is stored too, which keeps a code that could not be built from being tried
    // again.
    const std::lock_guard lock(mutex);
    const auto [it, added] = codes->try_emplace(countryCode);
    if (added)
        it->second = make(countryCode);
    return it->second.get();
}

std::optional<bool> CodeValidity::valid(std::string_view nationalNumber) const
{
    Run run = start(nationalNumber);
    // With a single region there is nothing to choose between, so its leading digits are not
    // consulted.
    if (m_regions.size() == 1)
        return run.hasType(m_regions.front());
    for (size_t k = 0; k < m_regions.size(); ++k) {
        const Region& region = m_regions[k];
        if (region.anyLeadingDigits >= 0) {
            // None of the regions up to blockEnd can be the number's.
            const std::optional<bool> any = run.matches(region.anyLeadingDigits, false);
            if (!any)
                return std::nullopt;
            if (!*any) {
                // The loop's ++k follows, so this lands on blockEnd: for a block covering regions
                // 1 to 4, blockEnd is 5, k becomes 4 and the next region looked at is 5.
                k = region.blockEnd - 1;
                continue;
            }
        }
        if (region.leadingDigits >= 0) {
            const std::optional<bool> begins = run.matches(region.leadingDigits, false);
            if (!begins)
                return std::nullopt;
            // Leading digits settle which region the number belongs to, so its answer is final
            // even when it is no; later regions are not tried.
            if (*begins)
                return run.hasType(region);
            continue;
        }
        // A region without leading digits claims the number only by matching one of its types; a
        // plain no moves on to the next region.
        const std::optional<bool> typed = run.hasType(region);
        if (!typed || *typed)
            return typed;
    }
    return false;
}

std::optional<bool> CodeValidity::validInRegion(std::string_view nationalNumber, const std::string& id) const
{
    const auto region = std::find_if(m_regions.begin(), m_regions.end(), [&](const Region& r) { return r.id == id; });
    // A region that does not belong to this calling code gives no answer rather than a no.
    if (region == m_regions.end())
        return std::nullopt;
    return start(nationalNumber).hasType(*region);
}

// The returned Run points into this thread's state, so a later start() for the same code on the
// same thread replaces the number under it. Finish one Run before starting another.
CodeValidity::Run CodeValidity::start(std::string_view nationalNumber) const
{
    thread_local std::map<int, Matchers> perThread;
    Matchers& matchers = perThread[m_countryCode];
    if (matchers.byPattern.empty())
        matchers.byPattern.resize(m_patterns.size());
    matchers.subject = icu::UnicodeString(nationalNumber.data(), int32_t(nationalNumber.size()), US_INV);
    return Run { this, &matchers, int(nationalNumber.size()) };
}

const icu::RegexPattern* CodeValidity::pattern(int index) const
{
    // Patterns are compiled on first use by whichever thread gets here first. The pointer may be
    // used after the lock is released, because a compiled pattern is not replaced and the vector
    // keeps its size after make().
    const std::lock_guard lock(m_compileMutex);
    std::unique_ptr<icu::RegexPattern>& compiled = m_patterns[size_t(index)];
    if (!compiled && !m_compileFailed[size_t(index)]) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        compiled.reset(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(m_patternTexts[size_t(index)]), 0, parse, status));
        if (U_FAILURE(status) || !compiled) {
            compiled.reset();
            // The failure is remembered so that later numbers don't compile the same text again.
            m_compileFailed[size_t(index)] = true;
        }
    }
    return compiled.get();
}

bool CodeValidity::readDesc(std::string_view bytes, Desc* desc)
{
    std::optional<std::string> pattern;
    if (!readDescription(bytes, &pattern, &desc->lengths))
        return false;
    if (pattern)
        desc->pattern = std::move(*pattern);
    return true;
}

// Walks the serialized fields of one region's metadata. Wire type 2 is a length-prefixed field, 0
// a varint; a known field with another wire type falls through to the skip at the end. An
// unreadable description fails the whole region.
bool CodeValidity::readRegion(std::string_view bytes, Region* r)
{
    // The type descriptions the library checks besides mobile.
    static const std::array<int, 9> kTypes = { PhoneMetadata::kPremiumRateFieldNumber,
        PhoneMetadata::kTollFreeFieldNumber, PhoneMetadata::kSharedCostFieldNumber, PhoneMetadata::kVoipFieldNumber,
        PhoneMetadata::kPersonalNumberFieldNumber, PhoneMetadata::kPagerFieldNumber, PhoneMetadata::kUanFieldNumber,
        PhoneMetadata::kVoicemailFieldNumber, PhoneMetadata::kFixedLineFieldNumber };
    // One slot for each entry of kTypes, in the same order, so the position found in kTypes is
    // also the index into types.
    r->types.assign(kTypes.size(), Desc());
    WireReader region(bytes);
    uint32_t field = 0;
    uint32_t wireType = 0;
    while (region.next(&field, &wireType)) {
        uint64_t value = 0;
        std::string_view text;
        const auto type = std::find(kTypes.begin(), kTypes.end(), int(field));
        if (field == PhoneMetadata::kIdFieldNumber && wireType == 2 && region.bytes(&text)) {
            r->id.assign(text);
        } else if (field == PhoneMetadata::kCountryCodeFieldNumber && wireType == 0 && region.varint(&value)) {
            // A negative int32 is written as a 64-bit varint, so the value is cut to 32 bits
            // before it is read as signed.
            r->countryCode = int(int32_t(uint32_t(value)));
        } else if (field == PhoneMetadata::kSameMobileAndFixedLinePatternFieldNumber && wireType == 0
            && region.varint(&value)) {
            r->sameMobileAndFixedLine = value != 0;
        } else if (field == PhoneMetadata::kLeadingDigitsFieldNumber && wireType == 2 && region.bytes(&text)) {
            r->leadingDigitsPattern = std::string(text);
        } else if (field == PhoneMetadata::kGeneralDescFieldNumber && wireType == 2 && region.bytes(&text)) {
            if (!readDesc(text, &r->general))
                return false;
        } else if (field == PhoneMetadata::kMobileFieldNumber && wireType == 2 && region.bytes(&text)) {
            if (!readDesc(text, &r->mobile))
                return false;
        } else if (type != kTypes.end() && wireType == 2 && region.bytes(&text)) {
            if (!readDesc(text, &r->types[size_t(type - kTypes.begin())]))
                return false;
        } else {
            region.skip(wireType);
        }
    }
    return !region.failed();
}

// Builds all of a code's regions or none: a single region that is missing, listed twice,
// unreadable or at odds with its entry gives null. A partial list could turn a valid number into a
// no.
std::unique_ptr<CodeValidity> CodeValidity::make(int countryCode)
{
    std::list<std::string> ids;
    PhoneNumberUtil::GetInstance()->GetRegionCodesForCountryCallingCode(countryCode, &ids);
    if (ids.empty())
        return nullptr;
    auto code = std::make_unique<CodeValidity>();
    code->m_countryCode = countryCode;
    std::map<std::string, int> indexOf;
    // Equal pattern texts share one index, so each is compiled once per code and needs one matcher
    // per thread. Adding "a", "b", "a" yields 0, 1, 0.
    auto add = [&](const std::string& text) {
        const auto [it, added] = indexOf.try_emplace(text, int(code->m_patternTexts.size()));
        if (added)
            code->m_patternTexts.push_back(text);
        return it->second;
    };
    for (const std::string& id : ids) {
        // Regions of no country are kept by code, not by name.
        if (id == "001" || id == "ZZ")
            return nullptr;
        const RegionEntry* found = nullptr;
        for (const RegionEntry& e : regionEntries()) {
            if (e.id != id)
                continue;
            if (found)
                return nullptr;
            found = &e;
        }
        Region region;
        if (!found || !readRegion(found->bytes, &region) || region.id != id || region.countryCode != countryCode)
            return nullptr;
        for (Desc* desc : { &region.general, &region.mobile }) {
            if (!desc->pattern.empty())
                desc->index = add(desc->pattern);
        }
        for (Desc& desc : region.types) {
            if (!desc.pattern.empty())
                desc.index = add(desc.pattern);
        }
        if (region.leadingDigitsPattern)
            region.leadingDigits = add(*region.leadingDigitsPattern);
        // The order of the library's region list is kept, since valid() stops at the first region
        // that claims the number.
        code->m_regions.push_back(std::move(region));
    }
    // Regions in a row with leading digits are passed over at once when
    // none of their patterns begins the number: an alternation begins it
    // exactly when one of its parts does. Only patterns of digits,
    // classes, groups and counts are joined (no anchors, flags, back
    // references or looking around, which joining could change).
    const auto joinable = [](const std::string& pattern) {
        int depth = 0; // of groups, which must close where they open
        bool inClass = false;
        for (size_t k = 0; k < pattern.size(); ++k) {
            const char c = pattern[k];
            if (c >= '0' && c <= '9') {
                continue;
            } else if (c == '\\') {
                // The only escape let through is \d; a backslash at the very end is refused as
                // well.
                if (++k == pattern.size() || pattern[k] != 'd')
                    return false;
            } else if (inClass) {
                if (c == ']')
                    inClass = false;
                else if (c != '-')
                    return false;
            } else if (c == '[') {
                inClass = true;
            } else if (c == '(') {
                ++depth;
                if (pattern.compare(k + 1, 1, "?") == 0) {
                    // "(?:" is the only special group accepted; lookahead such as "(?=" and flags
                    // such as "(?i)" are refused here.
                    if (pattern.compare(k + 1, 2, "?:") != 0)
                        return false;
                    k += 2;
                }
            } else if (c == ')') {
                // Counting alone would accept ")(", whose first bracket would close the group the
                // pattern gets wrapped in.
                if (--depth < 0)
                    return false;
            } else if (std::string_view("|?{},*+").find(c) == std::string_view::npos) {
                return false;
            }
        }
        return depth == 0 && !inClass;
    };
    std::vector<Region>& regions = code->m_regions;
    for (size_t first = 0; first < regions.size();) {
        size_t end = first;
        std::string any;
        bool join = true;
        while (end < regions.size() && regions[end].leadingDigitsPattern) {
            const std::string& pattern = *regions[end].leadingDigitsPattern;
            join = join && joinable(pattern);
            // The group keeps a pattern's own alternatives together: "2|3" followed by "4" becomes
            // "(?:2|3)|(?:4)".
            any += (any.empty() ? "" : "|") + std::string("(?:") + pattern + ")";
            ++end;
        }
        // A block of one gains nothing, as the joined test would only repeat that region's own.
        if (end - first >= 2 && join) {
            regions[first].anyLeadingDigits = add(any);
            regions[first].blockEnd = end;
        }
        // Where the region at first has no leading digits, end equals first and the scan must
        // still move by one. With leading digits in regions 1 to 3 only, first goes 0, 1, 4.
        first = std::max(end, first + 1);
    }
    // Sized only after the last add(), so that every index handed out has its slot in both
    // vectors.
    code->m_patterns.resize(code->m_patternTexts.size());
    code->m_compileFailed.assign(code->m_patternTexts.size(), false);
    return code;
}

bool validInRegion(const PhoneNumber& number, const std::string& region)
{
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    if (const CodeValidity* code = CodeValidity::forCode(number.country_code())) {
        std::string nationalNumber;
        // The national number is taken as a string because leading zeros, which the numeric field
        // cannot hold, count for lengths and patterns.
        util.GetNationalSignificantNumber(number, &nationalNumber);
        if (const std::optional<bool> valid = code->validInRegion(nationalNumber, region))
            return *valid;
    }
    return util.IsValidNumberForRegion(number, region);
}

} // namespace phone

std::optional<bool> validNationalNumber(int countryCode, std::string_view nationalNumber, const std::string& region)
{
    const phone::CodeValidity* code = phone::CodeValidity::forCode(countryCode);
    if (!code)
        return std::nullopt;
    // An empty region asks whether the number is valid in any region that shares the calling code.
    return region.empty() ? code->valid(nationalNumber) : code->validInRegion(nationalNumber, region);
}

} // namespace veilbrook::detect
