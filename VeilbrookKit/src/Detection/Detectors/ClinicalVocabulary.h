#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace veilbrook {

// Clinical shorthand, drug, device and medical words ("PERL", "Lasix", "Foley",
// "ectopy") that the name detectors consult before calling a word a name. Four
// resource lists: the hand-kept shorthand of notes, the medical terms taken
// from the dictionary, the shorthand taken from clinical abbreviation
// inventories, and the medical words of a medical dictionary, which the build
// makes from the installed dictionary.
class ClinicalVocabulary {
public:
    // Resource paths of the lists, relative to the resource folder.
    static QStringList resourceNames();

    // The lower-cased words of the lists, loaded once on first use. Throws
    // Error (on every call) when a list cannot be read.
    static const QSet<QString>& words();
    // Whether a lower-cased word is on any of the lists, looked up where the words
    // lie (the pack made at build time, mapped) without making the set. Throws
    // Error as `words` does.
    static bool contains(QStringView lowerCased);

    // The words read from the lists themselves (never from a pack). Throws
    // Error when a list cannot be read.
    static QSet<QString> readLists();
    // A digest of the bytes of the lists; throws Error when one cannot be read.
    static std::uint64_t sourceDigest();
    // Where the packed words are looked for among the resources.
    static QString packPath();

    // Whether the word from `start` to `end`, written in lower case, stands right before a clock time or a dose
    // ("til 2200", "dex 4 iv", "mag 2g"): a word of the note there (a preposition, a drug's short name), not a
    // person.
    static bool beforeTimeOrDose(QStringView text, qsizetype start, qsizetype end);

    // Whether the word from `start` to `end`, in any case, stands right before a dose, a strength or a drug's form
    // ("Madopar 125 mg", "Sinemet 25/100", "Voltaren gel", "Oxynorm prn"): a drug's brand name where it is a word of
    // no list.
    static bool beforeDoseOrForm(QStringView text, qsizetype start, qsizetype end);

    // Whether the word from `start` to `end`, capitalised, stands where a drug does: after a verb of prescribing
    // ("started on Aleve", "taking the Aleve", "resumed Calpol"), before one of stopping or
    // continuing ("Restasis continued", "Trimix was stopped"), or in a list with a drug or a brand of the lists
    // ("Advil, Aleve and Motrin"). A drug's brand name where it is a word of no list.
    static bool inDrugContext(QStringView text, qsizetype start, qsizetype end);

    // Whether the word from `start` to `end` names a parameter: glued to the "=" of its value and opening a
    // query or a pair ("?lang=de", "&sort=asc", "lang=fr"). A word of the machine, not a person.
    static bool namesParameter(QStringView text, qsizetype start, qsizetype end);

    // Whether the word from `start` to `end`, of two or three letters, is the value of a language parameter
    // ("lang=de", "?locale=fr"): a language's code.
    static bool namesLanguage(QStringView text, qsizetype start, qsizetype end);

    // Whether the word from `start` to `end` is a word of the machine, not a person: a parameter's name or a
    // language's code as its value (either of the two above).
    static bool namesParameterOrLanguage(QStringView text, qsizetype start, qsizetype end)
    {
        return namesParameter(text, start, end) || namesLanguage(text, start, end);
    }

    // Whether `text` from `at` on states an age: a number of one to three digits and, glued or after a space or a
    // hyphen, "yo", "y/o", "y.o.", "yr", "yrs", "year" or "years" in any letter case ("62 YO M", "71-year-old",
    // "58 y/o"), and no letter or digit right after it.
    static bool statesAge(QStringView text, qsizetype at);
};

} // namespace veilbrook
