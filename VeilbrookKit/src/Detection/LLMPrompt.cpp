/*
 * Supplies the instructions and request template sent to the language model, read from a JSON file
 * with a built-in copy to fall back on. load reads the file, decode accepts or refuses it as a
 * whole, and request fills in the template for one text. A file that cannot be opened or decoded
 * therefore still yields a usable prompt.
 */
#include "VeilbrookKit/LLMPrompt.h"

#include "Core/UnicodeCase.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/Resources.h"

#include <QFile>

namespace veilbrook {

const LLMPrompt& LLMPrompt::fallback()
{
    static const LLMPrompt prompt {
        QStringLiteral("You detect PHI and PII in text for redaction. Copy identifier values verbatim from the input. "
                       "Only flag text that actually identifies a person. Ordinary words and sentence filler are not "
                       "identifiers. When unsure, leave it out."),
        QStringLiteral("List every PHI/PII identifier in this text. For each give its category (one of: {categories}) "
                       "and the exact value copied verbatim.\n\n{text}"),
        { QStringLiteral("NAME"), QStringLiteral("ADDRESS"), QStringLiteral("ZIP"), QStringLiteral("DOB"),
            QStringLiteral("DATE"), QStringLiteral("PHONE"), QStringLiteral("FAX"), QStringLiteral("EMAIL"),
            QStringLiteral("SSN"), QStringLiteral("MRN"), QStringLiteral("ACCOUNT"), QStringLiteral("LICENSE"),
            QStringLiteral("BENEFICIARY"), QStringLiteral("IP"), QStringLiteral("URL"), QStringLiteral("DEVICE"),
            QStringLiteral("VEHICLE"), QStringLiteral("AGE"), QStringLiteral("SEX"), QStringLiteral("RACE"),
            QStringLiteral("MARITAL"), QStringLiteral("OTHER") },
    };
    return prompt;
}

// Parsing is told not to throw: malformed JSON comes back as a discarded value, which is not an
// object and so gives nothing. The three keys must be present with the right types, other keys are
// ignored, and an empty category list is accepted.
std::optional<LLMPrompt> LLMPrompt::decode(const QByteArray& data)
{
    const auto root = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    const auto instructions = root.find("instructions");
    const auto promptTemplate = root.find("promptTemplate");
    const auto categories = root.find("categories");
    if (instructions == root.end() || !instructions->is_string() || promptTemplate == root.end()
        || !promptTemplate->is_string() || categories == root.end() || !categories->is_array())
        return std::nullopt;
    LLMPrompt prompt;
    prompt.instructions = fromStd(instructions->get<std::string>());
    prompt.promptTemplate = fromStd(promptTemplate->get<std::string>());
    for (const auto& category : *categories) {
        // One entry that is not a string refuses the whole prompt, so a partly read category list
        // is never returned.
        if (!category.is_string())
            return std::nullopt;
        prompt.categories << fromStd(category.get<std::string>());
    }
    return prompt;
}

LLMPrompt LLMPrompt::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback();
    return decode(file.readAll()).value_or(fallback());
}

LLMPrompt LLMPrompt::load()
{
    return load(resourcePath(QStringLiteral("llm-prompt.json")));
}

QString LLMPrompt::request(const QString& text) const
{
    QString out = promptTemplate;
    out.replace(QStringLiteral("{categories}"), categories.join(QStringLiteral(", ")));
    // The text goes in last, so that a literal "{categories}" inside it is left as written and not
    // replaced by the list.
    out.replace(QStringLiteral("{text}"), text);
    return out;
}

// Built once, on first use, from the default prompt; a later change to the resource is not seen by
// the running program. Names are stored in upper case, so a lookup must use the upper-case form.
const std::set<QString>& LLMPrompt::offeredCategories()
{
    static const std::set<QString> offered = [] {
        std::set<QString> set;
        for (const auto& category : load().categories)
            set.insert(fullUppercase(category));
        return set;
    }();
    return offered;
}

} // namespace veilbrook
