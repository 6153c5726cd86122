#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>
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

    // The same PDF made one page at a time, so that only the pages already
    // written (compressed) are kept, never their bitmaps.
    class Stream {
    public:
        Stream();
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        // False when the page cannot be added; the stream is then unusable.
        bool addPage(const QImage& image);
        // The PDF; nothing when no page was added or a step failed.
        std::optional<QByteArray> finish();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };
};

} // namespace veilbrook
