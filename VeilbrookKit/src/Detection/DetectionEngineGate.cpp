// The gate over the on-device language model's findings: each is dropped,
// passed, or cut back to the leading run of name words of its value, by its
// confidence, type, wording and whether another detector saw the same text.

#include "Core/UnicodeCase.h"
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookKit/LLMPrompt.h"

#include <QSet>

#include <unicode/uchar.h>

#include <algorithm>

namespace veilbrook {

namespace {

// The entries are lower-case, so callers must lower-case a word before looking it up. Besides
// grammar words, the set holds field labels and clinic words such as "dob" and "chart". The set is
// built once, on first use.
const QSet<QString>& functionWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w : { "a", "the", "this", "that", "these", "those", "here", "there", "then", "is", "are",
                 "was", "were", "be", "been", "being", "am", "do", "does", "did", "has", "have", "had", "i", "you",
                 "she", "they", "it", "me", "us", "them", "him", "my", "your", "our", "their", "his", "her", "its",
                 "mine", "yours", "ours", "theirs", "of", "to", "in", "on", "at", "for", "with", "from", "by", "as",
                 "about", "into", "onto", "over", "and", "or", "but", "if", "than", "because", "while", "when", "where",
                 "which", "who", "whom", "hey", "hello", "yeah", "yep", "okay", "please", "thanks", "thank", "yes",
                 "not", "ssn", "dob", "phone", "email", "address", "name", "patient", "patients", "client", "clients",
                 "member", "subscriber", "interpreter", "provider", "clinician", "counselor", "counsellor", "therapist",
                 "therapy", "session", "sessions", "visit", "visits", "encounter", "chart", "history", "treatment",
                 "assessment", "referral", "discharge", "admission", "score", "scores" })
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// Words that may stand in lower case inside a name without ending it. leadingNameRun looks them up
// lower-cased, so entries must be added in lower case.
const QSet<QString>& nameParticles()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w : { "van", "von", "de", "del", "della", "da", "das", "di", "do", "dos", "du", "la", "le",
                 "las", "los", "der", "den", "el", "san", "santa", "st", "ste", "bin", "ibn", "abu", "ben", "al", "mac",
                 "mc", "ter", "ten", "y", "e" })
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// The given names; none when the list cannot be had.
bool isGivenName(const QString& lowerCased)
{
    try {
        return CommonNameDetector::isListed(lowerCased);
    } catch (const Error&) {
        // A list that cannot be had counts as holding no names. isAllFunctionWords and
        // isInstrumentAcronym then lose their exemption for given names and may reject more
        // values.
        return false;
    }
}

// The user-perceived characters of a text, each with the properties of its
// first code point (how letters, digits and blanks are told apart).
class Characters {
public:
    // Keeps a reference to the text, not a copy, so the string must outlive this object; a
    // temporary must not be passed.
    explicit Characters(const QString& text)
        : m_text(text)
        , m_bounds(GraphemeIndex(text).boundaries())
    {
    }

    // The boundaries include both ends of the text, so there is one more of them than there are
    // characters. This is why mid() accepts count() as its end, while at() stops at count() - 1.
    qsizetype count() const { return static_cast<qsizetype>(m_bounds.size()) - 1; }
    QString at(qsizetype i) const { return m_text.mid(m_bounds[i], m_bounds[i + 1] - m_bounds[i]); }
    QString mid(qsizetype from, qsizetype to) const
    {
        return m_text.mid(m_bounds[from], m_bounds[to] - m_bounds[from]);
    }

    // Two UTF-16 units are enough to hold any code point, a surrogate pair included; value(0)
    // ignores a second code point that may come along.
    char32_t first(qsizetype i) const { return m_text.mid(m_bounds[i], 2).toUcs4().value(0); }
    bool isWhitespace(qsizetype i) const { return u_hasBinaryProperty(UChar32(first(i)), UCHAR_WHITE_SPACE); }
    bool isLetter(qsizetype i) const { return u_hasBinaryProperty(UChar32(first(i)), UCHAR_ALPHABETIC); }
    bool isNumeric(qsizetype i) const { return u_getNumericValue(UChar32(first(i))) != U_NO_NUMERIC_VALUE; }
    bool isUppercase(qsizetype i) const { return hasCase(i, UCHAR_UPPERCASE, true); }
    bool isLowercase(qsizetype i) const { return hasCase(i, UCHAR_LOWERCASE, false); }

private:
    // One code point: its property. Several: mapping to this case leaves it
    // unchanged and mapping to the other case changes it.
    bool hasCase(qsizetype i, UProperty property, bool upper) const
    {
        // An "E" followed by a combining acute has two code points: upper-casing leaves it alone
        // and lower-casing changes it, so it is uppercase. A digit with a combining mark changes
        // under neither mapping and so has no case.
        const QString c = at(i);
        const auto scalars = c.toUcs4();
        if (scalars.size() == 1)
            return u_hasBinaryProperty(UChar32(scalars[0]), property);
        const QString same = upper ? fullUppercase(c) : fullLowercase(c);
        const QString other = upper ? fullLowercase(c) : fullUppercase(c);
        return same == c && other != c;
    }

