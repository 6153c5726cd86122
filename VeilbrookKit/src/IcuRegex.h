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

// Whether the whole of `value` has the shape of the pattern (searched once,
// no options; the patterns used here are anchored at both ends).
bool icuFinds(const icu::RegexPattern& pattern, const QString& value);

} // namespace veilbrook
