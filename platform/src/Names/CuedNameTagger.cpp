/*
 * Finds names of people, places and organisations in text by combining word lists with cues from
 * neighbouring words, capitals and punctuation. Each call to tokens() builds a short-lived Tagging
 * object, which splits the text into words, marks the lines whose capitals mean nothing, and then
 * walks the words from left to right. At each word it first tries an organisation name, then
 * gathers a run of words that may form a name and lets judge() settle its tag and bounds. The
 * result covers each word once, in text order, with words outside a name tagged none. The table of
 * cue words is shared by all calls, and the lexicon and vocabulary are only read during tagging.
 */
#include "VeilbrookPlatform/CuedNameTagger.h"

#include "VeilbrookPlatform/WordListFile.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace veilbrook {

namespace {

// What a word says about the words after it. The tables hold the words of all
// five languages: none of them is a name in any of the others.
enum Cue : std::uint32_t {
    title = 1u << 0, // Dr, Dña, Herr, Mme, Dott… right before a name
    titleTail = 1u << 1, // "med" in "Dr. med.", "ssa" in "Dott.ssa", "Kollegin" in "Frau Kollegin"
    relation = 1u << 2, // hija, épouse, Tochter, moglie, filho… before a name
    nameLabel = 1u << 3, // "Nombre:", "Patient :", "Vorname:"… a label whose value is a name
    particle = 1u << 4, // de, del, van, von, di, dos… inside a name
    orgWord = 1u << 5, // Hospital, Klinikum, Ospedale… opening an organisation's name
    placePreposition = 1u << 6, // en, à, in, a, em… before a place
    placeVerb = 1u << 7, // vive, habite, wohnhaft, nata, natural… before a preposition and a place
    article = 1u << 8, // el, la, der, il, o… before a common noun
    calendar = 1u << 9, // months and weekdays
    abbreviation = 1u << 10, // St, Sta, S… a full stop after it does not end the name
};

using CueTable = std::unordered_map<std::u16string, std::uint32_t>;

// Adds the cue with OR, so a word listed under several cues keeps them all: "von" ends up as
// nameLabel and particle, "da" as nameLabel, particle and placePreposition. The words must be
// given in lower case, because lookups use the lowered form.
void addCue(CueTable& table, std::uint32_t cue, std::initializer_list<const char16_t*> words)
{
    for (const auto* w : words)
        table[std::u16string(w)] |= cue;
}

const CueTable& cueTable()
{
    // Built on the first call and const afterwards. The language makes the initialisation of a
    // local static thread-safe, so concurrent lookups need no lock.
    static const CueTable table = [] {
        CueTable t;
        addCue(t, title,
            { u"dr", u"dra", u"drª", u"doctor", u"doctora", u"sr", u"sra", u"srta", u"srª", u"don", u"doña", u"dña",
                u"dª", u"mme", u"mlle", u"mmes", u"docteur", u"pr", u"professeur", u"monsieur", u"madame",
                u"mademoiselle", u"herr", u"herrn", u"frau", u"fräulein", u"prof", u"sig", u"signor", u"signore",
                u"signora", u"signorina", u"dott", u"dottore", u"dottoressa", u"ing", u"avv", u"senhor", u"senhora",
                u"dona", u"doutor", u"doutora", u"professor", u"professora", u"profesor", u"profesora" });
        // A tail alone is no title: titled() steps over it and goes on looking for a word with the
        // title cue. "ssa" and "ra" stand here because the full stop in "Dott.ssa" or "Sig.ra"
        // splits them off as words of their own.
        addCue(t, titleTail, { u"med", u"kollegin", u"kollege", u"ssa", u"ra", u"na", u"dr", u"prof", u"dott" });
        addCue(t, relation,
            { u"hijo", u"hija", u"esposo", u"esposa", u"marido", u"madre", u"padre", u"hermano", u"hermana", u"nieto",
                u"nieta", u"pareja", u"tío", u"tía", u"primo", u"prima", u"sobrino", u"sobrina", u"cuñado", u"cuñada",
                u"yerno", u"nuera", u"suegro", u"suegra", u"novio", u"novia", u"amigo", u"amiga", u"acompañante",
                u"cuidador", u"cuidadora", u"fils", u"fille", u"mari", u"époux", u"épouse", u"mère", u"père", u"frère",
                u"sœur", u"soeur", u"conjoint", u"conjointe", u"compagnon", u"compagne", u"neveu", u"nièce", u"oncle",
                u"tante", u"cousin", u"cousine", u"ami", u"amie", u"gendre", u"sohn", u"tochter", u"ehemann",
                u"ehefrau", u"mann", u"mutter", u"vater", u"bruder", u"schwester", u"partner", u"partnerin",
                u"lebensgefährte", u"lebensgefährtin", u"enkel", u"enkelin", u"onkel", u"neffe", u"nichte", u"freund",
                u"freundin", u"betreuer", u"betreuerin", u"figlio", u"figlia", u"marito", u"moglie", u"fratello",
                u"sorella", u"nipote", u"compagno", u"compagna", u"zio", u"zia", u"cugino", u"cugina", u"suocera",
                u"suocero", u"genero", u"nuora", u"amico", u"amica", u"badante", u"filho", u"filha", u"mulher", u"mãe",
                u"pai", u"irmão", u"irmã", u"neto", u"neta", u"companheiro", u"companheira", u"tio", u"tia",
                u"sobrinho", u"sobrinha", u"genro", u"nora", u"sogro", u"sogra" });
        // A label cues the next word only through a colon, which is why "por" and "von" can stand
        // here without turning each word after them into a name.
        addCue(t, nameLabel,
            { u"nombre", u"apellidos", u"apellido", u"paciente", u"médico", u"médica", u"enfermera", u"enfermero",
                u"facultativo", u"firmado", u"firma", u"por", u"contacto", u"familiar", u"tutor", u"tutora",
                u"responsable", u"titular", u"informante", u"nom", u"prénom", u"prénoms", u"patient", u"patiente",
                u"médecin", u"infirmier", u"infirmière", u"contact", u"signé", u"signataire", u"par", u"traitant",
                u"référent", u"name", u"vorname", u"nachname", u"familienname", u"patientin", u"arzt", u"ärztin",
                u"hausarzt", u"hausärztin", u"kontakt", u"unterschrift", u"von", u"angehörige", u"angehöriger",
                u"ansprechpartner", u"oberarzt", u"oberärztin", u"chefarzt", u"chefärztin", u"stationsarzt", u"nome",
                u"cognome", u"paziente", u"medico", u"infermiere", u"infermiera", u"contatto", u"firmato", u"da",
                u"curante", u"referente", u"apelido", u"apelidos", u"sobrenome", u"utente", u"doente", u"enfermeiro",
                u"contato", u"assinado", u"assinatura", u"acompanhante", u"responsável" });
        addCue(t, particle,
            { u"de", u"del", u"la", u"las", u"los", u"y", u"i", u"van", u"von", u"zu", u"der", u"den", u"di", u"da",
                u"dos", u"das", u"do", u"du", u"des", u"le", u"della", u"dello", u"degli", u"dei", u"e", u"ter",
                u"ten" });
        addCue(t, orgWord,
            { u"hospital", u"clínica", u"clinica", u"policlínica", u"policlinica", u"sanatorio", u"hôpital", u"hopital",
                u"clinique", u"polyclinique", u"centre", u"krankenhaus", u"klinikum", u"klinik",
                u"universitätsklinikum", u"kliniken", u"praxis", u"ospedale", u"policlinico", u"azienda", u"istituto",
                u"centro", u"hospitais", u"fundación", u"fondation", u"stiftung", u"fondazione", u"fundação",
                u"residencia", u"ehpad", u"pflegeheim" });
        addCue(t, placePreposition,
            { u"en", u"a", u"à", u"in", u"em", u"no", u"na", u"nel", u"nella", u"aus", u"nach", u"dans", u"de", u"di",
                u"da", u"desde", u"bei", u"near" });
        addCue(t, placeVerb,
            { u"vive", u"vivía", u"reside", u"residía", u"residente", u"natural", u"nacido", u"nacida", u"nació",
                u"domiciliado", u"domiciliada", u"procedente", u"originario", u"originaria", u"vit", u"habite", u"né",
                u"née", u"originaire", u"domicilié", u"domiciliée", u"wohnhaft", u"wohnt", u"geboren", u"stammt",
                u"lebt", u"nato", u"nata", u"abita", u"residenti", u"nascido", u"nascida", u"mora", u"naturale",
                u"morava", u"nasceu", u"trasferito", u"trasferita", u"trasladado", u"trasladada" });
        // Goes beyond articles to prepositions and conjunctions such as "con", "mit" and "und".
        // ordinary() treats all of them as plain words, and a lone ambiguous word after one is not
        // taken for a name.
        addCue(t, article,
            { u"el", u"la", u"los", u"las", u"lo", u"un", u"una", u"unos", u"unas", u"le", u"les", u"une", u"des",
                u"du", u"au", u"aux", u"der", u"die", u"das", u"den", u"dem", u"des", u"ein", u"eine", u"einer",
                u"einen", u"einem", u"il", u"gli", u"uno", u"o", u"os", u"as", u"um", u"uma", u"del", u"al", u"dal",
                u"dalla", u"della", u"nella", u"nel", u"sul", u"sulla", u"por", u"para", u"con", u"sin", u"sobre",
                u"entre", u"avec", u"sans", u"sur", u"pour", u"mit", u"ohne", u"für", u"über", u"con", u"senza", u"per",
                u"com", u"sem", u"pelo", u"pela", u"ao", u"à", u"na", u"no", u"nas", u"nos", u"y", u"et", u"und", u"e",
                u"ou", u"oder", u"o" });
        // This cue keeps a word out of every run, so "Domenica" or "April" by itself is not tagged
        // as a person even if the lexicon lists it as a given name.
        addCue(t, calendar,
            { u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto", u"septiembre",
                u"setiembre", u"octubre", u"noviembre", u"diciembre", u"lunes", u"martes", u"miércoles", u"jueves",
                u"viernes", u"sábado", u"domingo", u"janvier", u"février", u"mars", u"avril", u"mai", u"juin",
                u"juillet", u"août", u"septembre", u"octobre", u"novembre", u"décembre", u"lundi", u"mardi",
                u"mercredi", u"jeudi", u"vendredi", u"samedi", u"dimanche", u"januar", u"jänner", u"februar", u"märz",
                u"april", u"juni", u"juli", u"august", u"september", u"oktober", u"november", u"dezember", u"montag",
                u"dienstag", u"mittwoch", u"donnerstag", u"freitag", u"samstag", u"sonntag", u"gennaio", u"febbraio",
                u"aprile", u"maggio", u"giugno", u"luglio", u"settembre", u"ottobre", u"dicembre", u"lunedì",
                u"martedì", u"mercoledì", u"giovedì", u"venerdì", u"sabato", u"domenica", u"janeiro", u"fevereiro",
                u"março", u"maio", u"junho", u"julho", u"setembro", u"outubro", u"dezembro", u"segunda", u"terça",
                u"quarta", u"quinta", u"sexta" });
        // joins() uses this cue to let a name go on past the full stop, and describeGap() uses it
        // so that the next word does not count as the start of a sentence.
        addCue(t, abbreviation, { u"st", u"sta", u"sto", u"s", u"ste", u"sr", u"av", u"avda" });
        return t;
    }();
    return table;
}

bool isLineBreak(char16_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Marks belong to the word, so that a letter followed by a combining accent does not split it.
// Surrogate halves are neither letters nor marks to QChar, so characters outside the basic plane
// fall into the gaps.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == QChar(0x2019);
}

bool isHyphen(QChar c)
{
    return c == u'-' || c == QChar(0x2010) || c == QChar(0x2011);
}

// What stands between a word and the one before it, reduced to the sign that ranks highest. A dot
// gap holds only full stops and blanks and may belong to an abbreviation; sentenceEnd covers "?",
// ";" and the like, or a full stop mixed with other signs.
enum class Gap : std::uint8_t { start, space, dot, sentenceEnd, lineBreak, colon, comma, other };

// One word with all that the later steps ask about it. describeGap() and describeWord() fill it in
// before it is stored; dotAfter and colonAfter follow in a second pass, since they depend on what
// comes after the word.
struct Word {
    // Offsets count UTF-16 code units in the text, and end is one past the last unit.
    qsizetype start = 0;
    qsizetype end = 0;
    std::u16string lower;
    Gap gap = Gap::start;
    // Counts line breaks from 0, blank lines included, and never falls from one word to the next.
    // It is the index into m_uncasedLine.
    int line = 0;
    int letters = 0;
    // Set by the first letter or digit, so a word that opens with a digit is not capitalised.
    bool capitalised = false;
    bool allCaps = false;
    // Means that there is no capital in the word, so it is true for a plain number too.
    bool lowercase = false;
    bool hasDigit = false;
    bool dotAfter = false;
    bool colonAfter = false;
    // Marks a position where a word would take a capital anyway, so judge() gives no weight to the
    // capital of a lone ambiguous word there.
    bool sentenceStart = false;
    std::uint32_t cue = 0;
    std::uint8_t lex = 0; // NameLexicon kinds
    std::uint8_t vocab = 0; // LanguageVocabulary kinds
};

// The order matters, since candidate() and judge() compare these values with <, <= and >=. An
// ambiguous word is a listed name that is also an ordinary word or a cue word. An unknown word
// ranks above none because it may still be part of a name.
enum class Evidence : std::uint8_t { none, unknown, place, ambiguous, strong };

// Does the work for a single text. It holds a view and references and owns none of what they point
// to, so the text, the lexicon and the vocabulary must outlive it.
class Tagging {
public:
    Tagging(QStringView text, const NameLexicon& names, const LanguageVocabulary& vocabulary)
        : m_text(text)
        , m_names(names)
        , m_vocabulary(vocabulary)
        , m_german(vocabulary.language() == Language::german)
    {
    }

