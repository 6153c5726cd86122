#include "Text/AddressRecognizer.h"

#include "Text/AddressVocabulary.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace veilbrook::detect {
namespace {

using V = AddressVocabulary;

constexpr int kMaxNameWords = 5;
constexpr int kMaxContinuationLines = 6;
// How far past its first token a street that starts with a word (or a flat
// before one) can find its house number, in tokens: a type word and its full
// stop, at most six name words of at most six tokens each (a blank, the word,
// its full stop, a hyphen, another word and its full stop), then a blank.
constexpr qsizetype kHouseNumberReach = 2 + 6 * (kMaxNameWords + 1) + 1;
// The same for a name of up to three words after words that announce an
// address: each word, its full stop and a blank.
constexpr qsizetype kAnnouncedReach = 3 * 3;

class Parser {
public:
    explicit Parser(const TextTokens& t)
        : t(t)
        , m_classes(size_t(t.count()), 0)
    {
    }

    // A line without any capital letter is read without relying on case.
    bool caseless(qsizetype i) const { return t.onCaselessLine(i); }

    // Whether word i belongs to a word list; each word is looked up once.
    bool is(qsizetype i, std::uint16_t wordClass) const { return t.isWord(i) && (classes(i) & wordClass) != 0; }

    // The word classes of word i.
    std::uint16_t classes(qsizetype i) const
    {
        const std::uint16_t c = m_classes[size_t(i)];
        return (c & kClassified) ? c : classify(i);
    }

    // ---- small parts ------------------------------------------------------

    bool adjacent(qsizetype a, qsizetype b) const { return t.valid(a) && t.valid(b) && t[a].end == t[b].start; }

    // A word, number or mark glued to the token before it.
    bool glued(qsizetype i) const
    {
        return t.valid(i) && t.valid(i - 1) && t[i - 1].end == t[i].start && !t.isSpace(i) && !t.isNewline(i);
    }

    // A word, and past its full stop when the word is an abbreviation ("St.",
    // "Ave.", "Blvd."); a full stop after a whole word ends the sentence.
    qsizetype wordEnd(qsizetype i) const
    {
        if (!t.isPunct(i + 1, u'.') || !adjacent(i, i + 1))
            return i + 1;
        const qsizetype n = t[i].size();
        const bool abbreviation = n <= 3
            || (n == 4
                && t.wordIs(i,
                    { "blvd", "pkwy", "cres", "tpke", "gdns", "expy", "avda", "bldg", "dept", "apto", "terr", "trce",
                        "crcl" }));
        return abbreviation ? i + 2 : i + 1;
    }

    // A word with what is glued to it: its abbreviation dot and hyphenated
    // parts ("Vana-Viru", "Saint-Priest").
    qsizetype nameWordEnd(qsizetype i) const
    {
        qsizetype j = wordEnd(i);
        while (t.isPunct(j, u'-') && t.isWord(j + 1) && adjacent(j - 1, j) && adjacent(j, j + 1))
            j = wordEnd(j + 1);
        return j;
    }

    bool nameLike(qsizetype i) const
    {
        if (!t.isWord(i))
            return false;
        // "McPherson", "d'Ouchy", "Reyes": a capital anywhere.
        return caseless(i) || t.hasCapital(i);
    }

    // The token after blanks; never crosses a line break.
    qsizetype sp(qsizetype i) const { return t.skipSpace(i); }

    // A house number: digits (up to six), with a glued letter ("12A"), a range
    // or fraction ("12-14", "12/3") or a closing full stop ("19.").
    qsizetype houseNumber(qsizetype i) const
    {
        if (!t.isNumber(i))
            return -1;
        // Each number is read once: its end is kept as the count of tokens
        // it spans (0 for none).
        std::uint16_t& c = m_classes[size_t(i)];
        if (!(c & kHouseNumberKnown)) {
            const qsizetype e = readHouseNumber(i);
            c |= kHouseNumberKnown | std::uint16_t((e < 0 ? 0 : e - i) << kHouseNumberShift);
        }
        const qsizetype span = (c >> kHouseNumberShift) & kHouseNumberSpan;
        return span == 0 ? -1 : i + span;
    }

    qsizetype readHouseNumber(qsizetype i) const
    {
        if (t[i].size() > 6)
            return -1;
        if (t.valid(i - 1) && t[i - 1].end == t[i].start
            && (t.isWord(i - 1) || t.isNumber(i - 1) || t.isPunctOf(i - 1, u"$€£#%+.,:/-@")))
            return -1;
        qsizetype e = i + 1;
        if (t.isWord(e) && adjacent(i, e) && t[e].size() == 1)
            ++e;
        else if (t.isPunctOf(e, u"-/") && t.isNumber(e + 1) && adjacent(i, e) && adjacent(e, e + 1)
            && t[e + 1].size() <= 4)
            e += 2;
        if (glued(e) && (t.isWord(e) || t.isNumber(e) || t.isPunctOf(e, u"%:@/$€£")))
            return -1;
        if (t.isPunct(e, u'.') && adjacent(e - 1, e) && !t.isNumber(e + 1))
            ++e;
        return e;
    }

    // "Apt. 5", "Suite 200", "Unit 3B", "#12", "Floor 2": returns the end.
    qsizetype unit(qsizetype i) const
    {
        if (t.isPunct(i, u'#') && t.isNumber(i + 1) && adjacent(i, i + 1))
            return alnumEnd(i + 1);
        if (!t.isWord(i) || (!caseless(i) && !t.isCapitalised(i)) || !is(i, V::unitDesignator))
            return -1;
        qsizetype j = sp(wordEnd(i));
        if (t.isPunct(j, u'#'))
            j = sp(j + 1);
        if (t.isNumber(j))
            return alnumEnd(j);
        if (t.isWord(j) && t[j].size() <= 2 && t.isUpperCase(j) && !t.isWord(j + 1))
            return j + 1;
        return -1;
    }

