#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace veilbrook {

// Clinical shorthand, drug, device and medical words ("PERL", "Lasix", "Foley",
// "ectopy") that the name detectors consult before calling a word a name. Two
// resource lists: the hand-kept shorthand of notes and the medical terms taken
// from the dictionary.
class ClinicalVocabulary {
public:
    // Resource paths of the lists, relative to the resource folder.
    static QStringList resourceNames();

    // The lower-cased words of both lists, loaded once on first use. Throws
    // Error (on every call) when a list cannot be read.
    static const QSet<QString>& words();
};

} // namespace veilbrook
