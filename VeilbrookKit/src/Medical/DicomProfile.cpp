#include "Medical/DicomProfile.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace veilbrook::dicom {

namespace {

// The attributes of the basic application level confidentiality profile, with
// the profile's own action notation: X remove, Z zero-length, D dummy value,
// U replace the UID consistently, K keep (its items are still walked).
// Private groups, overlays and curves are handled by group, not listed here.
constexpr ProfileRow rows[] = {
    { 0x00001000, "UI", "U" }, // Affected SOP Instance UID
    { 0x00001001, "UI", "U" }, // Requested SOP Instance UID
    { 0x00080012, "DA", "X/D" }, // Instance Creation Date
    { 0x00080013, "TM", "X/Z/D" }, // Instance Creation Time
    { 0x00080014, "UI", "U" }, // Instance Creator UID
    { 0x00080015, "DT", "X" }, // Instance Coercion DateTime
    { 0x00080017, "UI", "U" }, // Acquisition UID
    { 0x00080018, "UI", "U" }, // SOP Instance UID
    { 0x00080019, "UI", "U" }, // Pyramid UID
    { 0x00080020, "DA", "Z" }, // Study Date
    { 0x00080021, "DA", "X/D" }, // Series Date
    { 0x00080022, "DA", "X/Z" }, // Acquisition Date
    { 0x00080023, "DA", "Z/D" }, // Content Date
    { 0x00080024, "DA", "X" }, // Overlay Date
    { 0x00080025, "DA", "X" }, // Curve Date
    { 0x0008002A, "DT", "X/Z/D" }, // Acquisition DateTime
    { 0x00080030, "TM", "Z" }, // Study Time
    { 0x00080031, "TM", "X/D" }, // Series Time
    { 0x00080032, "TM", "X/Z" }, // Acquisition Time
    { 0x00080033, "TM", "Z/D" }, // Content Time
    { 0x00080034, "TM", "X" }, // Overlay Time
    { 0x00080035, "TM", "X" }, // Curve Time
    { 0x00080050, "SH", "Z" }, // Accession Number
    { 0x00080054, "AE", "X" }, // Retrieve AE Title
    { 0x00080058, "UI", "U" }, // Failed SOP Instance UID List
    { 0x00080080, "LO", "X/Z/D" }, // Institution Name
    { 0x00080081, "ST", "X" }, // Institution Address
    { 0x00080082, "SQ", "X/Z/D" }, // Institution Code Sequence
    { 0x00080090, "PN", "Z" }, // Referring Physician's Name
    { 0x00080092, "ST", "X" }, // Referring Physician's Address
    { 0x00080094, "SH", "X" }, // Referring Physician's Telephone Numbers
    { 0x00080096, "SQ", "X" }, // Referring Physician Identification Sequence
    { 0x0008009C, "PN", "Z" }, // Consulting Physician's Name
    { 0x0008009D, "SQ", "X" }, // Consulting Physician Identification Sequence
    { 0x0008010D, "UI", "U" }, // Context Group Extension Creator UID
    { 0x00080201, "SH", "X" }, // Timezone Offset From UTC
    { 0x00081000, "AE", "X" }, // Network ID
    { 0x00081010, "SH", "X/Z/D" }, // Station Name
    { 0x00081030, "LO", "X" }, // Study Description
    { 0x0008103E, "LO", "X" }, // Series Description
    { 0x00081040, "LO", "X" }, // Institutional Department Name
    { 0x00081041, "SQ", "X" }, // Institutional Department Type Code Sequence
    { 0x00081048, "PN", "X" }, // Physician(s) of Record
    { 0x00081049, "SQ", "X" }, // Physician(s) of Record Identification Sequence
    { 0x00081050, "PN", "X" }, // Performing Physician's Name
    { 0x00081052, "SQ", "X" }, // Performing Physician Identification Sequence
    { 0x00081060, "PN", "X" }, // Name of Physician(s) Reading Study
    { 0x00081062, "SQ", "X" }, // Physician(s) Reading Study Identification Sequence
    { 0x00081070, "PN", "X/Z/D" }, // Operators' Name
    { 0x00081072, "SQ", "X/D" }, // Operator Identification Sequence
    { 0x00081080, "LO", "X" }, // Admitting Diagnoses Description
    { 0x00081084, "SQ", "X" }, // Admitting Diagnoses Code Sequence
    { 0x00081110, "SQ", "X/Z" }, // Referenced Study Sequence
    { 0x00081111, "SQ", "X/Z/D" }, // Referenced Performed Procedure Step Sequence
    { 0x00081120, "SQ", "X" }, // Referenced Patient Sequence
    { 0x00081140, "SQ", "X/Z/U*" }, // Referenced Image Sequence
    { 0x00081155, "UI", "U" }, // Referenced SOP Instance UID
    { 0x00081195, "UI", "U" }, // Transaction UID
    { 0x00081250, "SQ", "X" }, // Related Series Sequence
    { 0x00082111, "ST", "X" }, // Derivation Description
    { 0x00082112, "SQ", "X/Z/U*" }, // Source Image Sequence
    { 0x00083010, "UI", "U" }, // Irradiation Event UID
    { 0x00084000, "LT", "X" }, // Identifying Comments
    { 0x00089123, "UI", "U" }, // Creator-Version UID
    { 0x00100010, "PN", "Z" }, // Patient's Name
    { 0x00100020, "LO", "Z" }, // Patient ID
    { 0x00100021, "LO", "X" }, // Issuer of Patient ID
    { 0x00100024, "SQ", "X" }, // Issuer of Patient ID Qualifiers Sequence
    { 0x00100030, "DA", "Z" }, // Patient's Birth Date
    { 0x00100032, "TM", "X" }, // Patient's Birth Time
    { 0x00100033, "LO", "X" }, // Patient's Birth Date in Alternative Calendar
    { 0x00100034, "LO", "X" }, // Patient's Death Date in Alternative Calendar
    { 0x00100035, "CS", "X" }, // Patient's Alternative Calendar
    { 0x00100040, "CS", "Z" }, // Patient's Sex
    { 0x00100050, "SQ", "X" }, // Patient's Insurance Plan Code Sequence
    { 0x00100101, "SQ", "X" }, // Patient's Primary Language Code Sequence
    { 0x00100102, "SQ", "X" }, // Patient's Primary Language Modifier Code Sequence
    { 0x00101000, "LO", "X" }, // Other Patient IDs
    { 0x00101001, "PN", "X" }, // Other Patient Names
    { 0x00101002, "SQ", "X" }, // Other Patient IDs Sequence
    { 0x00101005, "PN", "X" }, // Patient's Birth Name
    { 0x00101010, "AS", "X" }, // Patient's Age
    { 0x00101020, "DS", "X" }, // Patient's Size
    { 0x00101030, "DS", "X" }, // Patient's Weight
    { 0x00101040, "LO", "X" }, // Patient's Address
    { 0x00101050, "LO", "X" }, // Insurance Plan Identification
    { 0x00101060, "PN", "X" }, // Patient's Mother's Birth Name
    { 0x00101080, "LO", "X" }, // Military Rank
    { 0x00101081, "LO", "X" }, // Branch of Service
    { 0x00101090, "LO", "X" }, // Medical Record Locator
    { 0x00101100, "SQ", "X" }, // Referenced Patient Photo Sequence
    { 0x00102000, "LO", "X" }, // Medical Alerts
    { 0x00102110, "LO", "X" }, // Allergies
    { 0x00102150, "LO", "X" }, // Country of Residence
    { 0x00102152, "LO", "X" }, // Region of Residence
    { 0x00102154, "SH", "X" }, // Patient's Telephone Numbers
    { 0x00102155, "LT", "X" }, // Patient's Telecom Information
    { 0x00102160, "SH", "X" }, // Ethnic Group
    { 0x00102180, "SH", "X" }, // Occupation
    { 0x001021A0, "CS", "X" }, // Smoking Status
    { 0x001021B0, "LT", "X" }, // Additional Patient History
    { 0x001021C0, "US", "X" }, // Pregnancy Status
    { 0x001021D0, "DA", "X" }, // Last Menstrual Date
    { 0x001021F0, "LO", "X" }, // Patient's Religious Preference
    { 0x00102203, "CS", "X/Z" }, // Patient's Sex Neutered
    { 0x00102297, "PN", "X" }, // Responsible Person
    { 0x00102299, "LO", "X" }, // Responsible Organization
    { 0x00104000, "LT", "X" }, // Patient Comments
    { 0x00120010, "LO", "D" }, // Clinical Trial Sponsor Name
    { 0x00120020, "LO", "D" }, // Clinical Trial Protocol ID
    { 0x00120021, "LO", "Z" }, // Clinical Trial Protocol Name
    { 0x00120030, "LO", "Z" }, // Clinical Trial Site ID
    { 0x00120031, "LO", "Z" }, // Clinical Trial Site Name
    { 0x00120040, "LO", "D" }, // Clinical Trial Subject ID
    { 0x00120042, "LO", "D" }, // Clinical Trial Subject Reading ID
    { 0x00120050, "LO", "Z" }, // Clinical Trial Time Point ID
    { 0x00120051, "ST", "X" }, // Clinical Trial Time Point Description
    { 0x00120060, "LO", "Z" }, // Clinical Trial Coordinating Center Name
    { 0x00120071, "LO", "X" }, // Clinical Trial Series ID
    { 0x00120072, "LO", "X" }, // Clinical Trial Series Description
    { 0x00120081, "LO", "D" }, // Clinical Trial Protocol Ethics Committee Name
    { 0x00120082, "LO", "X" }, // Clinical Trial Protocol Ethics Committee Approval Number
    { 0x0016002B, "OB", "X" }, // Maker Note
    { 0x0016004B, "LT", "X" }, // Device Setting Description
    { 0x0016004D, "UT", "X" }, // Camera Owner Name
    { 0x0016004F, "UT", "X" }, // Lens Make
    { 0x00160050, "UT", "X" }, // Lens Model
    { 0x00160051, "UT", "X" }, // Lens Serial Number
    { 0x00180010, "LO", "Z/D" }, // Contrast/Bolus Agent
    { 0x00181000, "LO", "X/Z/D" }, // Device Serial Number
    { 0x00181002, "UI", "U" }, // Device UID
    { 0x00181004, "LO", "X" }, // Plate ID
    { 0x00181005, "LO", "X" }, // Generator ID
    { 0x00181007, "LO", "X" }, // Cassette ID
    { 0x00181008, "LO", "X" }, // Gantry ID
    { 0x00181009, "UT", "X" }, // Unique Device Identifier
    { 0x0018100A, "SQ", "X" }, // UDI Sequence
    { 0x00181030, "LO", "X/D" }, // Protocol Name
    { 0x00181200, "DA", "X" }, // Date of Last Calibration
    { 0x00181201, "TM", "X" }, // Time of Last Calibration
    { 0x00181202, "DT", "X" }, // DateTime of Last Calibration
    { 0x00181400, "LO", "X/D" }, // Acquisition Device Processing Description
    { 0x00184000, "LT", "X" }, // Acquisition Comments
    { 0x0018700A, "SH", "X/D" }, // Detector ID
    { 0x00189074, "DT", "X/D" }, // Frame Acquisition DateTime
    { 0x00189151, "DT", "X/D" }, // Frame Reference DateTime
    { 0x00189185, "ST", "X" }, // Respiratory Motion Compensation Technique Description
    { 0x00189367, "LO", "X" }, // X-Ray Source ID
    { 0x00189371, "LO", "D" }, // X-Ray Detector ID
    { 0x00189373, "ST", "X" }, // X-Ray Detector Label
    { 0x0018937B, "UT", "X" }, // Multi-energy Acquisition Description
    { 0x00189424, "LT", "X" }, // Acquisition Protocol Description
    { 0x00189516, "DT", "X/D" }, // Start Acquisition DateTime
    { 0x00189517, "DT", "X/D" }, // End Acquisition DateTime
    { 0x00189623, "DT", "X/D" }, // Functional Sync Pulse
    { 0x00189701, "DT", "X/D" }, // Decay Correction DateTime
    { 0x00189804, "DT", "X/D" }, // Exclusion Start DateTime
    { 0x00189919, "DT", "Z/D" }, // Instruction Performed DateTime
    { 0x00189937, "LO", "X" }, // Requested Series Description
    { 0x0018A002, "DT", "X/D" }, // Contribution DateTime
    { 0x0018A003, "ST", "X" }, // Contribution Description
    { 0x0020000D, "UI", "U" }, // Study Instance UID
    { 0x0020000E, "UI", "U" }, // Series Instance UID
    { 0x00200010, "SH", "Z" }, // Study ID
    { 0x00200052, "UI", "U" }, // Frame of Reference UID
    { 0x00200200, "UI", "U" }, // Synchronization Frame of Reference UID
    { 0x00203401, "CS", "X" }, // Modifying Device ID
    { 0x00203403, "DA", "X" }, // Modified Image Date
    { 0x00203404, "LO", "X" }, // Modifying Device Manufacturer
    { 0x00203405, "TM", "X" }, // Modified Image Time
    { 0x00203406, "LO", "X" }, // Modified Image Description
    { 0x00204000, "LT", "X" }, // Image Comments
    { 0x00209158, "LT", "X" }, // Frame Comments
    { 0x00209161, "UI", "U" }, // Concatenation UID
    { 0x00209164, "UI", "U" }, // Dimension Organization UID
    { 0x00209312, "UI", "U" }, // Volume Frame of Reference UID
    { 0x00281199, "UI", "U" }, // Palette Color Lookup Table UID
    { 0x00281214, "UI", "U" }, // Large Palette Color Lookup Table UID
    { 0x00284000, "LT", "X" }, // Image Presentation Comments
    { 0x00320012, "LO", "X" }, // Study ID Issuer
    { 0x00320032, "DA", "X" }, // Study Verified Date
    { 0x00320033, "TM", "X" }, // Study Verified Time
    { 0x00320034, "DA", "X" }, // Study Read Date
    { 0x00320035, "TM", "X" }, // Study Read Time
    { 0x00321000, "DA", "X" }, // Scheduled Study Start Date
    { 0x00321001, "TM", "X" }, // Scheduled Study Start Time
    { 0x00321010, "DA", "X" }, // Scheduled Study Stop Date
    { 0x00321011, "TM", "X" }, // Scheduled Study Stop Time
    { 0x00321020, "LO", "X" }, // Scheduled Study Location
    { 0x00321021, "AE", "X" }, // Scheduled Study Location AE Title
    { 0x00321030, "LO", "X" }, // Reason for Study
    { 0x00321032, "PN", "X" }, // Requesting Physician
    { 0x00321033, "LO", "X" }, // Requesting Service
    { 0x00321040, "DA", "X" }, // Study Arrival Date
    { 0x00321041, "TM", "X" }, // Study Arrival Time
    { 0x00321050, "DA", "X" }, // Study Completion Date
    { 0x00321051, "TM", "X" }, // Study Completion Time
    { 0x00321060, "LO", "X/Z" }, // Requested Procedure Description
    { 0x00321066, "UT", "X" }, // Reason for Visit
    { 0x00321067, "SQ", "X" }, // Reason for Visit Code Sequence
    { 0x00321070, "LO", "X" }, // Requested Contrast Agent
    { 0x00324000, "LT", "X" }, // Study Comments
    { 0x00380004, "SQ", "X" }, // Referenced Patient Alias Sequence
    { 0x00380010, "LO", "X" }, // Admission ID
    { 0x00380011, "LO", "X" }, // Issuer of Admission ID
    { 0x00380014, "SQ", "X" }, // Issuer of Admission ID Sequence
    { 0x0038001A, "DA", "X" }, // Scheduled Admission Date
    { 0x0038001B, "TM", "X" }, // Scheduled Admission Time
    { 0x0038001C, "DA", "X" }, // Scheduled Discharge Date
    { 0x0038001D, "TM", "X" }, // Scheduled Discharge Time
    { 0x0038001E, "LO", "X" }, // Scheduled Patient Institution Residence
    { 0x00380020, "DA", "X" }, // Admitting Date
    { 0x00380021, "TM", "X" }, // Admitting Time
    { 0x00380030, "DA", "X" }, // Discharge Date
    { 0x00380032, "TM", "X" }, // Discharge Time
    { 0x00380040, "LO", "X" }, // Discharge Diagnosis Description
    { 0x00380050, "LO", "X" }, // Special Needs
    { 0x00380060, "LO", "X" }, // Service Episode ID
    { 0x00380061, "LO", "X" }, // Issuer of Service Episode ID
    { 0x00380062, "LO", "X" }, // Service Episode Description
    { 0x00380064, "SQ", "X" }, // Issuer of Service Episode ID Sequence
    { 0x00380300, "LO", "X" }, // Current Patient Location
    { 0x00380400, "LO", "X" }, // Patient's Institution Residence
    { 0x00380500, "LO", "X" }, // Patient State
    { 0x00381234, "SQ", "X" }, // Referenced Patient Alias Sequence (retired)
    { 0x00384000, "LT", "X" }, // Visit Comments
    { 0x00400001, "AE", "X" }, // Scheduled Station AE Title
    { 0x00400002, "DA", "X" }, // Scheduled Procedure Step Start Date
    { 0x00400003, "TM", "X" }, // Scheduled Procedure Step Start Time
    { 0x00400004, "DA", "X" }, // Scheduled Procedure Step End Date
    { 0x00400005, "TM", "X" }, // Scheduled Procedure Step End Time
    { 0x00400006, "PN", "X" }, // Scheduled Performing Physician's Name
    { 0x00400007, "LO", "X" }, // Scheduled Procedure Step Description
    { 0x0040000B, "SQ", "X" }, // Scheduled Performing Physician Identification Sequence
    { 0x00400010, "SH", "X" }, // Scheduled Station Name
    { 0x00400011, "SH", "X" }, // Scheduled Procedure Step Location
    { 0x00400012, "LO", "X" }, // Pre-Medication
    { 0x00400241, "AE", "X" }, // Performed Station AE Title
    { 0x00400242, "SH", "X" }, // Performed Station Name
    { 0x00400243, "SH", "X" }, // Performed Location
    { 0x00400244, "DA", "X" }, // Performed Procedure Step Start Date
    { 0x00400245, "TM", "X" }, // Performed Procedure Step Start Time
    { 0x00400250, "DA", "X" }, // Performed Procedure Step End Date
    { 0x00400251, "TM", "X" }, // Performed Procedure Step End Time
    { 0x00400253, "SH", "X" }, // Performed Procedure Step ID
    { 0x00400254, "LO", "X" }, // Performed Procedure Step Description
    { 0x00400275, "SQ", "X" }, // Request Attributes Sequence
    { 0x00400280, "ST", "X" }, // Comments on the Performed Procedure Step
    { 0x00400512, "LO", "D" }, // Container Identifier
    { 0x00400513, "SQ", "Z" }, // Issuer of the Container Identifier Sequence
    { 0x00400551, "LO", "D" }, // Specimen Identifier
    { 0x00400554, "UI", "U" }, // Specimen UID
    { 0x00400555, "SQ", "X" }, // Acquisition Context Sequence
    { 0x00400562, "SQ", "Z" }, // Issuer of the Specimen Identifier Sequence
    { 0x00400600, "LO", "X" }, // Specimen Short Description
    { 0x00400602, "UT", "X" }, // Specimen Detailed Description
    { 0x004006FA, "LO", "X" }, // Slide Identifier
    { 0x00401001, "SH", "X" }, // Requested Procedure ID
    { 0x00401004, "LO", "X" }, // Patient Transport Arrangements
    { 0x00401005, "LO", "X" }, // Requested Procedure Location
    { 0x00401010, "PN", "X" }, // Names of Intended Recipients of Results
    { 0x00401011, "SQ", "X" }, // Intended Recipients of Results Identification Sequence
    { 0x00401101, "SQ", "D" }, // Person Identification Code Sequence
    { 0x00401102, "ST", "X" }, // Person's Address
    { 0x00401103, "LO", "X" }, // Person's Telephone Numbers
    { 0x00401104, "LT", "X" }, // Person's Telecom Information
    { 0x00401400, "LT", "X" }, // Requested Procedure Comments
    { 0x00402001, "LO", "X" }, // Reason for the Imaging Service Request
    { 0x00402004, "DA", "X" }, // Issue Date of Imaging Service Request
    { 0x00402005, "TM", "X" }, // Issue Time of Imaging Service Request
    { 0x00402008, "PN", "X" }, // Order Entered By
    { 0x00402009, "SH", "X" }, // Order Enterer's Location
    { 0x00402010, "SH", "X" }, // Order Callback Phone Number
    { 0x00402011, "LT", "X" }, // Order Callback Telecom Information
    { 0x00402016, "LO", "Z" }, // Placer Order Number / Imaging Service Request
    { 0x00402017, "LO", "Z" }, // Filler Order Number / Imaging Service Request
    { 0x00402400, "LT", "X" }, // Imaging Service Request Comments
    { 0x00403001, "LO", "X" }, // Confidentiality Constraint on Patient Data Description
    { 0x00404005, "DT", "X" }, // Scheduled Procedure Step Start DateTime
    { 0x00404008, "DT", "X" }, // Scheduled Procedure Step Expiration DateTime
    { 0x00404010, "DT", "X" }, // Scheduled Procedure Step Modification DateTime
    { 0x00404011, "DT", "X" }, // Expected Completion DateTime
    { 0x00404023, "UI", "U" }, // Referenced General Purpose Scheduled Procedure Step Transaction UID
    { 0x00404025, "SQ", "X" }, // Scheduled Station Name Code Sequence
    { 0x00404027, "SQ", "X" }, // Scheduled Station Geographic Location Code Sequence
    { 0x00404028, "SQ", "X" }, // Performed Station Name Code Sequence
    { 0x00404030, "SQ", "X" }, // Performed Station Geographic Location Code Sequence
    { 0x00404034, "SQ", "X" }, // Scheduled Human Performers Sequence
    { 0x00404035, "SQ", "X" }, // Actual Human Performers Sequence
    { 0x00404036, "LO", "X" }, // Human Performer's Organization
    { 0x00404037, "PN", "X" }, // Human Performer's Name
    { 0x00404050, "DT", "X" }, // Performed Procedure Step Start DateTime
    { 0x00404051, "DT", "X" }, // Performed Procedure Step End DateTime
    { 0x00404052, "DT", "X" }, // Procedure Step Cancellation DateTime
    { 0x0040A027, "LO", "X" }, // Verifying Organization
    { 0x0040A030, "DT", "D" }, // Verification DateTime
    { 0x0040A032, "DT", "X/D" }, // Observation DateTime
    { 0x0040A073, "SQ", "D" }, // Verifying Observer Sequence
    { 0x0040A075, "PN", "D" }, // Verifying Observer Name
    { 0x0040A078, "SQ", "X" }, // Author Observer Sequence
    { 0x0040A07A, "SQ", "X" }, // Participant Sequence
    { 0x0040A07C, "SQ", "X" }, // Custodial Organization Sequence
    { 0x0040A082, "DT", "X" }, // Participation DateTime
    { 0x0040A088, "SQ", "Z" }, // Verifying Observer Identification Code Sequence
    { 0x0040A120, "DT", "X/D" }, // DateTime
    { 0x0040A121, "DA", "D" }, // Date
    { 0x0040A122, "TM", "D" }, // Time
    { 0x0040A123, "PN", "D" }, // Person Name
    { 0x0040A124, "UI", "U" }, // UID
    { 0x0040A13A, "DT", "D" }, // Referenced DateTime
    { 0x0040A160, "UT", "X" }, // Text Value
    { 0x0040A171, "UI", "U" }, // Observation UID
    { 0x0040A172, "UI", "U" }, // Referenced Observation UID (Trial)
    { 0x0040A192, "DA", "X" }, // Observation Date (Trial)
    { 0x0040A193, "TM", "X" }, // Observation Time (Trial)
    { 0x0040A307, "PN", "X" }, // Current Observer (Trial)
    { 0x0040A352, "PN", "X" }, // Verbal Source (Trial)
    { 0x0040A353, "ST", "X" }, // Address (Trial)
    { 0x0040A354, "LO", "X" }, // Telephone Number (Trial)
    { 0x0040A358, "SQ", "X" }, // Verbal Source Identifier Code Sequence (Trial)
    { 0x0040A402, "UI", "U" }, // Observation Subject UID (Trial)
    { 0x0040A730, "SQ", "X" }, // Content Sequence
    { 0x0040DB0C, "UI", "U" }, // Template Extension Organization UID
    { 0x0040DB0D, "UI", "U" }, // Template Extension Creator UID
    { 0x0050001B, "LO", "X" }, // Container Component ID
    { 0x00500020, "LO", "X" }, // Device Description
    { 0x00500021, "ST", "X" }, // Long Device Description
    { 0x00620021, "UI", "U" }, // Tracking UID
    { 0x00640003, "UI", "U" }, // Source Frame of Reference UID
    { 0x00700001, "SQ", "K" }, // Graphic Annotation Sequence: its texts are dummies below
    { 0x00700006, "ST", "D" }, // Unformatted Text Value
    { 0x00700084, "PN", "Z" }, // Content Creator's Name
    { 0x00700086, "SQ", "X" }, // Content Creator's Identification Code Sequence
    { 0x0070031A, "UI", "U" }, // Fiducial UID
    { 0x00701101, "UI", "U" }, // Presentation Display Collection UID
    { 0x00701102, "UI", "U" }, // Presentation Sequence Collection UID
    { 0x00880140, "UI", "U" }, // Storage Media File-set UID
    { 0x00880200, "SQ", "X" }, // Icon Image Sequence
    { 0x00880904, "LO", "X" }, // Topic Title
    { 0x00880906, "ST", "X" }, // Topic Subject
    { 0x00880910, "LO", "X" }, // Topic Author
    { 0x00880912, "LO", "X" }, // Topic Keywords
    { 0x04000100, "UI", "X" }, // Digital Signature UID
    { 0x04000402, "SQ", "X" }, // Referenced Digital Signature Sequence
    { 0x04000403, "SQ", "X" }, // Referenced SOP Instance MAC Sequence
    { 0x04000404, "OB", "X" }, // MAC
    { 0x04000550, "SQ", "X" }, // Modified Attributes Sequence
    { 0x04000561, "SQ", "X" }, // Original Attributes Sequence
    { 0x20300020, "LO", "X" }, // Text String
    { 0x21000040, "DA", "X" }, // Creation Date
    { 0x21000050, "TM", "X" }, // Creation Time
    { 0x21000070, "AE", "X" }, // Originator
    { 0x21000140, "AE", "X" }, // Destination AE
    { 0x22000002, "UT", "X" }, // Label Text
    { 0x22000005, "LT", "X" }, // Barcode Value
    { 0x30060002, "SH", "D" }, // Structure Set Label
    { 0x30060004, "LO", "X" }, // Structure Set Name
    { 0x30060006, "ST", "X" }, // Structure Set Description
    { 0x30060008, "DA", "Z" }, // Structure Set Date
    { 0x30060009, "TM", "Z" }, // Structure Set Time
    { 0x30060024, "UI", "U" }, // Referenced Frame of Reference UID
    { 0x30060026, "LO", "Z" }, // ROI Name
    { 0x30060028, "ST", "X" }, // ROI Description
    { 0x30060038, "LO", "X" }, // ROI Generation Description
    { 0x30060085, "SH", "X" }, // ROI Observation Label
    { 0x30060088, "ST", "X" }, // ROI Observation Description
    { 0x300600A6, "PN", "Z" }, // ROI Interpreter
    { 0x300600C2, "UI", "U" }, // Related Frame of Reference UID
    { 0x30080054, "DA", "X" }, // First Treatment Date
    { 0x30080056, "DA", "X" }, // Most Recent Treatment Date
    { 0x30080105, "LO", "X" }, // Source Serial Number
    { 0x30080250, "DA", "X" }, // Treatment Date
    { 0x30080251, "TM", "X" }, // Treatment Time
    { 0x300A0002, "SH", "D" }, // RT Plan Label
    { 0x300A0003, "LO", "X" }, // RT Plan Name
    { 0x300A0004, "ST", "X" }, // RT Plan Description
    { 0x300A0006, "DA", "X" }, // RT Plan Date
    { 0x300A0007, "TM", "X" }, // RT Plan Time
    { 0x300A000E, "ST", "X" }, // Prescription Description
    { 0x300A0013, "UI", "U" }, // Dose Reference UID
    { 0x300A0016, "LO", "X" }, // Dose Reference Description
    { 0x300A0072, "LO", "X" }, // Fraction Group Description
    { 0x300A00B2, "SH", "X" }, // Treatment Machine Name
    { 0x300A0196, "ST", "X" }, // Fixation Device Description
    { 0x300A01A6, "ST", "X" }, // Shielding Device Description
    { 0x300A01B2, "ST", "X" }, // Setup Technique Description
    { 0x300A0216, "LO", "X" }, // Source Manufacturer
    { 0x300C0113, "LO", "X" }, // Reason for Omission Description
    { 0x300E0004, "DA", "Z" }, // Review Date
    { 0x300E0005, "TM", "Z" }, // Review Time
    { 0x300E0008, "PN", "X" }, // Reviewer Name
    { 0x40000010, "LT", "X" }, // Arbitrary
    { 0x40004000, "LT", "X" }, // Text Comments
    { 0x40080042, "LO", "X" }, // Results ID Issuer
    { 0x40080102, "PN", "X" }, // Interpretation Recorder
    { 0x4008010A, "PN", "X" }, // Interpretation Transcriber
    { 0x4008010B, "ST", "X" }, // Interpretation Text
    { 0x4008010C, "PN", "X" }, // Interpretation Author
    { 0x40080111, "SQ", "X" }, // Interpretation Approver Sequence
    { 0x40080114, "PN", "X" }, // Physician Approving Interpretation
    { 0x40080115, "LT", "X" }, // Interpretation Diagnosis Description
    { 0x40080118, "SQ", "X" }, // Results Distribution List Sequence
    { 0x40080119, "PN", "X" }, // Distribution Name
    { 0x4008011A, "LO", "X" }, // Distribution Address
    { 0x40080202, "LO", "X" }, // Interpretation ID Issuer
    { 0x40080300, "ST", "X" }, // Impressions
    { 0x40084000, "ST", "X" }, // Results Comments
    { 0xFFFAFFFA, "SQ", "X" }, // Digital Signatures Sequence
    { 0xFFFCFFFC, "OB", "X" }, // Data Set Trailing Padding
};

ProfileAction resolve(const char* actions, const char* vr)
{
    const bool sequence = std::strcmp(vr, "SQ") == 0;
    if (std::strchr(actions, 'U') || std::strchr(actions, 'K'))
        return sequence ? ProfileAction::clean : ProfileAction::uid;
    if (std::strchr(actions, 'D'))
        return sequence ? ProfileAction::empty : ProfileAction::dummy;
    if (std::strchr(actions, 'Z'))
        return ProfileAction::empty;
    return ProfileAction::remove;
}

} // namespace

std::optional<ProfileEntry> profileEntry(std::uint32_t tag)
{
    static const auto sorted = [] {
        std::array<ProfileRow, std::size(rows)> table {};
        std::copy(std::begin(rows), std::end(rows), table.begin());
        std::sort(table.begin(), table.end(), [](const ProfileRow& a, const ProfileRow& b) { return a.tag < b.tag; });
        return table;
    }();
    const auto it = std::lower_bound(
        sorted.begin(), sorted.end(), tag, [](const ProfileRow& row, std::uint32_t t) { return row.tag < t; });
    if (it == sorted.end() || it->tag != tag) {
        // The camera's position, group 0016 elements 0070 to 008E.
        if (tag >= 0x00160070 && tag <= 0x0016008E)
            return ProfileEntry { "UN", ProfileAction::remove };
        return std::nullopt;
    }
    return ProfileEntry { it->vr, resolve(it->actions, it->vr) };
}

std::size_t profileSize()
{
    return std::size(rows);
}

} // namespace veilbrook::dicom