    // A number with glued letters or digits: "3B", "12-14".
    qsizetype alnumEnd(qsizetype i) const
    {
        qsizetype e = i + 1;
        while ((t.isWord(e) || t.isNumber(e) || (t.isPunct(e, u'-') && t.isNumber(e + 1))) && adjacent(e - 1, e)
            && e - i < 5)
            ++e;
        return e;
    }

    bool boundaryAt(qsizetype i) const
    {
        const qsizetype j = sp(i);
        return !t.valid(j) || t.isNewline(j) || t.isPunctOf(j, u",.;:!?)\"”'>");
    }

    // ---- street line -------------------------------------------------------

    // Name words after a prefix street type ("Via" Roma, "Rua" Vinte e Cinco
    // de Setembro). Returns the end of the last name word.
    qsizetype nameAfterPrefix(qsizetype i, int maxWords) const
    {
        qsizetype capitalEnd = -1; // after the last capitalised word
        qsizetype j = i;
        int words = 0;
        while (words < maxWords) {
            const qsizetype k = sp(j);
            if (!t.isWord(k) || is(k, V::unitDesignator) || is(k, V::labelWord))
                break;
            const bool cap = nameLike(k);
            // A word of the sentence ends the name, in lower case or in
            // capitals: "VIA HOYER FOR 2 HOURS", "AV paced at 88".
            if ((caseless(k) || !t.isCapitalised(k) || (t.isUpperCase(k) && t[k].size() > 1)) && is(k, V::stopWord)
                && !is(k, V::nameParticle))
                break;
            j = wordEnd(k);
            if (t.isPunct(j, u'-') && t.isWord(j + 1) && adjacent(k, j) && adjacent(j, j + 1))
                j = wordEnd(j + 1);
            ++words;
            if (cap)
                capitalEnd = j;
        }
        if (words == 0)
            return -1;
        // Lower-case words belong to the name when a number or the end of the
        // line closes it ("rue des lieutemants Thomazo", "rue du centre 320").
        const qsizetype next = sp(j);
        if (!t.valid(next) || t.isNewline(next) || t.isNumber(next) || t.isPunctOf(next, u",;"))
            return j;
        return capitalEnd;
    }

    // Up to two numbers after a street name: "Strasse 36", "Provinciale 65 22".
    qsizetype trailingNumbers(qsizetype e, bool required) const
    {
        qsizetype j = sp(e);
        const qsizetype n1 = houseNumber(j);
        if (n1 < 0)
            return required ? -1 : e;
        e = n1;
        const qsizetype n2 = houseNumber(sp(e));
        if (n2 > 0 && boundaryAt(n2))
            e = n2;
        return e;
    }

    // After a street type: an optional compass point and a second name with
    // its own type ("14 Crown Street Kishiev Squares").
    qsizetype afterSuffix(qsizetype e) const
    {
        qsizetype j = sp(e);
        if (t.isWord(j) && is(j, V::direction) && (caseless(j) || t.isCapitalised(j)) && boundaryAt(wordEnd(j)))
            return wordEnd(j);
        // "22 fox run way", "300 Harbor View Terr": a name ending in a word
        // that is also a street type, then the type itself, unless a name or
        // a number goes on after it.
        if (t.isWord(j) && is(j, V::streetSuffix) && !is(j, V::streetPrefix | V::direction) && !clinicalShorthand(j)) {
            const qsizetype next = sp(wordEnd(j));
            if (boundaryOrUnit(wordEnd(j)) || (t.isWord(next) && (caseless(next) || !nameLike(next))))
                return wordEnd(j);
        }
        qsizetype k = j;
        for (int n = 0; n < 3; ++n) {
            if (!nameLike(k) || is(k, V::unitDesignator))
                break;
            const qsizetype ke = wordEnd(k);
            if (n > 0 && is(k, V::streetSuffix) && !is(k, V::streetPrefix))
                return ke;
            k = sp(ke);
        }
        return e;
    }

    // Street name ending with a street type ("Lovers Lane", "St. John Street").
    // Returns the end of the type, or -1.
    qsizetype nameWithSuffix(qsizetype i, int minNameWords, int maxNameWords = kMaxNameWords) const
    {
        qsizetype j = i;
        int words = 0;
        qsizetype fallback = -1; // the end of an "St" read as Saint, should no type follow
        for (int n = 0; n <= maxNameWords; ++n) {
            const qsizetype k = sp(j);
            if (t.isNumber(k) && words == 0 && t[k].size() <= 3) {
                // "5th Avenue", "17 St Omers Road" need a word after.
                j = t.isWord(k + 1) && adjacent(k, k + 1) ? k + 2 : k + 1;
                ++words;
                continue;
            }
            if (!t.isWord(k))
                return fallback;
            const std::uint16_t c = classes(k);
            if (c & (V::unitDesignator | V::labelWord))
                return fallback;
            const bool suffix = c & V::streetSuffix;
            // "5 continue heparin sq": shorthand of notes names no street.
            if (!suffix && clinicalShorthand(k))
                return fallback;
            const bool cap = nameLike(k);
            // A lower-case type counts when a house number follows: "Trenerys gate 232".
            if (suffix && words >= minNameWords && (cap || t[k].size() <= 4 || houseNumber(sp(wordEnd(k))) > 0)) {
                // "St" before a name is Saint: "St Omers Road".
                const qsizetype ke = wordEnd(k);
                const qsizetype after = sp(ke);
                const bool saint = t.wordIs(k, { "st" }) && nameLike(after) && !boundaryAt(ke) && fallback < 0;
                if (!saint)
                    return ke;
                fallback = ke;
            }
            if (!cap && (words == 0 || !(c & V::nameParticle)))
                return fallback;
            // A word of the sentence, in lower case or in capitals ("5 FOR
            // REST OVERNIGHT", "2/10 AT REST"), is no part of a street's name.
            if ((caseless(k) || (t.isUpperCase(k) && t[k].size() > 1))
                && (c & (V::stopWord | V::nameParticle)) == V::stopWord)
                return fallback;
            j = wordEnd(k);
            if (t.isPunct(j, u'-') && t.isWord(j + 1) && adjacent(k, j) && adjacent(j, j + 1))
                j = wordEnd(j + 1);
            ++words;
        }
        return fallback;
    }

