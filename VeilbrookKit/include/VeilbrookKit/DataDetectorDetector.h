#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookPlatform/DataDetector.h"

#include <cstdint>
#include <functional>

namespace veilbrook {

// Finds dates, postal addresses, links and phone numbers in text with the
// platform's data detector. First detector of every list; stateless, so one
// instance serves any number of passes.
class DataDetectorDetector : public EntityDetector {
public:
    // Creates the platform detector for a set of checking types and returns its
    // matches over a text, in text order. Throws when the detector cannot be
    // created.
    using Matcher = std::function<std::vector<DataDetectorMatch>(std::uint64_t checkingTypes, const QString& text)>;

    static constexpr double confidence = 0.85;
    static constexpr std::uint64_t checkingTypes
        = DataDetector::date | DataDetector::address | DataDetector::link | DataDetector::phoneNumber;

    DataDetectorDetector();
    // For tests: a stand-in for the platform detector.
    explicit DataDetectorDetector(Matcher matcher);

    DetectionSource source() const override { return DetectionSource::dataDetector; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void detectInBlocks(const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const override;
    WholeTextDetect lineLocal() const override;

private:
    // The findings over one text (the whole text, or one chunk of a long one).
    std::vector<DetectedEntity> detectText(const QString& text, std::stop_token stop) const;
    static EntityType category(const DataDetectorMatch& match);

    Matcher m_matcher;
};

} // namespace veilbrook
