#include "Detection/SegmentedMessage.h"

#include "VeilbrookPlatform/Error.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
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
    interpreter, // a clinician whose number and name are the subcomponents of the first component, then dates
    address, // street, other line, city, postcode, county
    telecom, // number, e-mail address, area code and local number
    date, // a date and time, its first component
    whole, // every component of every repetition
    // Every component, typed by the qualifier in the field before it:
    qualifiedId, // an identifier qualifier ("SY", "MI", "XX")
    qualifiedContact, // a communication qualifier ("TE", "EM", "FX")
    entity, // an entity type: "1" a person's name, anything else an organisation's
};

enum class Standard { hl7, x12 };
constexpr Standard hl7 = Standard::hl7;
constexpr Standard x12 = Standard::x12;

// One place of one segment. Field 0 stands for every field of the segment
// that no other row of it names.
struct Place {
    Standard standard;
    std::string_view segment;
    int field;
    Holds holds;
    K type = K::other;
};

// The places of the segments, counted as each standard counts them (HL7's
// MSH-1 is the field separator itself; an X12 element is counted from the
// segment id). The rows of one segment follow each other. The places of the
// X12 interchange header, whose elements have fixed widths, are read apart.
constexpr Place kPlaceRows[] = {
    { hl7, "MSH", 2, Holds::code },
    { hl7, "MSH", 3, Holds::code },
    { hl7, "MSH", 4, Holds::code },
    { hl7, "MSH", 5, Holds::code },
    { hl7, "MSH", 6, Holds::code },
    { hl7, "MSH", 9, Holds::code },
    { hl7, "MSH", 10, Holds::code },
    { hl7, "MSH", 11, Holds::code },
    { hl7, "MSH", 12, Holds::code },
    { hl7, "MSH", 15, Holds::code },
    { hl7, "MSH", 16, Holds::code },
    { hl7, "MSH", 17, Holds::code },
    { hl7, "MSH", 18, Holds::code },
    { hl7, "EVN", 1, Holds::code },
    { hl7, "EVN", 5, Holds::clinician },
    { hl7, "PID", 2, Holds::id, K::mrn },
    { hl7, "PID", 3, Holds::id, K::mrn },
    { hl7, "PID", 4, Holds::id, K::mrn },
    { hl7, "PID", 5, Holds::name, K::name },
    { hl7, "PID", 6, Holds::name, K::name },
    { hl7, "PID", 7, Holds::date, K::dateOfBirth },
    { hl7, "PID", 8, Holds::code },
    { hl7, "PID", 9, Holds::name, K::name },
    { hl7, "PID", 10, Holds::code },
    { hl7, "PID", 11, Holds::address, K::address },
    { hl7, "PID", 12, Holds::whole, K::address },
    { hl7, "PID", 13, Holds::telecom, K::phone },
    { hl7, "PID", 14, Holds::telecom, K::phone },
    { hl7, "PID", 15, Holds::code },
    { hl7, "PID", 16, Holds::code },
    { hl7, "PID", 17, Holds::code },
    { hl7, "PID", 18, Holds::id, K::account },
    { hl7, "PID", 19, Holds::whole, K::ssn },
    { hl7, "PID", 20, Holds::id, K::license },
    { hl7, "PID", 21, Holds::id, K::mrn },
    { hl7, "PID", 22, Holds::code },
    { hl7, "PID", 23, Holds::whole, K::address },
    { hl7, "PID", 29, Holds::date, K::date },
    { hl7, "PD1", 3, Holds::whole, K::address },
    { hl7, "PD1", 4, Holds::clinician },
    { hl7, "MRG", 1, Holds::id, K::mrn },
    { hl7, "MRG", 2, Holds::id, K::mrn },
    { hl7, "MRG", 3, Holds::id, K::account },
    { hl7, "MRG", 4, Holds::id, K::mrn },
    { hl7, "MRG", 5, Holds::id, K::mrn },
    { hl7, "MRG", 6, Holds::id, K::mrn },
    { hl7, "MRG", 7, Holds::name, K::name },
    { hl7, "NK1", 2, Holds::name, K::name },
    { hl7, "NK1", 3, Holds::code },
    { hl7, "NK1", 4, Holds::address, K::address },
    { hl7, "NK1", 5, Holds::telecom, K::phone },
    { hl7, "NK1", 6, Holds::telecom, K::phone },
    { hl7, "NK1", 7, Holds::code },
    { hl7, "NK1", 12, Holds::id, K::account },
    { hl7, "NK1", 13, Holds::whole, K::address },
    { hl7, "NK1", 16, Holds::date, K::dateOfBirth },
    { hl7, "NK1", 30, Holds::name, K::name },
    { hl7, "NK1", 31, Holds::telecom, K::phone },
    { hl7, "NK1", 32, Holds::address, K::address },
    { hl7, "NK1", 33, Holds::id, K::mrn },
    { hl7, "NK1", 37, Holds::whole, K::ssn },
    { hl7, "GT1", 2, Holds::id, K::account },
    { hl7, "GT1", 3, Holds::name, K::name },
    { hl7, "GT1", 4, Holds::name, K::name },
    { hl7, "GT1", 5, Holds::address, K::address },
    { hl7, "GT1", 6, Holds::telecom, K::phone },
    { hl7, "GT1", 7, Holds::telecom, K::phone },
    { hl7, "GT1", 8, Holds::date, K::dateOfBirth },
    { hl7, "GT1", 10, Holds::code },
    { hl7, "GT1", 11, Holds::code },
    { hl7, "GT1", 12, Holds::whole, K::ssn },
    { hl7, "GT1", 16, Holds::whole, K::address },
    { hl7, "GT1", 17, Holds::address, K::address },
    { hl7, "GT1", 18, Holds::telecom, K::phone },
    { hl7, "GT1", 19, Holds::id, K::account },
    { hl7, "GT1", 21, Holds::whole, K::address },
    { hl7, "IN1", 2, Holds::code },
    { hl7, "IN1", 3, Holds::id, K::account },
    // The insurance company's name: a payer, no person ("AETNA MEDICARE").
    { hl7, "IN1", 4, Holds::code },
    { hl7, "IN1", 5, Holds::address, K::address },
    { hl7, "IN1", 6, Holds::name, K::name },
    { hl7, "IN1", 7, Holds::telecom, K::phone },
    { hl7, "IN1", 8, Holds::whole, K::beneficiary },
    { hl7, "IN1", 10, Holds::id, K::account },
    { hl7, "IN1", 16, Holds::name, K::name },
    { hl7, "IN1", 17, Holds::code },
    { hl7, "IN1", 18, Holds::date, K::dateOfBirth },
    { hl7, "IN1", 19, Holds::address, K::address },
    { hl7, "IN1", 36, Holds::whole, K::beneficiary },
    { hl7, "IN1", 44, Holds::whole, K::address },
    { hl7, "IN1", 49, Holds::id, K::beneficiary },
    { hl7, "IN2", 1, Holds::id, K::beneficiary },
    { hl7, "IN2", 2, Holds::whole, K::ssn },
    { hl7, "IN2", 6, Holds::whole, K::beneficiary },
    { hl7, "IN2", 8, Holds::whole, K::beneficiary },
    { hl7, "PV1", 2, Holds::code },
    { hl7, "PV1", 4, Holds::code },
    { hl7, "PV1", 7, Holds::clinician },
    { hl7, "PV1", 8, Holds::clinician },
    { hl7, "PV1", 9, Holds::clinician },
    { hl7, "PV1", 10, Holds::code },
    { hl7, "PV1", 17, Holds::clinician },
    { hl7, "PV1", 18, Holds::code },
    { hl7, "PV1", 19, Holds::id, K::mrn },
    { hl7, "PV1", 44, Holds::date, K::date },
    { hl7, "PV1", 45, Holds::date, K::date },
    { hl7, "PV1", 50, Holds::id, K::mrn },
    { hl7, "PV1", 52, Holds::clinician },
    { hl7, "ORC", 1, Holds::code },
    { hl7, "ORC", 2, Holds::id, K::account },
    { hl7, "ORC", 3, Holds::id, K::account },
    { hl7, "ORC", 4, Holds::id, K::account },
    { hl7, "ORC", 5, Holds::code },
    { hl7, "ORC", 10, Holds::clinician },
    { hl7, "ORC", 11, Holds::clinician },
    { hl7, "ORC", 12, Holds::clinician },
    { hl7, "ORC", 14, Holds::telecom, K::phone },
    { hl7, "ORC", 19, Holds::clinician },
    { hl7, "ORC", 21, Holds::whole, K::address },
    { hl7, "ORC", 22, Holds::address, K::address },
    { hl7, "ORC", 23, Holds::telecom, K::phone },
    { hl7, "ORC", 24, Holds::address, K::address },
    { hl7, "OBR", 2, Holds::id, K::account },
    { hl7, "OBR", 3, Holds::id, K::account },
    { hl7, "OBR", 4, Holds::code },
    { hl7, "OBR", 7, Holds::date, K::date },
    { hl7, "OBR", 8, Holds::date, K::date },
    { hl7, "OBR", 14, Holds::date, K::date },
    { hl7, "OBR", 16, Holds::clinician },
    { hl7, "OBR", 17, Holds::telecom, K::phone },
    { hl7, "OBR", 18, Holds::whole, K::account },
    { hl7, "OBR", 19, Holds::whole, K::account },
    { hl7, "OBR", 20, Holds::whole, K::account },
    { hl7, "OBR", 21, Holds::whole, K::account },
    { hl7, "OBR", 22, Holds::date, K::date },
    { hl7, "OBR", 24, Holds::code },
    { hl7, "OBR", 25, Holds::code },
    { hl7, "OBR", 28, Holds::clinician },
    { hl7, "OBR", 32, Holds::interpreter },
    { hl7, "OBR", 33, Holds::interpreter },
    { hl7, "OBR", 34, Holds::interpreter },
    { hl7, "OBR", 35, Holds::interpreter },
    { hl7, "OBX", 2, Holds::code },
    { hl7, "OBX", 3, Holds::code },
    { hl7, "OBX", 6, Holds::code },
    { hl7, "OBX", 7, Holds::code },
    { hl7, "OBX", 8, Holds::code },
    { hl7, "OBX", 11, Holds::code },
    { hl7, "OBX", 14, Holds::date, K::date },
    { hl7, "OBX", 16, Holds::clinician },
    // The instrument that made the observation, by its own serial.
    { hl7, "OBX", 18, Holds::whole, K::device },
    { hl7, "OBX", 19, Holds::date, K::date },
    { hl7, "OBX", 23, Holds::whole, K::address },
    { hl7, "OBX", 24, Holds::address, K::address },
    { hl7, "OBX", 25, Holds::clinician },
    // The placer's and the filler's numbers of the specimen.
    { hl7, "SPM", 2, Holds::whole, K::account },
    { hl7, "SPM", 4, Holds::code },
    { hl7, "DG1", 2, Holds::code },
    { hl7, "DG1", 3, Holds::code },
    { hl7, "DG1", 6, Holds::code },
    { hl7, "DG1", 16, Holds::clinician },
    { hl7, "AL1", 2, Holds::code },
    { hl7, "AL1", 3, Holds::code },
    { hl7, "AL1", 4, Holds::code },
    { hl7, "PR1", 3, Holds::code },
    { hl7, "PR1", 11, Holds::clinician },
    { hl7, "PR1", 12, Holds::clinician },
    { hl7, "ROL", 3, Holds::code },
    { hl7, "ROL", 4, Holds::clinician },
    { hl7, "ROL", 11, Holds::address, K::address },
    { hl7, "ROL", 12, Holds::telecom, K::phone },
    { hl7, "RXE", 2, Holds::code },
    { hl7, "RXO", 1, Holds::code },
    { hl7, "RXA", 5, Holds::code },
    { hl7, "RXA", 10, Holds::clinician },
    { hl7, "RXD", 2, Holds::code },
    { hl7, "RXD", 7, Holds::id, K::account },
    { hl7, "RXD", 10, Holds::clinician },
    // A document: its type and status codes, the dates of its activity,
    // origination, transcription and edit, the clinicians who dictated,
    // authenticated and typed it, its number, its parent's, the orders it
    // answers and the name of its file.
    { hl7, "TXA", 2, Holds::code },
    { hl7, "TXA", 3, Holds::code },
    { hl7, "TXA", 4, Holds::date, K::date },
    { hl7, "TXA", 5, Holds::clinician },
    { hl7, "TXA", 6, Holds::date, K::date },
    { hl7, "TXA", 7, Holds::date, K::date },
    { hl7, "TXA", 8, Holds::date, K::date },
    { hl7, "TXA", 9, Holds::clinician },
    { hl7, "TXA", 10, Holds::clinician },
    { hl7, "TXA", 11, Holds::clinician },
    { hl7, "TXA", 12, Holds::id, K::account },
    { hl7, "TXA", 13, Holds::id, K::account },
    { hl7, "TXA", 14, Holds::id, K::account },
    { hl7, "TXA", 15, Holds::id, K::account },
    { hl7, "TXA", 16, Holds::whole, K::account },
    { hl7, "TXA", 17, Holds::code },
    { hl7, "TXA", 22, Holds::clinician },
    // An appointment: the placer's and filler's numbers, its codes, the
    // contact people of the placer and the filler and who entered it, with
    // their telephones and addresses, and the orders it is booked for.
    { hl7, "SCH", 1, Holds::id, K::account },
    { hl7, "SCH", 2, Holds::id, K::account },
    { hl7, "SCH", 6, Holds::code },
    { hl7, "SCH", 7, Holds::code },
    { hl7, "SCH", 8, Holds::code },
    { hl7, "SCH", 9, Holds::code },
    { hl7, "SCH", 10, Holds::code },
    { hl7, "SCH", 12, Holds::clinician },
    { hl7, "SCH", 13, Holds::telecom, K::phone },
    { hl7, "SCH", 14, Holds::address, K::address },
    { hl7, "SCH", 16, Holds::clinician },
    { hl7, "SCH", 17, Holds::telecom, K::phone },
    { hl7, "SCH", 18, Holds::address, K::address },
    { hl7, "SCH", 20, Holds::clinician },
    { hl7, "SCH", 21, Holds::telecom, K::phone },
    { hl7, "SCH", 23, Holds::id, K::account },
    { hl7, "SCH", 24, Holds::id, K::account },
    { hl7, "SCH", 25, Holds::code },
    { hl7, "SCH", 26, Holds::id, K::account },
    { hl7, "SCH", 27, Holds::id, K::account },
    // The staff an appointment books: the person, the role code.
    { hl7, "AIP", 2, Holds::code },
    { hl7, "AIP", 3, Holds::clinician },
    { hl7, "AIP", 4, Holds::code },
    { hl7, "AIP", 6, Holds::date, K::date },
    { hl7, "AIS", 2, Holds::code },
    { hl7, "AIS", 3, Holds::code },
    { hl7, "AIS", 4, Holds::date, K::date },
    { hl7, "AIL", 2, Holds::code },
    { hl7, "AIL", 4, Holds::code },
    { hl7, "AIL", 6, Holds::date, K::date },
    // The application sender's and receiver's codes are the ids of the
    // interchange's header again.
    { x12, "GS", 0, Holds::code },
    { x12, "GS", 2, Holds::whole, K::account },
    { x12, "GS", 3, Holds::whole, K::account },
    { x12, "GE", 0, Holds::code },
    { x12, "IEA", 0, Holds::code },
    { x12, "ST", 0, Holds::code },
    { x12, "SE", 0, Holds::code },
    { x12, "HL", 0, Holds::code },
    { x12, "BHT", 0, Holds::code },
    // A remittance's claim: the patient's control number, then codes and
    // amounts; the payer's claim number.
    { x12, "CLP", 0, Holds::code },
    { x12, "CLP", 1, Holds::whole, K::account },
    { x12, "CLP", 7, Holds::whole, K::account },
    // A payment: the bank accounts are identifiers, the rest codes and amounts.
    { x12, "BPR", 0, Holds::code },
    { x12, "BPR", 7, Holds::whole, K::account },
    { x12, "BPR", 9, Holds::whole, K::account },
    { x12, "BPR", 13, Holds::whole, K::account },
    { x12, "BPR", 15, Holds::whole, K::account },
    // entity code, person (1) or organisation (2), last name or organisation,
    // first, middle, prefix, suffix, id qualifier, id
    { x12, "NM1", 1, Holds::code },
    { x12, "NM1", 2, Holds::code },
    { x12, "NM1", 3, Holds::entity },
    { x12, "NM1", 4, Holds::whole, K::name },
    { x12, "NM1", 5, Holds::whole, K::name },
    { x12, "NM1", 6, Holds::whole, K::name },
    { x12, "NM1", 7, Holds::whole, K::name },
    { x12, "NM1", 8, Holds::code },
    { x12, "NM1", 9, Holds::qualifiedId, K::mrn },
    { x12, "NM1", 10, Holds::code },
    { x12, "NM1", 11, Holds::code },
    { x12, "NM1", 12, Holds::code },
    // A party named by its role (sponsor, payer, payee): its name, then the
    // id qualifier and its id.
    { x12, "N1", 1, Holds::code },
    { x12, "N1", 2, Holds::entity },
    { x12, "N1", 3, Holds::code },
    { x12, "N1", 4, Holds::qualifiedId, K::account },
    { x12, "N3", 1, Holds::whole, K::address },
    { x12, "N3", 2, Holds::whole, K::address },
    { x12, "N4", 1, Holds::whole, K::address },
    { x12, "N4", 3, Holds::whole, K::address },
    { x12, "N4", 5, Holds::code },
    { x12, "N4", 6, Holds::whole, K::address },
    { x12, "DMG", 1, Holds::code },
    { x12, "DMG", 2, Holds::whole, K::dateOfBirth },
    { x12, "DMG", 3, Holds::code },
    { x12, "DMG", 4, Holds::code },
    { x12, "DMG", 5, Holds::code },
    { x12, "REF", 1, Holds::code },
    { x12, "REF", 2, Holds::qualifiedId, K::account },
    { x12, "REF", 3, Holds::whole, K::account },
    { x12, "PER", 1, Holds::code },
    { x12, "PER", 2, Holds::whole, K::name },
    { x12, "PER", 3, Holds::code },
    { x12, "PER", 4, Holds::qualifiedContact, K::phone },
    { x12, "PER", 5, Holds::code },
    { x12, "PER", 6, Holds::qualifiedContact, K::phone },
    { x12, "PER", 7, Holds::code },
    { x12, "PER", 8, Holds::qualifiedContact, K::phone },
    { x12, "DTP", 1, Holds::code },
    { x12, "DTP", 2, Holds::code },
    { x12, "DTP", 3, Holds::whole, K::date },
    { x12, "CLM", 0, Holds::code },
    { x12, "CLM", 1, Holds::whole, K::account },
    { x12, "SBR", 1, Holds::code },
    { x12, "SBR", 2, Holds::code },
    { x12, "SBR", 3, Holds::whole, K::beneficiary },
    { x12, "SBR", 4, Holds::whole, K::address },
    { x12, "SBR", 5, Holds::code },
    { x12, "SBR", 6, Holds::code },
    { x12, "SBR", 7, Holds::code },
    { x12, "SBR", 8, Holds::code },
    { x12, "SBR", 9, Holds::code },
    { x12, "PAT", 1, Holds::code },
    { x12, "PAT", 2, Holds::code },
    { x12, "PAT", 3, Holds::code },
    { x12, "PAT", 4, Holds::code },
    { x12, "PAT", 5, Holds::code },
    { x12, "PAT", 6, Holds::whole, K::date },
    { x12, "DTM", 1, Holds::code },
    { x12, "DTM", 2, Holds::whole, K::date },
    // Segments that hold only codes, quantities, amounts and control numbers:
    // procedure and diagnosis codes, drug codes, service lines.
    { x12, "HI", 0, Holds::code },
    { x12, "SV1", 0, Holds::code },
    { x12, "SV2", 0, Holds::code },
    { x12, "SV3", 0, Holds::code },
    { x12, "SV4", 0, Holds::code },
    { x12, "SV5", 0, Holds::code },
    { x12, "SV6", 0, Holds::code },
    { x12, "SV7", 0, Holds::code },
    { x12, "SVD", 0, Holds::code },
    { x12, "LX", 0, Holds::code },
    // A trace: its type and the payer's id stay; the check or transfer
    // number (a remittance's payment) is an identifier.
    { x12, "TRN", 0, Holds::code },
    { x12, "TRN", 2, Holds::whole, K::account },
    { x12, "SVC", 0, Holds::code },
    { x12, "CAS", 0, Holds::code },
    { x12, "AMT", 0, Holds::code },
    { x12, "QTY", 0, Holds::code },
    { x12, "HCP", 0, Holds::code },
    { x12, "PWK", 0, Holds::code },
    { x12, "CUR", 0, Holds::code },
    // An enrolment's start: its reference number is an identifier.
    { x12, "BGN", 0, Holds::code },
    { x12, "BGN", 2, Holds::whole, K::account },
    { x12, "INS", 0, Holds::code },
    { x12, "HD", 0, Holds::code },
    { x12, "EQ", 0, Holds::code },
    { x12, "EB", 0, Holds::code },
    { x12, "PRV", 0, Holds::code },
    { x12, "LIN", 0, Holds::code },
    { x12, "CTP", 0, Holds::code },
    { x12, "MEA", 0, Holds::code },
    { x12, "CN1", 0, Holds::code },
    { x12, "CL1", 0, Holds::code },
    { x12, "TOO", 0, Holds::code },
    { x12, "DN1", 0, Holds::code },
    { x12, "DN2", 0, Holds::code },
    { x12, "CRC", 0, Holds::code },
    { x12, "CR1", 0, Holds::code },
    { x12, "CR2", 0, Holds::code },
    { x12, "CR3", 0, Holds::code },
    { x12, "CR5", 0, Holds::code },
    { x12, "CR6", 0, Holds::code },
    { x12, "HSD", 0, Holds::code },
    { x12, "UM", 0, Holds::code },
    { x12, "HCR", 0, Holds::code },
    { x12, "LQ", 0, Holds::code },
    { x12, "MIA", 0, Holds::code },
    { x12, "MOA", 0, Holds::code },
    { x12, "PLB", 0, Holds::code },
    { x12, "TS3", 0, Holds::code },
    { x12, "TS2", 0, Holds::code },
    { x12, "RDM", 0, Holds::code },
    { x12, "LUI", 0, Holds::code },
};
constexpr std::span<const Place> kPlaces(kPlaceRows);

