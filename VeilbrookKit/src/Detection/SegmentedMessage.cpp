#include "Detection/SegmentedMessage.h"

#include "VeilbrookPlatform/Error.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace veilbrook {

namespace {

using K = EntityType::Kind;

// What one place of a segment holds.
enum class Holds {
    code, // the message's structure: kept as written
    id, // an identifier with its type code: the number is typed by the code ("SS", "DL", "MR")
    name, // a person's name in components: every component of a name
    clinician, // a clinician: number, then the parts of the name
    address, // street, other line, city, postcode, county
    telecom, // number, e-mail address, area code and local number
    date, // a date and time, its first component
    whole, // every component of every repetition
};

struct Place {
    std::string_view segment;
    int field;
    Holds holds;
    K type = K::other;
};

// The places of HL7 segments, counted as the standard counts them (MSH-1 is
// the field separator itself).
constexpr std::array kHl7Places {
    Place { "MSH", 2, Holds::code },
    Place { "MSH", 3, Holds::code },
    Place { "MSH", 4, Holds::code },
    Place { "MSH", 5, Holds::code },
    Place { "MSH", 6, Holds::code },
    Place { "MSH", 9, Holds::code },
    Place { "MSH", 10, Holds::code },
    Place { "MSH", 11, Holds::code },
    Place { "MSH", 12, Holds::code },
    Place { "MSH", 15, Holds::code },
    Place { "MSH", 16, Holds::code },
    Place { "MSH", 17, Holds::code },
    Place { "MSH", 18, Holds::code },
    Place { "EVN", 1, Holds::code },
    Place { "EVN", 5, Holds::clinician },
    Place { "PID", 2, Holds::id, K::mrn },
    Place { "PID", 3, Holds::id, K::mrn },
    Place { "PID", 4, Holds::id, K::mrn },
    Place { "PID", 5, Holds::name, K::name },
    Place { "PID", 6, Holds::name, K::name },
    Place { "PID", 7, Holds::date, K::dateOfBirth },
    Place { "PID", 8, Holds::code },
    Place { "PID", 9, Holds::name, K::name },
    Place { "PID", 10, Holds::code },
    Place { "PID", 11, Holds::address, K::address },
    Place { "PID", 12, Holds::whole, K::address },
    Place { "PID", 13, Holds::telecom, K::phone },
    Place { "PID", 14, Holds::telecom, K::phone },
    Place { "PID", 15, Holds::code },
    Place { "PID", 16, Holds::code },
    Place { "PID", 17, Holds::code },
    Place { "PID", 18, Holds::id, K::account },
    Place { "PID", 19, Holds::whole, K::ssn },
    Place { "PID", 20, Holds::id, K::license },
    Place { "PID", 21, Holds::id, K::mrn },
    Place { "PID", 22, Holds::code },
    Place { "PID", 23, Holds::whole, K::address },
    Place { "PID", 29, Holds::date, K::date },
    Place { "PD1", 3, Holds::whole, K::address },
    Place { "PD1", 4, Holds::clinician },
    Place { "MRG", 1, Holds::id, K::mrn },
    Place { "MRG", 2, Holds::id, K::mrn },
    Place { "MRG", 3, Holds::id, K::account },
    Place { "MRG", 4, Holds::id, K::mrn },
    Place { "MRG", 5, Holds::id, K::mrn },
    Place { "MRG", 6, Holds::id, K::mrn },
    Place { "MRG", 7, Holds::name, K::name },
    Place { "NK1", 2, Holds::name, K::name },
    Place { "NK1", 3, Holds::code },
    Place { "NK1", 4, Holds::address, K::address },
    Place { "NK1", 5, Holds::telecom, K::phone },
    Place { "NK1", 6, Holds::telecom, K::phone },
    Place { "NK1", 7, Holds::code },
    Place { "NK1", 12, Holds::id, K::account },
    Place { "NK1", 13, Holds::whole, K::address },
    Place { "NK1", 16, Holds::date, K::dateOfBirth },
    Place { "NK1", 30, Holds::name, K::name },
    Place { "NK1", 31, Holds::telecom, K::phone },
    Place { "NK1", 32, Holds::address, K::address },
    Place { "NK1", 33, Holds::id, K::mrn },
    Place { "NK1", 37, Holds::whole, K::ssn },
    Place { "GT1", 2, Holds::id, K::account },
    Place { "GT1", 3, Holds::name, K::name },
    Place { "GT1", 4, Holds::name, K::name },
    Place { "GT1", 5, Holds::address, K::address },
    Place { "GT1", 6, Holds::telecom, K::phone },
    Place { "GT1", 7, Holds::telecom, K::phone },
    Place { "GT1", 8, Holds::date, K::dateOfBirth },
    Place { "GT1", 10, Holds::code },
    Place { "GT1", 11, Holds::code },
    Place { "GT1", 12, Holds::whole, K::ssn },
    Place { "GT1", 16, Holds::whole, K::address },
    Place { "GT1", 17, Holds::address, K::address },
    Place { "GT1", 18, Holds::telecom, K::phone },
    Place { "GT1", 19, Holds::id, K::account },
    Place { "GT1", 21, Holds::whole, K::address },
    Place { "IN1", 2, Holds::code },
    Place { "IN1", 3, Holds::id, K::account },
    Place { "IN1", 5, Holds::address, K::address },
    Place { "IN1", 6, Holds::name, K::name },
    Place { "IN1", 7, Holds::telecom, K::phone },
    Place { "IN1", 8, Holds::whole, K::beneficiary },
    Place { "IN1", 10, Holds::id, K::account },
    Place { "IN1", 16, Holds::name, K::name },
    Place { "IN1", 17, Holds::code },
    Place { "IN1", 18, Holds::date, K::dateOfBirth },
    Place { "IN1", 19, Holds::address, K::address },
    Place { "IN1", 36, Holds::whole, K::beneficiary },
    Place { "IN1", 44, Holds::whole, K::address },
    Place { "IN1", 49, Holds::id, K::beneficiary },
    Place { "IN2", 1, Holds::id, K::beneficiary },
    Place { "IN2", 2, Holds::whole, K::ssn },
    Place { "IN2", 6, Holds::whole, K::beneficiary },
    Place { "IN2", 8, Holds::whole, K::beneficiary },
    Place { "PV1", 2, Holds::code },
    Place { "PV1", 4, Holds::code },
    Place { "PV1", 7, Holds::clinician },
    Place { "PV1", 8, Holds::clinician },
    Place { "PV1", 9, Holds::clinician },
    Place { "PV1", 10, Holds::code },
    Place { "PV1", 17, Holds::clinician },
    Place { "PV1", 18, Holds::code },
    Place { "PV1", 19, Holds::id, K::mrn },
    Place { "PV1", 44, Holds::date, K::date },
    Place { "PV1", 45, Holds::date, K::date },
    Place { "PV1", 50, Holds::id, K::mrn },
    Place { "PV1", 52, Holds::clinician },
    Place { "ORC", 1, Holds::code },
    Place { "ORC", 2, Holds::id, K::account },
    Place { "ORC", 3, Holds::id, K::account },
    Place { "ORC", 4, Holds::id, K::account },
    Place { "ORC", 5, Holds::code },
    Place { "ORC", 10, Holds::clinician },
    Place { "ORC", 11, Holds::clinician },
    Place { "ORC", 12, Holds::clinician },
    Place { "ORC", 14, Holds::telecom, K::phone },
    Place { "ORC", 19, Holds::clinician },
    Place { "ORC", 21, Holds::whole, K::address },
    Place { "ORC", 22, Holds::address, K::address },
    Place { "ORC", 23, Holds::telecom, K::phone },
    Place { "ORC", 24, Holds::address, K::address },
    Place { "OBR", 2, Holds::id, K::account },
    Place { "OBR", 3, Holds::id, K::account },
    Place { "OBR", 4, Holds::code },
    Place { "OBR", 7, Holds::date, K::date },
    Place { "OBR", 8, Holds::date, K::date },
    Place { "OBR", 14, Holds::date, K::date },
    Place { "OBR", 16, Holds::clinician },
    Place { "OBR", 17, Holds::telecom, K::phone },
    Place { "OBR", 18, Holds::whole, K::account },
    Place { "OBR", 19, Holds::whole, K::account },
    Place { "OBR", 20, Holds::whole, K::account },
    Place { "OBR", 21, Holds::whole, K::account },
    Place { "OBR", 22, Holds::date, K::date },
    Place { "OBR", 24, Holds::code },
    Place { "OBR", 25, Holds::code },
    Place { "OBR", 28, Holds::clinician },
    Place { "OBR", 32, Holds::clinician },
    Place { "OBR", 33, Holds::clinician },
    Place { "OBR", 34, Holds::clinician },
    Place { "OBR", 35, Holds::clinician },
    Place { "OBX", 2, Holds::code },
    Place { "OBX", 3, Holds::code },
    Place { "OBX", 6, Holds::code },
    Place { "OBX", 7, Holds::code },
    Place { "OBX", 8, Holds::code },
    Place { "OBX", 11, Holds::code },
    Place { "OBX", 14, Holds::date, K::date },
    Place { "OBX", 16, Holds::clinician },
    Place { "OBX", 19, Holds::date, K::date },
    Place { "OBX", 23, Holds::whole, K::address },
    Place { "OBX", 24, Holds::address, K::address },
    Place { "OBX", 25, Holds::clinician },
    Place { "SPM", 2, Holds::id, K::account },
    Place { "SPM", 4, Holds::code },
    Place { "DG1", 2, Holds::code },
    Place { "DG1", 3, Holds::code },
    Place { "DG1", 6, Holds::code },
    Place { "DG1", 16, Holds::clinician },
    Place { "AL1", 2, Holds::code },
    Place { "AL1", 3, Holds::code },
    Place { "AL1", 4, Holds::code },
    Place { "PR1", 3, Holds::code },
    Place { "PR1", 11, Holds::clinician },
    Place { "PR1", 12, Holds::clinician },
    Place { "ROL", 3, Holds::code },
    Place { "ROL", 4, Holds::clinician },
    Place { "ROL", 11, Holds::address, K::address },
    Place { "ROL", 12, Holds::telecom, K::phone },
    Place { "RXE", 2, Holds::code },
    Place { "RXO", 1, Holds::code },
    Place { "RXA", 5, Holds::code },
    Place { "RXA", 10, Holds::clinician },
    Place { "RXD", 2, Holds::code },
    Place { "RXD", 7, Holds::id, K::account },
    Place { "RXD", 10, Holds::clinician },
    Place { "TXA", 5, Holds::clinician },
    Place { "TXA", 9, Holds::clinician },
    Place { "TXA", 10, Holds::clinician },
    Place { "TXA", 12, Holds::id, K::account },
    Place { "TXA", 22, Holds::clinician },
};

// The separators of one message, as its header gives them.
struct Delimiters {
    QChar field;
    QChar component;
    QChar repetition = QChar(0xFFFF);
    QChar subcomponent = QChar(0xFFFF);
    QChar escape = QChar(0xFFFF);
};

bool isSegmentIdChar(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The parts of `range` between the separator `sep` (every part, also empty ones).
std::vector<TextRange> split(const QString& text, TextRange range, QChar sep)
{
    std::vector<TextRange> parts;
    qsizetype from = range.start;
    for (qsizetype i = range.start; i < range.end; ++i)
        if (text.at(i) == sep) {
            parts.push_back({ from, i });
            from = i + 1;
        }
    parts.push_back({ from, range.end });
    return parts;
}

// The range without the spaces at its ends.
TextRange trimmed(const QString& text, TextRange range)
{
    while (range.start < range.end && text.at(range.start).isSpace())
        ++range.start;
    while (range.end > range.start && text.at(range.end - 1).isSpace())
        --range.end;
    return range;
}

bool holdsAlphanumeric(const QString& text, TextRange range)
{
    for (qsizetype i = range.start; i < range.end; ++i)
        if (text.at(i).isLetterOrNumber())
            return true;
    return false;
}

QStringView viewOf(const QString& text, TextRange range)
{
    return QStringView(text).sliced(range.start, range.length());
}

// The type a number takes from the code that says what it is (HL7 identifier
// type codes and X12 reference qualifiers).
K typeOfCode(QStringView code, K otherwise)
{
    static constexpr std::array<std::pair<std::string_view, K>, 21> codes { {
        { "SS", K::ssn },
        { "SSN", K::ssn },
        { "SY", K::ssn },
        { "34", K::ssn },
        { "DL", K::license },
        { "LN", K::license },
        { "NPI", K::license },
        { "XX", K::license },
        { "0B", K::license },
        { "1G", K::license },
        { "G2", K::license },
        { "DEA", K::license },
        { "PPN", K::license },
        { "MR", K::mrn },
        { "MRN", K::mrn },
        { "EA", K::mrn },
        { "MI", K::beneficiary },
        { "MC", K::beneficiary },
        { "MA", K::beneficiary },
        { "1W", K::beneficiary },
        { "AN", K::account },
    } };
    for (const auto& [written, type] : codes)
        if (code == QLatin1String(written.data(), qsizetype(written.size())))
            return type;
    return otherwise;
}

// X12 segments that hold only codes, quantities, amounts and control
// numbers: procedure and diagnosis codes, drug codes, service lines.
bool isX12CodeSegment(QStringView id)
{
    for (const char* code : { "HI", "SV1", "SV2", "SV3", "SV4", "SV5", "SV6", "SV7", "SVD", "LX", "TRN", "SVC", "CAS",
             "AMT", "QTY", "HCP", "PWK", "CUR", "BGN", "INS", "EQ", "EB", "PRV", "LIN", "CTP", "MEA", "CN1", "CL1",
             "TOO", "DN1", "DN2", "CRC", "CR1", "CR2", "CR3", "CR5", "CR6", "HSD", "UM", "HCR", "LQ", "MIA", "MOA",
             "PLB", "TS3", "TS2", "RDM", "LUI" })
        if (id == QLatin1String(code))
            return true;
    return false;
}

} // namespace

std::optional<SegmentedMessage> SegmentedMessage::of(const QString& text, std::stop_token stop)
{
    SegmentedMessage message;
    if (message.readX12(text, stop) || message.readHl7(text, stop)) {
        message.finish();
        return message;
    }
    return std::nullopt;
}

void SegmentedMessage::keep(TextRange range)
{
    if (!range.isEmpty())
        m_structure.push_back(range);
}

void SegmentedMessage::report(TextRange range, EntityType type, const QString& text)
{
    range = trimmed(text, range);
    if (range.isEmpty() || !holdsAlphanumeric(text, range))
        return;
    if (type.kind() == K::phone && viewOf(text, range).contains(QLatin1Char('@')))
        type = K::email;
    m_identifiers.push_back({ range, std::move(type) });
}

void SegmentedMessage::finish()
{
    std::sort(m_structure.begin(), m_structure.end(),
        [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<TextRange> apart;
    for (const TextRange& r : m_structure) {
        if (!apart.empty() && r.start <= apart.back().end)
            apart.back().end = std::max(apart.back().end, r.end);
        else
            apart.push_back(r);
    }
    m_structure = std::move(apart);
    // An identifier never reaches into the structure: a place holds one thing.
    std::erase_if(m_identifiers, [&](const Identifier& id) {
        const auto at = std::upper_bound(m_structure.begin(), m_structure.end(), id.range.start,
            [](qsizetype start, const TextRange& r) { return start < r.end; });
        return at != m_structure.end() && at->start < id.range.end;
    });
    std::sort(m_identifiers.begin(), m_identifiers.end(),
        [](const Identifier& a, const Identifier& b) { return a.range.start < b.range.start; });
}

bool SegmentedMessage::readHl7(const QString& text, std::stop_token stop)
{
    // Most texts hold no header at all: they are not walked line by line.
    // Nor are the lines before the first header, which can hold no segment.
    const qsizetype header = text.indexOf(QLatin1String("MSH"));
    if (header < 0)
        return false;
    const qsizetype n = text.size();
    std::optional<Delimiters> delimiters;
    qsizetype segments = 0;
    bool found = false;
    qsizetype first = header;
    while (first > 0 && text.at(first - 1) != QLatin1Char('\r') && text.at(first - 1) != QLatin1Char('\n'))
        --first;
    for (qsizetype start = first; start < n;) {
        const QChar* const units = text.constData();
        qsizetype end = start;
        while (end < n && units[end] != QLatin1Char('\r') && units[end] != QLatin1Char('\n'))
            ++end;
        const qsizetype next = end + 1;
        if (++segments > maxSegments)
            break;
        if (segments % 4096 == 0)
            throwIfStopped(stop);
        const TextRange line = trimmed(text, { start, end });
        start = next;
        const qsizetype len = line.length();
        // "MSH" then the field separator and two to five encoding characters.
        if (len >= 8 && viewOf(text, { line.start, line.start + 3 }) == u"MSH") {
            const QChar sep = text.at(line.start + 3);
            if (!sep.isLetterOrNumber() && !sep.isSpace()) {
                qsizetype e = line.start + 4;
                while (e < line.end && text.at(e) != sep)
                    ++e;
                const qsizetype encodings = e - (line.start + 4);
                if (e < line.end && encodings >= 1 && encodings <= 5) {
                    Delimiters d { sep, text.at(line.start + 4) };
                    if (encodings >= 2)
                        d.repetition = text.at(line.start + 5);
                    if (encodings >= 3)
                        d.escape = text.at(line.start + 6);
                    if (encodings >= 4)
                        d.subcomponent = text.at(line.start + 7);
                    delimiters = d;
                    found = true;
                }
            }
        }
        if (!delimiters || len < 3)
            continue;
        const Delimiters& d = *delimiters;
        const qsizetype idEnd = line.start + 3;
        bool isSegment = text.at(line.start).isUpper() && isSegmentIdChar(text.at(line.start + 1))
            && isSegmentIdChar(text.at(line.start + 2)) && (len == 3 || text.at(idEnd) == d.field);
        if (!isSegment)
            continue; // a line of prose or of wrapped free text: the prose detectors read it
        const QStringView id = viewOf(text, { line.start, idEnd });
        keep({ line.start, idEnd });
        // Every separator of the segment is structure.
        for (qsizetype i = idEnd; i < line.end; ++i) {
            const QChar c = text.at(i);
            if (c == d.field || c == d.component || c == d.repetition || c == d.subcomponent)
                keep({ i, i + 1 });
        }
        std::vector<TextRange> fields = split(text, { std::min(idEnd + 1, line.end), line.end }, d.field);
        const bool isHeader = id == u"MSH";
        if (len == 3)
            fields.clear();
        // The fields as the standard numbers them: MSH-1 is the separator.
        auto fieldAt = [&](int number) -> std::optional<TextRange> {
            const int index = isHeader ? number - 2 : number - 1;
            if (index < 0 || std::size_t(index) >= fields.size())
                return std::nullopt;
            return fields[std::size_t(index)];
        };
        if (isHeader && !fields.empty())
            keep(fields[0]); // the encoding characters
        for (const Place& place : kHl7Places) {
            if (id != QLatin1String(place.segment.data(), qsizetype(place.segment.size())))
                continue;
            const auto field = fieldAt(place.field);
            if (!field || field->isEmpty())
                continue;
            if (place.holds == Holds::code) {
                keep(*field);
                continue;
            }
            for (const TextRange& repetition : split(text, *field, d.repetition)) {
                const std::vector<TextRange> components = split(text, repetition, d.component);
                auto component = [&](std::size_t number) -> std::optional<TextRange> {
                    if (number == 0 || number > components.size())
                        return std::nullopt;
                    return components[number - 1];
                };
                auto reportPieces = [&](std::optional<TextRange> part, EntityType type) {
                    if (!part)
                        return;
                    for (const TextRange& component : split(text, *part, d.subcomponent))
                        report(component, type, text);
                };
                switch (place.holds) {
                case Holds::code:
                    break;
                case Holds::id: {
                    // ID^check digit^scheme^authority^type code
                    K type = place.type;
                    if (const auto code = component(5)) {
                        type = typeOfCode(viewOf(text, trimmed(text, *code)), type);
                        keep(*code);
                    }
                    reportPieces(component(1), type);
                    break;
                }
                case Holds::name:
                    // family^given^middle^suffix^prefix^degree^name type code
                    for (std::size_t c = 1; c <= 6; ++c)
                        reportPieces(component(c), K::name);
                    if (const auto code = component(7))
                        keep(*code);
                    break;
                case Holds::clinician:
                    // number^family^given^middle^suffix^prefix^degree; the
                    // type code of the number (13) is structure.
                    reportPieces(component(1), K::license);
                    for (std::size_t c = 2; c <= 5; ++c)
                        reportPieces(component(c), K::name);
                    if (const auto code = component(13))
                        keep(*code);
                    break;
                case Holds::address:
                    // street^other^city^state^postcode^country^type^other place^county
                    for (const std::size_t c : { 1, 2, 3, 5, 8, 9 })
                        reportPieces(component(c), K::address);
                    break;
                case Holds::telecom:
                    // number^use code^equipment code^e-mail^country^area^local^extension…^unformatted
                    for (const std::size_t c : { 1, 4, 6, 7, 8, 12 })
                        reportPieces(component(c), c == 4 ? EntityType(K::email) : EntityType(place.type));
                    for (const std::size_t c : { 2, 3 })
                        if (const auto code = component(c))
                            keep(*code);
                    break;
                case Holds::date:
                    reportPieces(component(1), place.type);
                    break;
                case Holds::whole:
                    for (std::size_t c = 1; c <= components.size(); ++c)
                        reportPieces(component(c), place.type);
                    break;
                }
            }
        }
    }
    return found;
}

bool SegmentedMessage::readX12(const QString& text, std::stop_token stop)
{
    const qsizetype n = text.size();
    qsizetype at = 0;
    while (at < n && text.at(at).isSpace())
        ++at;
    // "ISA", the element separator, and sixteen elements of fixed width.
    if (n - at < 106 || viewOf(text, { at, at + 3 }) != u"ISA")
        return false;
    const QChar element = text.at(at + 3);
    if (element.isLetterOrNumber() || element.isSpace())
        return false;
    std::vector<TextRange> isa;
    qsizetype from = at + 4;
    for (int e = 1; e <= 16 && from <= n; ++e) {
        qsizetype end = from;
        if (e < 16) {
            while (end < n && text.at(end) != element && text.at(end) != QLatin1Char('\n'))
                ++end;
            if (end >= n || text.at(end) != element)
                return false;
        } else {
            end = std::min(from + 1, n);
        }
        isa.push_back({ from, end });
        from = end + 1;
    }
    if (isa.size() != 16 || isa[15].length() != 1 || isa[15].end >= n)
        return false;
    const QChar component = text.at(isa[15].start);
    const QChar terminator = text.at(isa[15].end);
    const QStringView version = viewOf(text, isa[11]);
    const QChar repetition = isa[10].length() == 1 && version >= u"00501" && !text.at(isa[10].start).isLetterOrNumber()
        ? text.at(isa[10].start)
        : QChar(0xFFFF);
    if (terminator.isLetterOrNumber() || terminator == element || component == element)
        return false;
    // The header keeps its fixed widths: its qualifiers, dates, version and
    // control number are structure; the authorisation and security
    // information and the sender's and receiver's ids are identifiers, which
    // the redactor replaces with filler of their own width.
    keep({ at, at + 4 });
    for (int e = 1; e <= 16; ++e) {
        const TextRange element = isa[std::size_t(e - 1)];
        const TextRange value = trimmed(text, element);
        if ((e == 2 || e == 4 || e == 6 || e == 8) && !value.isEmpty()) {
            report(value, K::account, text);
            keep({ element.start, value.start }); // the padding
            keep({ value.end, element.end });
        } else {
            keep(element);
        }
        keep({ element.end, element.end + 1 });
    }

    qsizetype segments = 0;
    for (qsizetype start = isa[15].end + 1; start < n;) {
        qsizetype end = text.indexOf(terminator, start);
        if (end < 0)
            end = n;
        if (end < n)
            keep({ end, end + 1 });
        const TextRange segment = trimmed(text, { start, end });
        start = end + 1;
        if (++segments > maxSegments)
            break;
        if (segments % 4096 == 0)
            throwIfStopped(stop);
        if (segment.isEmpty())
            continue;
        std::vector<TextRange> elements = split(text, segment, element);
        const TextRange idRange = trimmed(text, elements.front());
        const QStringView id = viewOf(text, idRange);
        if (id.isEmpty() || id.size() > 3 || !std::all_of(id.begin(), id.end(), isSegmentIdChar))
            continue; // no segment: the prose detectors read it
        keep(idRange);
        for (qsizetype i = segment.start; i < segment.end; ++i) {
            const QChar c = text.at(i);
            if (c == element || c == component || c == repetition)
                keep({ i, i + 1 });
        }
        auto at = [&](std::size_t number) -> std::optional<TextRange> {
            if (number >= elements.size() || elements[number].isEmpty())
                return std::nullopt;
            return elements[number];
        };
        auto code = [&](std::size_t number) {
            if (const auto e = at(number))
                keep(*e);
        };
        auto codeText = [&](std::size_t number) -> QStringView {
            const auto e = at(number);
            return e ? viewOf(text, trimmed(text, *e)) : QStringView();
        };
        auto ident = [&](std::size_t number, EntityType type) {
            if (const auto e = at(number))
                for (const TextRange& part : split(text, *e, component))
                    report(part, type, text);
        };
        auto whole = [&](std::initializer_list<std::size_t> numbers) {
            for (const std::size_t number : numbers)
                code(number);
        };
        if (id == u"GS") {
            // The application sender's and receiver's codes are the ids of
            // the interchange's header again.
            for (std::size_t e = 1; e < elements.size(); ++e)
                if (e != 2 && e != 3)
                    code(e);
            ident(2, K::account);
            ident(3, K::account);
        } else if (id == u"IEA" || id == u"GE" || id == u"ST" || id == u"SE" || id == u"HL" || id == u"BHT"
            || isX12CodeSegment(id)) {
            for (std::size_t e = 1; e < elements.size(); ++e)
                code(e);
        } else if (id == u"CLP") {
            // A remittance's claim: the patient's control number, then codes
            // and amounts; the payer's claim number.
            ident(1, K::account);
            for (std::size_t e = 2; e < elements.size(); ++e)
                if (e != 7)
                    code(e);
            ident(7, K::account);
        } else if (id == u"BPR") {
            // A payment: the bank accounts are identifiers, the rest codes and amounts.
            for (std::size_t e = 1; e < elements.size(); ++e)
                if (e != 7 && e != 9 && e != 13 && e != 15)
                    code(e);
            for (const std::size_t e : { 7, 9, 13, 15 })
                ident(e, K::account);
        } else if (id == u"NM1") {
            // entity code, person (1) or organisation (2), last name or
            // organisation, first, middle, prefix, suffix, id qualifier, id
            whole({ 1, 2, 8, 10, 11, 12 });
            const bool person = codeText(2) == u"1";
            ident(3, person ? K::name : K::address);
            for (const std::size_t e : { 4, 5, 6, 7 })
                ident(e, K::name);
            ident(9, typeOfCode(codeText(8), K::mrn));
        } else if (id == u"N3") {
            ident(1, K::address);
            ident(2, K::address);
        } else if (id == u"N4") {
            ident(1, K::address);
            ident(3, K::address);
            whole({ 5 });
            ident(6, K::address);
        } else if (id == u"DMG") {
            whole({ 1, 3, 4, 5 });
            ident(2, K::dateOfBirth);
        } else if (id == u"REF") {
            whole({ 1 });
            ident(2, typeOfCode(codeText(1), K::account));
            ident(3, K::account);
        } else if (id == u"PER") {
            whole({ 1, 3, 5, 7 });
            ident(2, K::name);
            for (const std::size_t e : { 4, 6, 8 }) {
                const QStringView q = codeText(e - 1);
                ident(e, q == u"EM" ? K::email : q == u"FX" ? K::fax : K::phone);
            }
        } else if (id == u"DTP") {
            whole({ 1, 2 });
            ident(3, K::date);
        } else if (id == u"CLM") {
            ident(1, K::account);
            for (std::size_t e = 2; e < elements.size(); ++e)
                code(e);
        } else if (id == u"SBR") {
            whole({ 1, 2, 5, 6, 7, 8, 9 });
            ident(3, K::beneficiary);
            ident(4, K::address);
        } else if (id == u"PAT") {
            whole({ 1, 2, 3, 4, 5 });
            ident(6, K::date);
        } else if (id == u"DTM") {
            whole({ 1 });
            ident(2, K::date);
        }
    }
    return true;
}

} // namespace veilbrook