    // tokenise() must come first, because markUncasedLines() sizes its table by the line of the
    // last word, and the evidence rules read that table. The loop always moves on, as runEnd()
    // never returns less than i.
    std::vector<NameToken> run()
    {
        tokenise();
        markUncasedLines();
        std::vector<NameToken> out;
        const int n = static_cast<int>(m_words.size());
        int i = 0;
        while (i < n) {
            // Asked before the name rules because an organisation may contain a person's name:
            // "Hospital Universitario Miguel Servet" becomes one organisation token, and the
            // person inside gets none.
            if (const auto org = organisation(i)) {
                push(i, *org, NameTag::organizationName, out);
                i = *org + 1;
                continue;
            }
            if (!candidate(i)) {
                pushNone(i, out);
                ++i;
                continue;
            }
            const int last = runEnd(i);
            const auto [tag, from, to] = judge(i, last);
            // judge() may narrow the run at either end, and the words cut off still get a token
            // each. If "Exploración" is unknown and "García" a listed surname, from lies one past
            // i and "Exploración" goes out as none ahead of the name.
            for (int k = i; k < from; ++k)
                pushNone(k, out);
            if (tag != NameTag::none) {
                push(from, to, tag, out);
                for (int k = to + 1; k <= last; ++k)
                    pushNone(k, out);
            } else {
                for (int k = from; k <= last; ++k)
                    pushNone(k, out);
            }
            // Continues after the whole run and not after to, so words trimmed by judge() are not
            // looked at again.
            i = last + 1;
        }
        return out;
    }

private:
    QStringView m_text;
    const NameLexicon& m_names;
    const LanguageVocabulary& m_vocabulary;
    bool m_german;
    std::vector<Word> m_words;
    std::vector<bool> m_uncasedLine;