    // A street written after a house number, from the first word at i.
    qsizetype streetAfterNumber(qsizetype i) const
    {
        m_bare = false;
        m_wordPrefix = false;
        if (!t.isWord(i) && !t.isNumber(i))
            return -1;
        qsizetype k = i;
        if (t.isWord(k) && is(k, V::direction) && t[k].size() <= 2 && (caseless(k) || t.isUpperCase(k)))
            k = sp(wordEnd(k));
        if (t.isWord(k) && is(k, V::streetPrefix) && (nameLike(k) || t[k].size() <= 4) && nameFollowsPrefix(k)) {
            const qsizetype e = nameAfterPrefix(wordEnd(k), kMaxNameWords);
            if (e > 0) {
                const qsizetype end = afterSuffix(trailingNumbers(e, false));
                // "3 pl ns", "70 AV paced": a short type without its full stop
                // and a name with nothing after it is an address only with
                // more around it (see `bare`).
                m_bare = end == e && abbreviatedPrefix(k) && !t.isPunct(k + 1, u'.');
                m_wordPrefix = wordLikePrefix(k);
                return end;
            }
        }
        if (t.isWord(k) && is(k, V::compoundStreet) && nameLike(k))
            return afterSuffix(trailingNumbers(wordEnd(k), false));
        const qsizetype s = nameWithSuffix(k, 1);
        if (s > 0)
            return trailingNumbers(afterSuffix(s), false);
        // "87331 Dunajska 56", "6570 Jiřího z Poděbrad 1874": a name between
        // two numbers; "2505 Heatherleigh Suite 620": a name before a flat.
        // Lab values and vital signs have the same shape ("WBC 12 Plt 250",
        // "HR 72 RR 16"): such a street alone is no address (see `bare`).
        qsizetype j = k;
        for (int n = 0; n < 4; ++n) {
            if (!t.isWord(j) || is(j, V::unitDesignator) || is(j, V::labelWord) || measurement(j))
                break;
            const bool particle = n > 0 && is(j, V::nameParticle);
            if ((!nameLike(j) && !particle) || (!particle && is(j, V::stopWord)))
                break;
            if (!particle) {
                const qsizetype e = trailingNumbers(nameWordEnd(j), true);
                if (e > 0 && boundaryOrUnit(e)) {
                    m_bare = unit(sp(e)) < 0;
                    return e;
                }
                if (unit(sp(nameWordEnd(j))) > 0)
                    return nameWordEnd(j);
            }
            j = sp(nameWordEnd(j));
        }
        return -1;
    }

    bool boundaryOrUnit(qsizetype e) const { return boundaryAt(e) || unit(sp(e)) > 0; }

    // A lab value, vital sign or dose word that stands between numbers in
    // notes ("Na 140 K 4.2", "took 2 Tylenol 500").
    bool measurement(qsizetype i) const
    {
        static const FoldedWords words { "wbc", "rbc", "hgb", "hb", "hct", "plt", "plts", "na", "k", "cl", "co2",
            "hco3", "bun", "cr", "creat", "glu", "gluc", "ca", "mg", "phos", "po4", "alb", "ast", "alt", "alk", "tbili",
            "dbili", "ldh", "ck", "cpk", "trop", "bnp", "inr", "pt", "ptt", "fib", "lac", "lactate", "hr", "rr", "bp",
            "sbp", "dbp", "map", "cvp", "pap", "pcwp", "co", "ci", "svr", "spo2", "sao2", "sat", "sats", "fio2", "peep",
            "psv", "vt", "tv", "temp", "tmax", "t", "wt", "uo", "gcs", "rass", "ef", "tid", "bid", "qid", "qd", "qhs",
            "prn", "po", "iv", "im", "sc", "sq", "mg", "mcg", "ml", "cc", "units", "meq", "x", "q", "tab", "tabs",
            "tylenol", "motrin", "advil", "aspirin", "asa", "lasix", "ativan", "haldol", "morphine", "dilaudid",
            "percocet", "oxycodone", "insulin", "lantus", "heparin", "ns", "lr", "d5w", "kcl" };
        return t.wordIs(i, words);
    }

    // Shorthand of clinical notes, of two letters or more (single letters
    // name streets: "K St", "T Street"): lab values, vital signs, rhythms,
    // studies, lines and drugs that follow numbers in notes ("HR 70 AV
    // paced", "2 ct scans", "5 heparin sq").
    bool clinicalShorthand(qsizetype i) const
    {
        if (!t.isWord(i) || t[i].size() < 2)
            return false;
        static const FoldedWords words { "av", "pvc", "pvcs", "pac", "pacs", "paced", "pacing", "nsr", "sr", "sb",
            "afib", "af", "aflutter", "svt", "vfib", "ectopy", "cxr", "ct", "cts", "mri", "ekg", "ecg", "echo", "eeg",
            "kub", "abg", "vbg", "prbc", "prbcs", "ffp", "cryo", "nc", "lpm", "fm", "nrb", "cpap", "bipap", "ps",
            "simv", "cmv", "imv", "prvc", "ett", "ngt", "ogt", "picc", "foley", "gtt", "gtts", "drip", "bolus",
            "boluses", "protonix", "vanco", "zosyn", "levo", "levophed", "neo", "propofol", "fentanyl", "versed",
            "lopressor", "metoprolol", "amio", "dopa", "dobutamine", "nitro", "ntg", "coumadin", "lovenox", "abx",
            "hrs", "min", "mins", "doses", "dose", "amps", "amp", "sats", "stools", "voids", "bm", "bms", "lytes",
            "labs", "bs", "scans", "scan", "liters", "episodes", "runs", "beats", "occ", "mmhg", "cmh2o", "ivf", "ivp",
            "pca", "units", "u", "hep", "heparin", "insulin", "ns", "lr", "kcl", "mag", "lasix" };
        return measurement(i) || t.wordIs(i, words);
    }

