#pragma once

#include "VeilbrookPlatform/RecognizedTextLine.h"

#include <QImage>
#include <QStringList>

#include <vector>

namespace veilbrook {

// Reads lines of text in a bitmap. Implementations are immutable and may be
// used from several threads at once.
class TextRecognitionBackend {
public:
    virtual ~TextRecognitionBackend() = default;

    // Language tags ("en-US", "zh-Hans", …) this backend can read.
    // Throws RecognitionError when it cannot tell.
    virtual QStringList supportedLanguages() const = 0;

    // The lines of `image`, read with `languages` in order of preference, in
    // reading order; boxes in pixels of `image`. The lines it could not read
    // surely come too, marked unsure. Throws RecognitionError.
    virtual std::vector<RecognizedTextLine> recognize(const QImage& image, const QStringList& languages) const = 0;
};

} // namespace veilbrook
