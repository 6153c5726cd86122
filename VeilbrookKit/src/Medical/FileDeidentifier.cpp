#include "VeilbrookKit/FileDeidentifier.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace veilbrook {

namespace {

// All offsets are 64-bit: a value offset plus a 32-bit length never wraps.
using Offset = std::uint64_t;

constexpr std::uint32_t undefinedLength = 0xFFFFFFFFu;
constexpr std::uint32_t itemDelimitationTag = 0xFFFEE00Du;
constexpr std::uint32_t sequenceDelimitationTag = 0xFFFEE0DDu;
constexpr std::uint32_t transferSyntaxTag = 0x00020010u;

constexpr Offset dicomPrefixLength = 128;
constexpr Offset fileMetaStart = 132;
constexpr Offset edfHeaderMinimum = 256;

constexpr char implicitLittleEndian[] = "1.2.840.10008.1.2";
// Transfer syntaxes whose data set cannot be walked as plain little-endian
// elements: big endian, and the two whose data set is a deflated stream (walked
// as plain data, it would read as a file with nothing to blank).
constexpr const char* refusedTransferSyntaxes[] = {
    "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.1.99",
    "1.2.840.10008.1.2.4.95",
};

class Bytes {
public:
    explicit Bytes(const QByteArray& data)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData()))
        , m_count(Offset(data.size()))
    {
    }

    Offset count() const { return m_count; }
    // True when `length` bytes are available from `at` (at <= count holds for
    // every position the walks use, so the subtraction cannot wrap).
    bool has(Offset at, Offset length) const { return at <= m_count && m_count - at >= length; }
    unsigned char at(Offset i) const { return m_data[i]; }
    std::uint16_t u16(Offset i) const { return std::uint16_t(m_data[i] | (m_data[i + 1] << 8)); }
    std::uint32_t u32(Offset i) const
    {
        return std::uint32_t(m_data[i]) | std::uint32_t(m_data[i + 1]) << 8 | std::uint32_t(m_data[i + 2]) << 16
            | std::uint32_t(m_data[i + 3]) << 24;
    }
    bool matches(Offset i, const char* text, Offset length) const
    {
        return has(i, length) && std::memcmp(m_data + i, text, length) == 0;
    }

private:
    const unsigned char* m_data;
    Offset m_count;
};

struct ElementHeader {
    Offset position = 0;
    std::uint32_t tag = 0;
    Offset valueOffset = 0;
    std::uint32_t length = 0;
    // The explicit value representation is UN. Such a value of undefined
    // length holds items encoded in implicit VR, whatever the file's encoding.
    bool unknownVR = false;
    // The explicit value representation is SQ.
    bool sequenceVR = false;
    // An explicit value representation other than SQ and UN: a value of
    // undefined length is then encapsulated data, whose items are fragments.
    bool otherVR = false;

    std::uint16_t group() const { return std::uint16_t(tag >> 16); }
    bool hasUndefinedLength() const { return length == undefinedLength; }
    Offset end() const { return valueOffset + length; }
};

bool isLongLengthVR(unsigned char first, unsigned char second)
{
    // The two-letter codes whose explicit form has a 32-bit length. OV, SV
    // and UV are the newer 64-bit types, encoded the same way.
    static constexpr const char* codes[]
        = { "OB", "OW", "OF", "OD", "OL", "OV", "SQ", "SV", "UT", "UN", "UC", "UR", "UV" };
    return std::any_of(
        std::begin(codes), std::end(codes), [&](const char* code) { return first == code[0] && second == code[1]; });
}

// Reads the element header at `p`, or nothing when it does not fit.
std::optional<ElementHeader> elementAt(const Bytes& bytes, Offset p, bool explicitVR)
{
    if (!bytes.has(p, 8))
        return std::nullopt;
    ElementHeader header;
    header.position = p;
    header.tag = std::uint32_t(bytes.u16(p)) << 16 | bytes.u16(p + 2);
    if (header.group() == 0xFFFE || !explicitVR) {
        header.length = bytes.u32(p + 4);
        header.valueOffset = p + 8;
    } else if (isLongLengthVR(bytes.at(p + 4), bytes.at(p + 5))) {
        if (!bytes.has(p, 12))
            return std::nullopt;
        header.unknownVR = bytes.at(p + 4) == 'U' && bytes.at(p + 5) == 'N';
        header.sequenceVR = bytes.at(p + 4) == 'S' && bytes.at(p + 5) == 'Q';
        header.otherVR = !header.unknownVR && !header.sequenceVR;
        header.length = bytes.u32(p + 8);
        header.valueOffset = p + 12;
    } else {
        header.otherVR = true;
        header.length = bytes.u16(p + 6);
        header.valueOffset = p + 8;
    }
    return header;
}

