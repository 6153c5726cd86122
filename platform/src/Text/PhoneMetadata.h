#pragma once

// The phone library's metadata, read without parsing it whole: the regions it
// holds and the facts of a region the recognizer's shapes and checks use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilbrook::detect::phone {

// Reads the protocol-buffer wire format the phone library's metadata is
// stored in, one field at a time. Any damage ends the reading as failed.
class WireReader {
public:
    explicit WireReader(std::string_view bytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }

    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_end; }

    // The next field's number and wire type; false at the end or on damage.
    bool next(uint32_t* field, uint32_t* wireType)
    {
        uint64_t tag = 0;
        if (m_failed || m_at == m_end || !varint(&tag))
            return false;
        *field = uint32_t(tag >> 3);
        *wireType = uint32_t(tag & 7);
        return true;
    }

    bool varint(uint64_t* value)
    {
        *value = 0;
        for (int shift = 0; shift < 64 && m_at != m_end; shift += 7) {
            const auto byte = uint8_t(*m_at++);
            *value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return fail();
    }

    bool bytes(std::string_view* value)
    {
        uint64_t length = 0;
        if (!varint(&length) || length > uint64_t(m_end - m_at))
            return fail();
        *value = std::string_view(m_at, size_t(length));
        m_at += length;
        return true;
    }

    bool skip(uint32_t wireType)
    {
        uint64_t ignored = 0;
        std::string_view skipped;
        switch (wireType) {
        case 0:
            return varint(&ignored);
        case 1:
            return advance(8);
        case 2:
            return bytes(&skipped);
        case 5:
            return advance(4);
        default:
            return fail();
        }
    }

private:
    const char* m_at;
    const char* m_end;
    bool m_failed = false;

    bool advance(size_t count)
    {
        if (count > size_t(m_end - m_at))
            return fail();
        m_at += count;
        return true;
    }

    bool fail()
    {
        m_failed = true;
        return false;
    }
};

// One region of the phone library's metadata, as found by skimming it: the
// whole of it is parsed only for the few regions a shape is made for
// (parsing all of it costs as much as detecting a page).
struct RegionEntry {
    std::string id;
    int countryCode = 0;
    bool mainForCode = false;
    std::string_view bytes;
};

// Empty when the metadata cannot be read: then no region has a shape.
const std::vector<RegionEntry>& regionEntries();

// Whether the phone library knows the region. It reads every region of its
// metadata but "ZZ", which stands for none, and "001", which stands for
// numbers of no country.
bool supportedRegion(const std::string& region);

// The region the phone library takes for numbers of a country code: of the
// regions of that code in the order of its metadata, the last one marked as
// the code's main country, else the first ("ZZ" when there is none).
std::string mainRegionFor(int countryCode);

// What the shapes below need to know of a region.
struct RegionFacts {
    std::string id;
    int countryCode = 0;
    std::string internationalPrefix;
    std::string nationalPrefixForParsing;
    bool rewritesNationalNumber = false;
    std::optional<std::string> generalPattern;
    std::vector<int> generalLengths;
};

// Reads a number description from its metadata: as in a full parse, a
// description given twice is merged, its pattern keeping the last value and
// its lengths gathered, packed or not. False when it cannot be read.
bool readDescription(std::string_view bytes, std::optional<std::string>* pattern, std::vector<int>* lengths);

// The regions of a country code, in the order of the metadata; nothing
// when one of them cannot be read.
std::optional<std::vector<RegionFacts>> regionsOfCode(int countryCode);

} // namespace veilbrook::detect::phone
