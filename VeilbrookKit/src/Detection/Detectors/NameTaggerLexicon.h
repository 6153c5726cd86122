#pragma once

// Private to the detection library: the word lists behind the name tagger and
// their packed form.

#include "VeilbrookPlatform/NameLexicon.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace veilbrook {

// The tagger's word lists (resource paths) with the kind each gives its words.
// The given names of "given-names.json" come on top of these.
std::vector<std::pair<QString, NameLexicon::Kind>> nameTaggerLists();

// A digest of the bytes of every list and of the given names. Throws Error
// when one of them cannot be read.
std::uint64_t nameTaggerSourceDigest();

// The lexicon built from the text of the lists and the given names. Throws
// Error (ResourceError for the given names) when one of them cannot be used.
std::shared_ptr<NameLexicon> buildNameTaggerLexicon();

// Where the packed lexicon is looked for among the resources.
QString nameTaggerPackPath();

// The lexicon: read in place from the pack when the pack was made from lists
// with exactly the bytes of the current ones, else built from the lists.
std::shared_ptr<const NameLexicon> loadNameTaggerLexicon();

// The lexicon as loadNameTaggerLexicon gives it, or nothing when it cannot be
// had; asked once a process. For readers that only consult the lists and
// fail closed without them (the name detector itself fails the run).
const NameLexicon* nameTaggerLexiconIfReadable();

} // namespace veilbrook
