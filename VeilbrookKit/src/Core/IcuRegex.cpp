/*
 * Compiles patterns with ICU and runs them over UTF-16 text. A failed compilation yields null and,
 * on request, a sentence with the reason. For searching there are two paths: a new matcher over a
 * QString's own units, which icuFinds uses for a single yes-or-no answer, and a matcher kept per
 * thread and pattern, borrowed for the lifetime of a ReusedIcuMatcher. On both paths the matcher
 * refers to its subject without copying it, so the subject must outlive the search.
 */
#include "Core/IcuRegex.h"

#include <QStringList>

#include <climits>
#include <vector>

namespace veilbrook {

IcuUText::IcuUText(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    m_text = utext_openUChars(
        nullptr, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(m_text);
        // Null keeps the destructor from closing it a second time.
        m_text = nullptr;
    }
}

IcuUText::~IcuUText()
{
    if (m_text)
        utext_close(m_text);
}

namespace {

QString describe(UErrorCode status, const UParseError& where)
{
    QString what;
    switch (status) {
    case U_REGEX_MISMATCHED_PAREN:
        what = QStringLiteral("Mismatched parentheses");
        break;
    case U_REGEX_RULE_SYNTAX:
        what = QStringLiteral("Syntax error");
        break;
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
        what = QStringLiteral("Unrecognised backslash escape");
        break;
    case U_REGEX_PROPERTY_SYNTAX:
        what = QStringLiteral("Invalid Unicode property");
        break;
    case U_REGEX_UNIMPLEMENTED:
        what = QStringLiteral("Unsupported feature");
        break;
    case U_REGEX_MISSING_CLOSE_BRACKET:
        what = QStringLiteral("Missing closing bracket in a character class");
        break;
    case U_REGEX_INVALID_RANGE:
        what = QStringLiteral("Invalid range in a character class");
        break;
    case U_REGEX_BAD_INTERVAL:
        what = QStringLiteral("Invalid repetition count in {min,max}");
        break;
    case U_REGEX_MAX_LT_MIN:
        what = QStringLiteral("Repetition maximum is below its minimum");
        break;
    case U_REGEX_INVALID_BACK_REF:
        what = QStringLiteral("Back-reference to a group that does not exist");
        break;
    case U_REGEX_INVALID_FLAG:
        what = QStringLiteral("Invalid flag");
        break;
    case U_REGEX_LOOK_BEHIND_LIMIT:
        what = QStringLiteral("Look-behind must have a bounded length");
        break;
    case U_REGEX_SET_CONTAINS_STRING:
        what = QStringLiteral("Character class contains a string");
        break;
    case U_REGEX_NUMBER_TOO_BIG:
        what = QStringLiteral("Number too big");
        break;
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
        what = QStringLiteral("Invalid capture group name");
        break;
    case U_REGEX_PATTERN_TOO_BIG:
        what = QStringLiteral("Pattern too big");
        break;
    case U_REGEX_STACK_OVERFLOW:
        what = QStringLiteral("Pattern nested too deeply");
        break;
    default:
        what = QString::fromLatin1(u_errorName(status));
        break;
    }
    if (where.line > 0 && where.offset >= 0)
        return QStringLiteral("%1 at position %2").arg(what).arg(where.offset);
    return what;
}

} // namespace

IcuPattern compileIcuPattern(const QString& pattern, uint32_t flags, QString* reason)
{
    // ICU strings have 32-bit lengths; a longer pattern would be cut by the cast below.
    if (pattern.size() > INT32_MAX) {
        if (reason)
            *reason = QStringLiteral("Pattern too big");
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError where {};
    const icu::UnicodeString source(
        reinterpret_cast<const UChar*>(pattern.utf16()), static_cast<int32_t>(pattern.size()));
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, where, status));
    if (U_FAILURE(status) || !compiled) {
        // The reason is optional and is written on failure only.
        if (reason)
            *reason = describe(status, where);
        return nullptr;
    }
    return compiled;
}

std::unique_ptr<icu::RegexMatcher> makeIcuMatcher(const icu::RegexPattern& pattern, IcuUText& text)
{
    if (!text.ok())
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher)
        return nullptr;
    // The matcher was made without a subject and cannot search until it is given one.
    matcher->reset(text.get());
    return matcher;
}

namespace {

struct KeptMatcher {
    const icu::RegexPattern* pattern;
    std::unique_ptr<icu::RegexMatcher> matcher;
    // On the heap, so that its address, which a ReusedIcuMatcher holds, survives the vector
    // growing.
    std::unique_ptr<bool> inUse;
};

// One list per thread, because a matcher holds the state of its search; this needs no lock.
// Entries are found by the pattern's address and stay until the thread ends, so a pattern used
// here must live as long.
thread_local std::vector<KeptMatcher> t_keptMatchers;

} // namespace

ReusedIcuMatcher::ReusedIcuMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& subject)
{
    UErrorCode status = U_ZERO_ERROR;
    KeptMatcher* kept = nullptr;
    for (KeptMatcher& k : t_keptMatchers)
        if (k.pattern == &pattern)
            kept = &k;
    if (!kept) {
        std::unique_ptr<icu::RegexMatcher> made(pattern.matcher(status));
        if (U_FAILURE(status) || !made)
            return;
        t_keptMatchers.push_back({ &pattern, std::move(made), std::make_unique<bool>(false) });
        kept = &t_keptMatchers.back();
    }
    // The same pattern is already searching further up this thread. Resetting the kept matcher
    // would take the subject from that search, so this one gets its own, and m_inUse is left
    // alone.
    if (*kept->inUse) {
        m_own.reset(pattern.matcher(subject, status));
        if (U_FAILURE(status))
            m_own.reset();
        m_matcher = m_own.get();
        return;
    }
    kept->matcher->reset(subject);
    m_matcher = kept->matcher.get();
    m_inUse = kept->inUse.get();
    *m_inUse = true;
}

// Must run on the thread that constructed the object, since the flag and the matcher belong to
// that thread's list.
ReusedIcuMatcher::~ReusedIcuMatcher()
{
    if (!m_inUse)
        return;
    // Static because the kept matcher goes on referring to it after this returns, instead of to
    // the caller's subject, which may be gone by then.
    static const icu::UnicodeString nothing;
    m_matcher->reset(nothing);
    *m_inUse = false;
}

// True for a match anywhere in the value: [0-9]{2} is found in "ab12" but not in "a1". An ICU
// failure counts as not found.
bool icuFinds(const icu::RegexPattern& pattern, const QString& value)
{
    IcuUText text(value);
    auto matcher = makeIcuMatcher(pattern, text);
    if (!matcher)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

} // namespace veilbrook
