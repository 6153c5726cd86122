/*
 * Answers two kinds of question through caches: what the phone library's matcher finds in a run,
 * and what a given check says of a number. Both look up a key first and do the work only on a
 * miss.
 */
#include "Text/PhoneRunReader.h"

#include "Text/PhoneNationalShape.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <optional>

namespace veilbrook::detect::phone {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

RunReader& RunReader::shared()
{
    static RunReader reader;
    return reader;
}

RunMatches RunReader::matches(const std::string& ascii, const std::string& region)
{
    std::string key = region + '\n' + ascii;
    if (std::optional<RunMatches> seen = m_seen.find(key))
        return std::move(*seen);
    RunMatches found;
    if (NationalShape::forRegion(region)->mayHoldValidNumber(ascii)) {
        // The matcher gives up on the text after 16 candidates that turn out not to be valid
        // numbers.
        PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), ascii, region, PhoneNumberMatcher::VALID, 16);
        while (matcher.HasNext()) {
            PhoneNumberMatch m;
            if (!matcher.Next(&m))
                break;
            found.emplace_back(m.start(), m.length());
        }
    }
    m_seen.keep(std::move(key), found);
    return found;
}

bool RunReader::checked(char kind, const std::string& number, bool (*check)(const std::string&))
{
    // The kind leads the key, so one number can hold a separate answer for each check.
    std::string key = kind + number;
    if (const std::optional<bool> seen = m_checked.find(key))
        return *seen;
    const bool result = check(number);
    m_checked.keep(std::move(key), result);
    return result;
}

} // namespace veilbrook::detect::phone
