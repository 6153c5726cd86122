#pragma once

// Private helpers over ICU's regular expressions for the detectors of this
// library. Never included from a public header.

#include <QString>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <memory>
#include <optional>

namespace veilbrook {

// A read-only UText over a QString's UTF-16 buffer, without copying. The
// QString must outlive it and stay unchanged.
class IcuUText {
public:
    explicit IcuUText(const QString& text);
    ~IcuUText();
    IcuUText(const IcuUText&) = delete;
    IcuUText& operator=(const IcuUText&) = delete;

    UText* get() { return m_text; }
    bool ok() const { return m_text != nullptr; }

private:
    UText* m_text = nullptr;
};

// A compiled pattern shared by every thread; matchers are made per use.
using IcuPattern = std::shared_ptr<const icu::RegexPattern>;

// Compiles `pattern` with `flags` (UREGEX_*). On failure returns nothing and,
// when `reason` is given, a readable description of the error.
IcuPattern compileIcuPattern(const QString& pattern, uint32_t flags = 0, QString* reason = nullptr);

// A fresh matcher of `pattern` over `text` (which must outlive it), or
// nothing when ICU refuses.
std::unique_ptr<icu::RegexMatcher> makeIcuMatcher(const icu::RegexPattern& pattern, IcuUText& text);

// A matcher of `pattern` over `subject` for the life of this object. Making
// a matcher costs more than running a short text, so each thread keeps one per
// pattern and lends it out, pointing it at the subject and letting go of the
// subject afterwards; a nested use of the same pattern gets a matcher of its own.
// `pattern` must outlive the thread (the library's fixed patterns do).
class ReusedIcuMatcher {
public:
    ReusedIcuMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& subject);
    ~ReusedIcuMatcher();
    ReusedIcuMatcher(const ReusedIcuMatcher&) = delete;
    ReusedIcuMatcher& operator=(const ReusedIcuMatcher&) = delete;

    // Nothing when ICU refused to make a matcher.
    icu::RegexMatcher* get() const { return m_matcher; }

private:
    icu::RegexMatcher* m_matcher = nullptr;
    bool* m_inUse = nullptr;
    std::unique_ptr<icu::RegexMatcher> m_own;
};

// Whether the whole of `value` has the shape of the pattern (searched once,
// no options; the patterns used here are anchored at both ends).
bool icuFinds(const icu::RegexPattern& pattern, const QString& value);

} // namespace veilbrook
