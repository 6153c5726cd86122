#pragma once

#include "VeilbrookKit/EntityDetector.h"

#include <memory>

namespace veilbrook {

class NameLexicon;

// Hospitals, care homes, wards and buildings named in clinical notes, in any
// letter case: a name before a facility word ("Larkspur Valley Hospital",
// "elmstead hosp", "Cranbrook Manor nursing home", "gh cath lab", "Farr bldg")
// and a name after a word of movement ("transferred from Holy Cross", "back
// to Baker 4 tomorrow", "admitted from university of maryland medical").
// Words that are clinical shorthand, services, units or ordinary words of a
// ward ("the ICU", "rehab", "OSH", "floor", "cath lab") are no name. Findings
// are addresses.
class FacilityDetector final : public EntityDetector {
public:
    // The library's word lists, loaded on first use.
    FacilityDetector() = default;
    // Other word lists (tests).
    explicit FacilityDetector(std::shared_ptr<const NameLexicon> lexicon);

    static constexpr double confidence = 0.8;

    DetectionSource source() const override { return DetectionSource::regex; }
    QString name() const override { return QStringLiteral("the facility detector"); }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void detectInBlocks(const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const override;
    WholeTextDetect lineLocal() const override;

private:
    // The findings over one text (the whole text, or one chunk of a long one).
    std::vector<DetectedEntity> detectText(const QString& text, std::stop_token stop) const;

    std::shared_ptr<const NameLexicon> m_lexicon; // null: the library's lists
};

} // namespace veilbrook
