#include "VeilbrookKit/FacilityDetector.h"

#include "Detection/Detectors/NameTaggerLexicon.h"
#include "Detection/LineChunks.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/NameLexicon.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>

namespace veilbrook {
namespace {

// At most this many words name a facility.
constexpr int kMaxNameWords = 5;
// Lines longer than this (in UTF-16 units) are read only this far: notes
// write facilities in short lines, and every line costs a bounded scan.
constexpr qsizetype kMaxLine = 1 << 16;

QSet<QString> wordSet(std::initializer_list<const char16_t*> words)
{
    QSet<QString> set;
    set.reserve(qsizetype(words.size()));
    for (const char16_t* w : words)
        set.insert(QString::fromUtf16(w));
    return set;
}

// Words that open a phrase about a place but never name one: articles,
// possessives and the words for a hospital other than this one.
const QSet<QString>& determiners()
{
    static const QSet<QString> set = wordSet({ u"the", u"a", u"an", u"this", u"that", u"these", u"his", u"her",
        u"their", u"our", u"my", u"your", u"its", u"outside", u"osh", u"local", u"another", u"other", u"same",
        u"previous", u"prior", u"recent", u"current", u"last", u"nearest", u"nearby", u"closest", u"different", u"new",
        u"old", u"original", u"referring", u"sending", u"receiving", u"transferring", u"admitting", u"area", u"any",
        u"which", u"what", u"some", u"one", u"each", u"both", u"either", u"no" });
    return set;
}

// Words of a facility's kind, service or ward: they may stand inside a name
// ("Brightwell General Hospital", "University of Maryland Medical") but never
// make one alone ("the general hospital", "cardiac rehab", "transfer to MICU").
const QSet<QString>& genericWords()
{
    static const QSet<QString> set = wordSet({ u"general", u"memorial", u"community", u"regional", u"county", u"city",
        u"state", u"university", u"medical", u"med", u"health", u"healthcare", u"care", u"center", u"centre", u"ctr",
        u"children's", u"childrens", u"women's", u"veterans", u"va", u"vamc", u"teaching", u"acute", u"subacute",
        u"inpatient", u"outpatient", u"rehab", u"rehabilitation", u"nursing", u"skilled", u"long", u"short", u"term",
        u"long-term", u"short-term", u"psychiatric", u"psych", u"cardiac", u"heart", u"cancer", u"eye", u"specialty",
        u"private", u"public", u"main", u"pediatric", u"geriatric", u"surgical", u"surgery", u"family", u"primary",
        u"urgent", u"day", u"assisted", u"living", u"transitional", u"chronic", u"dialysis", u"infusion", u"pain",
        u"wound", u"sleep", u"spine", u"orthopedic", u"ortho", u"trauma", u"burn", u"stroke", u"cardiology",
        u"oncology", u"neurology", u"neuro", u"pulmonary", u"pulm", u"renal", u"kidney", u"liver", u"transplant",
        u"methadone", u"detox", u"drug", u"alcohol", u"behavioral", u"mental", u"memory", u"medicine", u"service",
        u"services", u"team", u"attending", u"fellow", u"resident", u"house", u"staff", u"icu", u"micu", u"sicu",
        u"ccu", u"csru", u"cvicu", u"nicu", u"picu", u"tsicu", u"ticu", u"nsicu", u"cvu", u"pacu", u"ed", u"er", u"ew",
        u"or", u"ir", u"ep", u"cath", u"lab", u"labs", u"floor", u"floors", u"ward", u"unit", u"units", u"room", u"bed",
        u"home", u"hospital", u"hospitals", u"hosp", u"snf", u"nh", u"ltac", u"ltach", u"hospice", u"radiology", u"mri",
        u"ct", u"tele", u"telemetry", u"stepdown", u"step-down", u"step", u"down", u"vna", u"pcp", u"clinic",
        u"clinics", u"office", u"pharmacy", u"morgue", u"chair", u"commode", u"bathroom", u"shower", u"baseline",
        u"work", u"school", u"jail", u"prison", u"facility", u"shelter", u"campus", u"building", u"bldg", u"er's",
        u"triage", u"admitting", u"endoscopy", u"echo", u"holding", u"area", u"procedure", u"procedures", u"dept",
        u"department", u"surgeon", u"surgeons", u"transport", u"ambulance", u"ems", u"helicopter", u"flight",
        u"emergency", u"interventional", u"cardiothoracic", u"thoracic", u"vascular", u"intensive", u"critical" });
    return set;
}

// Words that end a name: function words, times, titles, words of movement.
const QSet<QString>& stopWords()
{
    static const QSet<QString> set = wordSet({ u"to", u"from", u"at", u"in", u"on", u"with", u"for", u"by", u"or",
        u"but", u"into", u"onto", u"via", u"per", u"as", u"is", u"was", u"were", u"be", u"been", u"will", u"would",
        u"should", u"can", u"could", u"may", u"might", u"has", u"have", u"had", u"did", u"does", u"do", u"not", u"then",
        u"than", u"so", u"if", u"when", u"while", u"after", u"before", u"since", u"until", u"today", u"tomorrow",
        u"tonight", u"yesterday", u"am", u"pm", u"next", u"morning", u"evening", u"night", u"noon", u"week", u"weekend",
        u"monday", u"tuesday", u"wednesday", u"thursday", u"friday", u"saturday", u"sunday", u"mon", u"tue", u"tues",
        u"wed", u"thu", u"thur", u"thurs", u"fri", u"sat", u"sun", u"january", u"february", u"march", u"april", u"june",
        u"july", u"august", u"september", u"october", u"november", u"december", u"jan", u"feb", u"mar", u"apr", u"jun",
        u"jul", u"aug", u"sep", u"sept", u"oct", u"nov", u"dec", u"x", u"w", u"pt", u"pts", u"patient", u"patients",
        u"he", u"she", u"they", u"we", u"i", u"it", u"you", u"him", u"them", u"us", u"dr", u"doctor", u"md", u"rn",
        u"np", u"pa", u"mr", u"mrs", u"ms", u"further", u"more", u"eval", u"evaluation", u"followup", u"tx",
        u"treatment", u"transferred", u"transfered", u"transfer", u"xfer", u"xfered", u"xferred", u"trans", u"admitted",
        u"admit", u"sent", u"send", u"went", u"go", u"goes", u"going", u"gone", u"came", u"come", u"coming",
        u"discharged", u"discharge", u"returned", u"return", u"returning", u"arrived", u"brought", u"taken", u"seen",
        u"followed", u"treated", u"presented", u"hospitalized", u"dc", u"back", u"moved", u"move", u"visit", u"visited",
        u"called", u"also", u"again", u"now", u"still", u"yet", u"about", u"over", u"under", u"up", u"out", u"off",
        u"all", u"who", u"where", u"there", u"here", u"very", u"see", u"get", u"got", u"had", u"stay", u"stayed",
        u"course", u"admission", u"bedside" });
    return set;
}

// Words inside a name between other name words ("University of Maryland",
// "Brigham and Women's", "Johnson & Wales").
const QSet<QString>& particles()
{
    static const QSet<QString> set = wordSet({ u"of", u"and", u"&", u"the", u"de", u"la", u"del" });
    return set;
}

// Words that open the names of many hospitals, ordinary words elsewhere: in
// capitals or lower case they mark a name all the same ("HOLY CROSS",
// "sacred heart", "ST. MARY", "mercy west").
const QSet<QString>& leads()
{
    static const QSet<QString> set = wordSet({ u"holy", u"sacred", u"mercy", u"saint", u"st", u"ste", u"mount", u"mt",
        u"samaritan", u"baptist", u"methodist", u"presbyterian", u"lutheran", u"providence", u"shriners", u"adventist",
        u"episcopal", u"deaconess", u"infirmary" });
    return set;
}

// The words of movement that a place's name follows: "transferred to",
// "admitted from", "d/c to", "back to", "home to", "lives in".
const QSet<QString>& movements()
{
    static const QSet<QString> set = wordSet({ u"transfer", u"transferred", u"transfered", u"transferring",
        u"transfers", u"xfer", u"xfered", u"xferred", u"xfr", u"trans", u"tx'd", u"txd", u"admitted", u"admit",
        u"readmitted", u"sent", u"send", u"sending", u"went", u"go", u"goes", u"going", u"gone", u"d/c", u"d/c'd",
        u"d/ced", u"dc", u"dc'd", u"dced", u"discharged", u"discharge", u"back", u"return", u"returned", u"returning",
        u"returns", u"came", u"come", u"comes", u"coming", u"arrived", u"arrives", u"arriving", u"brought", u"moved",
        u"move", u"moving", u"headed", u"transported", u"referred", u"flown", u"med-flighted", u"medflighted", u"taken",
        u"home", u"lives", u"live", u"living", u"lived", u"resides", u"reside", u"residing" });
    return set;
}

// The kinds of the word lists that hold proper names.
constexpr std::uint8_t kProperKinds = NameLexicon::givenName | NameLexicon::ambiguousGivenName | NameLexicon::surname
    | NameLexicon::place | NameLexicon::properNoun;

enum class Kind { word, number, mark };

struct Token {
    qsizetype start;
    qsizetype end;
    Kind kind;
};

bool wordUnit(QChar c)
{
    return c.isLetter() || c.isMark();
}

// The words, numbers and marks of one line; blanks are left out, and the
// tokens on either side of one are not `glued`.
std::vector<Token> tokenise(QStringView line, qsizetype offset)
{
    std::vector<Token> out;
    const qsizetype n = std::min(line.size(), kMaxLine);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = line[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        if (wordUnit(c)) {
            // Letters, with apostrophes, hyphens and slashes between letters
            // ("Wilfrid's", "Wilkes-Barre", "d/c").
            ++i;
            while (i < n) {
                if (wordUnit(line[i])) {
                    ++i;
                    continue;
                }
                const QChar j = line[i];
                if ((j == u'\'' || j == u'\u2019' || j == u'-' || j == u'/') && i + 1 < n && wordUnit(line[i + 1])) {
                    i += 2;
                    continue;
                }
                break;
            }
            out.push_back({ offset + from, offset + i, Kind::word });
        } else if (c.isDigit()) {
            while (i < n && line[i].isDigit())
                ++i;
            out.push_back({ offset + from, offset + i, Kind::number });
        } else {
            ++i;
            out.push_back({ offset + from, offset + i, Kind::mark });
        }
    }
    return out;
}

// How the letters of a line are written: only capitals, only small letters,
// or both (where a capital marks a name).
enum class LineCase { mixed, upper, lower };

class LineReader {
public:
    LineReader(const QString& text, const std::vector<Token>& tokens, const NameLexicon& lexicon)
        : m_text(text)
        , m_tokens(tokens)
        , m_lexicon(lexicon)
    {
        bool upper = false;
        bool lower = false;
        for (const Token& t : tokens) {
            if (t.kind != Kind::word)
                continue;
            for (qsizetype k = t.start; k < t.end; ++k) {
                upper = upper || m_text[k].isUpper();
                lower = lower || m_text[k].isLower();
            }
        }
        m_case = upper && lower ? LineCase::mixed : upper ? LineCase::upper : LineCase::lower;
        m_lower.reserve(tokens.size());
        for (const Token& t : tokens)
            m_lower.push_back(t.kind == Kind::word
                    ? QStringView(m_text).sliced(t.start, t.end - t.start).toString().toLower()
                    : QString());
    }

