#pragma once

#include "VeilbrookPlatform/CuedNameTagger.h"
#include "VeilbrookPlatform/LanguageIdentifier.h"
#include "VeilbrookPlatform/NameTagger.h"

#include <QString>

#include <memory>
#include <vector>

namespace veilbrook {

// The library's languages other than English: which paragraphs of a text are
// in which of them, and the word lists and name tagger of each, read from the
// resources on first use ("languages/<code>/…").
//
// Whatever cannot be loaded falls back to English, whose detectors cover more
// of a text, never less: a missing identifier reads every text as English, and
// a language whose lists are missing has its paragraphs read as English too.
namespace LanguageSupport {

// The paragraphs of the text in a language other than English, each with that
// language; empty for an English text or when the identifier is unavailable.
std::vector<LanguageSpan> foreignSpans(const QString& text);

// The paragraphs of the whole text with their languages (English included).
std::vector<LanguageSpan> spans(const QString& text);

// Lets go of the languages kept for `text` and for the parts of it that share
// its block, once they have all been read.
void forgetSpansOf(const QString& text);

// The function words and ordinary words of a language; null when its lists
// cannot be read.
std::shared_ptr<const LanguageVocabulary> vocabulary(Language language);

// Whether a lower-cased word is a function word of one of the other languages ("merci", "bien", "nada"): written
// in lower case outside a paragraph of that language, a phrase quoted in a note rather than a given name.
bool otherLanguageFunctionWord(std::u16string_view lower);

// The cued name tagger of a language; null when its lists or the name lists
// cannot be read.
std::shared_ptr<const NameTagger> tagger(Language language, std::shared_ptr<const NameLexicon> names);

} // namespace LanguageSupport

} // namespace veilbrook
