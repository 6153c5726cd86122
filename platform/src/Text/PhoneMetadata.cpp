/*
 * Reads the phone library's compiled metadata straight from its protobuf bytes, picking out a few
 * fields and skipping the others. The collection is walked once into a shared list that keeps each
 * region's id, country code, main flag and a view of its bytes. Lookups by region or code answer
 * from that list, and regionsOfCode goes back to the kept bytes for the fuller facts. Unreadable
 * bytes give an empty list in the first stage and no value in the second.
 */
#include "Text/PhoneMetadata.h"

#include <phonenumbers/phonemetadata.pb.h>

#include <algorithm>
#include <utility>

// The phone library's compiled metadata, exported by it but declared in no
// public header.
namespace i18n::phonenumbers {
// These must repeat the library's own signatures, as no header ties them to it; a library without
// the symbols fails at link time.
const void* metadata_get();
int metadata_size();
} // namespace i18n::phonenumbers

namespace veilbrook::detect::phone {
namespace {

using i18n::phonenumbers::PhoneMetadata;
using i18n::phonenumbers::PhoneMetadataCollection;

// Reads the facts of one region from its metadata, skimming the fields the
// shapes use rather than parsing the whole region (its formats and number
// types are most of it). As in a full parse, a field given twice keeps its
// last value, the general description's parts are merged and its lengths
// gathered, packed or not. False when the region cannot be read.
bool readRegionFacts(std::string_view bytes, RegionFacts* r)
{
    using i18n::phonenumbers::PhoneNumberDesc;
    WireReader region(bytes);
    uint32_t field = 0;
    uint32_t wireType = 0;
    while (region.next(&field, &wireType)) {
        uint64_t value = 0;
        std::string_view text;
        // The wire type is tested before the read, since reading a value as the wrong type would
        // misplace every field after it. A mismatch falls through to skip.
        if (field == PhoneMetadata::kIdFieldNumber && wireType == 2 && region.bytes(&text)) {
            r->id.assign(text);
        } else if (field == PhoneMetadata::kCountryCodeFieldNumber && wireType == 0 && region.varint(&value)) {
            // Protobuf sends a negative int32 as a 64-bit varint, so the low 32 bits are kept: all
            // 64 bits set gives -1.
            r->countryCode = int(int32_t(uint32_t(value)));
        } else if (field == PhoneMetadata::kInternationalPrefixFieldNumber && wireType == 2 && region.bytes(&text)) {
            r->internationalPrefix.assign(text);
        } else if (field == PhoneMetadata::kNationalPrefixForParsingFieldNumber && wireType == 2
            && region.bytes(&text)) {
            r->nationalPrefixForParsing.assign(text);
        } else if (field == PhoneMetadata::kNationalPrefixTransformRuleFieldNumber && wireType == 2
            && region.bytes(&text)) {
            // Only the presence of a rule is recorded, not its text.
            r->rewritesNationalNumber = true;
        } else if (field == PhoneMetadata::kGeneralDescFieldNumber && wireType == 2 && region.bytes(&text)) {
            if (!readDescription(text, &r->generalPattern, &r->generalLengths))
                return false;
        } else {
            region.skip(wireType);
        }
    }
    // The loop ends both at the end of the bytes and on an error; this tells them apart.
    return !region.failed();
}

} // namespace

const std::vector<RegionEntry>& regionEntries()
{
    // Built on the first call, once even with several threads, and then kept, so the returned
    // reference stays valid.
    static const std::vector<RegionEntry> entries = [] {
        std::vector<RegionEntry> all;
        const auto* data = static_cast<const char*>(i18n::phonenumbers::metadata_get());
        const int size = i18n::phonenumbers::metadata_size();
        if (!data || size < 0)
            return all;
        WireReader collection(std::string_view(data, size_t(size)));
        uint32_t field = 0;
        uint32_t wireType = 0;
        while (collection.next(&field, &wireType)) {
            if (field != PhoneMetadataCollection::kMetadataFieldNumber || wireType != 2) {
                collection.skip(wireType);
                continue;
            }
            RegionEntry entry;
            if (!collection.bytes(&entry.bytes))
                break;
            WireReader region(entry.bytes);
            // Reusing field and wireType is harmless: the outer loop sets both again before it
            // reads them.
            while (region.next(&field, &wireType)) {
                uint64_t value = 0;
                std::string_view text;
                if (field == PhoneMetadata::kIdFieldNumber && wireType == 2 && region.bytes(&text))
                    entry.id.assign(text);
                else if (field == PhoneMetadata::kCountryCodeFieldNumber && wireType == 0 && region.varint(&value))
                    entry.countryCode = int(int32_t(uint32_t(value)));
                else if (field == PhoneMetadata::kMainCountryForCodeFieldNumber && wireType == 0
                    && region.varint(&value))
                    entry.mainForCode = value != 0;
                else
                    region.skip(wireType);
            }
            // One unreadable region empties the whole list, so callers never see part of it.
            if (region.failed())
                return std::vector<RegionEntry>();
            all.push_back(std::move(entry));
        }
        if (collection.failed())
            return std::vector<RegionEntry>();
        return all;
    }();
    return entries;
}

bool supportedRegion(const std::string& region)
{
    if (region == "ZZ" || region == "001")
        return false;
    const std::vector<RegionEntry>& entries = regionEntries();
    return std::any_of(entries.begin(), entries.end(), [&](const RegionEntry& e) { return e.id == region; });
}

std::string mainRegionFor(int countryCode)
{
    std::string main;
    for (const RegionEntry& e : regionEntries()) {
        if (e.countryCode != countryCode || e.id == "ZZ")
            continue;
        // The first region with the code is the fallback and one flagged as main replaces it: with
        // A, B (main) and C, the result goes from A to B and stays there.
        if (main.empty() || e.mainForCode)
            main = e.id;
    }
    return main.empty() ? std::string("ZZ") : main;
}

bool readDescription(std::string_view bytes, std::optional<std::string>* pattern, std::vector<int>* lengths)
{
    using i18n::phonenumbers::PhoneNumberDesc;
    WireReader reader(bytes);
    uint32_t field = 0;
    uint32_t wireType = 0;
    while (reader.next(&field, &wireType)) {
        uint64_t value = 0;
        std::string_view part;
        if (field == PhoneNumberDesc::kNationalNumberPatternFieldNumber && wireType == 2 && reader.bytes(&part)) {
            *pattern = std::string(part);
        } else if (field == PhoneNumberDesc::kPossibleLengthFieldNumber && wireType == 0 && reader.varint(&value)) {
            // Lengths are appended, not replaced, so a description split over several fields
            // gathers them all.
            lengths->push_back(int(int32_t(uint32_t(value))));
        } else if (field == PhoneNumberDesc::kPossibleLengthFieldNumber && wireType == 2 && reader.bytes(&part)) {
            // The packed form puts several varints in one field: the bytes 09 0A give the lengths
            // 9 and 10.
            WireReader packed(part);
            while (!packed.atEnd()) {
                // The outer reader has already passed this block and cannot notice a varint cut
                // short inside it, so the failure is returned here.
                if (!packed.varint(&value))
                    return false;
                lengths->push_back(int(int32_t(uint32_t(value))));
            }
        } else {
            reader.skip(wireType);
        }
    }
    return !reader.failed();
}

std::optional<std::vector<RegionFacts>> regionsOfCode(int countryCode)
{
    std::vector<RegionFacts> regions;
    for (const RegionEntry& e : regionEntries()) {
        if (e.countryCode != countryCode)
            continue;
        RegionFacts r;
        // No value means a region could not be read; an empty vector means no listed region has
        // the code.
        if (!readRegionFacts(e.bytes, &r))
            return std::nullopt;
        regions.push_back(std::move(r));
    }
    return regions;
}

} // namespace veilbrook::detect::phone
