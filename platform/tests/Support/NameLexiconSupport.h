#pragma once

#include "VeilbrookPlatform/NameLexicon.h"

#include <memory>

namespace veilbrook::testing {

// The lexicon the library ships, read from the source tree's resource folder.
std::shared_ptr<const NameLexicon> shippedNameLexicon();

} // namespace veilbrook::testing