constexpr QChar kNoSeparator = QChar(0xFFFF);

// The separators of one message, as its header gives them.
struct Delimiters {
    QChar field;
    QChar component;
    QChar repetition = kNoSeparator;
    QChar subcomponent = kNoSeparator;
    QChar escape = kNoSeparator;
};

bool isSegmentIdChar(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The parts of `range` between the separator `sep` (every part, also empty ones).
std::vector<TextRange> split(const QString& text, TextRange range, QChar sep)
{
    if (sep == kNoSeparator)
        return { range };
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

// The type of an identifier from the code before it (X12 communication
// qualifiers and entity type qualifiers).
K typeOfContact(QStringView code)
{
    return code == u"EM" ? K::email : code == u"FX" ? K::fax : K::phone;
}

// A party of an interchange by its entity type code: a person ("1") or an
// organisation ("2", a payer, a practice, a clearing house), which is no
// address.
EntityType typeOfEntity(QStringView code)
{
    return code == u"1" ? EntityType(K::name) : EntityType::other(QStringLiteral("ORG"));
}

// A segment id of up to three ASCII characters with its standard, as one
// number; 0 for any other id.
std::uint32_t segmentKey(Standard standard, QStringView id)
{
    if (id.isEmpty() || id.size() > 3)
        return 0;
    std::uint32_t key = standard == hl7 ? 1 : 2;
    for (const QChar c : id) {
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return 0;
        key = (key << 8) | c.unicode();
    }
    return key;
}

// The rows of one segment, or none.
std::span<const Place> placesOf(Standard standard, QStringView id)
{
    using Rows = std::pair<std::uint32_t, std::span<const Place>>;
    static const std::vector<Rows> index = [] {
        std::vector<Rows> rows;
        for (auto first = kPlaces.begin(); first != kPlaces.end();) {
            auto last = std::find_if(first, kPlaces.end(), [&](const Place& place) {
                return place.standard != first->standard || place.segment != first->segment;
            });
            const QString id = QString::fromLatin1(first->segment.data(), qsizetype(first->segment.size()));
            rows.emplace_back(segmentKey(first->standard, id), std::span<const Place>(first, last));
            first = last;
        }
        std::sort(rows.begin(), rows.end(), [](const Rows& a, const Rows& b) { return a.first < b.first; });
        return rows;
    }();
    const std::uint32_t key = segmentKey(standard, id);
    const auto at = std::lower_bound(
        index.begin(), index.end(), key, [](const Rows& rows, std::uint32_t k) { return rows.first < k; });
    if (key == 0 || at == index.end() || at->first != key)
        return {};
    return at->second;
}

// The rows of each segment follow each other, so that one search finds them all.
constexpr bool segmentsAreTogether()
{
    for (std::size_t i = 1; i < kPlaces.size(); ++i) {
        if (kPlaces[i].standard == kPlaces[i - 1].standard && kPlaces[i].segment == kPlaces[i - 1].segment)
            continue;
        for (std::size_t j = 0; j + 1 < i; ++j)
            if (kPlaces[j].standard == kPlaces[i].standard && kPlaces[j].segment == kPlaces[i].segment)
                return false;
    }
    return true;
}
static_assert(segmentsAreTogether());

// Reads one segment by its rows. `fields` holds the segment's fields from
// the first as the standard counts them; `keep` takes what is structure,
// `report` an identifier and its type.
template <typename Keep, typename Report>
void readPlaces(const QString& text, std::span<const Place> places, std::span<const TextRange> fields,
    const Delimiters& d, Keep&& keep, Report&& report)
{
    auto fieldAt = [&](int number) -> std::optional<TextRange> {
        if (number < 1 || std::size_t(number) > fields.size())
            return std::nullopt;
        return fields[std::size_t(number - 1)];
    };
    auto codeAt = [&](int number) {
        const auto field = fieldAt(number);
        return field ? viewOf(text, trimmed(text, *field)) : QStringView();
    };
    auto read = [&](const Place& place, int number) {
        const auto field = fieldAt(number);
        if (!field || field->isEmpty())
            return;
        if (place.holds == Holds::code) {
            keep(*field);
            return;
        }
        EntityType type = place.type;
        if (place.holds == Holds::qualifiedId)
            type = typeOfCode(codeAt(number - 1), place.type);
        else if (place.holds == Holds::qualifiedContact)
            type = typeOfContact(codeAt(number - 1));
        else if (place.holds == Holds::entity)
            type = typeOfEntity(codeAt(number - 1));
        for (const TextRange& repetition : split(text, *field, d.repetition)) {
            const std::vector<TextRange> components = split(text, repetition, d.component);
            auto component = [&](std::size_t n) -> std::optional<TextRange> {
                if (n == 0 || n > components.size())
                    return std::nullopt;
                return components[n - 1];
            };
            auto reportParts = [&](std::optional<TextRange> part, const EntityType& as) {
                if (!part)
                    return;
                for (const TextRange& sub : split(text, *part, d.subcomponent))
                    report(sub, as);
            };
            switch (place.holds) {
            case Holds::code:
                break;
            case Holds::id: {
                // ID^check digit^scheme^authority^type code
                K typed = place.type;
                if (const auto code = component(5)) {
                    typed = typeOfCode(viewOf(text, trimmed(text, *code)), typed);
                    keep(*code);
                }
                reportParts(component(1), typed);
                break;
            }
            case Holds::name:
                // family^given^middle^suffix^prefix^degree^name type code
                for (std::size_t c = 1; c <= 6; ++c)
                    reportParts(component(c), K::name);
                if (const auto code = component(7))
                    keep(*code);
                break;
            case Holds::clinician:
                // number^family^given^middle^suffix^prefix^degree; the type
                // code of the number (13) is structure.
                reportParts(component(1), K::license);
                for (std::size_t c = 2; c <= 5; ++c)
                    reportParts(component(c), K::name);
                if (const auto code = component(13))
                    keep(*code);
                break;
            case Holds::interpreter: {
                // number&family&given&middle&suffix^start^end^place…
                const auto who = component(1);
                const std::vector<TextRange> parts = who ? split(text, *who, d.subcomponent) : std::vector<TextRange>();
                for (std::size_t c = 0; c < parts.size() && c < 5; ++c)
                    report(parts[c], c == 0 ? EntityType(K::license) : EntityType(K::name));
                reportParts(component(2), K::date);
                reportParts(component(3), K::date);
                break;
            }
            case Holds::address:
                // street^other^city^state^postcode^country^type^other place^county;
                // the state, the country and the type code are structure.
                for (const std::size_t c : { 1, 2, 3, 5, 8, 9 })
                    reportParts(component(c), K::address);
                for (const std::size_t c : { 4, 6, 7 })
                    if (const auto code = component(c))
                        keep(*code);
                break;
            case Holds::telecom:
                // number^use code^equipment code^e-mail^country^area^local^extension…^unformatted
                for (const std::size_t c : { 1, 4, 6, 7, 8, 12 })
                    reportParts(component(c), c == 4 ? EntityType(K::email) : type);
                for (const std::size_t c : { 2, 3 })
                    if (const auto code = component(c))
                        keep(*code);
                break;
            case Holds::date:
                reportParts(component(1), type);
                break;
            case Holds::whole:
            case Holds::qualifiedId:
            case Holds::qualifiedContact:
            case Holds::entity:
                for (std::size_t c = 1; c <= components.size(); ++c)
                    reportParts(component(c), type);
                break;
            }
        }
    };
    for (const Place& place : places) {
        if (place.field != 0) {
            read(place, place.field);
            continue;
        }
        for (int number = 1; std::size_t(number) <= fields.size(); ++number)
            if (std::none_of(places.begin(), places.end(), [&](const Place& p) { return p.field == number; }))
                read(place, number);
    }
}

// Whether an observation's identifier (OBX-3) names the patient's age: by
// its LOINC code ("30525-0", "21612-7" reported, "29553-5" calculated) or by
// its text ("AGE", "Age - Reported").
bool isAgeObservation(const QString& text, TextRange field, const Delimiters& d)
{
    const std::vector<TextRange> components = split(text, field, d.component);
    const QStringView code = viewOf(text, trimmed(text, components.front()));
    if (code == u"30525-0" || code == u"21612-7" || code == u"29553-5")
        return true;
    if (components.size() < 2)
        return false;
    const QStringView name = viewOf(text, trimmed(text, components[1]));
    return name.compare(u"age", Qt::CaseInsensitive) == 0
        || (name.size() > 4 && name.first(3).compare(u"age", Qt::CaseInsensitive) == 0 && !name.at(3).isLetter());
}

// Where "MSH" first stands in `text`, or -1: found by its first letter,
// which the library looks for many units at a time (a search for the whole
// word goes unit by unit).
qsizetype firstHeader(const QString& text)
{
    const QStringView view(text);
    for (qsizetype at = view.indexOf(u'M'); at >= 0 && at + 3 <= view.size(); at = view.indexOf(u'M', at + 1))
        if (view[at + 1] == u'S' && view[at + 2] == u'H')
            return at;
    return -1;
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

bool startsWithYearsOverEightyNine(QStringView value)
{
    qsizetype digits = 0;
    while (digits < value.size() && value.at(digits).isDigit())
        ++digits;
    return digits > 0 && digits <= 3 && value.first(digits).toInt() > 89;
}

bool SegmentedMessage::readHl7(const QString& text, std::stop_token stop)
{
    // Most texts hold no header at all: they are not walked line by line.
    // Nor are the lines before the first header, which can hold no segment.
    const qsizetype header = firstHeader(text);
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
        if (len == 3)
            fields.clear();
        // The fields as the standard numbers them: MSH-1 is the separator.
        if (id == u"MSH" && !fields.empty())
            fields.insert(fields.begin(), TextRange { idEnd, idEnd + 1 });
        readPlaces(
            text, placesOf(hl7, id), fields, d, [this](TextRange range) { keep(range); },
            [&](TextRange range, const EntityType& type) { report(range, type, text); });
        // Only an age over 89 identifies the patient; the value of any other
        // observation is left to the prose detectors.
        if (id == u"OBX" && fields.size() >= 5 && isAgeObservation(text, fields[2], d)) {
            const TextRange value = trimmed(text, fields[4]);
            if (startsWithYearsOverEightyNine(viewOf(text, value)))
                report(value, EntityType::other(QStringLiteral("age")), text);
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
        : kNoSeparator;
    if (terminator.isLetterOrNumber() || terminator == element || component == element)
        return false;
    // A value is split at its components and repetitions: the separators
    // are structure, and a value that held one would otherwise reach into
    // the structure and be dropped whole.
    const Delimiters separators { element, component, repetition };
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
        readPlaces(
            text, placesOf(x12, id), std::span(elements).subspan(1), separators,
            [this](TextRange range) { keep(range); },
            [&](TextRange range, const EntityType& type) { report(range, type, text); });
    }
    return true;
}

} // namespace veilbrook
