#include "Detection/FoldedText.h"

#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>

namespace veilbrook {

namespace {

// What the detectors read for a code point: the code point itself, nothing,
// or one other unit.
constexpr char32_t kKeep = 0xFFFFFFFF;
constexpr char32_t kDrop = 0xFFFFFFFE;

// ASCII characters that delimit fields or strings in JSON and delimited
// files: their fullwidth forms are text inside a field, and read as the
// delimiters they resemble they would cut fields and strings the text does
// not have.
bool delimitsFields(char32_t ascii)
{
    switch (ascii) {
    case U'"':
    case U'\'':
    case U',':
    case U';':
    case U'|':
    case U'\\':
    case U'[':
    case U']':
    case U'{':
    case U'}':
        return true;
    default:
        return false;
    }
}

char32_t foldOf(char32_t cp)
{
    if (cp == 0)
        return kDrop;
    if (cp < 0xA0)
        return kKeep;
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
        const char32_t ascii = cp - 0xFEE0;
        return delimitsFields(ascii) ? kKeep : ascii;
    }
    const auto c = static_cast<UChar32>(cp);
    const auto type = static_cast<UCharCategory>(u_charType(c));
    if (type == U_SPACE_SEPARATOR)
        return U' ';
    if (type == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return kDrop;
    return kKeep;
}

// The units that may start a code point that folds: every unit that folds
// on its own, and every high surrogate (the pair is looked at whole).
class Candidates {
public:
    Candidates()
    {
        for (char32_t u = 0; u <= 0xFFFF; ++u)
            if (QChar::isHighSurrogate(u) || (!QChar::isLowSurrogate(u) && foldOf(u) != kKeep))
                m_bits[u >> 3] = static_cast<std::uint8_t>(m_bits[u >> 3] | (1u << (u & 7)));
    }

    bool has(char16_t u) const { return (m_bits[u >> 3] >> (u & 7)) & 1; }

private:
    std::array<std::uint8_t, 0x10000 / 8> m_bits {};
};

const Candidates& candidates()
{
    static const Candidates table;
    return table;
}

// The first unit at or after `from` that may start a code point that folds,
// or `n`. Blocks of units that are all printable ASCII or C0 controls other
// than NUL, which never fold, are passed over whole.
qsizetype nextCandidate(const char16_t* s, qsizetype n, qsizetype from)
{
    constexpr qsizetype kBlock = 16;
    const Candidates& table = candidates();
    qsizetype i = from;
    while (n - i >= kBlock) {
        bool plain = true;
        for (qsizetype k = 0; k < kBlock; ++k)
            plain &= static_cast<char16_t>(s[i + k] - 1) < 0x9F;
        if (!plain)
            for (qsizetype k = 0; k < kBlock; ++k)
                if (table.has(s[i + k]))
                    return i + k;
        i += kBlock;
    }
    for (; i < n; ++i)
        if (table.has(s[i]))
            return i;
    return n;
}

// The first code point at or after `from` that folds, or `n`.
qsizetype nextFold(const QString& text, qsizetype from)
{
    const auto* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = nextCandidate(s, n, from); i < n;) {
        const CodePoint cp = codePointAt(text, i);
        if (foldOf(cp.value) != kKeep)
            return i;
        i = nextCandidate(s, n, i + cp.width);
    }
    return n;
}

// The code point `at` as the detectors read it.
char32_t readAs(const QString& text, qsizetype at)
{
    const char32_t cp = codePointAt(text, at).value;
    const char32_t folded = foldOf(cp);
    return folded == kKeep ? cp : folded;
}

bool isLowerLetter(char32_t cp)
{
    return u_charType(static_cast<UChar32>(cp)) == U_LOWERCASE_LETTER;
}

bool isUpperLetter(char32_t cp)
{
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
}

// The last code point of a non-empty text.
char32_t lastCodePoint(const QString& text)
{
    const qsizetype last = text.size() - 1;
    if (last > 0 && text.at(last).isLowSurrogate() && text.at(last - 1).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(last - 1), text.at(last));
    return text.at(last).unicode();
}

} // namespace

std::optional<FoldedText> FoldedText::of(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype at = nextFold(text, 0);
    if (at == n)
        return std::nullopt;
    if (n > std::numeric_limits<std::int32_t>::max())
        throw Error("the text is too long to be read for invisible characters");

    FoldedText folded;
    folded.m_text.reserve(n);
    qsizetype copied = 0; // units of the text up to here are in m_text already
    while (at < n) {
        folded.m_text.append(QStringView(text).sliced(copied, at - copied));
        const CodePoint cp = codePointAt(text, at);
        const char32_t as = foldOf(cp.value);
        if (as == kDrop) {
            qsizetype end = at + cp.width;
            while (end < n) {
                const CodePoint next = codePointAt(text, end);
                if (foldOf(next.value) != kDrop)
                    break;
                end += next.width;
            }
            const bool spacer = !folded.m_text.isEmpty() && end < n && isLowerLetter(lastCodePoint(folded.m_text))
                && isUpperLetter(readAs(text, end));
            folded.m_runs.push_back({ static_cast<std::uint32_t>(folded.m_text.size()), static_cast<std::uint32_t>(at),
                static_cast<std::uint32_t>(end - at), spacer ? 1u : 0u });
            if (spacer)
                folded.m_text.append(QLatin1Char(' '));
            at = end;
        } else {
            // Every character read as another is one unit, as is the one read in its place.
            folded.m_text.append(QChar(static_cast<char16_t>(as)));
            at += cp.width;
        }
        copied = at;
        at = nextFold(text, at);
    }
    folded.m_text.append(QStringView(text).sliced(copied));
    return folded;
}

qsizetype FoldedText::originalStart(qsizetype folded) const
{
    // The last run that ends at or before the position.
    auto it = std::upper_bound(
        m_runs.begin(), m_runs.end(), folded, [](qsizetype at, const Run& run) { return at < run.foldedEnd(); });
    if (it == m_runs.begin())
        return folded;
    const Run& run = *(it - 1);
    if (run.foldedEnd() == folded && folded > 0)
        return run.original;
    return folded - run.foldedEnd() + run.originalEnd();
}

qsizetype FoldedText::originalEnd(qsizetype folded) const
{
    // The first run that starts at or after the position.
    auto it = std::lower_bound(
        m_runs.begin(), m_runs.end(), folded, [](const Run& run, qsizetype at) { return qsizetype(run.folded) < at; });
    if (it != m_runs.end() && qsizetype(it->folded) == folded)
        return it->originalEnd();
    if (it == m_runs.begin())
        return folded;
    const Run& run = *(it - 1);
    return folded - run.foldedEnd() + run.originalEnd();
}

TextRange FoldedText::original(const TextRange& folded) const
{
    if (folded.start < 0 || folded.end < folded.start)
        return folded;
    if (folded.isEmpty()) {
        const qsizetype at = originalEnd(folded.start);
        return { at, at };
    }
    return { originalStart(folded.start), originalEnd(folded.end) };
}

} // namespace veilbrook
