#pragma once

#include "VeilbrookPlatform/NameLexicon.h"
#include "VeilbrookPlatform/NameTagger.h"

#include <memory>

namespace veilbrook {

// A deterministic name tagger: capitalised runs of words, titles and
// honorifics, context words ("my name is", "seen by", "wife", "Name:" labels,
// speaker labels), given-name and surname lexicons, initials and particles,
// and organisation and place cues. Capital letters count only where they carry
// information: not at the start of a sentence and not on a line written all in
// capitals or in title case, where the lexicons decide alone.
class LexiconNameTagger final : public NameTagger {
public:
    explicit LexiconNameTagger(std::shared_ptr<const NameLexicon> lexicon);

    std::vector<NameToken> tokens(QStringView text) const override;
    std::vector<NameToken> names(QStringView text) const override;
    std::vector<NameToken> namesBetween(QStringView before, QStringView text, QStringView after) const override;
    std::vector<NameToken> longNamesBetween(QStringView before, QStringView text, QStringView after) const override;
    std::vector<NameToken> namesRewritten(const QString& text, const UnitRewrite& rewrite) const override;
    std::vector<NameToken> namesWithNameRuns(const QString& text, std::vector<TextStretch>& nameRuns) const override;

private:
    std::shared_ptr<const NameLexicon> m_lexicon;

    std::vector<NameToken> tagBetween(QStringView before, QStringView text, QStringView after, bool oneWordNames) const;
};

} // namespace veilbrook
