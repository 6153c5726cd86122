#pragma once

#include "VeilbrookPlatform/LanguageIdentifier.h"
#include "VeilbrookPlatform/NameLexicon.h"
#include "VeilbrookPlatform/NameTagger.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veilbrook {

// Words of one language that are never names on their own: its function
// words, and the listed names and places that are also its ordinary words
// ("Rosa", "Blanco", "Costa"). Built once, then only read.
class LanguageVocabulary {
public:
    enum Kind : std::uint8_t {
        functionWord = 1,
        ordinaryName = 2, // a listed name or place that is an ordinary word too
    };

    explicit LanguageVocabulary(Language language);

    Language language() const { return m_language; }
    void add(QStringView word, std::uint8_t kinds);
    // One word a line, UTF-8, '#' comments. Throws Error when unreadable.
    void addFile(const QString& path, std::uint8_t kinds);
    // Kinds of a lower-cased word, 0 when unknown.
    std::uint8_t kinds(std::u16string_view lowerWord) const;

private:
    Language m_language;
    std::unordered_map<std::u16string, std::uint8_t> m_words;
};

// A name tagger for the languages it has no model of: a word is a name only
// on positive evidence. That is a title ("Dra.", "Herr", "Mme"), a relation
// word ("su hija", "la moglie"), a label ("Nombre:", "Patient :"), a listed
// given name or surname that is not an ordinary word of the language, or a
// run of such words; never a word because it is unknown or capitalised. Places
// are tagged after a place preposition when listed, or after a word such as
// "vive en", "wohnhaft in"; organisations after a word such as "Hospital",
// "Klinikum", "Ospedale".
class CuedNameTagger final : public NameTagger {
public:
    CuedNameTagger(std::shared_ptr<const NameLexicon> names, std::shared_ptr<const LanguageVocabulary> vocabulary);

    std::vector<NameToken> tokens(QStringView text) const override;

private:
    std::shared_ptr<const NameLexicon> m_names;
    std::shared_ptr<const LanguageVocabulary> m_vocabulary;
};

} // namespace veilbrook