    // ---- words ----

    void tokenise()
    {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        qsizetype gapStart = 0;
        int line = 0;
        while (i < n) {
            if (!isWordChar(m_text[i])) {
                ++i;
                continue;
            }
            Word w;
            w.start = i;
            // A hyphen or apostrophe is taken only with a letter behind it, so a word never ends
            // in one. The apostrophe rule looks at the first character of the word: "Sant'Orsola"
            // stays whole, while "l'examen" gives "l" and "examen".
            while (i < n) {
                if (isWordChar(m_text[i])) {
                    ++i;
                    continue;
                }
                // Inner hyphens join ("Jean-Luc"); an apostrophe joins after a
                // capital ("O'Neil", "D'Angelo") but not after an elided
                // article ("l'examen", "dell'addome").
                if (i + 1 < n && m_text[i + 1].isLetter()
                    && (isHyphen(m_text[i]) || (isApostrophe(m_text[i]) && m_text[w.start].isUpper()))) {
                    ++i;
                    continue;
                }
                break;
            }
            w.end = i;
            // Must run before the word is stored, because describeGap() reads the previous word
            // from the back of m_words.
            line = describeGap(w, gapStart, line);
            describeWord(w);
            m_words.push_back(std::move(w));
            gapStart = i;
        }
        // Looks ahead from each word past blanks and full stops. "Patient :" sets colonAfter in
        // spite of the blank, and "Tel.:" sets both flags, but dotAfter needs a full stop that
        // touches the word. Any other sign ends the search, and so does a line break.
        for (std::size_t k = 0; k < m_words.size(); ++k) {
            const qsizetype to = k + 1 < m_words.size() ? m_words[k + 1].start : n;
            for (qsizetype j = m_words[k].end; j < to; ++j) {
                const QChar c = m_text[j];
                if (c == u' ' || c == u'\t' || c == QChar(0xA0))
                    continue;
                if (c == u'.' && j == m_words[k].end)
                    m_words[k].dotAfter = true;
                if (c == u':')
                    m_words[k].colonAfter = true;
                if (c != u'.')
                    break;
            }
        }
    }

