#include "Names/Tagging.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace veilbrook::nametagging {

// What stands before the first word of a run, worked out once for the run, its splits and its first chunk.
struct Tagging::Lead {
    int word;
    bool titled;
    bool strongCue; // `afterStrongCue`
    bool relation; // `relationBefore`
    bool nickname; // `nicknameBefore`
};

// The chunks of the words, in order, in `found`, emptied first to use the room it holds.
void Tagging::findChunks(std::vector<Chunk>& found) const
{
    // Made in a list of its own, which the compiler keeps at hand.
    std::vector<Chunk> chunks = std::move(found);
    chunks.clear();
    const int n = static_cast<int>(m_words.size());
    int i = 0;
    const Word* const words = m_words.data();
    while (i < n) {
        // The words whose shape turns them down wherever they stand, or in a sentence without case
        // information, passed over at once.
        while (i < n && !words[i].pairStartShape
            && (words[i].neverCandidate || (words[i].plainShape && uncased(words[i]) && !takenUncased(words[i])))
            && !nicknameBefore(i))
            ++i;
        if (i == n)
            break;
        if ((!candidate(i) && !lowercasePairStart(i)) || ordinaryOpener(i)) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < n && last - i < 7) {
            const int j = last + 1;
            if (!joins(last, j))
                break;
            if (candidate(j) || lowercaseContinuation(last, j) || surnameContinuation(last, j)) {
                last = j;
                continue;
            }
            // Particles between two name words ("Ludwig van Beethoven", "Pieter van der Walt").
            int k = j;
            while (k < n && k - j < 3 && isParticleAt(k) && k + 1 < n && joins(k, k + 1))
                ++k;
            if (k > j && k < n && candidate(k)) {
                last = k;
                continue;
            }
            break;
        }
        classifyRun(i, last, chunks);
        i = last + 1;
    }
    found = std::move(chunks);
}

// "Start Prednisone": an ordinary word opening a sentence is no part of the capitalised words after it,
// even when it is also a surname. Alone it stays, for a list to confirm ("Park and Mann").
bool Tagging::ordinaryOpener(int i) const
{
    const Word& w = m_words[i];
    if (!w.sentenceStart || w.letters < 2 || uncased(w) || !(w.lex & NameLexicon::commonWord)
        || (w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)))
        return false;
    return i + 1 < static_cast<int>(m_words.size()) && joins(i, i + 1) && candidate(i + 1);
}

// "lena andersson": a lower-case word right after a lower-case given name.
bool Tagging::lowercaseContinuation(int prev, int j) const
{
    const Word& p = m_words[prev];
    const Word& w = m_words[j];
    if (!p.lowercase || !w.lowercase || w.hasDigit || w.letters < 2 || (w.lex & NameLexicon::clinical))
        return false;
    if (lowercasePairStart(prev))
        return true;
    const bool prevName
        = (p.lex & NameLexicon::givenName) || afterStrongCue(prev) || lowerCued(prev) || isInitial(prev);
    return prevName
        && (isUnknown(w) || isStrongName(w) || (isProperNounOnly(w) && !(w.lex & NameLexicon::commonWord) && !w.cue()));
}

// "the frank freud version", "chad kroeger": in lower case a given name that is also an ordinary word
// opens a name only before a word that is no ordinary word and could be a surname.
bool Tagging::lowercasePairStart(int i) const
{
    const int n = static_cast<int>(m_words.size());
    if (!m_words[i].pairStartShape || i + 1 >= n)
        return false;
    const Word& next = m_words[i + 1];
    if (!next.lowercase || next.cue() || !joins(i, i + 1) || next.letters < 2 || next.hasDigit || next.clinical
        || (next.lex & (NameLexicon::commonWord | NameLexicon::clinical)))
        return false;
    if (isUnknown(next))
        return !shortAfterOrdinary(m_words[i], next);
    return isStrongName(next) || isProperNounOnly(next);
}