    // Every facility found on the line, as ranges of the text.
    std::vector<TextRange> find() const
    {
        std::vector<TextRange> out;
        for (qsizetype i = 0; i < count(); ++i) {
            if (!isWord(i))
                continue;
            qsizetype headEnd = -1;
            bool headInName = false;
            if (head(i, &headEnd, &headInName) >= 0) {
                if (const TextRange r = nameBefore(i, headEnd, headInName); !r.isEmpty())
                    out.push_back(r);
                i = headEnd - 1;
                continue;
            }
            if (movement(i)) {
                if (const TextRange r = nameAfter(i + 2, false); !r.isEmpty())
                    out.push_back(r);
                ++i;
                continue;
            }
            // "at Mercy West", "in st. anne's": a word that opens hospital
            // names after a word of place; "to farnsworth 6": a ward.
            if (isAny(i, { u"at", u"in", u"to", u"from", u"into" })) {
                const bool lead = is(i + 1, leads()) && leadHolds(i + 1);
                if (lead || is(i, u"to"))
                    if (const TextRange r = nameAfter(i + 1, !lead); !r.isEmpty())
                        out.push_back(r);
            }
        }
        return out;
    }

private:
    qsizetype count() const { return qsizetype(m_tokens.size()); }
    bool valid(qsizetype i) const { return i >= 0 && i < count(); }
    bool isWord(qsizetype i) const { return valid(i) && m_tokens[size_t(i)].kind == Kind::word; }
    bool isNumber(qsizetype i) const { return valid(i) && m_tokens[size_t(i)].kind == Kind::number; }
    bool isMark(qsizetype i, QChar c) const
    {
        return valid(i) && m_tokens[size_t(i)].kind == Kind::mark && m_text[m_tokens[size_t(i)].start] == c;
    }
    const QString& lower(qsizetype i) const { return m_lower[size_t(i)]; }
    bool is(qsizetype i, const QSet<QString>& set) const { return isWord(i) && set.contains(lower(i)); }
    bool is(qsizetype i, const char16_t* word) const { return isWord(i) && lower(i) == QStringView(word); }
    // Whether the token right after i touches it.
    bool glued(qsizetype i) const { return valid(i + 1) && m_tokens[size_t(i)].end == m_tokens[size_t(i + 1)].start; }