    // A street type written before its name in two letters, or in three
    // that also write a type after one: "Av", "pl", "ul", "Ave"; not "Rue",
    // "Via".
    bool abbreviatedPrefix(qsizetype k) const
    {
        return t[k].size() <= 2 || (t[k].size() == 3 && is(k, V::streetSuffix));
    }

    // Whether a street type written before its name has one after it: not a
    // word of clinical shorthand ("70 AV paced"), and after an abbreviated
    // type on a line with capitals, a capitalised word before any lower-case
    // one but particles ("10 Av. des Champs", not "70 AV paced with occ
    // PVCs").
    bool nameFollowsPrefix(qsizetype k) const
    {
        const bool byCase = abbreviatedPrefix(k);
        for (qsizetype j = sp(wordEnd(k)), n = 0; n < kMaxNameWords && t.isWord(j); j = sp(wordEnd(j)), ++n) {
            if (clinicalShorthand(j))
                return false;
            if (!byCase || caseless(j) || nameLike(j))
                return true;
            if (!is(j, V::nameParticle))
                return false;
        }
        return true;
    }

    // Whether the last street read was only a name between two numbers,
    // which counts as an address only with more around it.
    bool bare() const { return m_bare; }
    void clearBare() const
    {
        m_bare = false;
        m_wordPrefix = false;
    }

    // Whether the last street read has its house number before a street
    // type that is also a word of English or of notes ("via", "AV", "bd"),
    // written in capitals or in lower case, where its case tells
    // no name from the words of a sentence: "6-9 VIA R IJ TRIPLE LUMEN",
    // "1530 VIA BED TO TELE". The languages that write these types put the
    // number after the name ("Via Roma 12"); such a street is an address
    // only with its postal code (see `postalCodeWithin`) or a word that
    // announces it.
    bool wordPrefix() const { return m_wordPrefix; }

    bool wordLikePrefix(qsizetype k) const
    {
        return (!t.isCapitalised(k) || t.isUpperCase(k)) && t.wordIs(k, { "via", "av", "bd", "al", "pl" });
    }

    // A postal code among tokens `from` to `to`: four to six digits that open
    // a part of the address (after a comma, a line break or the street) and
    // a word after them ("VIA GARIBALDI 12, 20121 MILANO").
    bool postalCodeWithin(qsizetype from, qsizetype to) const
    {
        for (qsizetype k = from; k < to && t.valid(k); ++k) {
            if (!t.isNumber(k) || t[k].size() < 4 || t[k].size() > 6)
                continue;
            qsizetype b = k - 1;
            if (t.isSpace(b))
                --b;
            const bool opens = b < from || t.isPunct(b, u',') || t.isNewline(b);
            if (opens && t.isSpace(k + 1) && t.isWord(k + 2))
                return true;
        }
        return false;
    }

    // Street line from i. Returns its end or -1.
    qsizetype street(qsizetype i) const
    {
        const qsizetype n1 = houseNumber(i);
        if (n1 > 0) {
            qsizetype j = sp(n1);
            if (j == n1 && !t.isPunct(n1 - 1, u'.'))
                return -1;
            // "peep 5. continue heparin": a full stop and a blank after the
            // number end a sentence; no street is written after them.
            if (j > n1 && t.isPunct(n1 - 1, u'.'))
                return -1;
            const qsizetype e = streetAfterNumber(j);
            const bool bareFirst = m_bare;
            const bool wordPrefixFirst = m_wordPrefix;
            // "010 63 Avenue du Golf": a second number before the street.
            const qsizetype n2 = houseNumber(j);
            const qsizetype e2 = n2 > 0 && sp(n2) > n2 ? streetAfterNumber(sp(n2)) : -1;
            m_bare = e >= e2 ? bareFirst : m_bare;
            m_wordPrefix = e >= e2 ? wordPrefixFirst : m_wordPrefix;
            return std::max(e, e2);
        }
        if (!t.isWord(i))
            return -1;
        // A type that is also a word of notes takes no shorthand for a name:
        // "O2 VIA NC 2L" is oxygen by nasal cannula.
        if ((nameLike(i) || t.isPunct(i + 1, u'.')) && is(i, V::streetPrefix)
            && (!wordLikePrefix(i) || nameFollowsPrefix(i))) {
            const qsizetype e = nameAfterPrefix(wordEnd(i), kMaxNameWords);
            if (e > 0)
                return trailingNumbers(e, true);
        }
        if (nameLike(i) && is(i, V::compoundStreet))
            return trailingNumbers(wordEnd(i), true);
        if (nameLike(i) && !is(i, V::streetSuffix)) {
            // Without capitals to go by, only short names: "hegyalja út 98".
            const qsizetype s = nameWithSuffix(i, 1, caseless(i) ? 1 : kMaxNameWords);
            if (s > 0)
                return trailingNumbers(s, true);
        }
        // "lives on Hoge Wei 32": a name and a number after words that announce an address.
        if (nameLike(i) && !caseless(i)) {
            qsizetype j = i;
            for (int n = 0; n < 3 && nameLike(j); ++n) {
                const qsizetype e = trailingNumbers(wordEnd(j), true);
                // The words before are read only for a name that has its number.
                if (e > 0 && boundaryOrUnit(e))
                    return announcesAddress(i) ? e : -1;
                j = sp(wordEnd(j));
            }
        }
        return -1;
    }