// "JOHN SMITH attended", "john smith called": a listed surname, even one that is an ordinary word, right
// after a given name or an initial written in the same case.
bool Tagging::surnameContinuation(int prev, int j) const
{
    const Word& p = m_words[prev];
    const Word& w = m_words[j];
    if (w.letters < 2 || w.hasDigit || !(w.lex & NameLexicon::surname) || (w.lex & NameLexicon::clinical)
        || (w.cue() & (verbAfter | functionWord | calendar | title | nameSuffix | relation | weakBefore)))
        return false;
    const bool sameCase = (p.allCaps && w.allCaps) || (p.lowercase && w.lowercase)
        || (p.capitalised && !p.allCaps && w.capitalised && !w.allCaps);
    const bool given = ((p.lex & NameLexicon::givenName) && !(p.lex & NameLexicon::clinical)) || isInitial(prev);
    return sameCase && given;
}

// Whether the words, lower-cased and joined by single spaces, are a listed place.
bool Tagging::isPlacePhrase(int first, int last) const
{
    if (first == last)
        return m_words[first].listedPlace;
    // Most runs open with a word that opens no listed phrase. A word without a cue carries the hash already.
    const Word& opener = m_words[first];
    std::size_t openerHash = opener.key();
    if (opener.hasCue) {
        lowerInto(first, m_lower);
        openerHash = NameLexicon::hash(m_lower);
    }
    if (!m_lexicon.mayOpenPhrase(openerHash))
        return false;
    std::u16string& phrase = m_phrase;
    phrase.clear();
    for (int k = first; k <= last; ++k) {
        if (k > first)
            phrase += u' ';
        // A word of plain ASCII as written is lower-cased into place.
        const Word& w = m_words[k];
        const std::uint32_t length = w.end - w.start;
        if (const char16_t* units = w.ascii ? m_text.writtenAscii(w.start, length) : nullptr) {
            const std::size_t at = phrase.size();
            phrase.resize(at + length);
            for (std::uint32_t j = 0; j < length; ++j)
                phrase[at + j] = char16_t(units[j] >= u'A' && units[j] <= u'Z' ? units[j] + 32 : units[j]);
            continue;
        }
        lowerInto(k, m_lower);
        phrase += m_lower;
    }
    return m_lexicon.isPlacePhrase(phrase);
}

void Tagging::classifyRun(int first, int last, std::vector<Chunk>& chunks) const
{
    const int n = static_cast<int>(m_words.size());
    const Lead lead { first, titled(first), afterStrongCue(first), relationBefore(first), nicknameBefore(first) };
    // "D. LAKE, RRT": an initial and a professional suffix make a person of a place's words.
    const bool cued = lead.titled || lead.strongCue || lead.relation || (isInitial(first) && suffixAfter(last));
    int from = first;
    if (!cued) {
        // "Toronto, Canada": a place name after a place and a comma.
        const bool afterPlace = !chunks.empty() && chunks.back().tag == NameTag::placeName
            && chunks.back().last == first - 1 && m_words[first].gap == Gap::comma;
        if (const auto tag = placeOrOrganisation(from, last, afterPlace)) {
            int end = last;
            // "University of Toronto", "Bank of America".
            if (*tag == NameTag::organizationName && end + 2 < n && (m_words[end + 1].cue() & orgJoin)
                && m_words[end + 1].lowercase && joins(end, end + 1) && joins(end + 1, end + 2) && candidate(end + 2)) {
                end += 2;
                while (end + 1 < n && joins(end, end + 1) && candidate(end + 1))
                    ++end;
            }
            chunks.push_back({ from, end, *tag, false });
            return;
        }
        // "wife works at Brightline Logistics", "husband CEO of Vantel Systems": the employer of someone the text
        // is about, its ordinary words included.
        if (employerAfter(first, last)) {
            chunks.push_back({ first, last, NameTag::organizationName, false });
            return;
        }
    }
    // Ordinary words split the run; each chunk is judged alone.
    int k = first;
    while (k <= last) {
        while (k <= last && splits(k, lead, last)
            && !(k == first && !m_words[k].lowercase
                && (lead.titled || lead.relation || (cued && !uncased(m_words[k])))))
            ++k;
        if (k > last)
            break;
        int end = k;
        while (end + 1 <= last && !splits(end + 1, lead, last))
            ++end;
        int s = k, e = end;
        while (s <= e && isParticleAt(s) && !isNameLex(m_words[s]) && !relationBefore(s))
            ++s;
        while (e >= s && isParticleAt(e) && !isNameLex(m_words[e]))
            --e;
        if (s <= e)
            chunks.push_back(classifyChunk(s, e, s > first || e < last, lead));
        k = end + 1;
    }
}