// Position right after a defined-length element, or nothing when its value
// runs past the end or would not move the walk forward.
std::optional<Offset> nextAfter(const Bytes& bytes, const ElementHeader& header)
{
    const Offset next = header.end();
    if (next > bytes.count() || next <= header.position)
        return std::nullopt;
    return next;
}

// Finds the end of an undefined-length value (a sequence or an encapsulated
// value) whose contents start at `start`: the position right after its
// sequence delimiter. Nested undefined-length items and sequences are followed
// with an explicit stack, never by recursion, and refused beyond
// maxSequenceDepth sequences.
std::optional<Offset> skipUndefinedLength(const Bytes& bytes, Offset start, bool explicitVR)
{
    struct Level {
        bool isItem;
        bool explicitVR;
    };
    std::vector<Level> levels { { false, explicitVR } };
    int sequenceDepth = 1;
    Offset p = start;
    while (true) {
        const Level level = levels.back();
        const auto header = elementAt(bytes, p, level.explicitVR);
        if (!header)
            return std::nullopt;
        const std::uint32_t closingTag = level.isItem ? itemDelimitationTag : sequenceDelimitationTag;
        if (header->tag == closingTag) {
            // Delimiters are always in the 8-byte item form; their length is not used.
            p = header->valueOffset;
            levels.pop_back();
            if (!level.isItem)
                --sequenceDepth;
            if (levels.empty())
                return p;
            continue;
        }
        if (header->hasUndefinedLength()) {
            if (level.isItem) {
                // A nested sequence (or value) of undefined length.
                if (++sequenceDepth > FileDeidentifier::maxSequenceDepth)
                    return std::nullopt;
                levels.push_back({ false, level.explicitVR && !header->unknownVR });
            } else {
                // An item of undefined length.
                levels.push_back({ true, level.explicitVR });
            }
            p = header->valueOffset;
            continue;
        }
        const auto next = nextAfter(bytes, *header);
        if (!next)
            return std::nullopt;
        p = *next;
    }
}

// Where the walk goes on after an element: after its value, or after the
// delimiter that ends an undefined-length value.
std::optional<Offset> positionAfter(const Bytes& bytes, const ElementHeader& header, bool explicitVR)
{
    if (header.hasUndefinedLength())
        return skipUndefinedLength(bytes, header.valueOffset, explicitVR && !header.unknownVR);
    return nextAfter(bytes, header);
}

constexpr std::uint32_t itemTag = 0xFFFEE000u;
constexpr std::uint32_t pixelDataTag = 0x7FE00010u;

// Walks a data set and every sequence in it, blanking the listed elements
// wherever they occur: a patient's name inside a sequence item names the same
// patient. Without an output it only checks that the structure reads.
class DataSetWalk {
public:
    DataSetWalk(const Bytes& bytes, char* out)
        : m_bytes(bytes)
        , m_out(out)
    {
    }

    int blanked() const { return m_blanked; }

    // The elements from `p` up to `end`, or, without an end, up to and
    // including an item delimiter; the position after them. `topLevel`: the
    // data set itself, which ends with the file (fewer than 8 trailing bytes
    // are ignored).
    std::optional<Offset> elements(Offset p, std::optional<Offset> end, bool explicitVR, int depth, bool topLevel)
    {
        while (true) {
            if (topLevel && !m_bytes.has(p, 8))
                return p;
            if (end) {
                if (p == *end)
                    return p;
                if (p > *end)
                    return std::nullopt;
            }
            const auto header = elementAt(m_bytes, p, explicitVR);
            if (!header)
                return std::nullopt;
            if (!end && !topLevel && header->tag == itemDelimitationTag)
                return header->valueOffset;
            if (header->hasUndefinedLength()) {
                // A sequence, or encapsulated data whose items are fragments.
                const bool fragments = header->tag == pixelDataTag || (explicitVR && header->otherVR);
                const auto next
                    = items(header->valueOffset, std::nullopt, explicitVR && !header->unknownVR, depth + 1, fragments);
                if (!next)
                    return std::nullopt;
                p = *next;
                continue;
            }
            const auto next = nextAfter(m_bytes, *header);
            if (!next || (end && *next > *end))
                return std::nullopt;
            if (FileDeidentifier::dicomPHITags().contains(header->tag)) {
                if (m_out)
                    std::memset(m_out + header->valueOffset, ' ', header->length);
                ++m_blanked;
            } else if (explicitVR && header->sequenceVR) {
                if (items(header->valueOffset, *next, explicitVR, depth + 1, false) != next)
                    return std::nullopt;
            } else if ((!explicitVR || header->unknownVR) && startsLikeSequence(*header)) {
                // Without a value representation a sequence is told by its
                // first item; a value that only looks like one is left alone.
                // A check walks each such value once, so nested ones cost no
                // more than their length.
                if (!m_out) {
                    items(header->valueOffset, *next, false, depth + 1, false);
                } else {
                    DataSetWalk probe(m_bytes, nullptr);
                    if (probe.items(header->valueOffset, *next, false, depth + 1, false) == next)
                        items(header->valueOffset, *next, false, depth + 1, false);
                }
            }
            p = *next;
        }
    }