    // One of the few words before i says that an address follows.
    bool announcesAddress(qsizetype i) const
    {
        qsizetype j = i - 1;
        for (int n = 0; n < 4 && j >= 0; --j) {
            if (t.isNewline(j))
                return false;
            if (!t.isWord(j))
                continue;
            ++n;
            // Each word is looked up once.
            std::uint16_t& c = m_classes[size_t(j)];
            if (!(c & kAnnouncingKnown)) {
                static const FoldedWords announcing { "live", "lives", "lived", "living", "located", "address",
                    "resides", "reside", "situated", "station", "stop", "moved", "move", "deliver", "ship", "send",
                    "sent", "visit" };
                c |= kAnnouncingKnown | (t.wordIs(j, announcing) ? kAnnouncing : 0);
            }
            if (c & kAnnouncing)
                return true;
        }
        return false;
    }

    // "PO Box 12", "P.O. Box 12", "Post Office Box 12", "Postbox 12".
    qsizetype poBox(qsizetype i) const
    {
        // Every form starts with "p", "po", "post", "pobox" or "postbox":
        // other lengths are told at once.
        if (!t.isWord(i) || t[i].size() > 7 || t[i].size() == 3 || t[i].size() == 6)
            return -1;
        // Each form by its length.
        const qsizetype n = t[i].size();
        qsizetype j = -1;
        if (n == 2 && t.wordIs(i, { "po" }))
            j = sp(wordEnd(i));
        else if (n == 1 && t.wordIs(i, { "p" }) && t.isPunct(i + 1, u'.') && t.wordIs(t.skipSpace(i + 2), { "o" }))
            j = sp(wordEnd(t.skipSpace(i + 2)));
        else if (n == 4 && t.wordIs(i, { "post" }) && t.wordIs(sp(i + 1), { "office" }))
            j = sp(sp(i + 1) + 1);
        else if ((n == 5 || n == 7) && t.wordIs(i, { "postbox", "pobox" }))
            return t.isNumber(sp(i + 1)) ? alnumEnd(sp(i + 1)) : -1;
        if (j < 0 || !t.wordIs(j, { "box" }))
            return -1;
        const qsizetype k = sp(j + 1);
        return t.isNumber(k) ? alnumEnd(k) : -1;
    }

    // "PSC 1234, Box 5678", "Unit 1234 Box 5678", "USNS Name" followed by
    // "APO AE 12345" on the same or the next line.
    qsizetype military(qsizetype i) const
    {
        qsizetype e = -1;
        if (t.isNumber(sp(i + 1)) && t.wordIs(i, { "psc", "unit", "cmr" })) {
            qsizetype j = sp(sp(i + 1) + 1);
            if (t.isPunct(j, u','))
                j = sp(j + 1);
            if (t.wordIs(j, { "box" }) && t.isNumber(sp(j + 1)))
                e = sp(j + 1) + 1;
        } else if (static const FoldedWords ships { "usns", "usnv", "uss", "uscgc", "usav" };
                   t[i].size() >= 3 && t[i].size() <= 5 && t.wordIs(i, ships)) {
            e = nameAfterPrefix(i + 1, 3);
        }
        if (e < 0)
            return -1;
        qsizetype j = sp(e);
        if (t.isPunct(j, u','))
            j = sp(j + 1);
        if (t.isNewline(j))
            j = linePrefixEnd(j + 1);
        if (t.wordIs(j, { "apo", "fpo", "dpo" }) && t.wordIs(sp(j + 1), { "aa", "ae", "ap" })
            && t.isNumber(sp(sp(j + 1) + 1)))
            return postcodeEnd(sp(sp(j + 1) + 1));
        return -1;
    }

    // "the corner of A and B", from "corner" (or the "the" before it).
    qsizetype intersection(qsizetype i, qsizetype* start) const
    {
        if (!t.wordIs(i, { "corner" }) || !t.wordIs(sp(i + 1), { "of" }))
            return -1;
        const qsizetype a = sp(sp(i + 1) + 1);
        qsizetype j = a;
        bool capital = false;
        int n = 0;
        while (n < 8 && t.valid(j) && !t.wordIs(j, { "and", "&" }) && !t.isPunct(j, u'&')) {
            if (t.isNewline(j) || t.isPunctOf(j, u",;:!?()"))
                return -1;
            capital = capital || nameLike(j) || t.isNumber(j);
            j = sp(j + 1);
            ++n;
        }
        if (!capital || n == 0 || !t.valid(j))
            return -1;
        qsizetype k = sp(j + 1);
        qsizetype end = -1;
        for (int m = 0; m < 6 && t.valid(k); ++m) {
            if (t.isWord(k) && (nameLike(k) || (is(k, V::nameParticle) && m > 0))) {
                k = wordEnd(k);
                if (nameLike(k - (t.isPunct(k - 1, u'.') ? 2 : 1)))
                    end = k;
            } else if (t.isNumber(k)) {
                end = k = k + 1;
            } else {
                break;
            }
            k = sp(k);
        }
        if (end < 0)
            return -1;
        // The whole phrase names the place: "the corner of A and B".
        *start = t.wordIs(i - 2, { "the" }) && t.isSpace(i - 1) ? i - 2 : i;
        return end;
    }

    // ---- the lines after a street -----------------------------------------

    // Past blanks and quoting marks at the start of a line ("> ", "??? ").
    qsizetype linePrefixEnd(qsizetype i) const
    {
        qsizetype j = sp(i);
        int n = 0;
        while (n < 4 && t.isPunctOf(j, u">|*?•·-") && !t.isNumber(j + 1)) {
            j = sp(j + 1);
            ++n;
        }
        return j;
    }