    // Sets gap, line and sentenceStart from the signs before the word, and returns the line
    // reached so that the caller can carry it on to the next word.
    int describeGap(Word& w, qsizetype from, int line)
    {
        bool lineBreak = false, stop = false, onlyDots = true, comma = false, colon = false, space = true,
             opener = false;
        for (qsizetype j = from; j < w.start; ++j) {
            const char16_t c = m_text[j].unicode();
            if (c == u' ' || c == u'\t' || c == 0xA0)
                continue;
            space = false;
            if (isLineBreak(c)) {
                lineBreak = true;
                // A CR LF pair is one break, so the LF is not counted when a CR stands right
                // before it in the same gap.
                if (!(c == 0x0A && j > from && m_text[j - 1].unicode() == 0x0D))
                    ++line;
                continue;
            }
            if (c == u'.') {
                stop = true;
                continue;
            }
            onlyDots = false;
            if (c == u'!' || c == u'?' || c == 0x2026 || c == u';')
                stop = true;
            else if (c == u',')
                comma = true;
            else if (c == u':')
                colon = true;
            else
                opener = true;
        }
        w.line = line;
        // The order of these tests is the ranking. A line break beats every sign, so when the
        // value of "Nombre:" stands on the next line, the gap is lineBreak and not colon. A stop
        // in turn beats a colon, and a colon beats a comma.
        if (m_words.empty())
            w.gap = Gap::start;
        else if (lineBreak)
            w.gap = Gap::lineBreak;
        else if (stop)
            w.gap = onlyDots ? Gap::dot : Gap::sentenceEnd;
        else if (colon)
            w.gap = Gap::colon;
        else if (comma)
            w.gap = Gap::comma;
        else if (space)
            w.gap = Gap::space;
        else
            w.gap = Gap::other;
        switch (w.gap) {
        case Gap::start:
        case Gap::lineBreak:
        case Gap::sentenceEnd:
        case Gap::colon:
            w.sentenceStart = true;
            break;
        case Gap::dot: {
            const Word& prev = m_words.back();
            // After "Dr", "med", "St" or a single letter the full stop belongs to the
            // abbreviation, so the word behind it does not open a sentence.
            w.sentenceStart = !((prev.cue & (title | titleTail | abbreviation)) || prev.letters == 1);
            break;
        }
        case Gap::other:
            w.sentenceStart = opener && (m_words.back().line != line);
            break;
        default:
            break;
        }
        return line;
    }

    // Sets the case flags from the original letters, then looks up the lowered form in the
    // lexicon, the vocabulary and the cue table. The lists therefore say nothing about case; the
    // flags alone do.
    void describeWord(Word& w)
    {
        const QStringView body = m_text.sliced(w.start, w.end - w.start);
        bool first = true, upper = false, lower = false;
        for (const QChar c : body) {
            if (c.isLetter()) {
                ++w.letters;
                const bool up = c.isUpper() || c.isTitleCase();
                if (first)
                    w.capitalised = up;
                first = false;
                upper |= up;
                lower |= c.isLower();
            } else if (c.isDigit()) {
                w.hasDigit = true;
                first = false;
            }
        }
        // Needs two letters, so that a single capital such as an initial is not treated as an
        // acronym.
        w.allCaps = w.letters >= 2 && upper && !lower;
        w.lowercase = !upper;
        NameLexicon::lowerInto(body, w.lower);
        w.lex = m_names.kinds(w.lower);
        w.vocab = m_vocabulary.kinds(w.lower);
        const auto& cues = cueTable();
        if (const auto it = cues.find(w.lower); it != cues.end())
            w.cue = it->second;
        // A hyphenated word is a name when its parts are capitalised and one of
        // them is a name ("Pérez-Reverte", "Jean-Luc"), not "ACE-inibitore".
        if (w.lex == 0 && w.lower.find(u'-') != std::u16string::npos && capitalisedParts(body)) {
            // "Pérez-Reverte" is looked up as "pérez" and "reverte", and the name kinds found for
            // the two are combined. After the last part, from is one past the length, which ends
            // the loop.
            std::size_t from = 0;
            while (from <= w.lower.size()) {
                std::size_t to = w.lower.find(u'-', from);
                if (to == std::u16string::npos)
                    to = w.lower.size();
                const auto part = std::u16string_view(w.lower).substr(from, to - from);
                // A part that the vocabulary knows adds nothing, and the mask lets only name kinds
                // through, so the parts cannot make the whole word a place or a clinical term.
                if (!part.empty() && !m_vocabulary.kinds(part))
                    w.lex |= m_names.kinds(part)
                        & (NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname);
                from = to + 1;
            }
        }
    }