    bool capitalised(qsizetype i) const { return isWord(i) && m_text[m_tokens[size_t(i)].start].isUpper(); }

    std::uint8_t kinds(qsizetype i) const
    {
        const QString& w = lower(i);
        return m_lexicon.kinds(std::u16string_view(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size())));
    }

    // Clinical shorthand, drugs and medical words: never a facility's name.
    bool clinical(qsizetype i) const { return (kinds(i) & NameLexicon::clinical) != 0; }

    // The first word of a sentence, whose capital says nothing.
    bool sentenceStart(qsizetype i) const
    {
        qsizetype k = i - 1;
        while (valid(k) && (isMark(k, u'-') || isMark(k, u'*') || isMark(k, u'(')))
            --k;
        return !valid(k) || isMark(k, u'.') || isMark(k, u':') || isMark(k, u';') || isMark(k, u'!') || isMark(k, u'?');
    }

    // Every letter a capital: "BSC", "MGH".
    bool allCapitals(qsizetype i) const
    {
        const Token& t = m_tokens[size_t(i)];
        for (qsizetype k = t.start; k < t.end; ++k)
            if (m_text[k].isLetter() && !m_text[k].isUpper())
                return false;
        return true;
    }

    // A listed proper name that is no ordinary word, or a word of no list of
    // four letters or more.
    bool properOrUnlisted(qsizetype i) const
    {
        const std::uint8_t k = kinds(i);
        if (k == 0)
            return lower(i).size() >= 4;
        return (k & kProperKinds) && !(k & (NameLexicon::commonWord | NameLexicon::clinical));
    }

