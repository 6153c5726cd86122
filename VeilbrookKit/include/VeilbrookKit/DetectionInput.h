#pragma once

#include "VeilbrookKit/OCRObservation.h"
#include "VeilbrookKit/SendableImage.h"

#include <QString>

#include <variant>
#include <vector>

namespace veilbrook {

// What a detector scans: a text, or an image with the lines already recognised in it.
class DetectionInput {
public:
    struct Image {
        SendableImage image;
        std::vector<OCRObservation> ocr;
    };

    static DetectionInput text(QString text)
    {
        DetectionInput d;
        d.m_value = std::move(text);
        return d;
    }
    static DetectionInput image(SendableImage image, std::vector<OCRObservation> ocr = {})
    {
        DetectionInput d;
        d.m_value = Image { std::move(image), std::move(ocr) };
        return d;
    }

    bool isText() const { return std::holds_alternative<QString>(m_value); }
    bool isImage() const { return std::holds_alternative<Image>(m_value); }
    // Null pointer when the input is of the other kind.
    const QString* textValue() const { return std::get_if<QString>(&m_value); }
    const Image* imageValue() const { return std::get_if<Image>(&m_value); }

private:
    std::variant<QString, Image> m_value;
};

} // namespace veilbrook