    const QString& m_text;
    std::vector<qsizetype> m_bounds;
};

// True for "Her chart", whose words "her" and "chart" are both in functionWords. One numeric
// character anywhere makes it false, so values with digits in them are left to the later checks.
bool isAllFunctionWords(const QString& value)
{
    const Characters chars(value);
    for (qsizetype i = 0; i < chars.count(); ++i)
        if (chars.isNumeric(i))
            return false;
    QStringList words;
    QString word;
    // Runs one step past the last character so that a word ending the value is stored too.
    // Apostrophes stay inside words: "it's" is looked up whole and does not match "it".
    for (qsizetype i = 0; i <= chars.count(); ++i) {
        if (i < chars.count() && (chars.isLetter(i) || chars.at(i) == QLatin1String("'"))) {
            word += chars.at(i);
            continue;
        }
        if (!word.isEmpty())
            words << fullLowercase(word);
        word.clear();
    }
    // all_of is true for an empty list, so without this a value of punctuation alone would pass
    // for function words.
    if (words.isEmpty())
        return false;
    // A single listed given name spares the whole value, even when that name is also a function
    // word.
    for (const auto& w : words)
        if (isGivenName(w))
            return false;
    return std::all_of(words.begin(), words.end(), [](const QString& w) { return functionWords().contains(w); });
}

// Matches two to five uppercase letters, alone or followed by a hyphen and one or two numeric
// characters. "PHQ-9" has run 3 and rest 5 - 3 - 1 = 1, so it matches; "PHQ9" fails for want of
// the hyphen. A value that is a listed given name written in capitals is exempt.
bool isInstrumentAcronym(const QString& value)
{
    if (isGivenName(fullLowercase(value)))
        return false;
    const Characters chars(value);
    qsizetype run = 0;
    while (run < chars.count() && chars.isLetter(run))
        ++run;
    if (run < 2 || run > 5)
        return false;
    for (qsizetype i = 0; i < run; ++i)
        if (!chars.isUppercase(i))
            return false;
    if (run == chars.count())
        return true;
    if (chars.at(run) != QLatin1String("-"))
        return false;
    const qsizetype rest = chars.count() - run - 1;
    if (rest < 1 || rest > 2)
        return false;
    for (qsizetype i = run + 1; i < chars.count(); ++i)
        if (!chars.isNumeric(i))
            return false;
    return true;
}

// Narrower than Characters::isWhitespace: a line break separates words there but is not trimmed by
// this test.
bool isBlankOrTab(const QString& c)
{
    const char32_t cp = c.toUcs4().value(0);
    return cp == U'\t' || u_charType(UChar32(cp)) == U_SPACE_SEPARATOR;
}