    // "St", "Mt", "Saint", "Mount" open a name only before a name: "ST. MARY",
    // "st brendan's", never "ST elevation".
    bool leadHolds(qsizetype i) const
    {
        if (!isAny(i, { u"st", u"ste", u"mt", u"saint", u"mount" }))
            return true;
        const qsizetype n = wordEnd(i);
        if (!isWord(n) || is(n, stopWords()) || is(n, determiners()) || clinical(n))
            return false;
        const std::uint8_t k = kinds(n);
        return k == 0 || (k & kProperKinds) != 0;
    }

    // A word that can stand in a name at all; `blind` reads the line as if it
    // had no capitals.
    bool nameWord(qsizetype i, bool blind) const
    {
        if (!isWord(i) || is(i, stopWords()) || is(i, determiners()))
            return false;
        if (is(i, leads()))
            return true;
        if (clinical(i))
            return false;
        // With both cases on the line, only a capitalised word.
        return blind || m_case != LineCase::mixed || capitalised(i) || is(i, genericWords());
    }

    // How much a word must do on its own to name a place, when case tells
    // nothing: be a listed proper name that is no ordinary word, or a word of
    // no list of four letters or more (`strict`); any word of no list (after
    // a word such as "to"); also an ordinary word (after such a word and
    // before a word such as "hospital").
    enum class Need { strict, unlisted, ordinary };