    // Requires a capital at the start of each part and nowhere else: "Jean-Luc" passes, "Jean-luc"
    // fails at its second part and "GARCÍA-LÓPEZ" at its second letter.
    static bool capitalisedParts(QStringView body)
    {
        bool atStart = true;
        for (const QChar c : body) {
            if (isHyphen(c)) {
                atStart = true;
                continue;
            }
            if (atStart && !(c.isUpper() || c.isTitleCase()))
                return false;
            if (!atStart && c.isUpper())
                return false; // "ACE-…", an acronym
            atStart = false;
        }
        return true;
    }

    // A line whose words are all capitalised or all in capitals says nothing by its capitals.
    void markUncasedLines()
    {
        // Line numbers never fall, so the last word holds the highest one.
        const int lines = m_words.empty() ? 0 : m_words.back().line + 1;
        std::vector<int> words(lines), capitals(lines), caps(lines);
        for (const Word& w : m_words) {
            // Single letters stay out of the counts, so a lower-case "y" or "e" between
            // capitalised words does not make the line cased.
            if (w.letters < 2)
                continue;
            ++words[w.line];
            if (w.capitalised)
                ++capitals[w.line];
            if (w.allCaps)
                ++caps[w.line];
        }
        m_uncasedLine.assign(lines, false);
        // "GARCÍA LÓPEZ" has 2 words, both capitalised and both in capitals, so the line is
        // uncased. "Juan Pérez" has 2 capitalised words but none in capitals and stays cased. A
        // line "Juan Antonio Pérez" is uncased, as 3 capitalised words are enough.
        for (int l = 0; l < lines; ++l)
            m_uncasedLine[l] = (words[l] >= 2 && capitals[l] == words[l]) && (caps[l] >= 2 || words[l] >= 3);
    }

    // On such a line capitals do not point to an acronym, so evidence() weighs words in capitals
    // like others, while judge() drops the rules that rest on ambiguous words.
    bool uncased(const Word& w) const { return m_uncasedLine[w.line]; }

    // ---- evidence ----

    static bool givenName(const Word& w) { return w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName); }
    static bool surname(const Word& w) { return w.lex & NameLexicon::surname; }
    // The calendar and article cues make a word ordinary even where the vocabulary lacks it.
    static bool ordinary(const Word& w) { return w.vocab != 0 || (w.cue & (calendar | article)); }

    // Weighs the word without its neighbours; evidenceAt() brings those in for words in capitals.
    Evidence evidence(const Word& w) const
    {
        if (w.letters < 2 || w.hasDigit)
            return Evidence::none;
        // An acronym among ordinary words ("TAC", "ECG") is no name.
        if (w.allCaps && !uncased(w))
            return Evidence::none;
        const bool named = givenName(w) || surname(w);
        // Some cue words are names as well: "Nora" has the relation cue, and if the lexicon lists
        // it and the vocabulary does not, it is ambiguous. With the title, calendar or orgWord cue
        // a word stays at none whatever the lexicon says.
        if (w.cue & (title | titleTail | nameLabel | relation | orgWord | placeVerb | calendar))
            return named && !ordinary(w) && !(w.cue & (title | calendar | orgWord)) ? Evidence::ambiguous
                                                                                    : Evidence::none;
        if (ordinary(w))
            return named ? Evidence::ambiguous : Evidence::none;
        if (named)
            return Evidence::strong;
        if (w.lex & NameLexicon::place)
            return Evidence::place;
        return Evidence::unknown;
    }

    // `evidence` of word i where it stands: a word in capitals among cased words is a name beside other names
    // (`capitalsName`), else an acronym.
    Evidence evidenceAt(int i) const
    {
        const Word& w = m_words[i];
        if (w.allCaps && !uncased(w) && capitalsName(i))
            return Evidence::strong;
        return evidence(w);
    }

    // A word in capitals that could be a name by its own letters: no function word, no cue word, a name that is
    // also an ordinary word at most ("COLOMBO", "ORTEGA").
    static bool capitalsShaped(const Word& w)
    {
        return w.allCaps && w.letters >= 2 && !w.hasDigit && !(w.vocab & LanguageVocabulary::functionWord)
            && !(w.lex & NameLexicon::clinical)
            && !(w.cue & (title | titleTail | nameLabel | relation | orgWord | placeVerb | calendar | article));
    }

