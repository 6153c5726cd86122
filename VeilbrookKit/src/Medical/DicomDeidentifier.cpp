/*
 * Reads a DICOM file into a tree of elements, applies the confidentiality profile to that tree and
 * writes a new file from it. Reader turns the input into nested data sets whose values stay ranges
 * of the input; Profile drops elements or sets replacements and counts what it did; Writer fetches
 * the final bytes through Profile. The order matters: the profile is applied first, then the kept
 * texts are collected and judged, then the file meta group is built from the new UIDs, and the
 * data set is written last. A file that cannot be read reliably is refused by an exception.
 */
#include "Medical/Deidentifiers.h"
#include "Medical/DicomProfile.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace veilbrook::medical {

namespace {

using dicom::ProfileAction;
using Offset = std::uint64_t;

// A length with all bits set means the size is not stated: the content runs up to a delimitation
// element.
constexpr std::uint32_t undefinedLength = 0xFFFFFFFFu;
constexpr std::uint32_t itemTag = 0xFFFEE000u;
constexpr std::uint32_t itemDelimitationTag = 0xFFFEE00Du;
constexpr std::uint32_t sequenceDelimitationTag = 0xFFFEE0DDu;
constexpr std::uint32_t pixelDataTag = 0x7FE00010u;
constexpr std::uint32_t burnedInAnnotationTag = 0x00280301u;
constexpr std::uint32_t sopInstanceUIDTag = 0x00080018u;
constexpr Offset preambleLength = 128;
// The 128 bytes of the preamble and the 4 bytes of the DICM mark come first, so the first element
// starts at 132.
constexpr Offset fileMetaStart = 132;
constexpr int maxDepth = FileDeidentifier::maxSequenceDepth;

constexpr char implicitLittleEndian[] = "1.2.840.10008.1.2";
constexpr char explicitLittleEndian[] = "1.2.840.10008.1.2.1";
// The UID this program writes as the implementation that made the file.
constexpr char implementationClassUID[] = "2.25.203818330364318772297563880569420441683";

// Transfer syntaxes whose data set cannot be read as little-endian elements:
// big endian, and the two whose data set is a deflated stream.
constexpr const char* refusedTransferSyntaxes[] = {
    "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.1.99",
    "1.2.840.10008.1.2.4.95",
};

// Marked noreturn so that callers may use an optional after testing it and refusing, without a
// branch for the failed case.
[[noreturn]] void refuse(const char* why)
{
    throw DeidentificationError(std::string("the DICOM file ") + why);
}

// A view of the input with little-endian reads. It holds a pointer, not a copy, so the QByteArray
// must outlive it. The reads check no bounds: call has() for the range first.
class Bytes {
public:
    explicit Bytes(const QByteArray& data)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData()))
        , m_count(Offset(data.size()))
    {
    }
    Offset count() const { return m_count; }
    // Compares by subtraction after testing the start, so a huge length cannot wrap around and
    // appear to fit.
    bool has(Offset at, Offset length) const { return at <= m_count && m_count - at >= length; }
    unsigned char at(Offset i) const { return m_data[i]; }
    std::uint16_t u16(Offset i) const { return std::uint16_t(m_data[i] | (m_data[i + 1] << 8)); }
    std::uint32_t u32(Offset i) const
    {
        // Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more would
        // be shifted into the sign bit.
        return std::uint32_t(m_data[i]) | std::uint32_t(m_data[i + 1]) << 8 | std::uint32_t(m_data[i + 2]) << 16
            | std::uint32_t(m_data[i + 3]) << 24;
    }
    // A tag is two 16-bit numbers, group then element, each little endian. The bytes 10 00 20 00
    // give 0x00100020, where u32 would give 0x00200010.
    std::uint32_t tag(Offset i) const { return std::uint32_t(u16(i)) << 16 | u16(i + 2); }
    QByteArray slice(Offset at, Offset length) const
    {
        return QByteArray(reinterpret_cast<const char*>(m_data + at), qsizetype(length));
    }

private:
    const unsigned char* m_data;
    Offset m_count;
};

// In the explicit encoding these representations have two reserved bytes and a 32-bit length, a
// header of 12 bytes; the others have a 16-bit length and a header of 8. Reader and Writer both
// rely on this list, so a change here changes both sides.
bool isLongLengthVR(const std::array<char, 2>& vr)
{
    static constexpr const char* codes[]
        = { "OB", "OW", "OF", "OD", "OL", "OV", "SQ", "SV", "UT", "UN", "UC", "UR", "UV" };
    return std::any_of(
        std::begin(codes), std::end(codes), [&](const char* code) { return vr[0] == code[0] && vr[1] == code[1]; });
}

bool isKnownVR(const std::array<char, 2>& vr)
{
    static constexpr const char* codes[]
        = { "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT", "OB", "OD", "OF", "OL", "OV", "OW",
              "PN", "SH", "SL", "SQ", "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV" };
    return std::any_of(
        std::begin(codes), std::end(codes), [&](const char* code) { return vr[0] == code[0] && vr[1] == code[1]; });
}