    // A word that names rather than describes: with both cases on the line a
    // capitalised word; else as `need` says, or a word that opens hospital
    // names.
    bool distinctive(qsizetype i, Need need, bool blind) const
    {
        if (!nameWord(i, blind) || is(i, genericWords()) || is(i, particles()))
            return false;
        if (is(i, leads()))
            return leadHolds(i);
        if (m_case == LineCase::mixed && !blind) {
            if (!capitalised(i) || ((kinds(i) & NameLexicon::rareWord) && !(kinds(i) & kProperKinds)))
                return false;
            return !sentenceStart(i) || properOrUnlisted(i);
        }
        const std::uint8_t k = kinds(i);
        if (k == 0)
            return need != Need::strict || lower(i).size() >= 4;
        if (k & NameLexicon::rareWord)
            return false;
        if (k & NameLexicon::commonWord)
            return need == Need::ordinary;
        return (k & kProperKinds) != 0;
    }

    // The end (one past) of a name word and its abbreviation dot: "St.", "Mt.".
    qsizetype wordEnd(qsizetype i) const
    {
        if (isMark(i + 1, u'.') && glued(i) && (is(i, u"st") || is(i, u"mt") || is(i, u"ste") || is(i, u"ft")))
            return i + 2;
        return i + 1;
    }

    // A facility word starting at i: returns the index of its first token
    // and sets the end (one past its last token) and whether the word belongs
    // to the name ("Larkspur Valley Hospital") or only describes the place
    // ("Cranbrook Manor nursing home", "gh cath lab"). -1 when none.
    qsizetype head(qsizetype i, qsizetype* end, bool* inName) const
    {
        const QString& w = lower(i);
        *inName = true;
        if (w == u"hospital" || w == u"infirmary" || w == u"hospice" || w == u"campus" || w == u"building"
            || w == u"memorial") {
            *end = i + 1;
            if (w == u"memorial" && is(i + 1, u"hospital"))
                *end = i + 2;
            return i;
        }
        if (w == u"hosp" || w == u"bldg") {
            *end = isMark(i + 1, u'.') && glued(i) ? i + 2 : i + 1;
            return i;
        }
        if ((w == u"medical" || w == u"med" || w == u"health")
            && (is(i + 1, u"centre") || is(i + 1, u"ctr") || is(i + 1, u"center"))) {
            *end = i + 2;
            return i;
        }
        if (w == u"rehab" || w == u"rehabilitation") {
            *end = is(i + 1, u"center") || is(i + 1, u"centre") || is(i + 1, u"hospital") ? i + 2 : i + 1;
            return i;
        }
        if (w == u"clinic" || w == u"dialysis") {
            *end = i + 1;
            return i;
        }
        if ((w == u"family" && is(i + 1, u"practice")) || (w == u"primary" && is(i + 1, u"care"))
            || (w == u"senior" && is(i + 1, u"living")) || (w == u"skilled" && is(i + 1, u"nursing"))) {
            *end = is(i + 2, u"facility") || is(i + 2, u"center") ? i + 3 : i + 2;
            return i;
        }
        if ((w == u"assisted" && is(i + 1, u"living")) || (w == u"care" && is(i + 1, u"center"))
            || (w == u"nursing" && (is(i + 1, u"center") || is(i + 1, u"facility")))) {
            *end = i + 2;
            return i;
        }
        *inName = false;
        if (w == u"nursing" && is(i + 1, u"home")) {
            *end = i + 2;
            return i;
        }
        if (w == u"cath" && is(i + 1, u"lab")) {
            *end = i + 2;
            return i;
        }
        if (w == u"nh" || w == u"snf" || w == u"ltac" || w == u"ltach" || w == u"ed" || w == u"er" || w == u"ew") {
            *end = i + 1;
            return i;
        }
        return -1;
    }

