/*
 * Keeps lower-cased words and phrases with a set of kind bits each, filled from calls or word-list
 * files and then asked by the tagger's look-ups. Entries are lower-cased on the way in, but
 * look-ups compare as they are, so callers must pass text already lowered by the same rules.
 */
#include "VeilbrookPlatform/NameLexicon.h"

#include "VeilbrookPlatform/Error.h"

#include <QFile>

namespace veilbrook {

void NameLexicon::lowerInto(QStringView word, std::u16string& out)
{
    out.clear();
    out.reserve(word.size());
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t cp = word[i].unicode();
        // A surrogate pair is lowered as one character; an unpaired half passes through as it is.
        if (QChar::isHighSurrogate(cp) && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(word[i], word[i + 1]);
            ++i;
        }
        const char32_t lower = QChar::toLower(cp);
        if (QChar::requiresSurrogates(lower)) {
            out.push_back(QChar::highSurrogate(lower));
            out.push_back(QChar::lowSurrogate(lower));
        } else {
            out.push_back(static_cast<char16_t>(lower));
        }
    }
}

void NameLexicon::add(QStringView word, std::uint8_t kinds)
{
    std::u16string key;
    lowerInto(word.trimmed(), key);
    if (key.empty())
        return;
    // A space inside the trimmed entry makes it a phrase: "New York" is found by isPlacePhrase()
    // but not by kinds(). Repeated entries merge their bits.
    if (key.find(u' ') != std::u16string::npos) {
        m_phrases[key] |= kinds;
        return;
    }
    m_words[key] |= kinds;
}

void NameLexicon::addFile(const QString& path, std::uint8_t kinds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot read the word list " + path.toStdString());
    const QString text = QString::fromUtf8(file.readAll());
    const auto lines = QStringView(text).split(u'\n');
    m_words.reserve(m_words.size() + lines.size());
    for (const auto line : lines) {
        // Trimming also removes the carriage return of Windows line ends.
        const auto entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith(u'#'))
            continue;
        add(entry, kinds);
    }
}

std::uint8_t NameLexicon::kinds(std::u16string_view lowerWord) const
{
    const auto it = m_words.find(lowerWord);
    return it == m_words.end() ? 0 : it->second;
}

bool NameLexicon::isPlacePhrase(std::u16string_view lowerPhrase) const
{
    if (lowerPhrase.find(u' ') == std::u16string_view::npos)
        return kinds(lowerPhrase) & place;
    const auto it = m_phrases.find(lowerPhrase);
    return it != m_phrases.end() && (it->second & place);
}

} // namespace veilbrook
