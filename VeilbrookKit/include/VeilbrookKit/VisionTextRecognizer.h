#pragma once

#include "VeilbrookKit/ImageTiling.h"
#include "VeilbrookKit/OCRObservation.h"

#include <QImage>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

class TextRecognitionBackend;

// Reads the lines of text in an image, with a box per line and per word in
// pixels of that image. Tall and very wide images are read in overlapping
// strips, read at once, whose lines are merged; the lines a strip shares
// whole with the strip above it are read only there.
class VisionTextRecognizer {
public:
    // Recognition without a backend given uses the system's (Tesseract).
    explicit VisionTextRecognizer(std::shared_ptr<const TextRecognitionBackend> backend = nullptr);

    // Throws RecognitionError or TileCropFailed; nothing partial is returned.
    std::vector<OCRObservation> recognize(const QImage& image) const;

    // The lines read, and apart from them the lines the recogniser could not
    // make out surely: no text to search, but places that may hide an
    // identifier. Fails as recognize does.
    struct Reading {
        std::vector<OCRObservation> lines;
        std::vector<OCRObservation> unsureLines;
    };
    Reading read(const QImage& image) const;

    // The languages asked for, in order of preference.
    static const QStringList& preferredRecognitionLanguages();
    // The preferred languages the system reads, worked out once per process.
    static const QStringList& recognitionLanguages();

    // How the languages are chosen from what the system answers (`supported`
    // may throw): the tags to request and the log lines to write.
    struct LanguageChoice {
        struct LogLine {
            QtMsgType level;
            QString message;
        };
        QStringList languages;
        std::vector<LogLine> log;
    };
    static LanguageChoice chooseLanguages(const std::function<QStringList()>& supported);

private:
    Reading read(const QImage& image, const std::optional<ImageTiling::Tile>& tile) const;

    std::shared_ptr<const TextRecognitionBackend> m_backend;
};

// The maximal runs of grapheme clusters that are not white space (line breaks
// included), as half-open grapheme ranges.
std::vector<std::pair<qint64, qint64>> whitespaceSeparatedWordRanges(const QString& text);

} // namespace veilbrook