    // Postal codes: "12345", "12345-6789", "53-320", "B0J 2H0", "SW1A 1AA".
    qsizetype postcodeEnd(qsizetype i) const
    {
        if (t.isNumber(i)) {
            if (t[i].size() < 3 || t[i].size() > 6)
                return -1;
            qsizetype e = i + 1;
            if (t.isPunct(e, u'-') && t.isNumber(e + 1) && adjacent(i, e) && adjacent(e, e + 1) && t[e + 1].size() >= 3
                && t[e + 1].size() <= 4)
                e += 2;
            if (glued(e) && !t.isPunctOf(e, u",.;:!?)\"'"))
                return -1;
            return e;
        }
        return alnumPostcode(i);
    }

    // Canadian and British postal codes, read from the raw text.
    qsizetype alnumPostcode(qsizetype i) const
    {
        if (!t.isWord(i))
            return -1;
        const QString& s = t.text();
        const qsizetype p = t[i].start;
        auto up = [&](qsizetype k) { return k < s.size() && s.at(k).unicode() >= 'A' && s.at(k).unicode() <= 'Z'; };
        auto dig = [&](qsizetype k) { return k < s.size() && isAsciiDigit(s.at(k)); };
        qsizetype end = -1;
        // A9A 9A9
        if (up(p) && dig(p + 1) && up(p + 2)) {
            qsizetype k = p + 3;
            if (k < s.size() && (s.at(k) == u' ' || s.at(k) == u'-'))
                ++k;
            if (dig(k) && up(k + 1) && dig(k + 2))
                end = k + 3;
        }
        // UK: A9, A99, AA9, AA99, A9A, AA9A, then space, 9AA
        if (end < 0 && up(p)) {
            qsizetype k = p + 1;
            if (up(k))
                ++k;
            if (dig(k)) {
                ++k;
                if (dig(k) || up(k))
                    ++k;
                if (k < s.size() && s.at(k) == u' ' && dig(k + 1) && up(k + 2) && up(k + 3))
                    end = k + 4;
            }
        }
        if (end < 0 || (end < s.size() && s.at(end).isLetterOrNumber()))
            return -1;
        qsizetype j = i;
        while (t.valid(j) && t[j].end < end)
            ++j;
        return t.valid(j) && t[j].end == end ? j + 1 : -1;
    }

    // A region code: two or three capitals ("CA", "NSW", "ON").
    qsizetype stateEnd(qsizetype i) const
    {
        if (!t.isWord(i) || t[i].size() < 2 || t[i].size() > 3)
            return -1;
        if (caseless(i) ? t[i].size() != 2 : !t.isUpperCase(i))
            return -1;
        if (glued(i + 1) && !t.isPunctOf(i + 1, u",.;)"))
            return -1;
        return i + 1;
    }

    qsizetype countryEnd(qsizetype i) const
    {
        std::array<QStringView, 4> words;
        std::array<qsizetype, 4> ends {};
        int n = 0;
        qsizetype j = i;
        if (!is(i, V::countryStart))
            return -1;
        while (n < 4 && t.isWord(j)) {
            words[size_t(n)] = t.view(j);
            ends[size_t(n)] = j + 1;
            ++n;
            j = sp(j + 1);
        }
        const int m = V::countryWords(words.data(), n);
        if (m == 0)
            return -1;
        qsizetype e = ends[size_t(m - 1)];
        // "Cyprus (Greek)"
        const qsizetype k = sp(e);
        if (t.isPunct(k, u'(') && t.isWord(k + 1) && t.isPunct(k + 2, u')'))
            e = k + 3;
        return e;
    }

    // A place name: capitalised words with particles and hyphens, at most five.
    qsizetype cityEnd(qsizetype i, bool delimited) const
    {
        if (!t.isWord(i) || is(i, V::labelWord) || (is(i, V::nameParticle) && !nameLike(i)))
            return -1;
        if (caseless(i) && !delimited)
            return -1;
        qsizetype end = -1;
        qsizetype j = i;
        for (int n = 0; n < 5; ++n) {
            const qsizetype k = sp(j);
            if (!t.isWord(k))
                break;
            // A word glued to digits starts a postal code ("NW1 6XE").
            if (glued(k + 1) && (t.isNumber(k + 1) || alnumPostcode(k) > 0))
                break;
            // A country after the place ends it: "NUNGATTA Australia".
            if (n > 0 && countryEnd(k) > 0)
                break;
            if (nameLike(k) && !(caseless(k) && n >= 3)) {
                // Only "St." and the like keep their dot; "OULU NO." ends a sentence.
                j = t[k].size() <= 3 && t.wordIs(k, { "st", "ste", "mt", "ft", "pt" }) ? wordEnd(k) : k + 1;
                while (t.isPunct(j, u'-') && t.isWord(j + 1) && adjacent(j - 1, j) && adjacent(j, j + 1))
                    j = j + 2;
                end = j;
            } else if (is(k, V::nameParticle) && n > 0) {
                j = k + 1;
            } else {
                break;
            }
        }
        if (end < 0)
            return -1;
        // "(ΑΓΛΑΓΓΙΑ)"
        const qsizetype k = sp(end);
        if (t.isPunct(k, u'(') && t.isWord(k + 1)) {
            qsizetype c = k + 1;
            while (t.valid(c) && !t.isPunct(c, u')') && !t.isNewline(c) && c - k < 8)
                ++c;
            if (t.isPunct(c, u')'))
                end = c + 1;
        }
        if (t.isPunct(sp(end), u':'))
            return -1;
        return end;
    }

