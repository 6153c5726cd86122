#include "Recording/RecordingScratchAccess.h"

#include "VeilbrookPlatform/Error.h"

namespace veilbrook {

// Until the scratch folder is in place no raw movie can be made: a recording
// fails to start with the reason, and there is nothing to remove or sweep.
RecordingScratchAccess RecordingScratchAccess::system()
{
    return RecordingScratchAccess {
        .makeOutputPath = []() -> QString { throw Error("the recording scratch folder is not available"); },
        .remove = [](const QString&) {},
        .sweep = [] {},
    };
}

} // namespace veilbrook
