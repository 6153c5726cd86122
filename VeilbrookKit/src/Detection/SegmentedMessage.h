#pragma once

// Private to the detection library: a health-care message made of segments
// (HL7 version 2, or an X12 interchange) read field by field.

#include "VeilbrookKit/EntityType.h"
#include "VeilbrookKit/Locus.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <stop_token>
#include <vector>

namespace veilbrook {

// The segments of a message and what each of their places holds. The places
// that name a person, a number or a date of the patient, the relatives, the
// guarantor, the insured or a clinician are identifiers, whatever their text
// looks like; the segment ids, the delimiters, the message type, the code
// qualifiers, the control numbers and the procedure and diagnosis codes are
// the message's structure, which must stay as written so that the message
// still parses. Every other place (free text, a segment of its own kind) is
// left to the detectors that read prose.
class SegmentedMessage {
public:
    struct Identifier {
        TextRange range;
        EntityType type;
    };

    // Nothing when no line of the text opens an HL7 message ("MSH" and its
    // delimiters) and the text does not open with an X12 interchange header
    // ("ISA" and its separators). Lines of prose before an HL7 message, and
    // lines that are no segment inside one, are no part of it.
    static std::optional<SegmentedMessage> of(const QString& text, std::stop_token stop);

    // In text order, apart.
    const std::vector<TextRange>& structure() const { return m_structure; }
    // In text order.
    const std::vector<Identifier>& identifiers() const { return m_identifiers; }

    // Segments read, at most; a longer message is read up to there and the
    // rest is left to the prose detectors.
    static constexpr qsizetype maxSegments = qsizetype(1) << 20;

private:
    SegmentedMessage() = default;
    bool readHl7(const QString& text, std::stop_token stop);
    bool readX12(const QString& text, std::stop_token stop);
    void keep(TextRange range);
    void report(TextRange range, EntityType type, const QString& text);
    void finish();

    std::vector<TextRange> m_structure;
    std::vector<Identifier> m_identifiers;
};

// Whether `value` starts with a number of years over 89 ("91", "93 y",
// "90+", "91.5"): the only ages that identify a person, in a message's age
// observation as in a table's age column.
bool startsWithYearsOverEightyNine(QStringView value);

} // namespace veilbrook
