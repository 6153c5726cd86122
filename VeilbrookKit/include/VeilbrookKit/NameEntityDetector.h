#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookPlatform/NameTagger.h"

#include <memory>

namespace veilbrook {

// Finds personal names (and, as a by-product, place and organisation names)
// with a named-entity tagger. Besides the text as written it tags a title-cased
// copy and each line set into a carrier sentence, merges what these passes
// find, and drops one-word names inside an eponym ("Quellan's disease") or a
// named test instrument ("Marwick Mood Inventory-II").
class NameEntityDetector final : public EntityDetector {
public:
    // The library's lexicon tagger, built from its resources on first use.
    NameEntityDetector();
    // Another tagger (tests use a fake one).
    explicit NameEntityDetector(std::shared_ptr<const NameTagger> tagger);

    DetectionSource source() const override { return DetectionSource::nlTagger; }
    QString name() const override { return QStringLiteral("the name tagger"); }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void detectInBlocks(const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const override;
    WholeTextDetect lineLocal() const override;

    // The shared lexicon tagger over the library's word lists; throws Error
    // (on every call) when a word list cannot be read.
    static std::shared_ptr<const NameTagger> libraryTagger();

    // The text with each word's first letter upper-cased and its other letters
    // lower-cased, character for character ("jane o'neil 3rd st" gives
    // "Jane O'Neil 3rd St").
    static QString titleCased(const QString& text);

private:
    // The findings over one text (the whole text, or one chunk of a long one).
    std::vector<DetectedEntity> detectText(const QString& text, std::stop_token stop) const;
    std::shared_ptr<const NameTagger> m_tagger; // null: the library tagger
};

} // namespace veilbrook