std::array<char, 2> vrOf(const char* code)
{
    return { code[0], code[1] };
}

bool isVR(const std::array<char, 2>& vr, const char* code)
{
    return vr[0] == code[0] && vr[1] == code[1];
}

// One element as read. A value is kept as a range of the input until it is
// replaced; a sequence holds its items, encapsulated data its fragments.
struct Element {
    enum class Kind { value, sequence, fragments };
    std::uint32_t tag = 0;
    std::array<char, 2> vr {}; // as written; zeros in the implicit encoding
    Kind kind = Kind::value;
    Offset valueOffset = 0;
    std::uint32_t length = 0;
    // When set, these bytes stand in for the input range. Set but empty means a value of length
    // zero, which differs from unset, where the original bytes are written.
    std::optional<QByteArray> replaced;
    std::vector<std::vector<Element>> items;
    // Offset and length of each fragment's data in the input, without the 8-byte item header,
    // which Writer makes again.
    std::vector<std::pair<Offset, std::uint32_t>> fragments;
    // A text value the profile keeps, to be read for identifiers.
    bool textToCheck = false;

    std::uint16_t group() const { return std::uint16_t(tag >> 16); }
};
using DataSet = std::vector<Element>;

struct Header {
    Offset position = 0;
    std::uint32_t tag = 0;
    std::array<char, 2> vr {};
    Offset valueOffset = 0;
    std::uint32_t length = 0;
    // In the explicit encoding only the representations with a 32-bit length can reach this value;
    // a 16-bit length ends at 0xFFFF.
    bool undefined() const { return length == undefinedLength; }
};

// Reads by recursion: elements() calls readItems() for a sequence, and readItems() calls
// elements() for each item. The position is passed by reference and is left just after what was
// read. Malformed input ends in refuse().
class Reader {
public:
    explicit Reader(const Bytes& bytes)
        : m_bytes(bytes)
    {
    }

    // Returns nothing when too few bytes are left for a header, and leaves it to the caller to
    // word the refusal. It does not check that the value itself fits in the file.
    std::optional<Header> header(Offset p, bool explicitVR) const
    {
        if (!m_bytes.has(p, 8))
            return std::nullopt;
        Header h;
        h.position = p;
        h.tag = m_bytes.tag(p);
        // Items and delimiters, group 0xFFFE, carry no representation even in the explicit
        // encoding: after the tag comes a 32-bit length at once.
        if ((h.tag >> 16) == 0xFFFE || !explicitVR) {
            h.length = m_bytes.u32(p + 4);
            h.valueOffset = p + 8;
            return h;
        }
        h.vr = { char(m_bytes.at(p + 4)), char(m_bytes.at(p + 5)) };
        // Two bytes that name no representation mean the position or the encoding is wrong, and
        // any length read from there would be meaningless.
        if (!isKnownVR(h.vr))
            refuse("has an element of an unknown value representation");
        if (isLongLengthVR(h.vr)) {
            if (!m_bytes.has(p, 12))
                return std::nullopt;
            h.length = m_bytes.u32(p + 8);
            h.valueOffset = p + 12;
        } else {
            h.length = m_bytes.u16(p + 6);
            h.valueOffset = p + 8;
        }
        return h;
    }