    // Names written with the surname, or the whole name, in capitals within a cased line: "Mme Camille LEFÈVRE",
    // "Ana Beatriz RODRIGUES SILVA" (after a capitalised listed name, further capitals too), "COLOMBO CHIARA"
    // (listed names side by side, one a given name), "ORTEGA, JAVIER" (a listed surname, a comma, a listed given
    // name).
    bool capitalsName(int i) const
    {
        const Word& w = m_words[i];
        if (!capitalsShaped(w))
            return false;
        const int n = static_cast<int>(m_words.size());
        const auto listed = [&](const Word& x) { return givenName(x) || surname(x); };
        // Beside a listed given name, any word of three letters or more that is no listed place ("ANA BEATRIZ").
        const auto nameLike
            = [&](const Word& x) { return listed(x) || (x.letters >= 3 && !(x.lex & NameLexicon::place)); };
        // Back over the capitals before it to a capitalised name word.
        for (int k = i - 1; k >= 0 && i - k <= 3; --k) {
            // For "SILVA" in "Ana Beatriz RODRIGUES SILVA", "RODRIGUES" passes as name-like
            // capitals and the search goes on to "Beatriz", which settles it if listed and not
            // ordinary. Any other word that is not in capitals ends the search.
            const Word& p = m_words[k];
            if (!joins(k, k + 1) || m_words[k + 1].gap != Gap::space)
                break;
            if (p.capitalised && !p.allCaps) {
                // A word of two letters must be listed itself; from three letters on, the listed
                // name before it is enough.
                if (listed(p) && !ordinary(p) && (w.letters >= 3 || listed(w)))
                    return true;
                break;
            }
            if (!capitalsShaped(p) || !nameLike(p))
                break;
        }
        // Across a space the given name may come first or second, but across a comma the surname
        // must come first: "CHIARA COLOMBO" and "COLOMBO CHIARA" can both pass, while with a comma
        // only the second order does.
        const auto pairs = [&](int a, int b) {
            const Word& x = m_words[a];
            const Word& y = m_words[b];
            if (!capitalsShaped(x) || !capitalsShaped(y) || x.line != y.line || x.colonAfter)
                return false;
            if (y.gap == Gap::space)
                return (givenName(x) && nameLike(y)) || (nameLike(x) && givenName(y));
            return y.gap == Gap::comma && surname(x) && givenName(y);
        };
        // Tried with the word before and with the word after, so both words of a pair get the same
        // answer.
        return (i > 0 && pairs(i - 1, i)) || (i + 1 < n && pairs(i, i + 1));
    }

    // "Weißenberger, Sabine": a name word, a comma and a listed given name capitalised on the same line.
    bool givenNameAfterComma(int last) const
    {
        // joins() does not cross a comma, so the given name becomes a token of its own. Here it
        // only serves as support for the word before the comma.
        if (last + 1 >= static_cast<int>(m_words.size()))
            return false;
        const Word& a = m_words[last];
        const Word& b = m_words[last + 1];
        return b.gap == Gap::comma && b.line == a.line && b.capitalised && givenName(b) && !ordinary(b)
            && !a.colonAfter;
    }

    bool isInitial(int i) const
    {
        // The length test asks for exactly one code unit, so a letter with a combining mark is no
        // initial.
        const Word& w = m_words[i];
        return w.letters == 1 && w.capitalised && !w.hasDigit && w.end - w.start == 1 && w.dotAfter;
    }

    bool isParticle(int i) const { return (m_words[i].cue & particle) && m_words[i].lowercase; }

    // Decides whether a word may start a run or be added to one. This is not yet a tag, as judge()
    // can still answer none for the whole run.
    bool candidate(int i) const
    {
        const Word& w = m_words[i];
        if (isInitial(i))
            return i + 1 < static_cast<int>(m_words.size()) && m_words[i + 1].capitalised;
        // Only weak words are turned away before a colon. A listed name or place goes on, so
        // "García:" can still be tagged.
        if (w.colonAfter && evidence(w) <= Evidence::unknown)
            return false; // a label
        if (w.lowercase) // "dott. ferrari", but not "la signora ha chiamato"
            return titled(i) && (givenName(w) || surname(w)) && !ordinary(w) && w.letters > 2;
        if (!(w.capitalised || w.allCaps))
            return false;
        if (evidenceAt(i) != Evidence::none)
            return true;
        // After a title, a relation word or a name label the cue is the evidence: an ordinary
        // word that is a name there too ("Paciente: Inmaculada"), not a word of the form
        // ("Paciente: Varón de 70 años").
        return w.letters >= 2 && !w.hasDigit && !(w.vocab & LanguageVocabulary::functionWord)
            && !(w.cue & (title | titleTail | nameLabel | relation | orgWord | calendar | article)) && cued(i);
    }

    // Tells whether two words may belong to the same name. b must be a + 1, because the gap that
    // is read is the one right before b.
    bool joins(int a, int b) const
    {
        const Word& x = m_words[a];
        const Word& y = m_words[b];
        if (x.line != y.line || x.colonAfter)
            return false;
        if (y.gap == Gap::space)
            return true;
        // The full stop in "J. Pérez" or "St. Georg" is part of the name; after any other word it
        // ends the run.
        return y.gap == Gap::dot && (isInitial(a) || (x.cue & abbreviation));
    }

    // The cap is tested before each step, so single steps reach at most six words, i to i + 5,
    // while a step over particles may end beyond that.
    int runEnd(int i) const
    {
        const int n = static_cast<int>(m_words.size());
        int last = i;
        while (last + 1 < n && last - i < 5) {
            const int j = last + 1;
            if (!joins(last, j))
                break;
            if (candidate(j)) {
                last = j;
                continue;
            }
            // "Pérez de la Fuente", "van der Berg".
            int k = j;
            // Particles are taken only with a candidate behind them. In "Pérez de la Fuente" k
            // moves over "de" and "la" to "Fuente", and last jumps there. If a lower-case common
            // noun follows instead, the run ends before the particles.
            while (k < n && k - j < 3 && isParticle(k) && (k == j || joins(k - 1, k)))
                ++k;
            if (k > j && k < n && joins(k - 1, k) && candidate(k)) {
                last = k;
                continue;
            }
            break;
        }
        return last;
    }