// Whether word k of the run [first, last] is an ordinary word that ends a name. On a line without case
// information every ordinary word does, except an ambiguous given name before a clear name word
// ("Frank Kowalski"). Elsewhere a capitalised ordinary word stays after a particle ("Willemine ten Pas")
// and as the last word after a given name or an initial ("Rebecca Hides", "Jildau S Bouts").
// Inlined into each of its loops: most calls end within the first few checks, cheaper than the call.
bool Tagging::splits(int k, const Lead& lead, int last) const
{
    const int first = lead.word;
    const Word& w = m_words[k];
    if (k > first && k < last && isParticleAt(k))
        return false;
    if (k == first && lead.nickname)
        return false;
    if (relationOnlyName(w) && relationBefore(k))
        return false;
    if (uncased(w)) {
        if (w.letters < 2 || !(w.lex & NameLexicon::commonWord))
            return false;
        if (w.cue() & (weakBefore | strongBefore | labelWord | relation | verbAfter | speechVerb))
            return true; // "Son Jayden", "Patient Mary Jones", "Grace Hopper Said Grace"
        if ((w.lex & NameLexicon::ambiguousGivenName) && k < last
            && (isStrongName(m_words[k + 1]) || isUnknown(m_words[k + 1])))
            return false;
        if ((w.lex & NameLexicon::surname) && k > first
            && ((m_words[k - 1].lex & NameLexicon::givenName) || isInitial(k - 1)))
            return false;
        return true;
    }
    // "Son Pavel Drozdov": a relation word opening a run is no part of the name after it.
    if (k == first && k < last && (w.cue() & relation) && !lead.titled)
        return true;
    // "Call Tessa Varnell": an ordinary word before a given name belongs to the sentence, not to the name.
    if (k == first && k < last && (w.lex & NameLexicon::commonWord)
        && !(w.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName)) && !lead.titled && !lead.strongCue
        && (m_words[k + 1].lex & NameLexicon::givenName))
        return true;
    if (!isCommonOnly(w))
        return false;
    if (k > first && w.capitalised && !w.sentenceStart) {
        const Word& prev = m_words[k - 1];
        if (isParticleAt(k - 1) && prev.lowercase)
            return false;
        if (k == last && ((prev.lex & NameLexicon::givenName) || isInitial(k - 1)))
            return false;
    }
    return true;
}

// Organisations (a word such as Hospital or Inc), places (a listed place, "Northern Poland", a name ending
// in County or Lake) and streets. On a line without case information a clear name word must be there too.
std::optional<NameTag> Tagging::placeOrOrganisation(int& first, int last, bool afterPlace) const
{
    if (uncased(m_words[first]))
        while (first < last && (m_words[first].lex & NameLexicon::commonWord)
            && !(m_words[first].cue() & (orgWord | direction | streetWord)))
            ++first;
    // Asked of a phrase of two words or more.
    const auto clear = [&] {
        bool found = !uncased(m_words[first]);
        for (int k = first; k <= last && !found; ++k)
            found = !(m_words[k].lex & NameLexicon::commonWord);
        return found;
    };
    const int n = static_cast<int>(m_words.size());
    if (first == last && (m_words[first].cue() & orgWord) && m_words[first].capitalised && last + 2 < n
        && (m_words[last + 1].cue() & orgJoin) && m_words[last + 1].lowercase && candidate(last + 2)
        && joins(last, last + 1) && joins(last + 1, last + 2))
        return NameTag::organizationName; // "University of Toronto"
    if (last > first && clear()) {
        for (int k = first; k <= last; ++k)
            if ((m_words[k].cue() & orgWord) && !m_words[k].lowercase)
                return NameTag::organizationName;
        const Word& end = m_words[last];
        if ((end.cue() & (placeWord | streetWord)) && !end.lowercase)
            return NameTag::placeName;
        if ((m_words[first].cue() & streetWord) && !m_words[first].lowercase)
            return NameTag::placeName;
        if ((m_words[first].cue() & direction) && isPlacePhrase(first + 1, last))
            return NameTag::placeName;
    }
    // A one-word place that is also a given name or a surname ("Jordan", "Thompson") only after "in", "at"….
    if (isPlacePhrase(first, last)
        && !(first == last && (m_words[first].lex & (NameLexicon::givenName | NameLexicon::surname))
            && !prevHas(first, placePreposition) && !afterPlace))
        return NameTag::placeName;
    return std::nullopt;
}

