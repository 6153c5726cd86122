#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace veilbrook {

// Packs bitmaps into a PDF, one page per image, each page as many points
// wide and high as its image has pixels. The pages hold pictures only, no
// text layer.
class PDFAssembler {
public:
    PDFAssembler() = delete;

    // Nothing for an empty list or when the PDF cannot be made.
    static std::optional<QByteArray> pdfData(const std::vector<QImage>& images);
};

} // namespace veilbrook