    // The items of a sequence from `q` up to `end`, or, without an end, up to
    // and including the sequence delimiter; the position after them.
    // `fragments`: the items hold data, not elements.
    std::optional<Offset> items(Offset q, std::optional<Offset> end, bool explicitVR, int depth, bool fragments)
    {
        if (depth > FileDeidentifier::maxSequenceDepth)
            return std::nullopt;
        while (true) {
            if (end) {
                if (q == *end)
                    return q;
                if (q > *end)
                    return std::nullopt;
            }
            const auto header = elementAt(m_bytes, q, explicitVR);
            if (!header)
                return std::nullopt;
            if (!end && header->tag == sequenceDelimitationTag)
                return header->valueOffset; // its length is not used
            if (header->hasUndefinedLength()) {
                const auto next = header->tag == itemTag
                    ? elements(header->valueOffset, std::nullopt, explicitVR, depth, false)
                    : items(header->valueOffset, std::nullopt, explicitVR && !header->unknownVR, depth + 1, false);
                if (!next)
                    return std::nullopt;
                q = *next;
                continue;
            }
            const auto next = nextAfter(m_bytes, *header);
            if (!next || (end && *next > *end))
                return std::nullopt;
            if (header->tag == itemTag && !fragments
                && elements(header->valueOffset, *next, explicitVR, depth, false) != next)
                return std::nullopt;
            q = *next;
        }
    }

private:
    bool startsLikeSequence(const ElementHeader& header) const
    {
        return header.length >= 8 && m_bytes.has(header.valueOffset, 8)
            && (std::uint32_t(m_bytes.u16(header.valueOffset)) << 16 | m_bytes.u16(header.valueOffset + 2)) == itemTag;
    }

    const Bytes& m_bytes;
    char* m_out;
    int m_blanked = 0;
};

QString transferSyntaxText(const Bytes& bytes, Offset from, Offset to)
{
    QByteArray text;
    for (Offset i = from; i < to; ++i) {
        const unsigned char c = bytes.at(i);
        if (c > 0x7F)
            return {};
        text.append(char(c));
    }
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == '\0' || text[first] == ' '))
        ++first;
    while (last > first && (text[last - 1] == '\0' || text[last - 1] == ' '))
        --last;
    return QString::fromLatin1(text.mid(first, last - first));
}

std::optional<DeidentificationResult> deidentifyDICOM(const QByteArray& data)
{
    const Bytes bytes(data);
    if (bytes.count() <= 144 || !bytes.matches(dicomPrefixLength, "DICM", 4))
        return std::nullopt;

    // File meta group: always explicit VR little endian.
    Offset p = fileMetaStart;
    QString transferSyntax;
    while (bytes.has(p, 8)) {
        const auto header = elementAt(bytes, p, true);
        if (!header)
            return std::nullopt;
        if (header->group() != 0x0002)
            break;
        if (header->tag == transferSyntaxTag && !header->hasUndefinedLength() && header->end() <= bytes.count())
            transferSyntax = transferSyntaxText(bytes, header->valueOffset, header->end());
        const auto next = positionAfter(bytes, *header, true);
        if (!next)
            return std::nullopt;
        p = *next;
    }

    for (const char* refused : refusedTransferSyntaxes)
        if (transferSyntax == QLatin1String(refused))
            return std::nullopt;
    const bool explicitVR = transferSyntax != QLatin1String(implicitLittleEndian);

    QByteArray copy = data;
    DataSetWalk walk(bytes, copy.data());
    if (!walk.elements(p, std::nullopt, explicitVR, 0, true))
        return std::nullopt;
    const int blanked = walk.blanked();

    return DeidentificationResult { copy,
        { QStringLiteral(
              "DICOM: blanked %1 PHI header tag(s) (name, ID, DOB, sex, dates, physicians, institution\u2026).")
                .arg(blanked),
            QStringLiteral(
                "Not modified: burned-in pixel PHI, UIDs, private elements, and descriptive attributes outside this "
                "list (such as study, series and protocol descriptions). Review before sharing.") } };
}