    // ---- context ----

    const Word* before(int i, int back = 1) const { return i - back >= 0 ? &m_words[i - back] : nullptr; }

    // A title right before, through "Dr. med.", "Frau Dr.", "Dott.ssa", "Sig.ra", "Frau Kollegin".
    bool titled(int i) const
    {
        bool sawTitle = false;
        // For "Frau Dr. med. García" this steps over "med" and notes "Dr" and "Frau". A line break
        // is crossed only after a word with a full stop, so an abbreviated title at the end of a
        // line still counts.
        for (int k = i - 1; k >= 0 && i - k <= 4; --k) {
            const Word& p = m_words[k];
            const Gap g = m_words[k + 1].gap;
            if (!(g == Gap::space || g == Gap::dot || (g == Gap::lineBreak && p.dotAfter)))
                break;
            if (p.cue & title) {
                sawTitle = true;
                continue;
            }
            if (p.cue & titleTail)
                continue;
            // "M. Dupont", "D. Juan": one capital and a full stop, a title before a listed name.
            if (p.letters == 1 && p.capitalised && p.dotAfter && (p.lower == u"m" || p.lower == u"d")
                && (givenName(m_words[i]) || surname(m_words[i])))
                sawTitle = true;
            break;
        }
        return sawTitle;
    }

    // Only the word right before counts, and it must be on the same line: "su hija Lucía" and "su
    // hija, Lucía" both pass.
    bool afterRelation(int i) const
    {
        const Word* p = before(i);
        if (!p || !(p->cue & relation) || p->line != m_words[i].line)
            return false;
        return m_words[i].gap == Gap::space || m_words[i].gap == Gap::comma;
    }

    // "Nombre: Ernesto", "Médico responsable: …", "Patient : Jean": the value of a name label.
    bool afterLabel(int i) const
    {
        // describeGap() ranks a line break above a colon, so a label cues only a value on its own
        // line. Relation words work as labels here too, as in "Hija: Lucía".
        const Word* p = before(i);
        if (!p || m_words[i].gap != Gap::colon)
            return false;
        return (p->cue & (nameLabel | relation)) != 0;
    }

    // Asked at two stages: candidate() uses it to admit a word that has no evidence of its own,
    // and judge() to accept a whole run by its first word.
    bool cued(int i) const { return titled(i) || afterRelation(i) || afterLabel(i); }

    // With listed set, the run consists of listed places and a lower-case preposition is enough,
    // as in "en Sevilla". Any other run also needs a place verb before the preposition, as in
    // "vive en".
    bool afterPlaceCue(int i, bool listed) const
    {
        const Word* p = before(i);
        if (!p || !(p->cue & placePreposition) || !p->lowercase || m_words[i].gap != Gap::space)
            return false;
        if (listed)
            return true;
        const Word* verb = before(i, 2);
        return verb && (verb->cue & placeVerb) && m_words[i - 1].gap == Gap::space;
    }

    // ---- decisions ----

    struct Verdict {
        NameTag tag;
        int from;
        int to;
    };

    // The first rule that fits returns, and the rules go from firm cues to weak ones, so their
    // order is part of the logic.
    Verdict judge(int first, int last) const
    {
        // Trailing particles and labels belong to no name.
        while (last > first && (isParticle(last) || m_words[last].colonAfter) && evidenceAt(last) < Evidence::ambiguous)
            --last;
        // A cue in front outweighs the lists: the whole run is taken, unknown words included.
        if (cued(first))
            return { NameTag::personalName, first, last };
        // A listed place, or any capitalised run after "vive en", "wohnhaft in"…
        bool allPlace = true;
        // Initials are counted apart from words, and particles not at all: "J. Pérez" gives 1 for
        // initials and 1 for words.
        int strong = 0, ambiguous = 0, unknown = 0, initials = 0, words = 0;
        int firstNamed = -1, lastNamed = -1;
        for (int k = first; k <= last; ++k) {
            if (isParticle(k))
                continue;
            if (isInitial(k)) {
                ++initials;
                continue;
            }
            ++words;
            const Evidence e = evidenceAt(k);
            allPlace = allPlace && (m_words[k].lex & NameLexicon::place);
            if (e == Evidence::strong)
                ++strong;
            else if (e == Evidence::ambiguous)
                ++ambiguous;
            else if (e == Evidence::unknown)
                ++unknown;
            if (e >= Evidence::ambiguous) {
                if (firstNamed < 0)
                    firstNamed = k;
                lastNamed = k;
            }
        }
        // Stands before the name rules, so "vive en Santiago" is a place if the lexicon lists it
        // as one, even if it is also a given name. The test on words is needed because allPlace
        // stays true for a run of initials alone.
        if (words > 0 && afterPlaceCue(first, allPlace))
            return { NameTag::placeName, first, last };
        const Word& head = m_words[first];
        if (strong > 0) {
            // An initial weighs as much as a second word: "J. Pérez" reaches 1 + 1 and passes even
            // in German text, where a lone surname needs more support.
            if (words + initials >= 2) {
                // Unknown words before the first name word are dropped ("Exploración García"),
                // unknown words after it stay ("Lucía Xandri").
                int from = first;
                // Stops at an initial, so in "J. García" from stays on "J" although firstNamed is
                // the next word.
                while (from < firstNamed && !isInitial(from))
                    ++from;
                return { NameTag::personalName, from, last };
            }
            // German writes every noun with a capital: a lone surname there needs a title or a label.
            if (m_german && words == 1 && initials == 0 && !givenName(m_words[firstNamed])
                && !givenNameAfterComma(last))
                return { NameTag::none, first, last };
            return { NameTag::personalName, first, last };
        }
        // "Weißenberger, Sabine": a lone capitalised word before a comma and a listed given name.
        if (words == 1 && initials == 0 && (unknown == 1 || ambiguous == 1) && head.capitalised && !uncased(head)
            && givenNameAfterComma(last))
            return { NameTag::personalName, first, last };
        // With no strong word, two ambiguous ones count only if the first can be a given name and
        // the last a surname. "Rosa Blanco" passes this way when both are listed names and
        // ordinary words.
        if (ambiguous >= 2 && !uncased(head) && givenName(m_words[firstNamed]) && surname(m_words[lastNamed]))
            return { NameTag::personalName, firstNamed, last };
        // An initial makes up for the missing second name, as in "R. Blanco".
        if (ambiguous >= 1 && initials >= 1 && !uncased(head))
            return { NameTag::personalName, first, last };
        // The weakest case, one ambiguous word on its own. Its capital is the only hint, so it is
        // used only where neither German spelling, a sentence start nor an uncased line would
        // explain that capital.
        if (ambiguous == 1 && words == 1 && !m_german && head.capitalised && !head.allCaps && !head.sentenceStart
            && !uncased(head)) {
            // Not after an article ("la Rosa de los vientos") nor inside a capitalised phrase
            // ("Pronto Soccorso").
            const Word* p = before(first);
            const bool phrase = p && head.gap == Gap::space && (p->capitalised || p->allCaps);
            // The article cue includes words such as "con", so "con Rosa" is refused too when
            // "Rosa" is also an ordinary word. The cue blocks only across a plain space.
            if (!phrase && (!p || !(p->cue & article) || head.gap != Gap::space))
                return { NameTag::personalName, first, last };
        }
        return { NameTag::none, first, last };
    }

