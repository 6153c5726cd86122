#include "Detection/Detectors/Eponyms.h"

#include <gtest/gtest.h>

using namespace veilbrook;

// The word sets of the frames are asked in every case the words are written
// in, with a first letter beyond ASCII too, and a word that only starts as a
// frame word does is none.
TEST(Eponyms, FramesAreReadInEveryCase)
{
    struct Case {
        const char* text;
        const char* name; // its first occurrence is asked
        bool eponym;
    };
    const Case cases[] = {
        { "Hx Addison disease.", "Addison", true },
        { "HX ADDISON DISEASE.", "ADDISON", true },
        { "Tinel Sign positive", "Tinel", true },
        { "Cushing-Syndrom ausgeschlossen", "Cushing", true },
        { "Morbus Crohn", "Crohn", true },
        { "MORBUS CROHN", "CROHN", true },
        { "maladie de Horton", "Horton", true },
        { "MALADIE DE HORTON", "HORTON", true },
        { "síndrome de Cushing", "Cushing", true },
        { "ÉCHELLE DE GLASGOW", "GLASGOW", true },
        { "LIGAMENT OF TREITZ", "TREITZ", true },
        { "Kerley B lines on film", "Kerley", true },
        { "xr: salter harris type 2 fx", "salter", true },
        { "Salter Harris II fracture", "Harris", true },
        { "SONDE DE FOLEY EN PLACE", "FOLEY", true },
        { "sonda vesical de Foley com diurese clara", "Foley", true },
        // A possessive, a name of two words and a hyphenated one, told as the finding is written.
        { "Hx Addison's disease.", "Addison's", true },
        { "HX ADDISON’S DISEASE.", "ADDISON’S", true },
        { "Crohn Disease flare", "Crohn Disease", true },
        { "r/o Guillain-Barré syndrome", "Guillain-Barré", true },
        { "per Hunter's note", "Hunter's", false },
        { "seen by Tessa Varnell today", "Tessa Varnell", false },
        // Words that start as frame words do, or have a letter beyond ASCII first.
        { "Varnell dissected the flap", "Varnell", false },
        { "Varnell Ödem beidseits", "Varnell", false },
        { "seen by Tessa Varnell today", "Varnell", false },
        { "dementia Varnell reviewed", "Varnell", false },
        { "Dorn Varnell", "Varnell", false },
        // A title before the name makes it a person's.
        { "Dr Addison disease clinic", "Addison", false },
        // A listed eponym before a number is a score or a stage, but not before an age; a pair's second name is
        // no function word before a class letter.
        { "Gleason 7 on biopsy", "Gleason", true },
        { "apgar 9 at 5 min", "apgar", true },
        { "HUNTER 62 YO M, COPD", "HUNTER", false },
        { "Hunter, 71-year-old man", "Hunter", false },
        { "FOREST, HUNTER IS A 62 YO M", "FOREST, HUNTER", false },
        { "KOWALSKI HUNTER IS A PATIENT", "KOWALSKI HUNTER", false },
        // A name before the shorthand of a score or a day and a number is no classification of two people.
        { "HUNTER GCS 13 AT 0400, PRECEDEX 0.4", "HUNTER", false },
        { "hope pod 2 s/p cabg, oob to chair", "hope", false },
        { "SALTER HARRIS 2 FX OF THE DISTAL RADIUS", "SALTER", true },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString name = QString::fromUtf8(c.name);
        const qsizetype at = text.indexOf(name);
        ASSERT_GE(at, 0) << c.text;
        EXPECT_EQ(Eponyms::isEponym(text, { at, at + name.size() }, true), c.eponym) << c.text << " / " << c.name;
    }
}

// The head noun of a frame is a word of the frame only before its preposition and a listed eponym, and not after a
// title.
TEST(Eponyms, AFrameHeadIsNoNameBeforeItsEponym)
{
    struct Case {
        const char* text;
        const char* head; // its first occurrence is asked
        bool frameHead;
    };
    const Case cases[] = {
        { "Controllo domani. signe de Babinski negatif.", "signe", true },
        { "SIGNE DE BABINSKI NEGATIF", "SIGNE", true },
        { "Signe de Vries called about her father.", "Signe", false },
        { "Mme Signe de Babinski a appelé.", "Signe", false },
        { "signe negatif", "signe", false },
        { "SIGNE DE LASEGUE POSITIF A DROITE", "SIGNE", true },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString head = QString::fromUtf8(c.head);
        const qsizetype at = text.indexOf(head);
        ASSERT_GE(at, 0) << c.text;
        EXPECT_EQ(Eponyms::isFrameHead(text, { at, at + head.size() }), c.frameHead) << c.text;
    }
}