void writePadded(char* field, const char* text, Offset width)
{
    std::memset(field, ' ', width);
    std::memcpy(field, text, std::strlen(text));
}

std::optional<DeidentificationResult> deidentifyEDF(const QByteArray& data)
{
    if (Offset(data.size()) < edfHeaderMinimum)
        return std::nullopt;
    QByteArray copy = data;
    char* out = copy.data();
    constexpr Offset fieldWidth = 80;
    constexpr Offset patientField = 8;
    constexpr Offset recordingField = 88;
    // EDF+ marks itself in the reserved field at byte 192, and requires both
    // identification fields to keep their subfield structure; its anonymous
    // forms use "X" for each unknown subfield. Plain EDF fields become spaces.
    const bool edfPlus = Bytes(data).matches(192, "EDF+C", 5) || Bytes(data).matches(192, "EDF+D", 5);
    writePadded(out + patientField, edfPlus ? "X X X X" : "", fieldWidth);
    writePadded(out + recordingField, edfPlus ? "Startdate X X X X" : "", fieldWidth);
    return DeidentificationResult { copy,
        { QStringLiteral("EDF: cleared patient identification (bytes 8\u201388) and recording "
                         "identification (88\u2013168); signal data unchanged.") } };
}

} // namespace

const std::set<std::uint32_t>& FileDeidentifier::dicomPHITags()
{
    static const std::set<std::uint32_t> tags {
        0x00080020, // Study Date
        0x00080021, // Series Date
        0x00080022, // Acquisition Date
        0x00080023, // Content Date
        0x00080030, // Study Time
        0x00080031, // Series Time
        0x00080032, // Acquisition Time
        0x00080033, // Content Time
        0x00080050, // Accession Number
        0x00080080, // Institution Name
        0x00080081, // Institution Address
        0x00080090, // Referring Physician's Name
        0x00080092, // Referring Physician's Address
        0x00080094, // Referring Physician's Telephone Numbers
        0x00081040, // Institutional Department Name
        0x00081048, // Physician(s) of Record
        0x00081050, // Performing Physician's Name
        0x00081060, // Name of Physician(s) Reading Study
        0x00081070, // Operators' Name
        0x00100010, // Patient's Name
        0x00100020, // Patient ID
        0x00100021, // Issuer of Patient ID
        0x00100030, // Patient's Birth Date
        0x00100032, // Patient's Birth Time
        0x00100040, // Patient's Sex
        0x00101000, // Other Patient IDs
        0x00101001, // Other Patient Names
        0x00101005, // Patient's Birth Name
        0x00101010, // Patient's Age
        0x00101040, // Patient's Address
        0x00102154, // Patient's Telephone Numbers
        0x00104000, // Patient Comments
        0x00200010, // Study ID
    };
    return tags;
}

std::optional<FileDeidentifier::Format> FileDeidentifier::format(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("dcm") || extension == QLatin1String("dicom"))
        return Format::dicom;
    if (extension == QLatin1String("edf"))
        return Format::edf;
    return std::nullopt;
}

std::optional<FileDeidentifier::Format> FileDeidentifier::detect(const QByteArray& data)
{
    const Bytes bytes(data);
    if (bytes.count() >= 133 && bytes.matches(dicomPrefixLength, "DICM", 4))
        return Format::dicom;
    if (bytes.count() >= edfHeaderMinimum && bytes.at(0) == '0')
        return Format::edf;
    return std::nullopt;
}

std::optional<DeidentificationResult> FileDeidentifier::deidentify(const QByteArray& data, Format format)
{
    return format == Format::edf ? deidentifyEDF(data) : deidentifyDICOM(data);
}

QString rawValue(FileDeidentifier::Format format)
{
    return format == FileDeidentifier::Format::dicom ? QStringLiteral("dicom") : QStringLiteral("edf");
}

template <> std::optional<FileDeidentifier::Format> fromRawValue<FileDeidentifier::Format>(const QString& raw)
{
    if (raw == QLatin1String("dicom"))
        return FileDeidentifier::Format::dicom;
    if (raw == QLatin1String("edf"))
        return FileDeidentifier::Format::edf;
    return std::nullopt;
}

} // namespace veilbrook
