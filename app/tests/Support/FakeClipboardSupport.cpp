/*
 * Keeps clipboard contents in memory and counts reads and writes, including refused ones.
 */
#include "Support/FakeClipboardSupport.h"

namespace veilbrook::test {

std::optional<QString> FakeClipboard::readRedactableText()
{
    ++reads;
    // Runs before the checks below, so the hook can change both content and concealment for this
    // very read.
    if (onRead)
        onRead();
    if (concealed)
        return std::nullopt;
    return content;
}

bool FakeClipboard::writeText(const QString& text)
{
    ++writes;
    // A refused write leaves the earlier contents in place.
    if (refuseWrites)
        return false;
    content = text;
    imagePNG.reset();
    concealed = false;
    return true;
}

bool FakeClipboard::writeImage(const QImage& image, const QByteArray& png)
{
    ++writes;
    if (refuseWrites || image.isNull())
        return false;
    content.reset();
    imagePNG = png;
    concealed = false;
    return true;
}

void FakeClipboard::copyFromElsewhere(std::optional<QString> text, bool secret)
{
    content = std::move(text);
    concealed = secret;
}

} // namespace veilbrook::test