Tagging::Chunk Tagging::classifyChunk(int s, int e, bool split, const Lead& lead) const
{
    Chunk chunk { s, e, NameTag::none, false };
    int words = 0, placeWords = 0, strongWords = 0, initials = 0, single = -1;
    for (int k = s; k <= e; ++k) {
        if (m_words[k].letters <= 1) {
            initials += isInitial(k) ? 1 : 0;
            continue;
        }
        if (isParticleAt(k) && k != s && k != e)
            continue;
        ++words;
        single = k;
        if (isPlaceOnly(m_words[k]))
            ++placeWords;
        if (isStrongName(m_words[k]) || isUnknown(m_words[k]))
            ++strongWords;
    }
    if (words == 0)
        return chunk;
    const bool atLead = s == lead.word;
    const bool strong = (atLead ? lead.titled : titled(s)) || (atLead ? lead.strongCue : afterStrongCue(s))
        || speakerLabel(s, e) || ((atLead ? lead.relation : relationBefore(s)) && relatedName(s)) || suffixAfter(e)
        || initialBefore(s) || (m_words[s].allCaps && capsEvidence(s)) || recipient(s, e) || dashSignature(s, e)
        || nicknameBefore(s);
    // An initial makes a name of a word that could be one: not of an ordinary or clinical word alone after a
    // single letter and a full stop ("1 L. Potassium" of a volume, "mod A. Sitting" of a grade of assistance).
    const bool plainAfterInitial = words == 1
        && (isCommonOnly(m_words[single]) || (m_words[single].lex & NameLexicon::clinical) || m_words[single].clinical);
    if (strong || (initials > 0 && !isPlaceOnly(m_words[single]) && !plainAfterInitial)) {
        chunk.tag = NameTag::personalName;
        chunk.evident = true;
        return extendSuffix(chunk);
    }
    const bool placed = prevHas(s, placePreposition);
    // Written in one case, lower case or capitals, words of no list are names only with a listed name beside them or
    // as two such words ("tessa varnell", "nijito asano"), not beside an ordinary word ("venti mask", "tylenol atc")
    // or alone ("NO OVERBREATHING.", "40CC SEROSANG.").
    int unlisted = 0;
    bool listedName = false;
    for (int k = s; k <= e; ++k) {
        unlisted += isUnknown(m_words[k]) ? 1 : 0;
        listedName = listedName || isNameLex(m_words[k]);
    }
    // A verb of speech or a state after them still points at a person ("kowalski called").
    const bool verbNext = e + 1 < static_cast<int>(m_words.size()) && m_words[e + 1].gap == Gap::space
        && (m_words[e + 1].cue() & verbAfter);
    const bool unlistedOnly = !listedName && unlisted < 2 && !verbNext && writtenOneCase(s, e);
    if (words >= 2) {
        // "AMBER URIN.": a colour and the short word it describes, wherever the run stands.
        if (e == s + 1 && shortAfterOrdinary(m_words[s], m_words[e]))
            return chunk;
        if (placeWords == words)
            chunk.tag = NameTag::placeName;
        else if ((strongWords > 0 && !unlistedOnly) || givenSurnameShape(s, e) || capitalisedPair(s, e))
            chunk.tag = NameTag::personalName;
        chunk.evident = chunk.tag == NameTag::personalName && strongWords > 0;
        return chunk.tag == NameTag::personalName ? extendSuffix(chunk) : chunk;
    }
    const Word& w = m_words[single];
    // "some ive", "THE AMBER": a word after a determiner is a thing, not a person, where case says nothing.
    if ((w.lex & NameLexicon::givenName) && (uncased(w) || w.lowercase) && prevHas(s, determiner)) {
        chunk.listable = true;
        return chunk;
    }
    if (w.lex & NameLexicon::givenName) {
        chunk.tag = (placed && (w.lex & NameLexicon::place)) ? NameTag::placeName : NameTag::personalName;
        return chunk;
    }
    if (uncased(w) || w.lowercase) {
        // Without case information a clear name word still counts before "said", "began"….
        if ((isStrongName(w) || isUnknown(w)) && speechFollows(e))
            chunk.tag = NameTag::personalName;
        else if (isUnknown(w) && titleCasedAmongCapitals(s) && !misspelt(w))
            chunk.tag = NameTag::personalName;
        else
            chunk.listable = true;
        return chunk;
    }
    if (isPlaceOnly(w)) {
        chunk.tag = NameTag::placeName;
        return chunk;
    }
    // A relation word points at a name, not at the verb after it ("husband visited").
    const bool weak = weakCue(s, e) && !(relationBefore(s) && !relatedName(s));
    const bool strongWord = isStrongName(w) || isUnknown(w);
    if (strongWord) {
        if (isUnknown(w) && numberFollows(e))
            chunk.listable = true; // "Lipitor 20 mg", "Ward 4B"
        else if (isUnknown(w) && s > 0 && m_words[s].gap == Gap::space && isWord<u"via">(s - 1) && !weak)
            chunk.listable = true; // "via Optiflow", "via Dobhoff": a route or a device
        else if (placed && !weak)
            chunk.tag = NameTag::placeName;
        else if ((w.sentenceStart && !weak && !verbNext && !w.commaAfter && misspeltWithoutLabel(s))
            || (unlistedOnly && !weak))
            chunk.listable = true; // "Nebulized albuterol", "Recomend repeat": a known word misspelt or inflected
        else if (!w.sentenceStart || weak || sentenceGoesOn(e) || w.commaAfter)
            chunk.tag = NameTag::personalName;
        else
            chunk.listable = true;
        return chunk;
    }
    // Ambiguous given names, surnames that are ordinary words, other proper nouns; not when cut from a
    // capitalised phrase ("Entertainment Weekly").
    if (!split && !isProperNounOnly(w) && !prevHas(s, determiner) && ((weak && !w.sentenceStart) || speechFollows(e)))
        chunk.tag = NameTag::personalName;
    else
        chunk.listable = true;
    return chunk;
}

