#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace veilbrook {

// The language-model prompt: the session's instructions, the request template
// ("{categories}" and "{text}" are filled in) and the categories offered.
// Read from the resource "llm-prompt.json", else the built-in fallback.
struct LLMPrompt {
    QString instructions;
    QString promptTemplate;
    QStringList categories;

    friend bool operator==(const LLMPrompt&, const LLMPrompt&) = default;

    static const LLMPrompt& fallback();

    // The resource file when it reads and decodes whole, else the fallback.
    // Read afresh at every call.
    static LLMPrompt load();
    static LLMPrompt load(const QString& path);
    // All three keys required; unknown keys ignored.
    static std::optional<LLMPrompt> decode(const QByteArray& data);

    // The request text: every "{categories}" replaced with the categories
    // joined by ", ", then every "{text}" with the text.
    QString request(const QString& text) const;

    // The loaded prompt's categories, upper-cased; computed once per process.
    static const std::set<QString>& offeredCategories();
};

} // namespace veilbrook
