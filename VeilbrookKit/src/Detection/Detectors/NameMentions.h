#pragma once

// Private to the name tagger detector: a name found on evidence is a name wherever else it stands in the text.

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookPlatform/LanguageIdentifier.h"
#include "VeilbrookPlatform/NameLexicon.h"

#include <QString>

#include <vector>

namespace veilbrook {

// Adds to `names` (the tagger's findings over `text`) every other mention of a person's name that the text
// establishes, in any letter case, as a finding of its own:
// - a name is established by a finding of the `name` type of two words or more that holds a listed given name or
//   surname, or of one word right after a title or a label ("Dr KOVAC", "Caller: Hope", "Kids: Willow");
// - its mentions are each of its words alone that is a listed name or in no list (not an ordinary word alone, a
//   particle or an initial: "Archer", "FAITH", "meiling"), and the log-in names made of it: surname and initial
//   either way round, given name and surname run together ("parkl", "lpark", "lilypark");
// - a mention is a word of its own (letters with no letter or digit glued on either side but a log-in's
//   digits), and one that overlaps a finding already made is left to that finding; in a paragraph of another
//   language (`foreign`, as foreignSpans gives them) a mention in lower case that is an ordinary word there
//   ("dolores" after "María Dolores Sánchez") is that word.
// Texts longer than the detector's chunks are read a chunk at a time, so a name counts within its chunk here, and
// withNamesOfEveryChunk carries it to the others.
std::vector<DetectedEntity> withNameMentions(std::vector<DetectedEntity> names, const QString& text,
    const NameLexicon& lexicon, const std::vector<LanguageSpan>& foreign);

// The same over a whole text whose chunks were read one at a time (`names` being every chunk's findings, their
// mentions among them; the paragraphs of other languages found only when a mention in lower case needs them), for
// the names whose own evidence is strong: a title or a label pointing at them, a given
// name and a surname, or a listed name that is no ordinary word. Words of no list found together ("Salter-Harris")
// stay names of their own chunk only, as they are the weakest evidence a name has and the likeliest to be wrong.
std::vector<DetectedEntity> withNamesOfEveryChunk(
    std::vector<DetectedEntity> names, const QString& text, const NameLexicon& lexicon);

// Whether a title, a label or a relation word points at the name starting at `start` of `text` ("Dr Addison",
// "Caller: Hope", "daughter, joy").
bool pointedAtName(const QString& text, qsizetype start);

// Where a text finding stands, and whether it is a person's name: all withNamesOfEveryChunk reads of the findings.
struct NameSpot {
    TextRange range;
    bool person = false;
};

// The spots of the text findings among `findings`, in order.
std::vector<NameSpot> nameSpotsOf(const std::vector<DetectedEntity>& findings);

// The mentions withNamesOfEveryChunk adds to the findings at `found` (every chunk's, in order), in the order it adds
// them: the chunks' findings need not be held meanwhile.
std::vector<DetectedEntity> namesOfEveryChunk(
    const std::vector<NameSpot>& found, const QString& text, const NameLexicon& lexicon);

// `names` without what no person's name is: a finding that spans a tab is cut there, as a name never does (a list
// label and the paragraph after it, two cells of a row), each part a finding of its own unless all its words are
// ordinary words ("Rosalind<tab>Follow up" keeps "Rosalind"); a word made of chemical element symbols with two
// capitals or more ("AgAgCl", "NaCl") is a formula, and a finding of such words only is dropped.
std::vector<DetectedEntity> withoutTabsAndFormulas(
    std::vector<DetectedEntity> names, const QString& text, const NameLexicon& lexicon);

// Adds to `names` the places that are ordinary words, where a cue points at them, as `other` findings labelled
// "PLACE" that overlap no finding already made: one to three capitalised words after "lives in", "resides in",
// "moved to", "relocated to", "at home," ("lives in Mobile", "pt at home, Reading"), and a capitalised word before
// a comma and a state's code that is no clinical or professional abbreviation, or any code followed by a ZIP
// code ("Florence, SC", "Normal, IL 61761").
std::vector<DetectedEntity> withCuedPlaces(std::vector<DetectedEntity> names, const QString& text);

} // namespace veilbrook
