// The name side as a whole (the name tagger detector with the library's tagger, then the given-names detector):
// a word is a name only when something points to it, and a name found so is a name wherever else it stands.
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/NameEntityDetector.h"

#include <gtest/gtest.h>

#include <vector>

namespace veilbrook {
namespace {

// Runs both name detectors over the same text and joins their ranges in one list, the tagger's
// first. Both parameterised tests below judge this joined list, so a row passes or fails on what
// the two report together and cannot tell which one was responsible. The list is neither sorted
// nor merged: when both detectors report the same word its range stands twice, and ranges from the
// two may overlap.
std::vector<TextRange> nameSideFindings(const QString& text)
{
    // Ranges count UTF-16 units of the QString, with the end exclusive, the same units that
    // occurrences() uses. That is what lets the tests compare the two lists directly.
    std::vector<TextRange> out;
    // A new detector is built for each call, so no detector object is carried over from one row to
    // the next. The findings are filtered by isText() before range() is read, because only a locus
    // in text has a place to compare with a word; findings located in another way are dropped
    // without failing the test.
    for (const auto& f : NameEntityDetector().detect(DetectionInput::text(text), {}))
        if (f.locus.isText())
            out.push_back(f.locus.range());
    // The given-names detector gets the same plain text and the same empty second argument. The
    // ranges gathered so far in `out` are not handed to it, so what it reports is added to the
    // first list and does not replace or narrow it.
    for (const auto& f : CommonNameDetector().detect(DetectionInput::text(text), {}))
        if (f.locus.isText())
            out.push_back(f.locus.range());
    // Duplicates can stay, since the tests ask only whether some finding touches a word or holds
    // it. A text in which nothing is found gives an empty list, which satisfies MustStay and fails
    // MustCover.
    return out;
}

// The text with every finding written over by '#', for a readable failure.
QString covered(const QString& text, const std::vector<TextRange>& found)
{
    // The work is done on a copy, because the caller's text is also needed unchanged for the
    // comparisons. One '#' replaces one UTF-16 unit, so the length stays the same and the
    // uncovered words keep their positions. With the range {4, 9}, "SON HOYER CALLED." becomes
    // "SON ##### CALLED.".
    QString out = text;
    // The end is exclusive, so an empty range writes nothing. Ranges that overlap or repeat write
    // '#' over '#', which is why the list needs no merging first. Each range must lie inside the
    // text, as the index is used as it comes.
    for (const TextRange& r : found)
        for (qsizetype i = r.start; i < r.end; ++i)
            out[i] = u'#';
    // Both tests call this inside the message of an expectation, so the masked text is built only
    // when that expectation fails.
    return out;
}

// One row of either table. The struct says nothing about which result is wanted: the same fields
// mean "leave these words alone" under MustStay and "find these words" under MustCover, so moving
// a row from one table to the other turns its meaning round. Rows are filled by position, and the
// first two fields have the same type, so swapping them would still compile.
struct EvidenceCase {
    // Used only in PrintTo, so it has no effect on the outcome. The tests are numbered by their
    // place in the table, and a row put in the middle shifts the numbers after it; this text is
    // what identifies a row in a failure report.
    const char* kind; // the class of text the row stands for
    // UTF-8, decoded in the test before any position is taken. Long notes are written as several
    // adjacent literals, which the language joins with nothing between them, so a space or a "\n"
    // has to be written into one of the pieces. Line breaks, tabs and rules such as "----" are
    // part of the sample and reach the detectors as they stand.
    const char* text;
    // Matched with regard to case, so "Summer", "summer" and "SUMMER" need an entry each. Words of
    // the text that are not listed are not checked. That lets one row hold both uses of a word
    // when their case differs: in the row with "GOLD STANDARD IS HOME, per Ms. Gold", only "GOLD"
    // is listed, so the name "Gold" may be found without failing it. The same spelling in the same
    // case cannot be split that way, since all its places are held to one result.
    std::vector<const char*> words; // each occurrence, whole word
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EvidenceCase. Without it a failing row would be shown as the raw bytes of the struct. The word
// list is left out here, because the failure messages already name the word concerned.
void PrintTo(const EvidenceCase& c, std::ostream* os)
{
    *os << c.kind << ": " << c.text;
}

// Every occurrence of `word` as a whole word of `text`.
std::vector<TextRange> occurrences(const QString& text, const QString& word)
{
    // Filled from left to right, as the search position only rises. It stays empty when the word
    // does not occur, or occurs only inside longer words; the callers treat that as a mistake in
    // the row and not as a pass.
    std::vector<TextRange> out;
    // The search goes on one unit after the last hit, whether that hit was kept or not, so the
    // position rises each time and the loop ends when indexOf() gives -1. In "edema L>R. Kerley B
    // lines on film. R/L arm weakness." the word "R" is hit at 8 and at 35, and both are kept.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        // The test for position 0 comes first so that text[at - 1] is not read before the start.
        // Only letters and digits join a word to its neighbour; a hyphen, a slash, a sign or a
        // bracket ends it. So "muir" counts as a word in "passy-muir", and "R" in "L>R", while
        // "MOLNAR-VASS" can still be listed as one entry.
        const bool startsWord = at == 0 || !text[at - 1].isLetterOrNumber();
        // One past the last unit of the word, so it is both the exclusive end of the range and the
        // index of the neighbour to look at next.
        const qsizetype end = at + word.size();
        // The comparison with the size must stand before text[end], or a word that closes the text
        // would be read past its end. Both sides have to be free: with the entry "l" in
        // "cellulitis l foot", the three hits inside "cellulitis" have a letter beside them and
        // are dropped, and only the single "l" before "foot" is kept.
        if (startsWord && (end == text.size() || !text[end].isLetterOrNumber()))
            out.push_back({ at, end });
    }
    // Each range has the length of the word, in the same half-open form as the findings, so it can
    // be compared with them without any conversion.
    return out;
}

// Adds nothing to the fixture; it exists because GoogleTest ties a TEST_P and its table together
// by this class. Having one class for each direction keeps the rows of one table from being run
// through the check of the other.
class MustStay : public ::testing::TestWithParam<EvidenceCase> { };

// Takes each listed word, finds all its places in the note and requires that no finding overlaps
// any of them. A partial hit is enough to fail: in "pt recieved lasix." the word stands at {3,
// 11}, so a finding of {0, 5} breaks the row although it covers only two of its letters. Findings
// that miss the listed words are of no interest here, so a row may contain real names.
TEST_P(MustStay, NoFindingTouchesTheOrdinaryWords)
{
    // Decoding comes before any search, since an accented letter takes two bytes in the literal
    // but one unit in the QString. Positions counted in the bytes would drift from those of the
    // findings after the first such letter.
    const QString text = QString::fromUtf8(GetParam().text);
    // The whole note goes in as one text, and once for all the words of the row. Many rows depend
    // on this, because a name in one line bears on a word in another: "Patient: Hope Strong" is
    // what puts the verb in "WE HOPE TO DANGLE" at risk, and testing the second line alone would
    // prove little.
    const auto found = nameSideFindings(text);
    // The words are checked one by one against the same findings, so their order in the row does
    // not change the result, only the order of the messages.
    for (const char* w : GetParam().words) {
        // All places are taken, not just the first, so a word that is left alone once and marked
        // further down still fails the row.
        const auto places = occurrences(text, QString::fromUtf8(w));
        // Guards the row itself. A listed word that is misspelt or in the wrong case has no
        // places, the loops below would do nothing, and the row would pass without testing
        // anything. Being an ASSERT, it ends the test for this row, so the words after it go
        // unchecked until the row is put right.
        ASSERT_FALSE(places.empty()) << w;
        // Each place is compared with each finding, using EXPECT so that the run goes on and one
        // pass shows all the places that were touched. The same place can be reported more than
        // once, when both detectors marked it or when several findings overlap it.
        for (const TextRange& at : places)
            for (const TextRange& f : found)
                EXPECT_FALSE(f.overlaps(at)) << w << " in: " << covered(text, found).toStdString();
    }
}

// False positives of real notes, one row per class.
INSTANTIATE_TEST_SUITE_P(Classes, MustStay,
    ::testing::Values(EvidenceCase { "misspelt words in capitals",
                          "NEURO: PT CALM. GOAL ACHIVED WITH SEDATON. NEUROVASCUALR CHEKCS INTACT. REVEIWED WITH MD.",
                          { "ACHIVED", "SEDATON", "NEUROVASCUALR", "CHEKCS" } },
        EvidenceCase { "misspelt words in lower case", "pt recieved lasix. plan to recomend seperate iv access.",
            { "recieved", "recomend", "seperate" } },
        EvidenceCase { "clinical words and devices",
            "PERRLA. HEMODYNAMICS STABLE. TRACHED AND EXTUBATED. HOMOGENEOUSLY ENHANCING LESION. CHOLECYSTITIS.",
            { "PERRLA", "HEMODYNAMICS", "TRACHED", "HOMOGENEOUSLY", "CHOLECYSTITIS" } },
        EvidenceCase { "an ordinary word or a verb after a relation word",
            "SON STATES HE WILL VISIT. daughter given update by phone. WIFE WANTS TO REACH THE TEAM.",
            { "STATES", "given", "WANTS" } },
        EvidenceCase { "a misspelt verb after a relation word, in capitals and in lower case",
            "SOCIAL: WIFE UPDAETD BY RN AT 2100. BROTHER VISTIED BRIEFLY. SON REPROTS PT WAS CONFUSED.\n"
            "sister visitied, nephew recieved update.",
            { "UPDAETD", "VISTIED", "REPROTS", "visitied", "recieved" } },
        EvidenceCase { "an ordinary word qualified by of after a relation word",
            "HUSBAND HARD OF HEARING, WROTE DOWN PLAN. son unsure of dc plan. Daughter Short of breath herself.",
            { "HARD", "unsure", "Short" } },
        EvidenceCase { "a listed given name in lower case before a clock time or a dose",
            "family may stay til 2130. sitter til 0700.\ndex 10 iv x1 then 4mg q6h. bev 2 puffs prn.",
            { "til", "dex", "bev" } },
        EvidenceCase { "a side letter written onto a body part or a line site",
            "SKIN: RHAND IV INFILTRATED, WARM COMPRESS. LHEEL BLISTER INTACT. RFEM ALINE ZEROED.\n"
            "lhand swollen, rarm elevated on pillow.",
            { "RHAND", "LHEEL", "RFEM", "lhand", "rarm" } },
        EvidenceCase { "a misspelling beside a suffix, and one opening a sentence",
            "REPORT GIVEN TO THE RECIEVING RN. the recieving rn aware. Breath sounds coarse. Nebulized albuterol.",
            { "RECIEVING", "recieving", "Nebulized" } },
        EvidenceCase { "a verb after a relation word, or after a role with an article",
            "husband visited 1100-1900. HUSBAND VISITED. PER THE SURGEON DUE TO HX OF OSA.",
            { "visited", "VISITED", "DUE" } },
        EvidenceCase { "a word of a lower-case note that the title-cased reading capitalises",
            "tylenol, given. zofran, held. tylenol atc. moves all extremities.", { "given", "held", "atc" } },
        EvidenceCase { "a given name after an article or a quantifier, in lower case",
            "ct shows a bleed with some ive.", { "ive" } },
        EvidenceCase { "a device after via", "Pt on HFNC 50L/min via Optiflow, sats 93%.", { "Optiflow" } },
        EvidenceCase { "an ordinary word after a place's cue, in capitals",
            "PT S/P FALLS AT HOME, FOUND DOWN. ETT MOVED TO THE L SIDE OF MOUTH.", { "FOUND", "THE" } },
        EvidenceCase { "a letter glued to a sign", "edema L>R. Kerley B lines on film. R/L arm weakness.",
            { "R", "Kerley", "B" } },
        EvidenceCase { "a short line of capitals", "NEURO:\nGOOD SEDATIVE LEVEL.\nVERY DROWSY.\n",
            { "SEDATIVE", "LEVEL", "DROWSY" } },
        EvidenceCase { "eponyms before a disease, sign or score word",
            "Hx Addison disease and Graves disease. Tinel sign positive. Colles fracture. Gleason 4+3. Apgar 8.",
            { "Addison", "Graves", "Tinel", "Colles", "Gleason", "Apgar" } },
        EvidenceCase { "devices called by a maker's or a place's name, of one word or two",
            "SALEM SUMP TO LCWS. miami j collar on, pads changed. Venti mask 40%. to chair w/ hoyer lift. "
            "passy-muir valve trial. PREVALON BOOTS ON.",
            { "SALEM", "miami", "Venti", "hoyer", "passy", "muir", "PREVALON" } },
        EvidenceCase { "eponyms after a head noun and a preposition",
            "bleed distal to the ligament of Treitz; Morbus Addison; maladie de Horton; síndrome de Cushing; "
            "malattia di Crohn; doença de Parkinson",
            { "Treitz", "Addison", "Horton", "Cushing", "Crohn", "Parkinson" } },
        EvidenceCase { "eponyms in German compounds", "Cushing-Syndrom ausgeschlossen, Weber-B-Fraktur rechts",
            { "Cushing", "Weber" } },
        EvidenceCase { "classifications named after two people, written without their hyphen",
            "Xray: Salter Harris II fracture of the distal radius. xr: salter harris type 2 fx. SALTER HARRIS IIIB "
            "FRACTURE. Le Fort II fracture, Le Fort 1 osteotomy. Weber B ankle fracture. weber b ankle fracture.",
            { "Salter", "Harris", "salter", "harris", "SALTER", "HARRIS", "Fort", "Weber", "weber" } },
        EvidenceCase { "eponyms in capitals, the frame words accented too",
            "Antecedentes: SÍNDROME DE CUSHING. Hx MORBUS CROHN, ADDISON DISEASE. LIGAMENT OF TREITZ.",
            { "CUSHING", "CROHN", "ADDISON", "TREITZ" } },
        EvidenceCase { "a short clinical abbreviation after a colour word, in capitals and in lower case",
            "GU- FOLEY WITH AMBER URIN 20-35CC/HR. MD AWARE.\ngu: foley draining amber urin, 30cc/hr.",
            { "AMBER", "URIN", "amber", "urin" } },
        EvidenceCase { "a clinical abbreviation after a rhythm that is also a title",
            "CV: NOREPI 0.08. HR 90S SR. MAP 65-72. HR 110S ST. MAP 60S.", { "MAP" } },
        EvidenceCase { "the parts of a found name used as ordinary words: after an article or a preposition, before "
                       "the noun they qualify, joined to an ordinary word by a hyphen",
            "MAJOR, GENERAL (GOES BY GENE)\nGENE ALERT. no major events this shift. general surgery following.\n"
            "LANE, MARCH (GOES BY MARTY). mri in march per neuro.\nPatient: Cross, Dusty\nNGT TO LCWS. CROSS-COVER "
            "RESIDENT AWARE.\nPt: Rusty Nail, stepped on a nail. GOLD STANDARD IS HOME, per Ms. Gold.\nRay Price "
            "walked "
            "x2. x-ray beam artifact.",
            { "major", "general", "march", "CROSS", "nail", "GOLD", "ray", "beam" } },
        EvidenceCase { "the shift or post of a nurse before a suffix, a side in lower case, a suffix after a name",
            "report to be called by day rn. CHARGE RN AWARE.\nbed 12: cellulitis l foot, on vanc.\nK. ROSS, LICSW",
            { "day", "CHARGE", "l", "foot", "LICSW" } },
        EvidenceCase { "the head noun of an eponym's frame, in a paragraph of another language",
            "Controllo ematochimico domani mattina. signe de Babinski negatif.", { "signe" } },
        EvidenceCase { "what someone prefers, outside a bracket", "niece prefers snf short term. pt prefers tea.",
            { "snf", "tea" } },
        EvidenceCase { "a quantifier after a relation word or a preposition",
            "pt had named partner and husband both as ok to share info. FAMILY MTG AT 1300 WITH BOTH. daughter and "
            "son each called, either can sign.",
            { "both", "BOTH", "each", "either" } },
        EvidenceCase { "a relation word before the mention of a found name",
            "sterling moss asked about the plan.\nson sterling called at 2000.", { "son" } },
        EvidenceCase { "a phrase of another language quoted in an English note, in lower case and in capitals",
            "pt states \"me duele mucho\", pain 8/10. PT SAID \"GRACIAS POR TODO\" TO STAFF.",
            { "duele", "mucho", "GRACIAS", "TODO" } },
        EvidenceCase { "a note of another language between English ones, lines without letters between them",
            "NPN 7P-7A\nNEURO: A+OX3, CALM. SLEPT IN NAPS.\n----\nNota de enfermeria\nPaciente consciente y "
            "orientado, afebril.\nTolera dieta oral.\nSe mantiene el tratamiento antibiotico con buena evolucion "
            "y sin incidencias.\n----\nnpn\nneuro: sedated on propofol, rass -2. wife at bedside.",
            { "orientado", "Tolera", "dieta" } },
        EvidenceCase { "triage, placement and anaesthesia shorthand",
            "triage: esi 3, to rm 7. ESI 2. TO RM 4. discussed snf vs alf. npo per anes.",
            { "esi", "ESI", "rm", "RM", "alf", "anes" } },
        EvidenceCase { "a found name's word used as a verb after its subject",
            "Patient: Hope Strong\nWE HOPE TO DANGLE TONIGHT. they hope so too.", { "HOPE", "hope" } },
        EvidenceCase { "the words of an eponym's frame, as evidence for their mentions elsewhere",
            "Controllo domani. sinal de Murphy negativo.\nneuro: alert. hemocultura negativo per lab.",
            { "negativo" } },
        EvidenceCase { "a listed surname that is also clinical shorthand, heading a note and again in it",
            "MICU NPN\nPaziente vigile e orientato, apiretico.\n----\nMICU NPN\nbed 4: MICU team aware.", { "MICU" } },
        EvidenceCase { "words of no list in lower case found together, then one of them alone",
            "Doente consciente e orientado, apirético. Mantém antibioterapia.\n----\nnpn 7p-7a\nneuro: pt "
            "orientado per wife, who speaks portuguese.",
            { "portuguese" } },
        EvidenceCase { "a valve lesion after its grade, before a word of no list",
            "echo: ef 40%, moderate mr. hemodynamics stable. ECHO: MILD MS. HEMODYNAMICS OK.\nhemodynamics ok.",
            { "hemodynamics", "HEMODYNAMICS" } },
        EvidenceCase { "a finding of a test named by its eponym, in a line of capitals in Portuguese",
            "EVOLUÇÃO DE ENFERMAGEM\nPACIENTE LÚCIDO, ORIENTADO. SINAL DE MURPHY NEGATIVO. UROCULTURA NEGATIVO.",
            { "MURPHY", "NEGATIVO" } },
        EvidenceCase { "words of French that are given names elsewhere, in a French paragraph and quoted in lower case",
            "Transmissions de nuit\nPatiente calme, douleur à 2. Mal dormie, se plaint de mal au dos. Merci de "
            "prévoir le bilan sanguin demain matin. Famille prévenue par téléphone.\n----\npt said merci and "
            "smiled.",
            { "Mal", "Merci", "merci" } },
        EvidenceCase { "a header row alone, its labels an ordinary word run together with name, code or date",
            "MRN,DOB,Firstname,Lastname,Zipcode,PCP\nID\tLastName\tBirthdate",
            { "Firstname", "Lastname", "Zipcode", "LastName", "Birthdate" } },
        EvidenceCase { "a form's person label before what forms write in place of a name, or a department",
            "Caller: Self\nContact: None\nPatient: Alert and oriented.\nTo: Medical Records\nFrom: Billing Office\n"
            "Nurse: Charge Nurse aware\nPaged Okonkwo re: K 3.1. Dear Colleague, thank you. Hi all, on Monday Okafor "
            "left.",
            { "Self", "None", "Alert", "Medical", "Records", "Billing", "Office", "Charge", "Paged", "Colleague", "all",
                "Monday" } },
        EvidenceCase { "a listed eponym alone or joined by a hyphen, that nothing points at",
            "Romberg negative. No Duret haemorrhage. Virchow-Robin spaces normal.", { "Romberg", "Duret", "Virchow" } },
        EvidenceCase { "a word of no list in an eponym's frame, and a brand name before a dose or a form",
            "ECG: no Brugada pattern. Tenckhoff catheter site clean. Madopar 125 mg tds. Voltaren gel to knees.",
            { "Brugada", "Tenckhoff", "Madopar", "Voltaren" } },
        EvidenceCase { "an eponym before an instrument, a morphology or an operation's word",
            "Tray: Kocher forceps x3, Balfour retractor, Gigli saw. BM: Auer rods seen. s/p Nissen fundoplication "
            "2019. Todd paresis resolving. Dubin-Johnson pigment in hepatocytes.",
            { "Kocher", "Balfour", "Gigli", "Auer", "Nissen", "Todd", "Dubin", "Johnson" } },
        EvidenceCase { "an eponym before a grade, stage or level and its number, one word before its frame word, or "
                       "joined by and to another",
            "Hughes grade 3. Clark level IV melanoma. House-Brackmann grade II. Langhans giant cells. Lewy body "
            "dementia. Hoehn and Yahr stage 3. Auerbach and Meissner plexuses intact. Cullen and Grey Turner signs.",
            { "Hughes", "Clark", "House", "Brackmann", "Langhans", "Lewy", "Hoehn", "Yahr", "Auerbach", "Meissner",
                "Cullen", "Grey", "Turner" } },
        EvidenceCase { "an eponym before an operation, a fistula or rules, or one word before a grade and its number",
            "PSH: Lichtenstein hernia repair, Roux-en-Y gastric bypass. Cimino fistula L arm. Ottawa ankle rules neg. "
            "Harvey-Bradshaw index 9. Kleiner fibrosis stage 1.",
            { "Lichtenstein", "Roux", "Cimino", "Ottawa", "Harvey", "Bradshaw", "Kleiner" } },
        EvidenceCase { "a brand name of no list where a drug stands: after a verb of prescribing, before one of "
                       "stopping, or in a list with a drug",
            "Still taking the Zorvane for her knees. Started on Plextamin last week. Avoid Advil, Morinta and Motrin.\n"
            "Quelvor and Lumigan continued. Dravix was stopped. resumed Tolbrin at home. treated with Vexiral for a "
            "week.",
            { "Zorvane", "Plextamin", "Morinta", "Quelvor", "Dravix", "Tolbrin", "Vexiral" } },
        EvidenceCase {
            "a staging system after a stage, its number and a preposition, or before a stage and its numeral",
            "stadio 2 secondo Hoehn e Yahr. estadio 2 de Hoehn y Yahr. Stadium IIA nach Ann Arbor. Ann Arbor stage "
            "IIIB.",
            { "Hoehn", "Yahr", "Ann", "Arbor" } },
        EvidenceCase { "a salutation's ordinary noun", "Dear Colleague,\nthank you for seeing him.\nDear Doctor,\n",
            { "Colleague", "Doctor" } },
        EvidenceCase { "a maker's or a place's name before a pump, a monitor or a tube, and an eponym before a crisis",
            "Graseby pump alarmed. Mindray monitor reset. Minnesota tube not needed. Addison crisis resolved.",
            { "Graseby", "Mindray", "Minnesota", "Addison" } },
        EvidenceCase { "an eponym of two words whose first is a given name",
            "Marcus Gunn pupil on the left. Ivor Lewis oesophagectomy. Bence Jones protein neg.",
            { "Marcus", "Gunn", "Ivor", "Lewis", "Bence", "Jones" } },
        EvidenceCase { "an eponym after a head noun of morphology in four languages",
            "Corps de Mallory absents. Quiste de Baker en rodilla. Cisti di Baker. Células de Reed-Sternberg.",
            { "Mallory", "Baker", "Reed", "Sternberg" } },
        EvidenceCase { "a word of no list written in one case, alone or set off by a comma before the sentence ends",
            "RESP: PS 8/5. NO OVERBREATHING.\nJP #2 WITH 30CC SEROSANG. TRANSFERS W/ RW, SBA.\ncv: sb 50s, asx. "
            "gtt held per param.",
            { "OVERBREATHING", "SEROSANG", "SBA", "asx" } },
        EvidenceCase { "a verb after pt that is also a given name, before a word that is also a surname",
            "pt will little by little increase activity. PT MAY LONG FOR HOME.", { "will", "little", "MAY", "LONG" } },
        EvidenceCase { "a found given name's mention before a clinical word that is also a surname",
            "HUSBAND ART AT BEDSIDE. ART LINE RESITED TO L RADIAL.", { "LINE" } },
        EvidenceCase { "an ordinary word of no name list after a relation word, ending its sentence or before a word "
                       "that is no verb",
            "SOCIAL: WIFE UPSET. GIRLFRIEND SUPPORTIVE, ASKING ABOUT DC.\nson angry at staff. husband tearful.",
            { "UPSET", "SUPPORTIVE", "angry", "tearful" } }));

// The counterpart of MustStay, for words that have to be found. The two tables pull against each
// other: a looser rule that gains a row here may lose one there, so a change to either detector
// has to be judged by both suites.
class MustCover : public ::testing::TestWithParam<EvidenceCase> { };

// Requires that each place of each listed word lies inside a single finding. This is stricter than
// the overlap used in MustStay, since a name covered in part still leaves letters readable. It
// sets no upper limit: a finding that reaches beyond the word passes, and holding the ordinary
// words around names free is left to the other table.
TEST_P(MustCover, EveryMentionIsFoundWhole)
{
    // The samples here also hold accented letters, as in "née HOLLOWAY", where counting bytes
    // instead of units would put the surname one place too far to the right.
    const QString text = QString::fromUtf8(GetParam().text);
    // Computed from the complete note, because a later bare mention often has its evidence
    // earlier. In "pt (goes by duke) pleasant, duke asking for water." the second "duke" has no
    // cue beside it; the bracket before it is what makes it a name. Cutting the samples into
    // sentences would take that evidence away.
    const auto found = nameSideFindings(text);
    // A name is listed once for each way it is written in the note, as with "rusty", "nail" and
    // "NAIL", so that a mention in another case is tested in its own right.
    for (const char* w : GetParam().words) {
        // Includes the bare mentions as well as the one beside the cue, so finding a name only
        // where a title, a label or a relation word introduces it does not satisfy the row.
        const auto places = occurrences(text, QString::fromUtf8(w));
        // Here too a word without a place would pass unseen, since there would be nothing to look
        // for. Stopping at once separates an error in the row from a miss by the detectors.
        ASSERT_FALSE(places.empty()) << w;
        // Places are judged separately, so the message for a name found at its first mention and
        // missed at its second shows the note with the first masked and the second still readable.
        for (const TextRange& at : places) {
            // One finding has to hold the place from end to end; two that each cover half of it do
            // not count together, even if they meet without a gap. In "PT SEEN BY DR MOLNAR-VASS"
            // the surname stands at {14, 25}: a finding of {14, 25} passes, and so does {11, 25}
            // with the title, but {14, 20}, which stops at the hyphen, fails.
            const bool whole = std::any_of(
                found.begin(), found.end(), [&](const TextRange& f) { return f.start <= at.start && at.end <= f.end; });
            // Checked once for each place, after all findings have been looked at, so a missed
            // mention gives one message however many findings there are. EXPECT lets the other
            // places and words of the row be reported in the same run.
            EXPECT_TRUE(whole) << w << " in: " << covered(text, found).toStdString();
        }
    }
}

// Misses of real notes, one row per class; the people are invented.
INSTANTIATE_TEST_SUITE_P(Classes, MustCover,
    ::testing::Values(EvidenceCase { "a labelled name of ordinary words, then its parts in any case",
                          "Name: Summer Fields\nsummer called twice. FIELDS, SUMMER aware. Fields to return.",
                          { "Summer", "summer", "SUMMER", "Fields", "FIELDS" } },
        EvidenceCase { "a title in capitals", "PT SEEN BY DR MOLNAR-VASS, AWARE OF K 3.1.", { "MOLNAR-VASS" } },
        EvidenceCase { "names of no list after a relation word or a label, in a line of capitals in Portuguese",
            "EVOLUÇÃO DE ENFERMAGEM\nFILHA ROSANGELA LIGOU PEDINDO NOTICIAS.\nPACIENTE: ROSANGELA PEDROSA",
            { "ROSANGELA", "PEDROSA" } },
        EvidenceCase { "a name set off after a relation word",
            "her son, rusty, visited. Sister - Crystal, 44, is the contact.", { "rusty", "Crystal" } },
        EvidenceCase { "a label before a short list", "Kids: River (9) and Sky (6)", { "River" } },
        EvidenceCase { "an initial and a suffix", "K. BROOK AWARE OF PLAN. P. Rivers, RRT", { "BROOK", "Rivers" } },
        EvidenceCase { "a maiden name", "Mother, née HOLLOWAY, lives nearby.", { "HOLLOWAY" } },
        EvidenceCase { "ordinary words as a form's person value, before a found name and alone",
            "Patient: Marigold Smith    MRN: 00482913\nNurse: Linden Hale\nCaller: Saffron (daughter)\n"
            "Guarantor: Story Tennant\nPatient: Clover Q. Ashby\nFrom: Bliss Harrow <bharrow@clinic.example>\n"
            "Seen with her husband Thorne Okonkwo.",
            { "Marigold", "Linden", "Hale", "Saffron", "Story", "Clover", "Bliss", "Harrow", "Thorne" } },
        EvidenceCase { "a given name a relation word points at, before a word of an eponym's frame",
            "Daughter Grace Monitor called back.", { "Grace" } },
        EvidenceCase { "an ordinary word with a capital before a name found, after a greeting or set off by commas",
            "I spoke with Kestrel Dunmore today. Hi Rue, thanks. Rue called back. Her mom, Sorrel, says 2pm works.",
            { "Kestrel", "Rue", "Sorrel" } },
        EvidenceCase { "a name found once, then alone in brackets", "Seen with Okonjo, Adaeze. Pain 4/10 (Adaeze).",
            { "Adaeze" } },
        EvidenceCase { "log-in names made of a found name",
            "Patient: Ivo Brankov\nportal user brankovi locked; ibrankov2 reset.", { "brankovi", "ibrankov2" } },
        EvidenceCase { "a title before an eponym-shaped name", "Dr Addison called about the results.", { "Addison" } },
        EvidenceCase {
            "a salutation before a given name that is an ordinary word", "Dear Rose,\nhope you are well.", { "Rose" } },
        EvidenceCase { "a name a title points at that names a disease too, alone or beside a given name, outside "
                       "the disease's frame",
            "Re: Osmund Hodgkin, DOB 03/04/1950\nThank you for seeing Mr Hodgkin today. Hodgkin asked about rehab.",
            { "Osmund", "Hodgkin" } },
        EvidenceCase { "a person's own operation or wound, after a possessive",
            "Pt: Dale Ormsby\nDale's bypass graft site clean. Ormsby's incision healing well.", { "Dale", "Ormsby" } },
        EvidenceCase { "a surname of ordinary words after an article, before a household word",
            "Met with Mrs. Pierce. Can we meet the Pierce family at 3? THE PIERCE KIDS ARE AT SCHOOL.", { "Pierce" } },
        EvidenceCase { "a name a title points at, then before a verb that a drug would take",
            "Seen by Dr Ubaldo this am. Ubaldo continued the plan and Ubaldo was stopped by family at the door.",
            { "Ubaldo" } },
        EvidenceCase { "a person's name before a verb and a frame word, or before a grade word without a number",
            "Rose Carver has dementia. Lenny Okafor failed swallow test. Daughter Maisie grade school teacher.",
            { "Rose", "Carver", "Lenny", "Okafor", "Maisie" } },
        EvidenceCase { "a device's name after a title or a relation word",
            "SON HOYER CALLED. Mr. Collar valve replaced today.", { "HOYER", "Collar" } },
        EvidenceCase { "a name of two words before a device named by one word only",
            "Jewel Mason boots on at night per wound care. Grace Mason lift team aware.",
            { "Jewel", "Grace", "Mason" } },
        EvidenceCase { "a relative after a possessive, a word-name before a surname",
            "His son Lake Rivers called. pt at home, Reading.", { "Lake", "Reading" } },
        EvidenceCase { "a listed eponym's word before a name that no class follows",
            "Dr Harris called back. Seen with Salter Harris 3 times this week.", { "Harris" } },
        EvidenceCase { "a nickname cue, and the nickname's later mentions",
            "pt (goes by duke) pleasant, duke asking for water. SON AKA BUD CALLED.\nlane, mark (goes by skip)\nskip "
            "alert and oriented.",
            { "duke", "BUD", "skip" } },
        EvidenceCase { "an initial and a suffix around a place's word, then its bare mention",
            "D. LAKE, RRT\nLAKE TO RECHECK THE ABG AT 0400.", { "LAKE" } },
        EvidenceCase { "a surname and a given name of ordinary words, after pt or before a nickname",
            "pt king, earl\nk 3.3 repleted. earl alert and joking with staff.\nlane, march (goes by marty)\nmarty "
            "confused overnight.\npt hunter, gale seen with her son. gale resting.",
            { "king", "earl", "lane", "march", "marty", "hunter", "gale" } },
        EvidenceCase { "a given name and a surname of ordinary words after pt, then their parts",
            "pt rusty nail, admitted from home.\nrusty on iv ancef. NAIL aware of the plan.",
            { "rusty", "nail", "NAIL" } },
        EvidenceCase { "a relative's given name before a time, where the relation word names it first",
            "wife dex called at 2000, dex to visit til 2200.", { "dex" } },
        EvidenceCase { "a relation word before a name of no list or a word-name qualified by of",
            "WIFE MARISEL CALLED, MARISEL TO VISIT. son Hunter of the fire dept called.", { "MARISEL", "Hunter" } },
        EvidenceCase { "a relation word, then a word-name in capitals and its bare mentions",
            "GIRLFRIEND STORMY AT BEDSIDE, STORMY ANXIOUS, REASSURED. FIANCE RANDY CALLED, RANDY TO VISIT.",
            { "STORMY", "RANDY" } },
        EvidenceCase { "the given name of a name found surname first, alone later",
            "Mr. Baker transferred to the floor at 1500.\nBaker, Miles has a PICC in the L arm. Miles walked 200 "
            "feet with PT today.",
            { "Baker", "Miles" } },
        EvidenceCase { "two capitalised ordinary words inside a lower-case sentence, then their parts",
            "bed 9 Cash Holiday: gi bleed, scope in am. Holiday npo after mn. cash asked about going home.",
            { "Cash", "Holiday", "cash" } },
        EvidenceCase { "a given name right before a surname found elsewhere, then alone",
            "MET WITH MS. GOLD AT THE BEDSIDE. ROSE GOLD LIVES ALONE. ROSE ASKED ABOUT HER CAT.", { "GOLD", "ROSE" } },
        EvidenceCase { "a given name and a surname of ordinary words in lower case before a nickname, then their parts",
            "npn\npt dawn bishop (goes by dee)\ndee slept well. bishop to have ct abd in am.",
            { "dawn", "bishop", "dee" } },
        EvidenceCase { "a surname and a given name of ordinary words opening a note in capitals before the age",
            "PARSON, CLIFF IS A 70 YO M S/P FALL AT HOME.\nCLIFF C/O R HIP PAIN 6/10. PARSON TO OR IN AM.\n----\n"
            "hunter, brook 44 y/o f w/ pna. brook on 2l nc.\nTRIAGE: REED, ROBIN 58 YO F, CP X2 HRS.\nROBIN "
            "DIAPHORETIC.",
            { "PARSON", "CLIFF", "hunter", "brook", "REED", "ROBIN" } },
        EvidenceCase { "what someone prefers to be called, in a bracket after the name, then alone",
            "pt: mason bell (prefers buddy)\nbuddy walked 60 ft with rw.", { "mason", "bell", "buddy" } },
        EvidenceCase { "a name in lower case after a relation word, beside a word other languages use as a function "
                       "word",
            "son lance visited per md, lance asked about rehab.", { "lance" } },
        EvidenceCase { "a former spouse, a step-sibling or a half-sibling before a word-name",
            "EX-WIFE DOLLY CALLED, NOT ON CONTACT LIST. stepbrother rusty visited. Half-sister Ginger at bedside.",
            { "DOLLY", "rusty", "Ginger" } },
        EvidenceCase { "a found name's word opening a line in capitals before a score's or a day's shorthand",
            "PT: JOY HUNTER, 70S F\nHUNTER GCS 13, PRECEDEX 0.4.\nPATIENT: DALE HOPE\nHOPE POD 2 S/P CABG.",
            { "HUNTER", "HOPE" } },
        EvidenceCase { "undotted initials before a credential on a signature line, in either case",
            "npn 7p-7a\nneuro: alert, calm.\njk rn\n----\nRESP: 2L NC.\nTW RN\n- dl, RRT", { "jk", "TW", "dl" } },
        EvidenceCase { "a listed eponym a title or a colleague's address points at, then alone",
            "Dear Dr Romberg,\nthank you. Romberg agreed to see her in clinic.\nSehr geehrte Frau Kollegin "
            "Hartmann,\nwir "
            "berichten über Ihre Patientin.",
            { "Romberg", "Hartmann" } },
        EvidenceCase { "words of no list written apart from the capitals around them",
            "INSERT INTO contacts VALUES (7,'Wambui','Nyawira','w.n@example.org');\nADD TO LIST Otieno, Akinyi",
            { "Wambui", "Nyawira", "Otieno", "Akinyi" } },
        EvidenceCase {
            "a given name and a surname of ordinary words after pt, before shorthand, then the surname alone",
            "PT HOLLY FINCH S/P AVR X2 DAYS.\nFINCH EXTUBATED 0500.\n----\nsw met w/ pt penny crane and her son.",
            { "HOLLY", "FINCH", "penny", "crane" } },
        EvidenceCase { "a surname of an ordinary word after a given name a relation word points at, then alone",
            "dtr amber cotton called at 0600. cotton aware of plan. SON RUSTY LAKE AT BEDSIDE.",
            { "amber", "cotton", "RUSTY", "LAKE" } },
        EvidenceCase { "a surname of an ordinary word ending in a double s after a relation word, then alone",
            "DAUGHTER GLASS CALLED, GLASS TO VISIT. son moss asked about rehab.", { "GLASS", "moss" } },
        EvidenceCase { "a listed name of no other list alone after pt",
            "pt pellegrino resting comfortably. PT KOWALCZYK ON BIPAP OVERNIGHT.", { "pellegrino", "KOWALCZYK" } }));

} // namespace
} // namespace veilbrook