    // Whether the words of range [from, to) hold a name of their own.
    bool holdsName(qsizetype from, qsizetype to, Need need, bool blind) const
    {
        for (qsizetype k = from; k < to; ++k)
            if (distinctive(k, need, blind))
                return true;
        return false;
    }

    // The name before the facility word at h, read by case first, then (on a
    // line with both cases) as if the line had none: "Pt came from sacred
    // heart hosp".
    TextRange nameBefore(qsizetype h, qsizetype headEnd, bool headInName) const
    {
        const TextRange r = nameBefore(h, headEnd, headInName, false);
        if (!r.isEmpty() || m_case != LineCase::mixed)
            return r;
        return nameBefore(h, headEnd, headInName, true);
    }

    // Name words back from h, at most kMaxNameWords, particles only between
    // them.
    TextRange nameBefore(qsizetype h, qsizetype headEnd, bool headInName, bool blind) const
    {
        qsizetype from = h;
        int words = 0;
        for (qsizetype k = h - 1; k >= 0 && words < kMaxNameWords;) {
            // "St. Wilfrid", "Mt. Auburn": the dot of the abbreviation.
            qsizetype w = k;
            if (isMark(k, u'.') && isWord(k - 1) && wordEnd(k - 1) == k + 1)
                w = k - 1;
            if (!isWord(w))
                break;
            if (is(w, particles())) {
                if (from == h)
                    break;
                k = w - 1;
                continue;
            }
            if (!nameWord(w, blind) || (blind && capitalised(w)))
                break;
            from = w;
            ++words;
            k = w - 1;
        }
        // Particles and words of a kind before the first that names.
        while (from < h && (is(from, particles()) || is(from, genericWords())) && !is(from, leads()))
            from = wordEnd(from);
        if (from >= h)
            return {};
        // A word such as "to" right before, or the facility word itself,
        // says that ordinary words name a place here ("to sacred heart
        // hosp"); otherwise a word must name on its own.
        const bool announced = isAny(from - 1, { u"to", u"from", u"at", u"in", u"into" }) || isMark(from - 1, u'@');
        const bool strongHead = (headInName && !isAny(h, { u"rehab", u"rehabilitation", u"clinic", u"dialysis" }))
            || (is(h, u"nursing") && is(h + 1, u"home"));
        const Need need = !announced ? Need::strict : strongHead ? Need::ordinary : Need::unlisted;
        // Without capitals to go by, a name needs the word before it.
        if ((blind || m_case != LineCase::mixed) && !announced && !holdsName(from, h, Need::strict, blind))
            return {};
        if (blind && !announced)
            return {};
        if (!holdsName(from, h, need, blind))
            return {};
        const Token& last = m_tokens[size_t(headInName ? headEnd - 1 : h - 1)];
        return { m_tokens[size_t(from)].start, headInName ? last.end : endOfWord(h - 1) };
    }

    qsizetype endOfWord(qsizetype i) const { return m_tokens[size_t(i)].end; }

    bool isAny(qsizetype i, std::initializer_list<const char16_t*> words) const
    {
        return std::any_of(words.begin(), words.end(), [&](const char16_t* w) { return is(i, w); });
    }

