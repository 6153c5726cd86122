/*
 * Looks a word up in the cue table at construction, leaving one number to compare.
 */
#include "Names/WordShape.h"

#include "Names/CueTable.h"
#include "VeilbrookPlatform/NameLexicon.h"

namespace veilbrook::nametagging {

KnownWord::KnownWord(std::u16string_view lower)
{
    // Hashed once, for both the lookup and the fallback key.
    const std::size_t hash = NameLexicon::hash(lower);
    const std::uint32_t cue = cueTable().find(lower, hash);
    hasCue = cue != 0;
    cueOrKey = hasCue ? cue : static_cast<std::uint32_t>(hash);
}

} // namespace veilbrook::nametagging