    // One part of the lines after a street: flat, postal code, region code,
    // country or place, each optionally followed by the later ones
    // ("Aalborg NO 9100", "Spain 16200", "ON K1A 0B1"). *strong tells whether
    // it holds more than a place name.
    qsizetype part(qsizetype i, bool delimited, bool* strong = nullptr) const
    {
        bool dummy = false;
        bool& isStrong = strong ? *strong : dummy;
        isStrong = true;
        qsizetype e = unit(i);
        if (e > 0)
            return e;
        e = postcodeEnd(i);
        if (e > 0) {
            const qsizetype c = countryEnd(sp(e));
            return c > 0 ? c : e;
        }
        e = countryEnd(i);
        if (e < 0)
            e = stateEnd(i);
        if (e < 0) {
            e = cityEnd(i, delimited);
            if (e < 0)
                return -1;
            isStrong = false;
            const qsizetype c = countryEnd(sp(e));
            if (c > 0) {
                e = c;
                isStrong = true;
            }
        }
        const qsizetype s = stateEnd(sp(e));
        if (s > 0) {
            e = s;
            isStrong = true;
        }
        const qsizetype p = postcodeEnd(sp(e));
        if (p > 0) {
            e = p;
            isStrong = true;
        }
        return e;
    }

    // Parts on one line separated by commas or blanks; the end of the last,
    // or -1 when the line holds anything else.
    qsizetype wholeLine(qsizetype i) const
    {
        qsizetype j = i;
        qsizetype end = -1;
        bool delimited = true;
        bool strong = false;
        for (int n = 0; n < 6; ++n) {
            j = sp(j);
            if (!t.valid(j) || t.isNewline(j))
                return end;
            if (t.isPunct(j, u',')) {
                j = j + 1;
                delimited = true;
                continue;
            }
            const qsizetype e = part(j, delimited, &strong);
            if (e < 0)
                break;
            end = j = e;
            delimited = false;
        }
        j = sp(j);
        if (end < 0)
            return -1;
        if (!t.valid(j) || t.isNewline(j))
            return end;
        // The sentence goes on after the address: "… Cyprus 36903? I am in …",
        // "… 84968 after the concert."
        if (t.isPunctOf(j, u".?!;:)\"'") || (strong && t.isWord(j) && !nameLike(j)))
            return end;
        return -1;
    }

    // Extends a street line over what follows it on the same line and on the
    // lines after.
    qsizetype continuation(qsizetype e) const
    {
        // Same line.
        for (;;) {
            qsizetype j = sp(e);
            bool delimited = false;
            if (t.isPunct(j, u',')) {
                j = sp(j + 1);
                delimited = true;
            }
            if (!t.valid(j) || t.isNewline(j))
                break;
            bool strong = false;
            const qsizetype p = part(j, delimited, &strong);
            if (p < 0)
                break;
            // A bare place name must end the clause or lead to more of the
            // address: "… Road Milford New Zealand.", "…, Austin, TX".
            if (!strong && !boundaryAt(p))
                break;
            e = p;
        }
        // Following lines.
        for (int line = 0; line < kMaxContinuationLines; ++line) {
            qsizetype j = sp(e);
            if (t.isPunct(j, u','))
                j = sp(j + 1);
            if (!t.isNewline(j))
                break;
            qsizetype k = linePrefixEnd(j + 1);
            bool blank = false;
            if (t.isNewline(k)) {
                blank = true;
                k = linePrefixEnd(k + 1);
            }
            if (t.isPunct(k, u','))
                k = sp(k + 1);
            const qsizetype l = wholeLine(k);
            if (l < 0)
                break;
            // A blank line inside an address only before its last line.
            if (blank && !t.isNumber(l - 1) && countryEnd(k) < 0)
                break;
            e = l;
        }
        return e;
    }

    const TextTokens& t;

private:
    std::uint16_t classify(qsizetype i) const
    {
        std::uint16_t& c = m_classes[size_t(i)];
        c |= kClassified | V::classify(t.view(i));
        return c;
    }

    // Bits of m_classes beside the word classes.
    static constexpr std::uint16_t kClassified = 1 << 15;
    static constexpr std::uint16_t kAnnouncingKnown = 1 << 14;
    static constexpr std::uint16_t kAnnouncing = 1 << 13;
    static constexpr std::uint16_t kHouseNumberKnown = 1 << 12;
    static constexpr int kHouseNumberShift = 9;
    static constexpr std::uint16_t kHouseNumberSpan = 7; // at most 4 tokens

    mutable std::vector<std::uint16_t> m_classes;
    mutable bool m_bare = false;
    mutable bool m_wordPrefix = false;
};

// Whether a unit is "p", "u" or "c" in either case, as the first letter of
// the addresses without a house number is: one test rather than a branch for
// each letter, which would often go the wrong way.
inline bool startsWithoutNumber(char16_t u)
{
    constexpr std::uint32_t letters = 1u << (u'c' - u'a') | 1u << (u'p' - u'a') | 1u << (u'u' - u'a');
    const std::uint32_t k = std::uint32_t((u | 0x20) - u'a');
    return (k < 32) & ((letters >> (k & 31)) & 1);
}

// The first token from i on before `until` that is a word starting with
// "p", "u" or "c", or `until`.
qsizetype nextStartWithoutNumber(const TextTokens& t, qsizetype i, qsizetype until)
{
    static_assert(std::uint8_t(Token::Kind::word) == 0);
    constexpr std::uint32_t letters = 1u << (u'c' - u'a') | 1u << (u'p' - u'a') | 1u << (u'u' - u'a');
    const char16_t* const units = reinterpret_cast<const char16_t*>(t.text().constData());
    // Each token's kind and first unit are read whatever its kind (a token
    // always has a unit), and tested together so that only a token found
    // ends the loop: the letter's place in the mask, pushed past the mask's
    // bits for a unit that is no ASCII letter or a token that is no word.
    for (; i < until; ++i) {
        const std::uint32_t letter = std::uint32_t((units[t[i].start] | 0x20) - u'a');
        const std::uint32_t place = std::min<std::uint32_t>(letter | (std::uint32_t(t.kindAt(i)) << 5), 31);
        if ((letters >> place) & 1)
            break;
    }
    return i;
}

} // namespace

