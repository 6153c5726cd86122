/*
 * Lays up to three views end to end as one text, working out where each starts and refusing a
 * whole too long for 32-bit offsets.
 */
#include "Names/SegmentedText.h"

#include "VeilbrookPlatform/Error.h"

namespace veilbrook::nametagging {

SegmentedText::SegmentedText(QStringView text)
    : SegmentedText({}, text, {})
{
}

SegmentedText::SegmentedText(QStringView text, const UnitRewrite& rewrite)
    : SegmentedText({}, text, {})
{
    // Only the address is kept: the rewrite must outlive this object.
    m_rewrite = &rewrite;
}

SegmentedText::SegmentedText(QStringView before, QStringView text, QStringView after)
    : m_segments { before, text, after }
    , m_from { 0, before.size(), before.size() + text.size(), before.size() + text.size() + after.size() }
{
    if (size() > kLongestText)
        throw Error("The text is too long for the name tagger to read.");
}

} // namespace veilbrook::nametagging