    // Elements from `p` to `end` (the end of the file at the top level), or up
    // to an item delimiter when `end` is absent.
    DataSet elements(Offset& p, std::optional<Offset> end, bool explicitVR, int depth, bool topLevel)
    {
        // Bounds the recursion, so a file of deeply nested sequences ends in a refusal and not in
        // an exhausted stack.
        if (depth > maxDepth)
            refuse("nests its sequences too deeply");
        DataSet set;
        while (true) {
            // Fewer than 8 bytes after the last element are no element:
            // they are not written.
            if (topLevel && !m_bytes.has(p, 8))
                return set;
            if (end && p == *end)
                return set;
            if (end && p > *end)
                refuse("has an element that runs past its item");
            const auto h = header(p, explicitVR);
            if (!h)
                refuse("ends inside an element header");
            // Only an item of undefined length ends this way. The position moves past the
            // delimiter, so the caller goes on with the next item.
            if (!end && !topLevel && h->tag == itemDelimitationTag) {
                p = h->valueOffset;
                return set;
            }
            // Met here, an item or delimiter has no sequence open to take it, so the structure is
            // broken.
            if ((h->tag >> 16) == 0xFFFE)
                refuse("has an item where an element belongs");
            Element e;
            e.tag = h->tag;
            e.vr = h->vr;
            // UN marks a value whose writer did not know its representation. With an undefined
            // length its content is a sequence in the implicit encoding, whatever the encoding of
            // the file around it.
            const bool unknownVR = explicitVR && isVR(h->vr, "UN");
            if (h->undefined()) {
                // Content of undefined length is either fragments or items. Pixel data is
                // fragments in both encodings; in the explicit one so is any representation other
                // than SQ and UN.
                const bool fragments = e.tag == pixelDataTag || (explicitVR && !isVR(h->vr, "SQ") && !unknownVR);
                Offset q = h->valueOffset;
                if (fragments) {
                    e.kind = Element::Kind::fragments;
                    e.fragments = readFragments(q);
                } else {
                    e.kind = Element::Kind::sequence;
                    e.items = readItems(q, std::nullopt, explicitVR && !unknownVR, depth + 1);
                }
                p = q;
            } else {
                // Offsets have 64 bits and lengths 32, so this sum cannot wrap before it is
                // compared with the end.
                const Offset next = h->valueOffset + h->length;
                if (next > m_bytes.count() || (end && next > *end))
                    refuse("has an element whose length runs past the end of the file");
                e.valueOffset = h->valueOffset;
                e.length = h->length;
                if (explicitVR && isVR(h->vr, "SQ")) {
                    e.kind = Element::Kind::sequence;
                    Offset q = h->valueOffset;
                    // With an end given, readItems returns only when it stands exactly there, so
                    // going on at `next` skips nothing.
                    e.items = readItems(q, next, true, depth + 1);
                } else if (!explicitVR) {
                    // The implicit encoding writes no representation, so whether a value is a
                    // sequence must be worked out from its tag or its bytes.
                    if (auto items = itemsIfSequence(*h, depth)) {
                        e.kind = Element::Kind::sequence;
                        e.items = std::move(*items);
                    }
                }
                p = next;
            }
            set.push_back(std::move(e));
        }
    }

private:
    // In the implicit encoding a sequence of defined length is known by the
    // dictionary or by a value that reads whole as items: its items, read
    // once (reading a nest of such values twice at every level would take
    // time doubling with its depth). Nothing for a plain value.
    std::optional<std::vector<DataSet>> itemsIfSequence(const Header& h, int depth)
    {
        const Offset end = h.valueOffset + h.length;
        const auto entry = dicom::profileEntry(h.tag);
        // For a sequence known from the dictionary a reading error is passed on and refuses the
        // file; the guess further down treats the same error as the sign of a plain value.
        if (entry && std::strcmp(entry->vr, "SQ") == 0) {
            Offset q = h.valueOffset;
            return readItems(q, end, false, depth + 1);
        }
        // A value can be items only if it has room for one 8-byte item header and starts with the
        // item tag.
        if (h.length < 8 || !m_bytes.has(h.valueOffset, 8) || m_bytes.tag(h.valueOffset) != itemTag)
            return std::nullopt;
        try {
            Offset q = h.valueOffset;
            std::vector<DataSet> items = readItems(q, end, false, depth + 1);
            if (q != end)
                return std::nullopt;
            return items;
        } catch (const DeidentificationError&) {
            // Binary data may begin with the bytes of an item tag by chance. When the rest does
            // not read as items, the element stays a plain value.
            return std::nullopt;
        }
    }

    // With `end` the items must fill the range exactly; without it they run up to the sequence
    // delimiter, which is consumed. An empty range gives no items.
    std::vector<DataSet> readItems(Offset& q, std::optional<Offset> end, bool explicitVR, int depth)
    {
        if (depth > maxDepth)
            refuse("nests its sequences too deeply");
        std::vector<DataSet> items;
        while (true) {
            if (end && q == *end)
                return items;
            const auto h = header(q, explicitVR);
            if (!h)
                refuse("ends inside a sequence");
            if (!end && h->tag == sequenceDelimitationTag) {
                q = h->valueOffset;
                return items;
            }
            if (h->tag != itemTag)
                refuse("has a sequence holding something other than items");
            Offset r = h->valueOffset;
            // An item may have either kind of length, independently of the sequence around it: an
            // undefined one ends at its own delimiter, a defined one at `next`.
            if (h->undefined()) {
                items.push_back(elements(r, std::nullopt, explicitVR, depth, false));
            } else {
                const Offset next = h->valueOffset + h->length;
                if (next > m_bytes.count() || (end && next > *end))
                    refuse("has an item whose length runs past its sequence");
                items.push_back(elements(r, next, explicitVR, depth, false));
            }
            q = r;
        }
    }

    // Collects the pieces of encapsulated pixel data up to the sequence delimiter. The first item,
    // the offset table, is kept like the others; as the pieces are written back with the same
    // lengths and order, its offsets still hold.
    std::vector<std::pair<Offset, std::uint32_t>> readFragments(Offset& q)
    {
        std::vector<std::pair<Offset, std::uint32_t>> fragments;
        while (true) {
            // Read as implicit because only items and delimiters may stand here, and those have no
            // representation.
            const auto h = header(q, false);
            if (!h)
                refuse("ends inside its encapsulated pixel data");
            if (h->tag == sequenceDelimitationTag) {
                q = h->valueOffset;
                return fragments;
            }
            if (h->tag != itemTag || h->undefined())
                refuse("has encapsulated pixel data that is not a list of fragments");
            const Offset next = h->valueOffset + h->length;
            if (next > m_bytes.count())
                refuse("has a pixel data fragment that runs past the end of the file");
            fragments.emplace_back(h->valueOffset, h->length);
            q = next;
        }
    }

