/*
 * Names one scratch folder under the cache base, and hands out its path or sweeps it through a
 * description built anew on each call.
 */
#include "VeilbrookAppKit/DecryptedVideoScratch.h"

#include "VeilbrookPlatform/ScratchFolder.h"

namespace veilbrook {

namespace {

ScratchFolder folder()
{
    return { ScratchFolder::Base::cache, QStringLiteral("DecryptedVideoScratch") };
}

} // namespace

QString DecryptedVideoScratch::directory()
{
    return folder().directory();
}

void DecryptedVideoScratch::sweepOrphans()
{
    folder().sweep();
}

} // namespace veilbrook
