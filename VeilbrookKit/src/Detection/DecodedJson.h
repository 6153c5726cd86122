#pragma once

// Private to the detection library: the text of a JSON document as its
// readers see it.

#include "VeilbrookKit/Locus.h"

#include <QString>

#include <optional>
#include <vector>

namespace veilbrook {

// A JSON document (a value, or one value a line) with the escapes of its
// string literals decoded, so that "Zo\u00eb" is read as the name it spells,
// and a map from ranges of the decoded text back to ranges of the text as
// written. Escapes that would change how the document reads (\" and \\, in
// either form) and halves of a surrogate pair written alone stay as written.
class DecodedJson {
public:
    // Nothing when the text is not JSON, or when it has no escape to decode.
    static std::optional<DecodedJson> of(const QString& written);

    const QString& text() const { return m_text; }

    // The range of the written text that holds `decoded`, rounded out to
    // whole escapes.
    TextRange written(const TextRange& decoded) const;

private:
    // One decoded escape: where it lies in each text, and its two lengths.
    struct Segment {
        qsizetype decoded;
        qsizetype written;
        qsizetype decodedLength;
        qsizetype writtenLength;
    };
    qsizetype writtenStart(qsizetype decoded) const;
    qsizetype writtenEnd(qsizetype decoded) const;

    QString m_text;
    std::vector<Segment> m_segments;
};

} // namespace veilbrook
