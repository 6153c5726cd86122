#pragma once

// Private to the detection library: the lines and fields of a comma- or
// tab-separated table, as the delimited-field detector and the engine's
// reading of exports both cut them.

#include "VeilbrookKit/Locus.h"

#include <QString>

#include <optional>
#include <vector>

namespace veilbrook {

// One line of a text, without its line feed (a carriage return before it stays).
struct DelimitedLine {
    qsizetype start;
    qsizetype end;
};

// The text cut at every line feed; a final line feed opens no further line.
std::vector<DelimitedLine> delimitedLines(const QString& text);

// The records of a table: the text cut at every line feed outside a quoted
// value (one that opens with a double quote at the start of its field), so
// that a quoted value holding a line break is one field.
std::vector<DelimitedLine> delimitedRecords(const QString& text, QChar delimiter);

// The fields of `line`: a delimiter between double quotes belongs to its
// field; quotes are kept. A line without a delimiter is one field.
std::vector<TextRange> delimitedFields(const DelimitedLine& line, const QString& text, QChar delimiter);

// The field without the spaces, tabs, double quotes and carriage returns at
// its ends; nothing when nothing else is left.
std::optional<TextRange> trimmedField(TextRange field, const QString& text);

// Whether the line holds only space separators and tabs (a carriage return
// that ends it aside).
bool isBlankLine(const DelimitedLine& line, const QString& text);

// A value written where a key stands: the user before the role a log line
// grants ("jsmith=admin", "user mtorvald=reader"). The word before the "="
// at `equals`, when what follows it is a role and the word is no key word a
// machine writes before one ("role=admin", "group=ops"); nothing otherwise.
std::optional<TextRange> userBeforeRole(const QString& text, qsizetype equals);

// One element of an image header dumped as text, a line of its own:
// "(0010,0010) PN [Haldorsen^Ingeborg]   #  18, 1 PatientName". The tag's
// group and element as written (eight hexadecimal digits), the value
// representation's two capitals, the value between the brackets and the
// element's keyword after the length and multiplicity, each empty when the
// line has none.
struct HeaderDumpLine {
    QStringView tag;
    TextRange representation;
    TextRange value;
    TextRange keyword;
};
// The element `line` holds, or nothing when it is not one.
std::optional<HeaderDumpLine> headerDumpLine(const DelimitedLine& line, const QString& text);

} // namespace veilbrook