    // "Hospital Universitario Miguel Servet", "Klinikum St. Georg", "Ospedale San Raffaele".
    std::optional<int> organisation(int i) const
    {
        const Word& w = m_words[i];
        // A lower-case "hospital" is a common noun and opens no name. The empty result sends run()
        // on to the name rules.
        if (!(w.cue & orgWord) || !w.capitalised)
            return std::nullopt;
        const int n = static_cast<int>(m_words.size());
        int last = i;
        int capitalised = 0;
        // Capitalised words are taken here without any name evidence, along with a single particle
        // when a capitalised word follows it. The cap is tested before each step, and a step over
        // a particle moves two words.
        while (last + 1 < n && last - i < 7) {
            const int j = last + 1;
            if (!joins(last, j))
                break;
            const Word& next = m_words[j];
            if ((next.capitalised || next.allCaps) && !next.hasDigit) {
                last = j;
                ++capitalised;
                continue;
            }
            if (isParticle(j) && j + 1 < n && joins(j, j + 1) && m_words[j + 1].capitalised) {
                last = j + 1;
                ++capitalised;
                continue;
            }
            break;
        }
        // "Hospital" with no capitalised word joined to it names no organisation.
        if (capitalised == 0)
            return std::nullopt;
        return last;
    }

    // Makes one token from the start of the first word to the end of the last, including the
    // blanks and signs between them. The second field is a length, not an end.
    void push(int from, int to, NameTag tag, std::vector<NameToken>& out) const
    {
        const Word& a = m_words[from];
        const Word& b = m_words[to];
        out.push_back({ a.start, b.end - a.start, tag });
    }

    void pushNone(int i, std::vector<NameToken>& out) const
    {
        out.push_back({ m_words[i].start, m_words[i].end - m_words[i].start, NameTag::none });
    }
};

} // namespace

LanguageVocabulary::LanguageVocabulary(Language language)
    : m_language(language)
{
}

// Kinds add up when the same word is added again, and a word whose lowered form is empty is
// skipped.
void LanguageVocabulary::add(QStringView word, std::uint8_t kinds)
{
    std::u16string lower;
    NameLexicon::lowerInto(word, lower);
    if (!lower.empty())
        m_words[lower] |= kinds;
}

// All words of the file get the same kinds, so each list with kinds of its own needs a separate
// call.
void LanguageVocabulary::addFile(const QString& path, std::uint8_t kinds)
{
    readWordListFile(path, [&](QStringView word) { add(word, kinds); });
}

// Expects a word lowered in the same way as in add(), since nothing is lowered here. An unlisted
// word gives 0.
std::uint8_t LanguageVocabulary::kinds(std::u16string_view lowerWord) const
{
    const auto it = m_words.find(std::u16string(lowerWord));
    return it == m_words.end() ? 0 : it->second;
}

// Takes a share in the ownership of both lists, which keeps them alive for the references that
// Tagging holds during a call.
CuedNameTagger::CuedNameTagger(
    std::shared_ptr<const NameLexicon> names, std::shared_ptr<const LanguageVocabulary> vocabulary)
    : m_names(std::move(names))
    , m_vocabulary(std::move(vocabulary))
{
}

// The tokens carry offsets into text and not copies, so they mean something only together with the
// same text. The list is empty for empty text, for text without words, and when the lexicon or the
// vocabulary is null.
std::vector<NameToken> CuedNameTagger::tokens(QStringView text) const
{
    if (text.isEmpty() || !m_names || !m_vocabulary)
        return {};
    return Tagging(text, *m_names, *m_vocabulary).run();
}

} // namespace veilbrook
