// Apart from the file readers, which are also built on their own under the sanitizers without the detectors.
#include "VeilbrookKit/FileDeidentifier.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <algorithm>

namespace veilbrook {

QStringList FileDeidentifier::redactTogether(const RedactionPipeline& pipeline, const QStringList& texts)
{
    const QString separator = QStringLiteral("\n\u001E\n");
    const bool separable
        = std::none_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(QChar(0x1E)); });
    if (separable) {
        const RedactionResult joined = pipeline.run(texts.join(separator), OutputMode::redact, nullptr);
        const QStringList parts = joined.redactedText.split(separator);
        if (parts.size() == texts.size())
            return parts;
    }
    QStringList out;
    for (const QString& text : texts)
        out.append(pipeline.run(text, OutputMode::redact, nullptr).redactedText);
    return out;
}

} // namespace veilbrook