    const Bytes& m_bytes;
};

// Strips the padding, NUL or space, from both ends, so that "1.2.3" and "1.2.3" followed by a NUL
// compare and hash alike. Bytes that are not valid UTF-8 are taken as Latin-1, which gives a
// character for every byte.
QString trimmedText(const QByteArray& value)
{
    qsizetype first = 0;
    qsizetype last = value.size();
    while (first < last && (value[first] == '\0' || value[first] == ' '))
        ++first;
    while (last > first && (value[last - 1] == '\0' || value[last - 1] == ' '))
        --last;
    const QByteArray text = value.mid(first, last - first);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    return utf8.hasError() ? QString::fromLatin1(text) : decoded;
}

// Even length, padded as the representation is: NUL for UIDs and binary
// values, a space for text.
QByteArray padded(QByteArray value, const std::array<char, 2>& vr)
{
    // DICOM values have an even length. "ANONYMOUS" has 9 characters and gets a space to make 10;
    // a UID of odd length gets a NUL.
    if (value.size() % 2 != 0)
        value.append(isVR(vr, "UI") || isVR(vr, "OB") || isVR(vr, "UN") ? '\0' : ' ');
    return value;
}

// A fixed value that is valid for the representation, so a reader still finds a well-formed date,
// number or name. Representations without a case here, such as OB, get an empty value. The result
// may be odd in length, so callers pass it through padded().
QByteArray dummyValue(const std::array<char, 2>& vr)
{
    if (isVR(vr, "DA"))
        return "20000101";
    if (isVR(vr, "TM"))
        return "000000";
    if (isVR(vr, "DT"))
        return "20000101000000";
    if (isVR(vr, "AS"))
        return "000Y";
    if (isVR(vr, "DS") || isVR(vr, "IS"))
        return "0";
    if (isVR(vr, "US") || isVR(vr, "SS"))
        return QByteArray(2, '\0');
    if (isVR(vr, "UL") || isVR(vr, "SL") || isVR(vr, "FL"))
        return QByteArray(4, '\0');
    if (isVR(vr, "FD"))
        return QByteArray(8, '\0');
    if (isVR(vr, "PN") || isVR(vr, "LO") || isVR(vr, "SH") || isVR(vr, "ST") || isVR(vr, "LT") || isVR(vr, "UT")
        || isVR(vr, "UC") || isVR(vr, "CS") || isVR(vr, "AE"))
        return "ANONYMOUS";
    return {};
}

// Representations whose value is handed over whole to the reader of text in an explicit file.
// Other values are judged by their bytes in readsAsText().
bool isTextVR(const std::array<char, 2>& vr)
{
    return isVR(vr, "LO") || isVR(vr, "SH") || isVR(vr, "ST") || isVR(vr, "LT") || isVR(vr, "UT") || isVR(vr, "UC");
}

bool isOverlayOrCurveGroup(std::uint16_t group)
{
    return (group >= 0x5000 && group <= 0x50FF) || (group >= 0x6000 && group <= 0x60FF);
}

