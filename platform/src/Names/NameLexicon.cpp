#include "VeilbrookPlatform/NameLexicon.h"

#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Error.h"

#include <QFile>

#include <cstring>

namespace veilbrook {

void NameLexicon::lowerInto(QStringView word, std::u16string& out)
{
    out.clear();
    out.reserve(word.size());
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t cp = word[i].unicode();
        if (cp < 0x80) {
            out.push_back(static_cast<char16_t>(cp >= u'A' && cp <= u'Z' ? cp + 32 : cp));
            continue;
        }
        const CodePoint point = codePointAt(word, i);
        cp = point.value;
        i += point.width - 1;
        const char32_t lower = QChar::toLower(cp);
        if (QChar::requiresSurrogates(lower)) {
            out.push_back(QChar::highSurrogate(lower));
            out.push_back(QChar::lowSurrogate(lower));
        } else {
            out.push_back(static_cast<char16_t>(lower));
        }
    }
}

void NameLexicon::reserve(std::size_t words)
{
    m_entries.reserve(m_entries.size() + words);
    if ((m_entries.size() + words) * 2 > m_slots.size())
        grow(m_entries.size() + words);
}

void NameLexicon::grow(std::size_t entries)
{
    std::size_t size = 64;
    while (size < entries * 2)
        size *= 2;
    if (size <= m_slots.size())
        return;
    m_slots.assign(size, Slot {});
    const Hash hash;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::size_t h = hash(entryText(m_entries[i]));
        std::size_t slot = h & (size - 1);
        while (m_slots[slot].entry != 0)
            slot = (slot + 1) & (size - 1);
        m_slots[slot] = { static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(h) };
    }
}

std::size_t NameLexicon::findSlot(std::u16string_view word, std::size_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    std::size_t slot = hash & mask;
    while (m_slots[slot].entry != 0
        && (m_slots[slot].hash != low || entryText(m_entries[m_slots[slot].entry - 1]) != word))
        slot = (slot + 1) & mask;
    return slot;
}

void NameLexicon::add(QStringView word, std::uint8_t kinds)
{
    std::u16string key;
    lowerInto(word.trimmed(), key);
    addLowered(key, kinds);
}

void NameLexicon::addLowered(std::u16string_view key, std::uint8_t kinds)
{
    if (key.empty())
        return;
    if (key.find(u' ') != std::u16string_view::npos) {
        m_phrases[std::u16string(key)] |= kinds;
        return;
    }
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        grow(m_entries.size() + 1);
    const std::size_t hash = Hash {}(key);
    const std::size_t slot = findSlot(key, hash);
    if (m_slots[slot].entry != 0) {
        m_entries[m_slots[slot].entry - 1].kinds |= kinds;
        return;
    }
    m_entries.push_back({ static_cast<std::uint32_t>(m_pool.size()), static_cast<std::uint32_t>(key.size()), kinds });
    m_pool += key;
    m_slots[slot] = { static_cast<std::uint32_t>(m_entries.size()), static_cast<std::uint32_t>(hash) };
}

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

void NameLexicon::addFile(const QString& path, std::uint8_t kinds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot read the word list " + path.toStdString());
    const QByteArray bytes = file.readAll();
    const char* data = bytes.constData();
    const char* const end = data + bytes.size();
    std::size_t lines = 1;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)))); ++p)
        ++lines;
    reserve(lines);
    m_pool.reserve(m_pool.size() + static_cast<std::size_t>(bytes.size()));
    // The lists are nearly all plain ASCII: such a line is trimmed and
    // lower-cased byte by byte; any other line is decoded and added as text.
    std::u16string key;
    for (const char* lineStart = data;;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(lineStart, '\n', std::size_t(end - lineStart)));
        if (!lineEnd)
            lineEnd = end;
        const char* const next = lineEnd == end ? nullptr : lineEnd + 1;
        unsigned char high = 0;
        for (const char* p = lineStart; p < lineEnd; ++p)
            high |= static_cast<unsigned char>(*p);
        if (high >= 0x80) {
            const QString line = QString::fromUtf8(lineStart, lineEnd - lineStart);
            const auto entry = QStringView(line).trimmed();
            if (!entry.isEmpty() && !entry.startsWith(u'#'))
                add(entry, kinds);
            if (!next)
                break;
            lineStart = next;
            continue;
        }
        while (lineStart < lineEnd && isAsciiSpace(*lineStart))
            ++lineStart;
        while (lineEnd > lineStart && isAsciiSpace(lineEnd[-1]))
            --lineEnd;
        if (lineStart < lineEnd && *lineStart != '#') {
            key.resize(std::size_t(lineEnd - lineStart));
            for (std::size_t i = 0; i < key.size(); ++i) {
                const char c = lineStart[i];
                key[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
            addLowered(key, kinds);
        }
        if (!next)
            break;
        lineStart = next;
    }
}

std::uint8_t NameLexicon::kinds(std::u16string_view lowerWord) const
{
    if (m_slots.empty())
        return 0;
    const std::size_t slot = findSlot(lowerWord, Hash {}(lowerWord));
    return m_slots[slot].entry == 0 ? 0 : m_entries[m_slots[slot].entry - 1].kinds;
}

bool NameLexicon::isPlacePhrase(std::u16string_view lowerPhrase) const
{
    if (lowerPhrase.find(u' ') == std::u16string_view::npos)
        return kinds(lowerPhrase) & place;
    const auto it = m_phrases.find(lowerPhrase);
    return it != m_phrases.end() && (it->second & place);
}

} // namespace veilbrook