bool Tagging::numberFollows(int e) const
{
    return e + 1 < static_cast<int>(m_words.size()) && m_words[e + 1].hasDigit && m_words[e + 1].gap == Gap::space;
}

bool Tagging::speechFollows(int e) const
{
    if (e + 1 >= static_cast<int>(m_words.size()))
        return false;
    const Word& next = m_words[e + 1];
    return next.gap == Gap::space && (next.lowercase || uncased(next)) && (next.cue() & speechVerb);
}

// "—Faith", "-- Hunter Price": up to three capitalised words alone on their line after a dash, as a message is
// signed. Only white space may stand between the line's start, the dash, the words and the line's end.
bool Tagging::dashSignature(int s, int e) const
{
    if (e - s > 2 || !m_words[s].capitalised)
        return false;
    const auto lineEnd = [](char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; };
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; };
    // A few units each way: a signature's dash stands close to the name and the line.
    constexpr qsizetype kReach = 8;
    const qsizetype size = m_text.size();
    qsizetype j = m_words[e].end;
    for (const qsizetype stop = std::min(size, j + kReach); j < stop && blank(m_text[j]);)
        ++j;
    if (j < size && !lineEnd(m_text[j]))
        return false;
    qsizetype k = m_words[s].start;
    for (const qsizetype stop = std::max<qsizetype>(0, k - kReach); k > stop && blank(m_text[k - 1]);)
        --k;
    const auto dash = [](char16_t c) { return c == u'-' || c == 0x2012 || c == 0x2013 || c == 0x2014 || c == 0x2015; };
    const qsizetype afterDash = k;
    for (const qsizetype stop = std::max<qsizetype>(0, k - 3); k > stop && dash(m_text[k - 1]);)
        --k;
    if (k == afterDash)
        return false;
    for (const qsizetype stop = std::max<qsizetype>(0, k - kReach); k > stop && blank(m_text[k - 1]);)
        --k;
    return k == 0 || lineEnd(m_text[k - 1]);
}

