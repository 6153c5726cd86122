#pragma once

#include "VeilbrookPlatform/TextRecognitionBackend.h"

#include <QString>

#include <optional>

namespace veilbrook {

// Text recognition by Tesseract 5 over the language packs installed from
// Debian. Lines come from the text-line level of Tesseract's result, word boxes
// from its word level.
//
// Language tags map onto packs ("en-US" and "en-GB" to eng, "es-ES" to spa,
// "ja-JP" to jpn, "zh-Hans" to chi_sim, "ar-SA" to ara, "hi-IN" to hin). Reading
// with several packs at once is several times slower and misreads Latin text
// (an "@" read as "G" hides an e-mail address), so a page is read with the first
// requested pack; when the page's script, told by Tesseract's script detection,
// belongs to another requested pack, the page is read again with that pack
// followed by the first, unless the first pack read most of the page's lines
// surely (the detection names scripts on Latin screens too).
//
// After that first reading, what it did not read surely is read again in other
// renderings, each with the lines already read painted out: the image on black
// (when it has transparent parts), inverted grey with a threshold worked out
// around each pixel (light text on dark or coloured ground), and grey as it
// is; small text is read at twice its size, and a small line read surely at
// that size is not read again. When the lines slope, the page is
// also read turned level. Lines of every reading are kept, so a detector sees
// each reading. A line whose confidence is below half in every reading is
// not taken for text: it comes marked unsure (marks on texture, or text too
// blurred or faint to make out), unless a sure reading covers the same place. Word boxes of sloping lines reach as far
// as the slant carries them, and an address read with a blank beside its "@" is one word.
class TesseractTextRecognizer : public TextRecognitionBackend {
public:
    // `dataDirectory`: the folder of the *.traineddata files; by default
    // $TESSDATA_PREFIX, else Debian's folder.
    explicit TesseractTextRecognizer(std::optional<QString> dataDirectory = std::nullopt);

    QStringList supportedLanguages() const override;
    std::vector<RecognizedTextLine> recognize(const QImage& image, const QStringList& languages) const override;

    // The Tesseract pack of a language tag, or nothing for a tag without one.
    static std::optional<QString> packForLanguage(const QString& tag);
    static QString defaultDataDirectory();

private:
    QString m_dataDirectory;
};

} // namespace veilbrook
