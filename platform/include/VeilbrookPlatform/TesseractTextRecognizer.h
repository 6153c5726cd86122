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
// followed by the first.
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
