#pragma once

#include <QString>

namespace veilbrook {

// The cache folder that holds plain copies of saved clips while they play.
// It is marked as excluded from backups and emptied at every launch, so a
// plain copy lives at most until the application next starts. A named
// ScratchFolder: private to this user, links never followed when emptied.
class DecryptedVideoScratch {
public:
    DecryptedVideoScratch() = delete;

    // Deletes everything in the folder, whatever its name or kind. Never fails.
    static void sweepOrphans();

private:
    friend class HistoryStore;

    // "<cache>/DecryptedVideoScratch", created 0700. Throws FileError.
    static QString directory();
};

} // namespace veilbrook
