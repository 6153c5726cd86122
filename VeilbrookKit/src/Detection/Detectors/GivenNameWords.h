#pragma once

// Private to the given-name detector: the words of a text it looks up.

#include "Core/IcuRegex.h"
#include "Core/PackedResource.h"
#include "VeilbrookKit/Locus.h"

#include <QString>

#include <optional>

namespace veilbrook {

// The words the given-name list is looked up with: the matches of
// `\b\p{L}[\p{L}'\-]+\b` in ICU's reading, in text order. A word of ASCII and
// Latin letters with such characters (or a few common signs) around it is read
// here; from any other character on, ICU's matcher reads on to the next word,
// so the words are always the pattern's.
// The text must outlive the reader and stay unchanged.
class GivenNameWords {
public:
    explicit GivenNameWords(const QString& text);

    // The next word; false after the last. Throws Error when ICU's pattern or
    // matcher cannot be made or the matcher fails.
    bool next(TextRange& word);

    // Whether a word is plain ASCII, and then the hash of its lower case
    // that the given-name list is looked up by.
    struct Plain {
        bool ascii = false;
        PackedWordHash lowerHash;
    };
    // The same, with `plain` set for the word.
    bool next(TextRange& word, Plain& plain);

private:
    bool matchFrom(qsizetype at, TextRange& word);

    const QString& m_text;
    icu::UnicodeString m_subject;
    std::optional<ReusedIcuMatcher> m_matcher; // made when first needed
    qsizetype m_at = 0;
};

} // namespace veilbrook
