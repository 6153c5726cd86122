#pragma once

#include <QString>

#include <functional>

namespace veilbrook {

// What the recorder and the recording cards use of the folder that holds raw,
// unredacted recordings. Every member may be called from any thread.
struct RecordingScratchAccess {
    // A fresh location for a new raw movie inside the folder; throws Error
    // when the folder cannot be made.
    std::function<QString()> makeOutputPath;
    // Removes one raw movie; refuses anything outside the folder and never
    // fails (a missing file is not an error).
    std::function<void(const QString& path)> remove;
    // Empties the folder of whatever an earlier run left in it.
    std::function<void()> sweep;

    // The folder under the user's cache.
    static RecordingScratchAccess system();
};

} // namespace veilbrook
