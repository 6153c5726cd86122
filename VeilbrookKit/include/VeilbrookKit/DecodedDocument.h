#pragma once

#include "VeilbrookKit/SendableImage.h"

#include <QString>

#include <variant>
#include <vector>

namespace veilbrook {

// What a document decodes to: its plain text (never empty), or one bitmap
// per page in page order (never empty; exactly one for an image file).
class DecodedDocument {
public:
    static DecodedDocument text(QString text) { return DecodedDocument(std::move(text)); }
    static DecodedDocument images(std::vector<SendableImage> pages) { return DecodedDocument(std::move(pages)); }

    bool isText() const { return std::holds_alternative<QString>(m_value); }
    bool isImages() const { return !isText(); }
    // Precondition: the matching case.
    const QString& textValue() const { return std::get<QString>(m_value); }
    const std::vector<SendableImage>& imagesValue() const { return std::get<std::vector<SendableImage>>(m_value); }

private:
    explicit DecodedDocument(std::variant<QString, std::vector<SendableImage>> value)
        : m_value(std::move(value))
    {
    }
    std::variant<QString, std::vector<SendableImage>> m_value;
};

} // namespace veilbrook
