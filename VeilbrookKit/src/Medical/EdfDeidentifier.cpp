#include "Medical/Deidentifiers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace veilbrook::medical {

namespace {

constexpr qsizetype fixedHeader = 256;
constexpr qsizetype bytesPerSignal = 256;
// More channels than any recording holds; the header of that many is 16 MB.
constexpr qint64 maxSignals = 65535;
constexpr char annotationLabel[] = "EDF Annotations";

[[noreturn]] void refuse(const QString& why)
{
    throw DeidentificationError(QStringLiteral("the EDF file %1").arg(why).toStdString());
}

// The field's text without the spaces around it.
QByteArray field(const QByteArray& data, qsizetype at, qsizetype width)
{
    return data.mid(at, width).trimmed();
}

std::optional<qint64> integerField(const QByteArray& text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    if (!integer.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

bool isNumberField(const QByteArray& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(QString::fromLatin1(text)).hasMatch();
}

QByteArray paddedField(const QByteArray& text, qsizetype width)
{
    return text.leftJustified(width, ' ', true);
}

// A text for a header field: its redacted form when that is plain ASCII and
// fits, else the field left blank.
QByteArray fittedText(const QString& text, qsizetype width)
{
    const QByteArray latin = text.toLatin1();
    const bool ascii = std::all_of(latin.begin(), latin.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })
        && QString::fromLatin1(latin) == text;
    if (!ascii || latin.size() > width)
        return paddedField({}, width);
    return paddedField(latin, width);
}

// One time-stamped annotation list of an annotation signal.
struct Tal {
    QByteArray onset; // with its sign
    std::optional<QByteArray> duration;
    QList<QByteArray> texts; // UTF-8, possibly empty
};

bool isOnsetText(const QByteArray& text, bool signRequired)
{
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    if (text[0] == '+' || text[0] == '-')
        i = 1;
    else if (signRequired)
        return false;
    if (i >= text.size())
        return false;
    return std::all_of(text.begin() + i, text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The lists of one record's annotation bytes; the rest of the bytes after
// them must be zeros.
std::vector<Tal> readTals(const QByteArray& bytes)
{
    std::vector<Tal> tals;
    qsizetype p = 0;
    const qsizetype n = bytes.size();
    while (p < n && bytes[p] != '\0') {
        Tal tal;
        qsizetype q = p;
        while (q < n && bytes[q] != '\x14' && bytes[q] != '\x15')
            ++q;
        if (q >= n)
            refuse(QStringLiteral("has an annotation that is not closed in its record"));
        tal.onset = bytes.mid(p, q - p);
        if (!isOnsetText(tal.onset, true))
            refuse(QStringLiteral("has an annotation onset that is not a signed number"));
        if (bytes[q] == '\x15') {
            const qsizetype d = q + 1;
            q = d;
            while (q < n && bytes[q] != '\x14')
                ++q;
            if (q >= n)
                refuse(QStringLiteral("has an annotation that is not closed in its record"));
            tal.duration = bytes.mid(d, q - d);
            if (!isOnsetText(*tal.duration, false))
                refuse(QStringLiteral("has an annotation duration that is not a number"));
        }
        // q is at the 0x14 that ends the onset; texts follow, each ended by
        // 0x14, the list by a NUL.
        p = q + 1;
        while (true) {
            if (p >= n)
                refuse(QStringLiteral("has an annotation that is not closed in its record"));
            if (bytes[p] == '\0') {
                ++p;
                break;
            }
            qsizetype e = p;
            while (e < n && bytes[e] != '\x14' && bytes[e] != '\0')
                ++e;
            if (e >= n || bytes[e] != '\x14')
                refuse(QStringLiteral("has an annotation text that is not closed in its record"));
            tal.texts.append(bytes.mid(p, e - p));
            p = e + 1;
        }
        if (tal.texts.isEmpty())
            refuse(QStringLiteral("has an annotation list without its separator"));
        tals.push_back(std::move(tal));
    }
    for (; p < n; ++p)
        if (bytes[p] != '\0')
            refuse(QStringLiteral("has bytes after the annotations of a record that are not zero"));
    return tals;
}

QByteArray writeTal(const Tal& tal, const std::map<QByteArray, QByteArray>& texts, bool redacted)
{
    QByteArray out = tal.onset;
    if (tal.duration) {
        out.append('\x15');
        out.append(*tal.duration);
    }
    out.append('\x14');
    for (const QByteArray& text : tal.texts) {
        if (!text.isEmpty()) {
            if (redacted) {
                const auto it = texts.find(text);
                out.append(it == texts.end() ? QByteArray() : it->second);
            }
        }
        out.append('\x14');
    }
    out.append('\0');
    return out;
}

// The words of the patient identification that name the patient, lower-cased, three letters or more: in EDF+ the
// name subfield (the fourth, its words joined by '_'), in EDF every word of the field but the months of a birth
// date and the letter of the sex.
std::vector<QByteArray> patientNameParts(const QByteArray& patient, bool edfPlus)
{
    QByteArray names = patient.trimmed();
    if (edfPlus) {
        const QList<QByteArray> subfields = names.split(' ');
        names = subfields.size() >= 4 ? subfields.mid(3).join(' ') : QByteArray();
    }
    static const QList<QByteArray> months
        = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    std::vector<QByteArray> parts;
    QByteArray word;
    const auto close = [&] {
        if (word.size() >= 3 && !months.contains(word))
            parts.push_back(word);
        word.clear();
    };
    for (const char c : names) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            word.append(char(c | 0x20));
        else
            close();
    }
    close();
    return parts;
}

// `text` with every mention of the patient's name, in any letter case and glued to anything ("EEG O2-Kovac"),
// written over with as many 'X': the field keeps its length.
void coverPatientName(char* text, qsizetype size, const std::vector<QByteArray>& parts)
{
    for (const QByteArray& part : parts) {
        for (qsizetype at = 0; at + part.size() <= size; ++at) {
            qsizetype k = 0;
            while (k < part.size() && char(text[at + k] | 0x20) == part[k])
                ++k;
            if (k == part.size())
                std::fill(text + at, text + at + k, 'X');
        }
    }
}

struct Signal {
    QByteArray label;
    qint64 samples = 0;
    bool annotations = false;
};

} // namespace

bool looksLikeEdf(const QByteArray& data)
{
    return data.size() >= fixedHeader && data.startsWith("0       ");
}

DeidentificationResult deidentifyEdf(const QByteArray& input, const FileDeidentifier::Options& options)
{
    // Read from a copy whose signal fields are written over where they name the patient (below).
    QByteArray data = input;
    if (data.size() < fixedHeader)
        refuse(QStringLiteral("is shorter than the 256 bytes of its header"));
    if (!data.startsWith("0       "))
        refuse(QStringLiteral("does not start with the EDF version \"0\""));
    const QByteArray reserved = data.mid(192, 44);
    const bool edfPlus = reserved.startsWith("EDF+C") || reserved.startsWith("EDF+D");
    const auto headerBytes = integerField(field(data, 184, 8));
    const auto recordCount = integerField(field(data, 236, 8));
    const QByteArray duration = field(data, 244, 8);
    const auto signalCount = integerField(field(data, 252, 4));
    if (!headerBytes || !recordCount || !signalCount || !isNumberField(duration))
        refuse(QStringLiteral("has a header whose sizes, counts or record duration are not numbers"));
    if (*signalCount < 1 || *signalCount > maxSignals)
        refuse(QStringLiteral("has no signals or more than %1").arg(maxSignals));
    if (*headerBytes != fixedHeader + bytesPerSignal * *signalCount)
        refuse(QStringLiteral("has a header size that does not match its number of channels"));
    if (*headerBytes > data.size())
        refuse(QStringLiteral("is shorter than its header"));
    const qsizetype ns = qsizetype(*signalCount);
    for (qsizetype i = 0; i < *headerBytes; ++i) {
        const char c = data[i];
        if (c < 0x20 || c > 0x7E)
            refuse(QStringLiteral("has a header holding characters other than printable ASCII"));
    }
    // A name the header gives the patient is a name in every signal field too: labels, transducers, units and
    // filters ("EEG O2-Kovac") are read with it covered, whatever the text road makes of them.
    if (const auto parts = patientNameParts(field(data, 8, 80), edfPlus); !parts.empty())
        coverPatientName(data.data() + fixedHeader, qsizetype(*headerBytes) - fixedHeader, parts);

    // The signal fields, each a column of ns fields.
    qsizetype at = fixedHeader;
    auto column = [&](qsizetype width) {
        const qsizetype start = at;
        at += width * ns;
        return start;
    };
    const qsizetype labels = column(16);
    const qsizetype transducers = column(80);
    const qsizetype dimensions = column(8);
    const qsizetype physicalMinimum = column(8);
    const qsizetype physicalMaximum = column(8);
    const qsizetype digitalMinimum = column(8);
    const qsizetype digitalMaximum = column(8);
    const qsizetype prefilterings = column(80);
    const qsizetype sampleCounts = column(8);
    column(32); // reserved

    std::vector<Signal> channels(static_cast<std::size_t>(ns));
    qint64 recordSamples = 0;
    for (qsizetype s = 0; s < ns; ++s) {
        Signal& signal = channels[std::size_t(s)];
        signal.label = field(data, labels + 16 * s, 16);
        signal.annotations = signal.label == annotationLabel;
        for (const qsizetype numbers : { physicalMinimum, physicalMaximum, digitalMinimum, digitalMaximum })
            if (!isNumberField(field(data, numbers + 8 * s, 8)))
                refuse(QStringLiteral("has a signal whose minimum or maximum is not a number"));
        const auto samples = integerField(field(data, sampleCounts + 8 * s, 8));
        if (!samples || *samples < 1 || *samples > (qint64(1) << 30))
            refuse(QStringLiteral("has a signal whose number of samples is not a positive number"));
        signal.samples = *samples;
        recordSamples += *samples;
    }
    const qint64 recordBytes = recordSamples * 2;
    const qint64 dataBytes = data.size() - *headerBytes;
    qint64 records = *recordCount;
    if (records == -1 && dataBytes % recordBytes == 0)
        records = dataBytes / recordBytes;
    if (records < 0 || recordBytes > dataBytes + 1 || (records > 0 && recordBytes * records != dataBytes)
        || (records == 0 && dataBytes != 0))
        refuse(QStringLiteral("does not hold its number of data records of the size its header gives"));

    // The free texts of the channels and of the annotations, for the text road.
    std::map<QByteArray, QByteArray> texts; // UTF-8 text -> redacted
    std::vector<std::vector<std::vector<Tal>>> annotations(static_cast<std::size_t>(records));
    qsizetype offset = qsizetype(*headerBytes);
    for (qint64 r = 0; r < records; ++r) {
        for (const Signal& signal : channels) {
            const qsizetype size = qsizetype(signal.samples * 2);
            if (signal.annotations) {
                auto tals = readTals(data.mid(offset, size));
                for (const Tal& tal : tals)
                    for (const QByteArray& text : tal.texts)
                        if (!text.isEmpty())
                            texts.emplace(text, QByteArray());
                annotations[std::size_t(r)].push_back(std::move(tals));
            }
            offset += size;
        }
    }
    std::vector<QByteArray> headerTexts;
    for (qsizetype s = 0; s < ns; ++s) {
        if (!channels[std::size_t(s)].annotations)
            headerTexts.push_back(field(data, labels + 16 * s, 16));
        headerTexts.push_back(field(data, transducers + 80 * s, 80));
        headerTexts.push_back(field(data, dimensions + 8 * s, 8));
        headerTexts.push_back(field(data, prefilterings + 80 * s, 80));
    }
    const bool road = bool(options.redactTexts);
    if (road) {
        std::vector<QByteArray> keys;
        for (const auto& [text, redacted] : texts)
            keys.push_back(text);
        for (const QByteArray& text : headerTexts)
            if (!text.isEmpty() && texts.emplace(text, QByteArray()).second)
                keys.push_back(text);
        QStringList unique;
        for (const QByteArray& key : keys)
            unique.append(QString::fromUtf8(key));
        const QStringList redacted = redactTexts(unique, options);
        for (std::size_t i = 0; i < keys.size(); ++i)
            texts[keys[i]] = redacted[qsizetype(i)].toUtf8();
    }
    // `needed`: a label or a unit, which a reader of the signal needs; kept
    // as read when there is no text road, other texts are then cleared.
    auto headerText = [&](const QByteArray& text, qsizetype width, bool needed = false) {
        if (text.isEmpty())
            return paddedField({}, width);
        if (!road)
            return paddedField(needed ? text : QByteArray(), width);
        const auto it = texts.find(text);
        return fittedText(it == texts.end() ? QString() : QString::fromUtf8(it->second), width);
    };

    // The header, written field by field.
    QByteArray out;
    out.reserve(data.size());
    out += paddedField("0", 8);
    out += paddedField(edfPlus ? "X X X X" : "", 80);
    out += paddedField(edfPlus ? "Startdate X X X X" : "", 80);
    out += "01.01.85";
    out += "00.00.00";
    out += paddedField(QByteArray::number(*headerBytes), 8);
    out += paddedField(edfPlus ? reserved.left(5) : QByteArray(), 44);
    out += paddedField(QByteArray::number(records), 8);
    out += paddedField(duration, 8);
    out += paddedField(QByteArray::number(ns), 4);
    for (qsizetype s = 0; s < ns; ++s) {
        const Signal& signal = channels[std::size_t(s)];
        // Labels name what a reader plots; the annotation signal's is kept as
        // the format requires it.
        out += signal.annotations ? paddedField(annotationLabel, 16) : headerText(signal.label, 16, true);
    }
    for (qsizetype s = 0; s < ns; ++s)
        out += headerText(field(data, transducers + 80 * s, 80), 80);
    for (qsizetype s = 0; s < ns; ++s)
        out += headerText(field(data, dimensions + 8 * s, 8), 8, true);
    for (const qsizetype numbers : { physicalMinimum, physicalMaximum, digitalMinimum, digitalMaximum }) {
        for (qsizetype s = 0; s < ns; ++s)
            out += paddedField(field(data, numbers + 8 * s, 8), 8);
    }
    for (qsizetype s = 0; s < ns; ++s)
        out += headerText(field(data, prefilterings + 80 * s, 80), 80);
    for (qsizetype s = 0; s < ns; ++s)
        out += paddedField(QByteArray::number(channels[std::size_t(s)].samples), 8);
    out += QByteArray(32 * ns, ' ');
    Q_ASSERT(out.size() == *headerBytes);

    // The records: samples as read, annotations rewritten with their texts
    // redacted (or cleared without a text road), in their record's size.
    int annotationTexts = 0;
    offset = qsizetype(*headerBytes);
    for (qint64 r = 0; r < records; ++r) {
        std::size_t annotationSignal = 0;
        for (const Signal& signal : channels) {
            const qsizetype size = qsizetype(signal.samples * 2);
            if (!signal.annotations) {
                out += data.mid(offset, size);
            } else {
                const std::vector<Tal>& tals = annotations[std::size_t(r)][annotationSignal++];
                QByteArray record;
                for (const Tal& tal : tals)
                    record += writeTal(tal, texts, road);
                if (record.size() > size) {
                    // Longer than the record holds: the texts are cleared.
                    record.clear();
                    for (const Tal& tal : tals)
                        record += writeTal(tal, texts, false);
                }
                for (const Tal& tal : tals)
                    for (const QByteArray& text : tal.texts) {
                        const auto it = texts.find(text);
                        const bool changed = !road || it == texts.end() || it->second != text;
                        annotationTexts += !text.isEmpty() && changed ? 1 : 0;
                    }
                record.append(QByteArray(size - record.size(), '\0'));
                out += record;
            }
            offset += size;
        }
    }

    QStringList summary;
    summary << QStringLiteral("EDF%1: cleared the patient and recording identification, set the start date and time "
                              "to 01.01.85 00.00.00 and cleared the reserved fields.")
                   .arg(edfPlus ? QStringLiteral("+") : QString());
    summary << (road ? QStringLiteral("Signal labels, transducers, units and filters were checked for identifiers, "
                                      "and %1 annotation text(s) redacted; signal data unchanged.")
                           .arg(annotationTexts)
                     : QStringLiteral("Transducers and filters were cleared, and %1 annotation text(s) emptied; signal "
                                      "data unchanged.")
                           .arg(annotationTexts));
    return { out, summary };
}

} // namespace veilbrook::medical
