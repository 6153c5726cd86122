#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/Error.h"

#include <QSet>
#include <QString>
#include <QStringView>

namespace veilbrook {

// Marks every word of a text that is a listed given name, in any letter case
// ("given-names.json" in the library's resources).
class CommonNameDetector final : public EntityDetector {
public:
    // The given-names resource is missing or malformed; there is no fallback list.
    class ResourceError : public Error {
    public:
        using Error::Error;
    };

    CommonNameDetector() = default;

    DetectionSource source() const override { return DetectionSource::nlTagger; }
    QString name() const override { return QStringLiteral("the given-names detector"); }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void detectInBlocks(const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const override;
    WholeTextDetect lineLocal() const override;

    // The lower-cased given names of the resource, loaded once on first use.
    // Throws ResourceError (on every call) when the resource cannot be used.
    static const QSet<QString>& names();
    // Whether a lower-cased word is one of the names, looked up where the names
    // lie (no set is made). Throws ResourceError as `names` does.
    static bool isListed(QStringView lowerCased);

    // Parses the resource's content: a JSON object whose every value is an
    // array of strings. Throws ResourceError for any other shape.
    static QSet<QString> parseNames(const QByteArray& json);

private:
    // The findings over one text (the whole text, or one chunk of a long one).
    std::vector<DetectedEntity> detectText(const QString& text, std::stop_token stop) const;
};

} // namespace veilbrook