    // A word of movement followed by "to" or "from".
    bool movement(qsizetype i) const
    {
        if (!is(i, movements()))
            return false;
        // "lives in west roxbury"
        if (isAny(i, { u"lives", u"live", u"living", u"lived", u"resides", u"reside", u"residing" }))
            return is(i + 1, u"in");
        return is(i + 1, u"to") || is(i + 1, u"from");
    }

    // A ward number after a name: one or two digits, then the end of the
    // line, a mark or a word that is no unit ("Farr 3 in am", "Baker 4
    // tomorrow").
    bool wardNumber(qsizetype i) const
    {
        if (!isNumber(i) || m_tokens[size_t(i)].end - m_tokens[size_t(i)].start > 2 || glued(i - 1))
            return false;
        if (!valid(i + 1))
            return true;
        if (glued(i) && !isMark(i + 1, u'.') && !isMark(i + 1, u','))
            return false;
        // "1.5", "3,800": a number with decimals or thousands.
        if (glued(i) && isNumber(i + 2) && glued(i + 1))
            return false;
        if (isNumber(i + 1))
            return false;
        if (isWord(i + 1))
            return is(i + 1, stopWords()) && !is(i + 1, u"x") && !is(i + 1, u"w");
        return !isMark(i + 1, u'%') && !isMark(i + 1, u'/') && !isMark(i + 1, u':') && !isMark(i + 1, u'-');
    }

    // Initials of a hospital after a word of movement: "mgh", "bwh", "smh",
    // never "osh" or a clinical word ending so ("ich", "bph").
    bool initials(qsizetype i) const
    {
        if (!isWord(i))
            return false;
        const QString& w = lower(i);
        if (w.size() < 3 || w.size() > 5 || clinical(i) || is(i, determiners()) || is(i, genericWords()))
            return false;
        if (!(w.endsWith(u'h') || w.endsWith(u"mc") || w.endsWith(u"hc")))
            return false;
        static const QSet<QString> words = wordSet({ u"osh", u"ltach", u"ltch", u"ich", u"ech", u"sah", u"bph", u"lvh",
            u"rvh", u"pph", u"sdh", u"edh", u"ivh", u"dph", u"gtth", u"with", u"each", u"much", u"such", u"both",
            u"high", u"rash", u"cough", u"mouth", u"teeth", u"death", u"bath", u"path", u"math", u"month", u"truth",
            u"youth", u"wash", u"push", u"rush", u"fresh", u"flush", u"blush", u"inch", u"lunch", u"bench", u"couch",
            u"touch", u"pouch", u"watch", u"catch", u"patch", u"match", u"itch", u"ouch", u"beach", u"reach", u"teach",
            u"peach", u"rich", u"which", u"bunch", u"punch" });
        if (words.contains(w))
            return false;
        // Every letter a capital, or a line without capitals.
        if (m_case == LineCase::mixed && !allCapitals(i))
            return false;
        return kinds(i) == 0;
    }

    // The name after a word of movement and its "to" or "from", from i;
    // with `wardOnly`, only a name that a ward number follows. Read by case
    // first, then (on a line with both cases) as if the line had none.
    TextRange nameAfter(qsizetype i, bool wardOnly) const
    {
        if (!wardOnly && initials(i) && !isWord(i + 1))
            return { m_tokens[size_t(i)].start, m_tokens[size_t(i)].end };
        const TextRange r = nameAfter(i, wardOnly, false);
        if (!r.isEmpty() || m_case != LineCase::mixed || !isWord(i) || capitalised(i))
            return r;
        return nameAfter(i, wardOnly, true);
    }

