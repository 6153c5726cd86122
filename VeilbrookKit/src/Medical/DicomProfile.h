#pragma once

// Private to the medical-file readers: what the basic confidentiality profile
// of DICOM does with each attribute it names.

#include <cstdint>
#include <optional>

namespace veilbrook::dicom {

enum class ProfileAction {
    remove, // the element goes
    empty, // kept with a zero-length value (a sequence without items)
    dummy, // a neutral value of its representation
    uid, // a new UID, the same for the same old one within a run
    clean, // kept; a sequence is walked and its items de-identified
};

struct ProfileRow {
    std::uint32_t tag;
    const char* vr; // the dictionary's value representation
    const char* actions; // as the profile writes them: "X", "Z", "D", "U", "X/Z", "Z/D", "X/Z/D", "X/Z/U*", "K"
};

struct ProfileEntry {
    const char* vr;
    ProfileAction action;
};

// The profile's action for an attribute, or nothing when it names it not.
// A combined action ("X/Z", "Z/D", …) is resolved to the form that keeps a
// file conformant whatever its kind: a dummy before an empty value before
// removal, and a sequence whose instance UIDs are replaced is walked.
std::optional<ProfileEntry> profileEntry(std::uint32_t tag);

// Number of attributes in the table (for tests).
std::size_t profileSize();

} // namespace veilbrook::dicom
