/*
 * Changes case through ICU's full mappings, which may alter the length: "ß" becomes "SS" in upper
 * case.
 */
#include "Core/UnicodeCase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace veilbrook {

namespace {
icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}
QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}
} // namespace

QString fullLowercase(const QString& text)
{
    auto u = toIcu(text);
    // The root locale keeps results independent of the user's language, such as Turkish with its
    // dotless i.
    u.toLower(icu::Locale::getRoot());
    return fromIcu(u);
}

QString fullUppercase(const QString& text)
{
    auto u = toIcu(text);
    u.toUpper(icu::Locale::getRoot());
    return fromIcu(u);
}

} // namespace veilbrook