    TextRange nameAfter(qsizetype i, bool wardOnly, bool blind) const
    {
        qsizetype end = i; // one past the last name word
        int words = 0;
        bool saint = false; // the word before opens a saint's name: "st brendan's"
        for (qsizetype k = i; isWord(k) && words < kMaxNameWords;) {
            if (is(k, particles())) {
                if (words == 0 || !nameWord(k + 1, blind) || is(k + 1, particles()))
                    break;
                k = k + 1;
                continue;
            }
            if (!nameWord(k, blind || saint) || (blind && capitalised(k)))
                break;
            saint = isAny(k, { u"st", u"ste", u"mt", u"saint", u"mount" }) && leadHolds(k);
            // A facility word after the name is read as such from there.
            qsizetype headEnd = -1;
            bool inName = false;
            if (words > 0 && head(k, &headEnd, &inName) >= 0)
                return {};
            end = wordEnd(k);
            ++words;
            k = end;
        }
        if (words == 0)
            return {};
        const bool ward = wardNumber(end);
        if (wardOnly && !ward)
            return {};
        // Shorthand in capitals on a line with small letters ("transfer to
        // BSC") names a place only as a ward.
        if (words == 1 && !ward && !blind && m_case == LineCase::mixed && allCapitals(i) && lower(i).size() <= 4)
            return {};
        // "NORTH SHORE MEDICAL", "STATE LINE REGIONAL": ordinary words
        // before a word of a facility's kind.
        const qsizetype lastWord = isMark(end - 1, u'.') ? end - 2 : end - 1;
        const bool kindLast = words > 1
            && isAny(lastWord, { u"medical", u"general", u"regional", u"memorial", u"community", u"hospital" });
        const Need need = ward || kindLast ? Need::ordinary : Need::strict;
        if (!holdsName(i, end, wardOnly ? Need::strict : need, blind))
            return {};
        const qsizetype last = ward ? end : end - 1;
        return { m_tokens[size_t(i)].start, m_tokens[size_t(last)].end };
    }

    const QString& m_text;
    const std::vector<Token>& m_tokens;
    const NameLexicon& m_lexicon;
    LineCase m_case = LineCase::mixed;
    std::vector<QString> m_lower;
};

struct LoadedLexicon {
    std::shared_ptr<const NameLexicon> lexicon;
    std::string error;
};

const NameLexicon& libraryLexicon()
{
    static const LoadedLexicon loaded = [] {
        LoadedLexicon out;
        try {
            out.lexicon = loadNameTaggerLexicon();
        } catch (const Error& e) {
            out.error = e.what();
        }
        return out;
    }();
    // No facility is found without the word lists: the whole pass fails.
    if (!loaded.lexicon)
        throw Error(loaded.error.empty() ? std::string("the facility word lists cannot be read") : loaded.error);
    return *loaded.lexicon;
}

} // namespace

FacilityDetector::FacilityDetector(std::shared_ptr<const NameLexicon> lexicon)
    : m_lexicon(std::move(lexicon))
{
}

std::vector<DetectedEntity> FacilityDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    return detectLineLocal(input, stop, std::bind_front(&FacilityDetector::detectText, this));
}

void FacilityDetector::detectInBlocks(
    const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    detectLineLocal(input, stop, std::bind_front(&FacilityDetector::detectText, this), keep);
}

WholeTextDetect FacilityDetector::lineLocal() const
{
    return std::bind_front(&FacilityDetector::detectText, this);
}

std::vector<DetectedEntity> FacilityDetector::detectText(const QString& text, std::stop_token stop) const
{
    const NameLexicon& lexicon = m_lexicon ? *m_lexicon : libraryLexicon();
    std::vector<DetectedEntity> findings;
    const EntityType type(EntityType::Kind::address);
    qsizetype lineStart = 0;
    int untilStopCheck = 256;
    while (lineStart <= text.size()) {
        if (--untilStopCheck == 0) {
            untilStopCheck = 256;
            throwIfStopped(stop);
        }
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const std::vector<Token> tokens = tokenise(QStringView(text).sliced(lineStart, lineEnd - lineStart), lineStart);
        if (!tokens.empty()) {
            for (const TextRange& r : LineReader(text, tokens, lexicon).find())
                findings.push_back(DetectedEntity::make(
                    type, text.mid(r.start, r.length()), confidence, DetectionSource::regex, Locus::text(r)));
        }
        lineStart = lineEnd + 1;
    }
    return findings;
}

} // namespace veilbrook