// Whether an implicit value of an attribute the profile does not name reads
// as text: printable throughout, at least two characters.
bool readsAsText(const QByteArray& value)
{
    if (value.size() < 2)
        return false;
    // The cast matters where char is signed: bytes of 0x80 and above would be negative and fail
    // the test, though they occur in UTF-8 and Latin-1 text. NUL is let through because it may be
    // padding.
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 || u == '\r' || u == '\n' || u == '\t' || u == 0;
    }) && std::any_of(value.begin(), value.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// The runs of three or more printable characters, one a letter at least, in
// a value that is not text as a whole.
QStringList textRuns(const QByteArray& value)
{
    QStringList runs;
    qsizetype start = 0;
    // Ends the run that began at `start`. The bytes "AB", 0x01, "John", 0x00 give only "John":
    // "AB" is shorter than three characters.
    auto flush = [&](qsizetype end) {
        const QByteArray run = value.mid(start, end - start);
        if (run.size() >= 3
            && std::any_of(run.begin(), run.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            runs.append(QString::fromLatin1(run));
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const auto u = static_cast<unsigned char>(value[i]);
        if (u < 0x20 || u > 0x7E) {
            flush(i);
            start = i + 1;
        }
    }
    // The last run has no unprintable byte after it to end it.
    flush(value.size());
    return runs;
}

// What the summary reports. Most counts go up by one per element, so a sequence that is dropped
// counts once, whatever it holds.
struct Counts {
    int removed = 0;
    int emptied = 0;
    int dummies = 0;
    int uids = 0;
    int privateElements = 0;
    int overlays = 0;
    int unread = 0;
    int texts = 0;
};

// Carries out the profile on the tree and afterwards serves as the source of values for Writer, so
// it must outlive the writing. One object handles the whole file, which keeps the counts together
// and maps UIDs with a single key.
class Profile {
public:
    Profile(const Bytes& bytes, bool explicitVR, QByteArray key)
        : m_bytes(bytes)
        , m_explicit(explicitVR)
        , m_key(std::move(key))
    {
    }

    const Counts& counts() const { return m_counts; }

    QByteArray value(const Element& e) const
    {
        return e.replaced ? *e.replaced : m_bytes.slice(e.valueOffset, e.length);
    }
    QByteArray raw(Offset offset, std::uint32_t length) const { return m_bytes.slice(offset, length); }
    void countTexts(int emptied) { m_counts.texts += emptied; }

    // The UID given for `old`: 2.25 and the decimal form of 128 bits of the
    // keyed hash of the old UID, the same for the same UID within the run.
    QByteArray newUID(const QString& old)
    {
        const QByteArray mac
            = QMessageAuthenticationCode::hash(old.toUtf8(), m_key, QCryptographicHash::Sha256).left(16);
        // Long division is avoided by building the decimal number byte by byte: each byte
        // multiplies the number by 256 and adds itself. The bytes 1 and 2 give first 1, then 1 *
        // 256 + 2 = 258, held as 8, 5, 2. All 16 bytes give at most 39 digits, so with "2.25." the
        // UID stays within the 64 characters DICOM allows.
        std::vector<unsigned> digits { 0 }; // base 10, least significant first
        for (const char byte : mac) {
            unsigned carry = static_cast<unsigned char>(byte);
            for (unsigned& d : digits) {
                const unsigned v = d * 256 + carry;
                d = v % 10;
                carry = v / 10;
            }
            while (carry > 0) {
                digits.push_back(carry % 10);
                carry /= 10;
            }
        }
        while (digits.size() > 1 && digits.back() == 0)
            digits.pop_back();
        QByteArray uid = "2.25.";
        for (auto it = digits.rbegin(); it != digits.rend(); ++it)
            uid.append(char('0' + *it));
        return uid;
    }

    // Kept elements stay in their input order. An item that loses all its elements remains as an
    // empty item, so the number of items does not change.
    void apply(DataSet& set, int depth)
    {
        DataSet kept;
        kept.reserve(set.size());
        for (Element& e : set) {
            if (keep(e, depth))
                kept.push_back(std::move(e));
        }
        set = std::move(kept);
    }

    // The text values left for a reader of text to judge, once every
    // element stands where it is written from.
    static void collectTexts(DataSet& set, std::vector<Element*>& out)
    {
        for (Element& e : set) {
            // The pointers lead into the vectors of the tree. They hold only while no vector is
            // changed, so apply() must be finished before this is called.
            if (e.textToCheck)
                out.push_back(&e);
            for (DataSet& item : e.items)
                collectTexts(item, out);
        }
    }

private:
    // Decides one element; false drops it with everything inside. The order of the tests counts:
    // private, group length and overlay elements go before the profile is asked, and the rules by
    // representation serve only attributes the profile does not name.
    bool keep(Element& e, int depth)
    {
        const std::uint16_t group = e.group();
        // An odd group is private: what its elements mean is known only to the maker of the
        // equipment or software, so they go unread.
        if (group % 2 != 0) {
            ++m_counts.privateElements;
            return false;
        }
        if ((e.tag & 0xFFFF) == 0 && group != 0x0002)
            return false; // a group length, wrong once elements change
        if (isOverlayOrCurveGroup(group)) {
            ++m_counts.overlays;
            return false;
        }
        // Stands before the profile lookup, so the declaration stops the run whatever the profile
        // would do with this attribute. Trimming is needed because "YES" is stored padded to four
        // bytes.
        if (e.tag == burnedInAnnotationTag && e.kind == Element::Kind::value
            && trimmedText(value(e)).compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0)
            throw DeidentificationError("the DICOM file says its pixels hold burned-in annotation (patient text in "
                                        "the image), which is not read here");
        const bool unknownVR = m_explicit && isVR(e.vr, "UN");
        const auto entry = dicom::profileEntry(e.tag);
        if (entry) {
            if (unknownVR) {
                // Read again under the dictionary's representation; an
                // unknown sequence is not read, so it goes.
                if (std::strcmp(entry->vr, "SQ") == 0 || e.kind != Element::Kind::value) {
                    // Items read from a UN sequence have no representation of their own, so they
                    // could not be written in an explicit file. Here and in the later test for UN
                    // such sequences are dropped before Writer sees them.
                    ++m_counts.removed;
                    return false;
                }
                // Writer then uses the dictionary's representation, and with it perhaps the
                // shorter header.
                e.vr = vrOf(entry->vr);
            }
            // Implicit elements hold zeros in `vr`, so the dictionary has to say which dummy fits.
            const std::array<char, 2> vr = m_explicit ? e.vr : vrOf(entry->vr);
            switch (entry->action) {
            case ProfileAction::remove:
                ++m_counts.removed;
                return false;
            case ProfileAction::empty:
                // The attribute stays in the file with no content, since a reader may require it
                // to be present.
                emptyValue(e);
                ++m_counts.emptied;
                return true;
            case ProfileAction::dummy:
                // There is no dummy for a sequence or for fragments, so these are emptied and
                // counted as such.
                if (e.kind != Element::Kind::value) {
                    emptyValue(e);
                    ++m_counts.emptied;
                } else {
                    e.replaced = padded(dummyValue(vr), vr);
                    ++m_counts.dummies;
                }
                return true;
            case ProfileAction::uid:
                if (e.kind != Element::Kind::value) {
                    emptyValue(e);
                    ++m_counts.emptied;
                    return true;
                }
                replaceUIDs(e);
                return true;
            case ProfileAction::clean:
                // The sequence itself stays, and its items pass through the same rules as the top
                // level.
                if (e.kind == Element::Kind::sequence)
                    for (DataSet& item : e.items)
                        apply(item, depth + 1);
                return true;
            }
        }
        if (unknownVR) {
            // A value this reader cannot interpret is not written.
            ++m_counts.unread;
            return false;
        }
        // A sequence the profile does not name is kept, but its elements are judged one by one, so
        // a named attribute is caught at this depth too.
        if (e.kind == Element::Kind::sequence) {
            for (DataSet& item : e.items)
                apply(item, depth + 1);
            return true;
        }
        if (e.kind == Element::Kind::fragments)
            return true;
        if (m_explicit && isVR(e.vr, "PN")) {
            // A person's name wherever it stands.
            if (e.length > 0) {
                emptyValue(e);
                ++m_counts.emptied;
            }
            return true;
        }
        // Dates outside the profile are replaced as well: "19840312" becomes "20000101". An empty
        // date stays empty, as there is nothing to hide.
        if (m_explicit && (isVR(e.vr, "DA") || isVR(e.vr, "DT"))) {
            if (e.length > 0) {
                e.replaced = padded(dummyValue(e.vr), e.vr);
                ++m_counts.dummies;
            }
            return true;
        }
        // Every other value is read for identifiers: a text whole, any other
        // value by the runs of text it holds. Pixel data is not read.
        if (group != 0x7FE0 && e.length > 0)
            e.textToCheck = true;
        return true;
    }

    static void emptyValue(Element& e)
    {
        // For a sequence, clearing the items is what counts: it keeps its kind and is written as a
        // sequence without items. The empty replacement takes effect for plain values.
        e.replaced = QByteArray();
        e.items.clear();
        e.fragments.clear();
        // As fragments it would still be written with an undefined length and a delimiter; as a
        // value it gets a plain length of zero.
        if (e.kind == Element::Kind::fragments)
            e.kind = Element::Kind::value;
    }

    void replaceUIDs(Element& e)
    {
        const QByteArray old = value(e);
        // Several values are joined by backslashes, one per old value.
        QByteArray joined;
        const QList<QByteArray> parts = old.split('\\');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                joined.append('\\');
            // The padding must go before hashing, or the same UID would get two replacements
            // depending on where it stands. Empty parts stay empty, so the number and order of the
            // values are kept.
            const QString uid = trimmedText(parts[i]);
            if (!uid.isEmpty())
                joined.append(newUID(uid));
        }
        e.replaced = padded(joined, vrOf("UI"));
        // Counts the element once, however many UIDs it holds.
        ++m_counts.uids;
    }

    const Bytes& m_bytes;
    bool m_explicit;
    QByteArray m_key;
    Counts m_counts;
};

// Low byte first. Only the low 16 bits are written, so a caller must make sure that the number
// fits.
void put16(QByteArray& out, std::uint32_t v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The group goes first, each half little endian: 0x7FE00010 becomes E0 7F 10 00. put32 would put
// the element number first.
void putTag(QByteArray& out, std::uint32_t tag)
{
    put16(out, tag >> 16);
    put16(out, tag & 0xFFFF);
}

// Writes the tree in the encoding it was read in. Sequences and items get undefined lengths and
// delimiters, even if they had defined ones, so no length has to be worked out again after
// elements inside were dropped or replaced.
class Writer {
public:
    Writer(const Profile& profile, bool explicitVR)
        : m_profile(profile)
        , m_explicit(explicitVR)
    {
    }

    void elements(QByteArray& out, const DataSet& set) const
    {
        for (const Element& e : set)
            element(out, e);
    }

    void element(QByteArray& out, const Element& e) const
    {
        switch (e.kind) {
        case Element::Kind::value: {
            const QByteArray value = m_profile.value(e);
            // The length is taken from the final bytes, not from the element, whose `length` still
            // describes the input.
            header(out, e.tag, e.vr, std::uint32_t(value.size()));
            out.append(value);
            return;
        }
        case Element::Kind::sequence:
            header(out, e.tag, vrOf("SQ"), undefinedLength);
            for (const DataSet& item : e.items) {
                putTag(out, itemTag);
                put32(out, undefinedLength);
                elements(out, item);
                putTag(out, itemDelimitationTag);
                put32(out, 0);
            }
            putTag(out, sequenceDelimitationTag);
            put32(out, 0);
            return;
        case Element::Kind::fragments:
            header(out, e.tag, m_explicit ? e.vr : std::array<char, 2> {}, undefinedLength);
            for (const auto& [offset, length] : e.fragments) {
                putTag(out, itemTag);
                put32(out, length);
                out.append(m_profile.raw(offset, length));
            }
            putTag(out, sequenceDelimitationTag);
            put32(out, 0);
            return;
        }
    }

private:
    void header(QByteArray& out, std::uint32_t tag, const std::array<char, 2>& vr, std::uint32_t length) const
    {
        putTag(out, tag);
        if (!m_explicit) {
            put32(out, length);
            return;
        }
        out.append(vr[0]);
        out.append(vr[1]);
        if (isLongLengthVR(vr)) {
            put16(out, 0);
            put32(out, length);
        } else {
            // Can happen when an element read as UN, with its 32-bit length, was given a
            // representation that has a 16-bit one: 70000 bytes do not fit. Cutting the length
            // would make all that follows unreadable.
            if (length > 0xFFFF)
                refuse("would need a value longer than its representation allows");
            put16(out, length);
        }
    }

    const Profile& m_profile;
    bool m_explicit;
};

// Builds one element of the file meta group, which is in explicit little endian whatever the data
// set uses. That is why Writer, which follows the data set's encoding, is not used here.
QByteArray metaElement(std::uint32_t tag, const char* vr, const QByteArray& value)
{
    QByteArray out;
    putTag(out, tag);
    out.append(vr, 2);
    const QByteArray even = padded(value, vrOf(vr));
    if (isLongLengthVR(vrOf(vr))) {
        put16(out, 0);
        put32(out, std::uint32_t(even.size()));
    } else {
        put16(out, std::uint32_t(even.size()));
    }
    return out + even;
}

// Looks at the given level only, not inside sequences. The pointer leads into the set and is null
// when the tag is absent.
const Element* find(const DataSet& set, std::uint32_t tag)
{
    const auto it = std::find_if(set.begin(), set.end(), [tag](const Element& e) { return e.tag == tag; });
    return it == set.end() ? nullptr : &*it;
}

} // namespace

bool looksLikeDicom(const QByteArray& data)
{
    // 128 bytes of preamble, 4 of the mark and at least one byte after it.
    return data.size() >= 133 && data.mid(128, 4) == "DICM";
}

DeidentificationResult deidentifyDicom(const QByteArray& data, const FileDeidentifier::Options& options)
{
    const Bytes bytes(data);
    if (bytes.count() <= 144 || !looksLikeDicom(data))
        refuse("is too short or lacks the DICM mark at byte 128");

    // File meta group: explicit VR little endian.
    Reader metaReader(bytes);
    Offset p = fileMetaStart;
    DataSet meta;
    // The group ends at the first element of another group. The group length stored in the file is
    // not relied on, so a wrong one does no harm.
    while (bytes.has(p, 8) && bytes.u16(p) == 0x0002) {
        const auto h = metaReader.header(p, true);
        // Nothing in this group is a sequence, so an undefined length cannot be followed.
        if (!h || h->undefined())
            refuse("has a file meta group that cannot be read");
        const Offset next = h->valueOffset + h->length;
        if (next > bytes.count())
            refuse("has a file meta element that runs past the end of the file");
        Element e;
        e.tag = h->tag;
        e.vr = h->vr;
        e.valueOffset = h->valueOffset;
        e.length = h->length;
        meta.push_back(e);
        p = next;
    }
    QString transferSyntax;
    if (const Element* ts = find(meta, 0x00020010))
        transferSyntax = trimmedText(bytes.slice(ts->valueOffset, ts->length));
    for (const char* refused : refusedTransferSyntaxes)
        if (transferSyntax == QLatin1String(refused))
            refuse("is big endian or deflated, which is not read here");
    // Implicit little endian is the one syntax without representations. The others that pass the
    // refusal above, compressed ones included, are read as explicit, and so is a file that names
    // no syntax.
    const bool explicitVR = transferSyntax != QLatin1String(implicitLittleEndian);

    Reader reader(bytes);
    // Goes on from where the meta loop stopped, at the first element outside group 0x0002.
    DataSet set = reader.elements(p, std::nullopt, explicitVR, 0, true);

    QByteArray key = options.uidKey;
    // With a key from the caller the same UID gets the same replacement in every file of that key,
    // which keeps related files linked. Without one, a random key of 8 * 4 = 32 bytes links UIDs
    // within this file alone.
    if (key.isEmpty()) {
        key.resize(32);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    }
    Profile profile(bytes, explicitVR, key);
    // Must come before the texts are collected: it sets their marks and moves the elements to
    // their final places.
    profile.apply(set, 0);

    // Text values the profile keeps are read for identifiers; a value in
    // which any is found is emptied.
    std::vector<Element*> textElements;
    Profile::collectTexts(set, textElements);
    if (!textElements.empty() && options.redactTexts) {
        std::vector<QStringList> valueTexts;
        // Sends a text that occurs in many elements once. The map is sorted and its keys do not
        // change, so the loop that fills in the answers meets the texts in the order they were
        // sent.
        std::map<QString, QString> unique;
        for (const Element* e : textElements) {
            const QByteArray value = profile.value(*e);
            const bool text = (explicitVR && isTextVR(e->vr)) || readsAsText(value);
            valueTexts.push_back(text ? QStringList { trimmedText(value) } : textRuns(value));
            for (const QString& t : valueTexts.back())
                unique.emplace(t, QString());
        }
        QStringList texts;
        for (const auto& [text, redacted] : unique)
            texts.append(text);
        // The answer has as many entries as were sent, or the call refuses, so the index below
        // stays in range.
        const QStringList redacted = redactTexts(texts, options);
        qsizetype i = 0;
        for (auto& [text, out] : unique)
            out = redacted[i++];
        int emptied = 0;
        for (std::size_t k = 0; k < textElements.size(); ++k) {
            const QStringList& own = valueTexts[k];
            // Any difference from the original text counts as a finding. The redacted wording is
            // used for this comparison only; the whole value is emptied, even if just one of its
            // runs changed.
            if (std::any_of(own.begin(), own.end(), [&](const QString& t) { return unique[t] != t; })) {
                textElements[k]->replaced = QByteArray();
                ++emptied;
            }
        }
        profile.countTexts(emptied);
    }

    // The file meta group is written anew: the UIDs it must hold, the
    // media-storage UID the same as the data set's new SOP instance UID.
    QByteArray sopInstance;
    // Taken after the profile was applied, so this is the replaced UID. The file meta group and
    // the data set must name the same instance.
    if (const Element* sop = find(set, sopInstanceUIDTag); sop && sop->kind == Element::Kind::value)
        sopInstance = profile.value(*sop);
    const Element* mediaClass = find(meta, 0x00020002);
    const Element* mediaInstance = find(meta, 0x00020003);
    // Without a UID in the data set the old one from the file meta group is mapped, with the same
    // key and trimming as the others.
    if (sopInstance.isEmpty() && mediaInstance)
        sopInstance = padded(
            profile.newUID(trimmedText(bytes.slice(mediaInstance->valueOffset, mediaInstance->length))), vrOf("UI"));
    QByteArray metaBody;
    metaBody += metaElement(0x00020001, "OB", QByteArray("\x00\x01", 2));
    // The class UID says what kind of object the file holds, not whose it is, so it is copied as
    // it stands.
    if (mediaClass)
        metaBody += metaElement(0x00020002, "UI", bytes.slice(mediaClass->valueOffset, mediaClass->length));
    if (!sopInstance.isEmpty())
        metaBody += metaElement(0x00020003, "UI", sopInstance);
    metaBody += metaElement(
        0x00020010, "UI", transferSyntax.isEmpty() ? QByteArray(explicitLittleEndian) : transferSyntax.toLatin1());
    metaBody += metaElement(0x00020012, "UI", implementationClassUID);

    // The input's preamble can hold anything, so zeros are written and nothing of it is carried
    // over.
    QByteArray out(qsizetype(preambleLength), '\0');
    out += "DICM";
    QByteArray groupLength;
    // The group length counts the bytes after its own element, which is why the body is complete
    // before this is written.
    put32(groupLength, std::uint32_t(metaBody.size()));
    out += metaElement(0x00020000, "UL", groupLength);
    out += metaBody;
    Writer(profile, explicitVR).elements(out, set);

    // Read after countTexts(), so the emptied texts are included. Elements dropped as unreadable
    // are reported among the removed ones.
    const Counts& c = profile.counts();
    QStringList summary;
    summary << QStringLiteral("DICOM: applied the basic confidentiality profile: %1 attribute(s) removed, %2 emptied, "
                              "%3 given dummy values, %4 UID(s) replaced consistently.")
                   .arg(c.removed + c.unread)
                   .arg(c.emptied + c.texts)
                   .arg(c.dummies)
                   .arg(c.uids);
    summary << QStringLiteral("Also removed: %1 private element(s), %2 overlay or curve element(s); the preamble was "
                              "cleared and the file meta group rewritten.")
                   .arg(c.privateElements)
                   .arg(c.overlays);
    summary << QStringLiteral("Not modified: the pixel data, which is not read for text burned into the image (the "
                              "file does not declare any). Review before sharing.");
    return { out, summary };
}

} // namespace veilbrook::medical