// The capitalised words (with name particles between them) that begin a
// value, when a later lower-case word ends them.
std::optional<QString> leadingNameRun(const QString& value)
{
    const Characters chars(value);
    // Words: maximal runs of characters that are not white space.
    std::vector<std::pair<qsizetype, qsizetype>> words;
    for (qsizetype i = 0; i < chars.count();) {
        if (chars.isWhitespace(i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < chars.count() && !chars.isWhitespace(end))
            ++end;
        words.emplace_back(i, end);
        i = end;
    }
    if (words.empty())
        return std::nullopt;
    // In "Maria de la Cruz called", "de" and "la" pass as particles, "Cruz" is capitalised and
    // "called" ends the run, giving "Maria de la Cruz". "Maria Cruz" has no ending word and gives
    // nothing, which trimmed() reads as no cut needed.
    bool nameSeen = chars.isUppercase(words[0].first);
    for (size_t w = 1; w < words.size(); ++w) {
        const auto [start, end] = words[w];
        if (chars.isUppercase(start)) {
            nameSeen = true;
            continue;
        }
        // A word that starts with a digit, a bracket or an uncased letter neither ends the run nor
        // counts as a name.
        if (!chars.isLowercase(start))
            continue;
        if (nameParticles().contains(fullLowercase(chars.mid(start, end))))
            continue;
        // Lower-case wording before the first capitalised word means the value does not begin with
        // a name, so there is no run to cut to.
        if (!nameSeen)
            return std::nullopt;
        qsizetype from = 0;
        qsizetype to = start;
        while (from < to && isBlankOrTab(chars.at(from)))
            ++from;
        while (to > from && isBlankOrTab(chars.at(to - 1)))
            --to;
        if (from == to)
            return std::nullopt;
        return chars.mid(from, to);
    }
    return std::nullopt;
}

// Empty ranges on either side count as no overlap, so an empty anchor cannot vouch for a finding.
bool overlapsAny(const TextRange& range, const std::vector<TextRange>& anchors)
{
    if (range.isEmpty())
        return false;
    return std::any_of(
        anchors.begin(), anchors.end(), [&](const TextRange& a) { return !a.isEmpty() && range.overlaps(a); });
}

bool isShortNumber(const QString& value)
{
    const Characters chars(value);
    if (chars.count() < 1 || chars.count() > 4)
        return false;
    for (qsizetype i = 0; i < chars.count(); ++i)
        if (!chars.isNumeric(i))
            return false;
    return true;
}

// The finding cut back to its leading name run, unchanged, or nothing.
std::optional<DetectedEntity> trimmed(
    const DetectedEntity& f, const QString* text, const std::vector<TextRange>& anchors)
{
    const auto run = leadingNameRun(f.value);
    // Without a run, the scanned text or a text position, no new range can be worked out, so the
    // finding stays whole.
    if (!run || !text || !f.locus.isText())
        return f;
    const TextRange range = f.locus.range();
    // The new end is counted from the range's start, which only holds if the scanned text there
    // begins with the very same run. The bounds are tested first because the locus may not fit
    // this text.
    if (range.start < 0 || range.end > text->size()
        || !QStringView(*text).mid(range.start, range.length()).startsWith(*run))
        return f;
    // For "Maria was here" at 10 to 24, the run "Maria" has 5 UTF-16 units, so the new range is 10
    // to 15.
    const qsizetype newEnd = range.start + run->size();
    // The run must end on a character boundary of the scanned text.
    const GraphemeIndex index(*text);
    if (index.boundary(index.boundariesBefore(newEnd)) != newEnd)
        return f;
    if (newEnd > range.end || newEnd <= range.start)
        return f;
    DetectedEntity cut = f;
    cut.value = *run;
    cut.locus = Locus::text({ range.start, newEnd });
    const Characters chars(*run);
    // A cut to one word is weak evidence: "Maria" survives only if another detector's range
    // overlaps the shortened range, not merely the original one. "Maria Cruz" survives by itself.
    bool severalWords = false;
    for (qsizetype i = 0; i < chars.count() && !severalWords; ++i)
        severalWords = chars.isWhitespace(i);
    if (severalWords || overlapsAny(cut.locus.range(), anchors))
        return cut;
    return std::nullopt;
}

std::optional<DetectedEntity> nameCheck(
    const DetectedEntity& f, const QString* text, const std::vector<TextRange>& anchors)
{
    // Agreement from another detector skips the acronym and short-number tests, so an overlapped
    // "PHQ-9" is not dropped here.
    if (f.locus.isText() && overlapsAny(f.locus.range(), anchors))
        return trimmed(f, text, anchors);
    if (isInstrumentAcronym(f.value) || isShortNumber(f.value))
        return std::nullopt;
    return trimmed(f, text, anchors);
}

std::optional<DetectedEntity> gate(const DetectedEntity& f, const QString* text, const std::vector<TextRange>& anchors)
{
    // The order matters: findings of other detectors leave before any test, and low confidence or
    // pure function words reject a model finding even where an anchor overlaps it. A confidence of
    // exactly 0.5 passes.
    if (f.source != DetectionSource::foundationModel)
        return f;
    if (f.confidence < 0.5)
        return std::nullopt;
    if (isAllFunctionWords(f.value))
        return std::nullopt;
    // The bare "other" type needs an overlapping anchor to be kept, and is then passed on uncut.
    if (f.type.identifier() == QLatin1String("other")) {
        if (f.locus.isText() && overlapsAny(f.locus.range(), anchors))
            return f;
        return std::nullopt;
    }
    if (f.type.kind() == EntityType::Kind::name)
        return nameCheck(f, text, anchors);
    if (f.type.isOther()) {
        // Labels the prompt offers are only trimmed; a label outside that set must also get
        // through the name checks. The label is upper-cased for the look-up.
        if (LLMPrompt::offeredCategories().count(fullUppercase(f.type.label())))
            return trimmed(f, text, anchors);
        return nameCheck(f, text, anchors);
    }
    return trimmed(f, text, anchors);
}

} // namespace

std::vector<DetectedEntity> DetectionEngine::gateModelFindings(
    std::vector<DetectedEntity> findings, const QString* text)
{
    if (findings.empty())
        return findings;
    // Only the model's findings are gated; without them the list passes as it is.
    if (std::none_of(findings.begin(), findings.end(),
            [](const DetectedEntity& f) { return f.source == DetectionSource::foundationModel; }))
        return findings;
    // Anchors are gathered from the whole list before gating starts, so a model finding can be
    // backed by one that comes later. Model findings never serve as anchors, so they cannot
    // confirm each other.
    std::vector<TextRange> anchors;
    for (const auto& f : findings)
        if (f.source != DetectionSource::foundationModel && f.locus.isText())
            anchors.push_back(f.locus.range());
    std::vector<DetectedEntity> out;
    out.reserve(findings.size());
    // Survivors keep their relative order. With a null text nothing is shortened, though findings
    // can still be dropped.
    for (const auto& f : findings)
        if (auto kept = gate(f, text, anchors))
            out.push_back(std::move(*kept));
    return out;
}

} // namespace veilbrook
