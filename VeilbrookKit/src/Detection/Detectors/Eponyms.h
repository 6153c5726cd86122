#pragma once

// Private to the name detectors: a person's name that names a disease, a sign, a score, a classification or a
// structure ("Addison disease", "Tinel sign", "ligament of Treitz", "Gleason 3+4", "Morbus Crohn", "maladie de
// Horton", "síndrome de Cushing", "Cushing-Syndrom") is no person.

#include "VeilbrookKit/Locus.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace veilbrook {

class Eponyms {
public:
    // Resource paths of the eponym lists, relative to the resource folder: the hand-kept one and the one the build
    // makes from the medical dictionary.
    static QStringList resourceNames();

    // Whether the finding at `range` of `text` is an eponym where it stands, unless a title stands right before it
    // ("Dr Addison"):
    // - a word before a disease, sign, syndrome, score, classification or fracture word in English, or a German
    //   compound of one ("Addison disease", "Tinel's sign", "Colles fracture", "Cushing-Syndrom");
    // - a word after "Morbus", or after "of", "de", "di", "du", "da", "do" following a head noun of the five
    //   languages ("ligament of Treitz", "maladie de Horton", "síndrome de Cushing", "malattia di Crohn");
    // - a listed eponym before a number, a stage letter or a Roman numeral, or before a word such as lines,
    //   node, type or cells ("Gleason 3+4", "Apgar 9", "Hinchey II", "Kerley B lines", "Virchow node");
    // - for a person's name (`person`), one of several words that holds such a word or frame ("Crohn Disease",
    //   "signe de Babinski", "R. Kerley B lines"); a place or organisation of several words is never one.
    // A list that cannot be read leaves only the frames that need none.
    static bool isEponym(QStringView text, TextRange range, bool person);

    // Whether the one word at `range` of `text` is the head noun of an eponym's frame before its preposition and
    // a listed eponym ("signe de Babinski negatif", "SIGNE DE LASEGUE", "sign of Hoover"), in any paragraph's
    // language: a word of the frame, not a given name, unless a title stands right before it.
    static bool isFrameHead(QStringView text, TextRange range);

    // Whether the one word at `range` of `text` is a listed eponym standing alone: a word of the eponym lists (a
    // possessive aside), or words of letters joined by hyphens one of which is ("Romberg", "Virchow-Robin",
    // "Reed-Sternberg", "Crohn-like"). Unless a title, a label or a relation word points at it, it is no person
    // ("Romberg negative", "Duret haemorrhage"), which the caller tells.
    static bool isListedAlone(QStringView text, TextRange range);

    // Whether `word` is on the hand-kept list of eponyms that notes write without a possessive ("Gleason",
    // "Romberg", "Apgar"), which holds few common surnames; the medical dictionary's list holds many ("Becker").
    static bool isKeptByHand(QStringView word);

    // Whether the word at `range` of `text` stands in a frame that makes a listed eponym of a word, but for a number
    // after it ("Brugada pattern", "Tenckhoff catheter", "Pfirrmann grade IV", "Gelpi retractor"): a word of no
    // name list there is an eponym the lists miss, unless something points at it as a person, which the caller
    // tells.
    static bool framedAsListed(QStringView text, TextRange range);

    // Whether the finding at `range` is no name for an eponym: an eponym in its frame, or the head noun of one
    // (either of the two above).
    static bool isEponymOrFrameHead(QStringView text, TextRange range, bool person)
    {
        return isEponym(text, range, person) || isFrameHead(text, range);
    }
};

} // namespace veilbrook