// Whether the run [first, last] follows a word of employment and "at", "for" or "of" ("works at", "CEO of"),
// in a cased sentence, with a word that is no ordinary word among its own.
bool Tagging::employerAfter(int first, int last) const
{
    if (first < 2 || uncased(m_words[first]) || m_words[first].gap != Gap::space
        || m_words[first - 1].gap != Gap::space)
        return false;
    const Word& join = m_words[first - 1];
    if (!(m_words[first - 2].cue() & employment) || !join.lowercase
        || !(isWord<u"at">(first - 1) || isWord<u"for">(first - 1) || isWord<u"of">(first - 1)))
        return false;
    for (int k = first; k <= last; ++k)
        if (!(m_words[k].lex & NameLexicon::commonWord) && m_words[k].letters > 1)
            return true;
    return false;
}

// "Will Smith", "Grace Young": a given name, then a surname, both also ordinary words.
bool Tagging::givenSurnameShape(int s, int e) const
{
    const Word& a = m_words[s];
    const Word& b = m_words[e];
    const bool given = a.lex & (NameLexicon::givenName | NameLexicon::ambiguousGivenName);
    const bool family = (b.lex & NameLexicon::surname) || isProperNounOnly(b);
    return given && family;
}

// "bed 9 Cash Holiday: gi bleed": two listed names, ordinary words both, written with capitals inside a sentence
// written in lower case. Their capitals are the writer's, and the words beside them show the sentence's case.
bool Tagging::capitalisedPair(int s, int e) const
{
    if (e != s + 1 || s == 0 || m_text.rewrite())
        return false;
    // The word before, or a number and the word before it ("bed 9"), in lower case on the same line.
    const int lead = m_words[s - 1].hasDigit && m_words[s - 1].letters == 0 && s >= 2 ? s - 2 : s - 1;
    for (int k = lead + 1; k <= s; ++k)
        if (m_words[k].gap != Gap::space)
            return false;
    if (!m_words[lead].lowercase)
        return false;
    for (int k = s; k <= e; ++k) {
        const Word& w = m_words[k];
        if (!isNameLex(w) || !w.capitalised || w.allCaps || w.sentenceStart || uncased(w) || w.cue() || w.clinical
            || (w.lex & NameLexicon::clinical))
            return false;
    }
    return true;
}

// A capitalised word opening a sentence that goes on in lower case ("Järvilehto began").
bool Tagging::sentenceGoesOn(int e) const
{
    if (e + 1 >= static_cast<int>(m_words.size()))
        return false;
    const Word& next = m_words[e + 1];
    return next.gap == Gap::space && next.lowercase && !next.hasDigit && next.letters > 0 && !m_words[e].allCaps;
}

Tagging::Chunk Tagging::extendSuffix(Chunk chunk) const
{
    const int j = chunk.last + 1;
    if (j < static_cast<int>(m_words.size()) && (m_words[j].cue() & nameSuffix) && !m_words[j].lowercase
        && m_words[j].gap == Gap::space && !m_words[chunk.last].possessive)
        chunk.last = j;
    return chunk;
}

} // namespace veilbrook::nametagging
