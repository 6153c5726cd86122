#pragma once

// Private to the detection library: what the findings over an export (a JSON
// document or a delimited table) must respect.

#include "VeilbrookKit/DetectedEntity.h"

#include <QString>

#include <optional>
#include <stop_token>
#include <vector>

namespace veilbrook {

// The labels and the value columns of a structured text. Labels are the keys
// of a JSON document and the header of a table whose header names an
// identifier column: they name what the values are and are never redacted, so
// that the redacted export still reads as the same document. A column is the
// values of one table column, or the string values under one key path of a
// JSON document (array places not told apart): values that say the same thing
// row after row.
class StructuredText {
public:
    // Nothing when the text is neither a message of segments (HL7, X12), a
    // JSON document (a value, or one value a line) nor a table of two or
    // more columns with rows of one width, names no class of program code (a
    // stack trace's frames), whose qualified names are its labels, and holds
    // none of the names a machine writes beside its values (the keys of
    // "key=value", a log line's program, a cookie's flags, the properties of
    // a contact or calendar card), which are labels too.
    static std::optional<StructuredText> of(const QString& text, std::stop_token stop);

    // The findings over the text with these changes: no finding covers a
    // label (a finding that reaches into one keeps its parts outside labels);
    // and a column whose values are mostly found whole as names, at least two
    // of them, gives a name finding for each of its values that holds a
    // letter, for the rows a name tagger did not see as names.
    std::vector<DetectedEntity> applied(std::vector<DetectedEntity> findings) const;

    // The two steps of `applied`, for a caller that holds its findings in
    // another form. Whether a finding over `range` reaches into a label:
    bool reachesLabel(const TextRange& range) const;
    // The findings with every part inside a label taken out.
    std::vector<DetectedEntity> clipped(std::vector<DetectedEntity> findings) const;
    // The findings the columns of names add, given the ranges of the name
    // findings (those `isName` accepts) and of all findings, after clipping.
    std::vector<DetectedEntity> namedColumns(std::vector<TextRange> names, std::vector<TextRange> found) const;
    static bool isName(const EntityType& type, Disposition disposition);
    // Whether a JSON key (as written, escapes and all) is a person's name, as
    // a list keyed by person gives it. Written surname first: "Okafor, Chidi",
    // "O'NEIL-BRAY, ANNE M.", "van der Berg, Pieter": one to three words of a
    // surname (a lower-case particle may stand before the last), a comma and
    // blanks, then one to three given names or initials. Or without a comma,
    // two to four words each capitalised or in capitals (initials inside),
    // whose first and last the name tagger's word lists read as a given name
    // and a surname or an unlisted word, either way round ("Maria Santos",
    // "SANTOS MARIA"), or as an unlisted word and a surname ("Chidi Okafor").
    // Column titles ("Last, First", "Patient Name") and phrases of ordinary
    // words ("Blood Pressure", "Max Price") are not.
    static bool isNameKey(QStringView key);

    const std::vector<TextRange>& labels() const { return m_labels; }
    const std::vector<std::vector<TextRange>>& columns() const { return m_columns; }

    // Values held for the columns of one text, at most; beyond that the
    // columns are left out and only the labels are kept.
    static constexpr qsizetype maxValues = qsizetype(1) << 22;
    // Objects and arrays open at once, at most, in a document read for its
    // key paths.
    static constexpr int maxDepth = 512;

private:
    explicit StructuredText(const QString& text)
        : m_text(&text)
    {
    }
    static std::optional<StructuredText> ofJson(const QString& text, std::stop_token stop);
    static std::optional<StructuredText> ofTable(const QString& text, std::stop_token stop);
    static std::optional<StructuredText> ofCodeNames(const QString& text, std::stop_token stop);
    static std::vector<TextRange> machineKeys(const QString& text, std::stop_token stop);

    const QString* m_text;
    std::vector<TextRange> m_labels; // in text order, apart
    std::vector<std::vector<TextRange>> m_columns;
    // The first line of a table whose header names no known column: a
    // header when no cell of it holds a digit or is found, else a row.
    std::vector<TextRange> m_firstRow;
};

} // namespace veilbrook
