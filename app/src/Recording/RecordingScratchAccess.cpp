/*
 * Binds the three scratch-folder callbacks to static functions of RecordingScratchFolder; the
 * lambdas capture nothing, so copies of the struct behave alike.
 */
#include "Recording/RecordingScratchAccess.h"

#include "VeilbrookAppKit/RecordingScratchFolder.h"

namespace veilbrook {

RecordingScratchAccess RecordingScratchAccess::system()
{
    return RecordingScratchAccess {
        .makeOutputPath = [] { return RecordingScratchFolder::createFile(); },
        .remove = [](const QString& path) { RecordingScratchFolder::remove(path); },
        .sweep = [] { RecordingScratchFolder::sweep(); },
    };
}

} // namespace veilbrook