std::vector<DataDetectorMatch> AddressRecognizer::find(const TextTokens& t) const
{
    std::vector<DataDetectorMatch> out;
    const Parser p(t);
    // Every street line holds a house number at or after its first token on
    // that token's line: the next house number and the next line break, each
    // found once as the scan passes them.
    qsizetype houseNumber = -1;
    qsizetype lineBreak = -1;
    auto houseNumberAhead = [&](qsizetype from) {
        if (houseNumber < from) {
            houseNumber = t.nextOfKind(from, Token::Kind::number);
            while (houseNumber < t.count() && p.houseNumber(houseNumber) < 0)
                houseNumber = t.nextOfKind(houseNumber + 1, Token::Kind::number);
        }
        if (lineBreak < from)
            lineBreak = t.nextOfKind(from, Token::Kind::newline);
        return houseNumber < lineBreak;
    };
    // Whether one of the three tokens before the next house number is a
    // street type; read once for each number.
    bool typeBefore = false;
    qsizetype typeBeforeFor = -1;
    auto typeBeforeHouseNumber = [&] {
        if (typeBeforeFor != houseNumber) {
            typeBeforeFor = houseNumber;
            typeBefore = false;
            for (qsizetype k = std::max<qsizetype>(houseNumber - 3, 0); k < houseNumber && !typeBefore; ++k)
                typeBefore = p.is(k, V::streetSuffix);
        }
        return typeBefore;
    };
    qsizetype i = 0;
    while (i < t.count()) {
        const Token::Kind kind = t.kindAt(i);
        if (kind != Token::Kind::number && kind != Token::Kind::word && !t.isPunct(i, u'#')) {
            ++i;
            continue;
        }
        const Token tok = t[i];
        if (tok.kind == Token::Kind::word && t.valid(i - 1) && t[i - 1].end == tok.start
            && (t.isWord(i - 1) || t.isNumber(i - 1))) {
            ++i;
            continue;
        }
        qsizetype start = i;
        qsizetype e = -1;
        const char16_t first = lowerUnit(t.text().at(tok.start));
        // The words that start a military address ("psc", "unit", "cmr",
        // "uss", ...), a PO box ("p", "po", "post", ...) or a corner have few
        // second letters.
        if (startsWithoutNumber(first)) {
            const char16_t second = tok.size() >= 2 ? foldedUnit(t.text().at(tok.start + 1).unicode()) : u'\0';
            if (tok.size() >= 3 && (second == u's' || second == u'n' || second == u'm'))
                e = p.military(i);
            if (e < 0 && first == u'p' && (tok.size() == 1 || second == u'o'))
                e = p.poBox(i);
            if (e < 0 && first == u'c' && second == u'o')
                e = p.intersection(i, &start);
        }
        if (e < 0 && (!houseNumberAhead(i) || houseNumber - i > kHouseNumberReach)) {
            // No house number lies ahead on this line, or none within reach:
            // until its break, or until one is within reach, only a word that
            // starts a PO box, a military address or a corner ("p", "u", "c")
            // can start an address.
            const qsizetype until = houseNumber < lineBreak ? houseNumber - kHouseNumberReach : lineBreak;
            i = nextStartWithoutNumber(t, i + 1, until);
            continue;
        }
        // A street or flat that starts with a word starts with a street type,
        // a compound street or a flat, or ends with a street type right before
        // its house number (with a full stop and a blank at most; no number
        // comes between), or follows a word that announces an address.
        if (e < 0 && tok.kind == Token::Kind::word && (p.nameLike(i) || t.isPunct(i + 1, u'.'))
            && !(p.classes(i) & (V::streetPrefix | V::compoundStreet | V::unitDesignator)) && !typeBeforeHouseNumber()
            && !(houseNumber - i <= kAnnouncedReach && p.announcesAddress(i))) {
            ++i;
            continue;
        }
        // Only a "#" or a capitalised word (any word on a line without
        // capitals) starts a flat; only a number or such a word (or one
        // before a full stop) starts a street.
        const bool capital = tok.kind == Token::Kind::word && (p.caseless(i) || t.isCapitalised(i));
        if (e < 0 && (capital || tok.kind != Token::Kind::word)) {
            // A flat before the street: "Apt. 117 5720 Skoanveien 226", "Flat 2, 10 Downing Street".
            const qsizetype u = p.unit(i);
            qsizetype j = p.sp(u);
            if (u > 0 && t.isPunct(j, u','))
                j = p.sp(j + 1);
            if (u > 0 && t.isNumber(j) && j > u) {
                const qsizetype s = p.street(j);
                if (s > 0)
                    e = s;
            }
        }
        bool bare = false;
        bool wordPrefix = false;
        if (e < 0
            && (tok.kind == Token::Kind::number || p.nameLike(i)
                || (tok.kind == Token::Kind::word && t.isPunct(i + 1, u'.')))) {
            p.clearBare();
            e = p.street(i);
            bare = e > 0 && p.bare();
            wordPrefix = e > 0 && p.wordPrefix();
        }
        if (e < 0) {
            ++i;
            continue;
        }
        const qsizetype streetEnd = e;
        // Flats and suites right after the street.
        for (;;) {
            qsizetype j = p.sp(e);
            if (t.isPunct(j, u','))
                j = p.sp(j + 1);
            const qsizetype u = p.unit(j);
            if (u < 0)
                break;
            e = u;
        }
        e = p.continuation(e);
        // A name between two numbers with nothing after it and no word that
        // announces an address: "HR 72 RR 16", "took 2 Tylenol 500".
        if (bare && e == streetEnd && !p.announcesAddress(start)) {
            ++i;
            continue;
        }
        if (wordPrefix && !p.postalCodeWithin(streetEnd, e) && !p.announcesAddress(start)) {
            ++i;
            continue;
        }
        qsizetype last = e - 1;
        while (last > start && (t.isSpace(last) || t.isNewline(last)))
            --last;
        out.push_back({ DataDetectorMatch::Kind::address, t[start].start, t[last].end - t[start].start, std::nullopt });
        i = last + 1;
    }
    return out;
}

} // namespace veilbrook::detect
