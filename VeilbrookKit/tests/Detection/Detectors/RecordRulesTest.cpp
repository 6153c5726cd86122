// The shipped rules for the numbers of records and machine text: weakly
// labelled numbers, bare runs of digits, compact dates and ages, and logs.
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

const RegexRulesetDetector& bundled()
{
    static const RegexRulesetDetector detector(Ruleset::bundled());
    return detector;
}

// Every value the rules redact in `text`, in text order, whatever its type.
QStringList redacted(const QString& text)
{
    QStringList values;
    for (const auto& f : bundled().detect(DetectionInput::text(text), {}))
        if (f.disposition == Disposition::redact)
            values << f.value;
    values.removeDuplicates();
    return values;
}

// The case's value is found whole by some rule (nullptr: nothing at all is).
struct Case {
    const char* text;
    const char* value;
};

void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QStringList values = redacted(text);
        if (!c.value) {
            EXPECT_TRUE(values.isEmpty()) << c.text << " gave " << values.join(" | ").toStdString();
            continue;
        }
        const QString value = QString::fromUtf8(c.value);
        const bool covered
            = std::any_of(values.begin(), values.end(), [&](const QString& v) { return v.contains(value); });
        EXPECT_TRUE(covered) << c.text << " gave " << values.join(" | ").toStdString();
    }
}

} // namespace

TEST(RecordRules, WeaklyLabelledNumbers)
{
    check({
        // A licence whose letters a full stop ends, after its label; a version is none.
        { "DEA# FO2281904   State lic. MD.044812", "MD.044812" },
        { "Certifier: H. Crane, MD   License DR.0077412", "DR.0077412" },
        { "license V.2024 terms accepted", nullptr },
        { "Rx# 6628143 ready", "6628143" },
        { "Rx#6630418 filled", "6630418" },
        { "Order no. 113-4471902-5520176 shipped", "113-4471902-5520176" },
        { "tracking 1Z999AA10123456784", "1Z999AA10123456784" },
        { "Tracking: 1Z 999 AA1 01 2345 6784", "1Z 999 AA1 01 2345 6784" },
        { "Conf #  7HQ2LM4X (rebooked)", "7HQ2LM4X" },
        { "ticket INC0048821 opened", "INC0048821" },
        { "incident: 77120 logged", "77120" },
        { "accession ACC24-118802", "ACC24-118802" },
        { "Echo acc no ECH25-30917.", "ECH25-30917" },
        { "acc# S25-118842 received", "S25-118842" },
        { "Claim # CLM2024031488", "CLM2024031488" },
        { "policy PX-77120045", "PX-77120045" },
        { "reference R4471-90", "R4471-90" },
        { "Hosp No H4471920", "H4471920" },
        { "KH-Nr. 2024-118802", "2024-118802" },
        { "Vers.-Nr. K482019374", "K482019374" },
        { "n° de série SN7741-22A", "SN7741-22A" },
        { "Passport X44718822", "X44718822" },
        { "CDL S530-4418-2291", "S530-4418-2291" },
        { "routing 021000021", "021000021" },
        { "DEA BF4471882", "BF4471882" },
        { "NPI: 1295837460", "1295837460" },
        // A tab between the label and its value (a run of blanks is read
        // as one blank in the folded text).
        { "MRN\t61830257", "61830257" },
        // Short labels of lab logs, statements and returns.
        { "0212  ACC# C25-308817  ORD# ORD7731904  CBC", "ORD7731904" },
        { "Acc C25-308818 / order 7731922", "C25-308818" },
        { "Comparison: CT 08/14/2025 (acc RAD2508140311).", "RAD2508140311" },
        { "Check/EFT #: EFT000771204", "EFT000771204" },
        { "RMA 0088121 created", "0088121" },
        { "kit K-771209 dispensed, rand R0447", "K-771209" },
        { "kit K-771209 dispensed, rand R0447", "R0447" },
        { "Kit 2 of 3 given", nullptr },
        // A plan's letters and the number in groups, as a card prints them.
        { "Member ID: QMH 882 019 447", "QMH 882 019 447" },
        { "subscriber no. BX 4471 2093 18", "BX 4471 2093 18" },
        // The postal service's tracking number in groups.
        { "USPS: 9400 1118 9922 3344 5566 77", "9400 1118 9922 3344 5566 77" },
        { "steps 9400 1118 9922 3344 5566", nullptr },
        // Passports, identity cards and licences in other languages.
        { "Pasaporte PAA447120, NIF 44712093K", "PAA447120" },
        { "Patente n. U1P447120X - Partita IVA", "U1P447120X" },
        { "Personalausweis-Nr.: L01X00T47", "L01X00T47" },
        { "n° permis 120475300418", "120475300418" },
        { "permis de conduire obtenu en 1998", nullptr },
        // A shop's customer, a return, a badge and an employee.
        { "Customer no.: C-00471188", "C-00471188" },
        { "Your return code is RTN-88Q-4471.", "RTN-88Q-4471" },
        { "Badge 0044718822 issued, emp # E-30417", "E-30417" },
        { "customer 2 of 3 waiting", nullptr },
        { "CERTIFICATE OF DEATH          State File No. 2025-CO-041877", "2025-CO-041877" },
        // A help desk's numbers carry their own label.
        { "INC0771902,2026-02-11 07:41,label printer", "INC0771902" },
        { "see RITM0044187 for the badge", "RITM0044187" },
        // A prescriber's registration number without its label, as a fill
        // report's column gives it.
        { "30   LAFRENIERE, ODILE  04/18/1929 KOWALCZYK, T  AK7720194", "AK7720194" },
        { "lot AK77201 exp 2027", nullptr },
    });
}

TEST(RecordRules, StudyAndLaboratoryIds)
{
    check({
        { "enrolled as TRIAL-042-0113 today", "TRIAL-042-0113" },
        { "screened SCR-00917", "SCR-00917" },
        { "Lab order #LAB-2024-55102 drawn", "LAB-2024-55102" },
        { "ICD-10 codes", nullptr },
        { "COVID-19 negative", nullptr },
    });
}

TEST(RecordRules, BareRunsOfSevenDigitsOrMore)
{
    check({
        { "callback 4471902558 after 5", "4471902558" },
        { "chart 30019482 reviewed", "30019482" },
        { "GET /api/v2/patients/81726354/labs", "81726354" },
        { "see /records/MR-4471902/summary", "MR-4471902" },
        // Glued to a name, as names of tables and files give them.
        { "table Delgado4821397 exported", "4821397" },
        { "file tbl_4821397.csv", "4821397" },
        { "Delgado.4821397.tbl", "4821397" },
        // After a prefix in capitals and a hyphen; not after a lower-case word.
        { "duplicate key for patient PT-7700412 (merged)", "7700412" },
        { "PID-4471902 merged into PID-4471903", "4471903" },
        { "build-1250000 deployed", nullptr },
        // Not identifiers: decimals, measurements with their unit, short runs,
        // hashes and versions.
        { "value 3.14159265 rounded", nullptr },
        { "commit 3fa85f6457174562 merged", nullptr },
        { "version v1.2.3456789", nullptr },
        { "platelets 1250000 cells", nullptr },
        { "walked 1200 steps", nullptr },
        { "order 12 ml", nullptr },
        { "glucose 5400000 \u00B5mol", nullptr },
        { "load 1250000% over", nullptr },
        { "burned 1250000kcal today", nullptr },
        { "signal 1250000 kHz band", nullptr },
        // A word that only starts like a unit, or a unit in another case, is no unit.
        { "lot 1250000 mgs shipped", "1250000" },
        { "batch 1250000 Units recalled", "1250000" },
        { "code 1250000 pending", "1250000" },
    });
}

TEST(RecordRules, NumbersReadOutOnTheLineAfterTheQuestion)
{
    check({
        { "Agent: can you read me the serial?\nCustomer: 4QX7-88KD-2291", "4QX7-88KD-2291" },
        { "Agent: and the member ID on the card?\nCaller: sure, it's XG4471920", "XG4471920" },
        { "What is the tracking number please\n1Z999AA10123456784", "1Z999AA10123456784" },
        // Lines stamped with their time, and the answer a line later.
        { "[10:03] Support (Ravi): can you read me the serial number on the back?\n"
          "[10:04] Jo Feld: ok it says\n[10:04] Jo Feld: GLX9-4471-20QZ",
            "GLX9-4471-20QZ" },
        { "[10:03] Ravi: the serial number?\n[10:04] Jo: wait\n[10:05] Jo: found it\n[10:05] Jo: GLX9-4471-20QZ",
            nullptr },
        // A line that gives the number itself asks for none; a word with no
        // digit is no number.
        { "Serial troponins were drawn.\nNext: 12 hours", nullptr },
        { "Agent: the serial?\nCustomer: Sorry, what?", nullptr },
    });
}

TEST(RecordRules, CardNumbersInEveryGrouping)
{
    check({
        { "card 4111 1111 1111 1111 declined", "4111 1111 1111 1111" },
        { "refund to 4111 1111-1111 1111", "4111 1111-1111 1111" },
        { "form 4111.1111.1111.1111 on file", "4111.1111.1111.1111" },
        { "typed 4111  1111  1111  1111 twice", "4111  1111  1111  1111" },
        { "read 4111 - 1111 - 1111 - 1111 out", "4111 - 1111 - 1111 - 1111" },
        { "Diners 3056 930902 5904", "3056 930902 5904" },
        { "grouped 4111 11111111 1111", "4111 11111111 1111" },
        { "nineteen 6011 0009 9013 9424 123", "6011 0009 9013 9424 123" },
        // A row of numbers, and a date and time, are no card.
        { "steps by hour 1200 1300 1400 1500 1600 1700", nullptr },
        { "on 2024 03 14 at noon", nullptr },
    });
}

TEST(RecordRules, CompactDatesAndAgesOverEightyNine)
{
    check({
        { "seen 20231107 in clinic", "20231107" },
        { "stay to 20250915T1400, out 20250916T083000Z", "20250915T1400" },
        { "stay to 20250915T1400, out 20250916T083000Z", "20250916T083000Z" },
        { "stamp 202403141630", "202403141630" },
        { "Entlassung 03.04. geplant", "03.04." },
        { "Aufnahme am (27.03.)", "27.03." },
        { "[14/Mar/2024:17:02:41 +0100] GET", "14/Mar/2024:17:02:41 +0100" },
        { "93Y F w/ CHF", "93" },
        { "95F in bed 3", "95F" },
        { "AGE: 97Y", "97Y" },
        { "husband (92 yrs) at bedside", "92" },
        // After the word for age or years in other languages.
        { "Paziente: Scaravelli Ornella, anni 92, nata il", "92" },
        { "Alter: 94, wohnt allein", "94" },
        { "anni 45, nata il", nullptr },
        { "wife 93yo, son 90 y at home", "93" },
        { "wife 93yo, son 90 y at home", "90" },
        // What a person is, with no word of years.
        { "Pt is 96; daughter drives", "96" },
        { "MOTHER IS NOW 101, lives alone", "101" },
        { "pt is 96% on RA", nullptr },
        { "patient is 98.6 this am", nullptr },
        { "he is 95 kg", nullptr },
        { "she is 90 minutes late", nullptr },
        { "Pt is 92 Percent compliant", nullptr },
        { "her neighbour (91) and her brother, aged 95, also call", "91" },
        { "her neighbour (91) and her brother, aged 95, also call", "95" },
        { "BP (94) stable, aged cheese", nullptr },
        // Years as a quantity of a JSON record.
        { "\"valueQuantity\": {\"value\": 97, \"unit\": \"a\"}", "97" },
        { "\"onsetAge\": {\"value\": 93, \"unit\": \"yr\"}", "93" },
        { "\"valueQuantity\": {\"value\": 97, \"unit\": \"%\"}", nullptr },
        // The month in letters between day and year.
        { "last seen 04SEP2025, prior 12Mar25", "04SEP2025" },
        { "last seen 04SEP2025, prior 12Mar25", "12Mar25" },
        { "lot 12MAR25B expires", nullptr },
        { "Tmax 101F overnight", nullptr },
        // Letters glued to the number go with it; age and sex together.
        { "307 is a 96yoF from the manor", "96yoF" },
        { "NTE Pt 93YF, on pip-tazo", "93YF" },
        { "311 pt 90y, wife 93yo here daily", "90y" },
        { "311 pt 90y, wife 93yo here daily", "93yo" },
        { "Rm 301  Desrochers, A   94/M   CHF", "94" },
        { "Rm 305  Nakagawa, S   M/91   AKI", "91" },
        { "Rm 303  Quigley, R   71/F   cellulitis", nullptr },
        { "ratio 94/Ml, 95/Fx", nullptr },
        { "temp 99F", nullptr },
        { "Version 2.5.1 build 7", nullptr },
    });
}

TEST(RecordRules, NumbersOfIntensiveCareAreNotIdentifiers)
{
    check({
        { "ABG 7.38/41/88 on 500x14", nullptr },
        { "VBG 88/35/7.44/24/0", nullptr },
        { "Strength 4/5 BLE", nullptr },
        { "NPO from 2300 to 0700", nullptr },
    });
}

TEST(RecordRules, WhatLogsGiveAway)
{
    check({
        { "sshd[22817]: Invalid user mquillan from 203.0.113.77", "mquillan" },
        { "Failed password for invalid user mquillan from 203.0.113.77", "mquillan" },
        { "Accepted publickey for tferreira from 198.51.100.23", "tferreira" },
        // Labels in any case, also with a letter whose case folding is a plain one.
        { "SESSION OPENED FOR USER ops7 by (uid=0)", "ops7" },
        { "\u017Fession opened for user ops7 by (uid=0)", "ops7" },
        { "pam_unix: authentication failure for nbrandt", "nbrandt" },
        // The superuser's number names no one; another user's number does.
        { "authentication failure; logname= uid=0 euid=0 tty=tty1 ruser= rhost=", nullptr },
        // A user's number alone is no name: the name beside it is.
        { "session opened for user backup by (uid=1017)", "backup" },
        { "sudo: pam_unix(sudo:session): session opened for user root(uid=0) by hbergqvist(uid=1207)", nullptr },
        { "sudo: pam_unix(sudo:auth): authentication failure; logname= uid=10412 euid=0", nullptr },
        { "systemd-logind[711]: New session 4471 of user svc_pacsbak.", "svc_pacsbak" },
        // An instrument's log names the patient by key; a process's number is none.
        { "Host query: sid=BV25111900318 pid=BV00918342 pname=\"HALDORSEN^INGEBORG\" dob=19320208", "BV00918342" },
        { "Host query: sid=BV25111900318 pid=BV00918342 pname=\"HALDORSEN^INGEBORG\" dob=19320208",
            "HALDORSEN^INGEBORG" },
        { "[auth_basic:error] [pid 2201] worker pid=2201 exited", nullptr },
        // A cloud's host named after its private address; a token's id.
        { "\"node\":\"ip-10-31-4-77.ec2.internal\",\"msg\":\"ok\"", "ip-10-31-4-77.ec2.internal" },
        { "\"jti\":\"4f1c9e2a-77d0-4b18-9a2e-c3d5f0417b66\"", "4f1c9e2a-77d0-4b18-9a2e-c3d5f0417b66" },
        // The remote host a user came from; an empty one is nothing.
        { "authentication failure; logname= uid=0 euid=0 tty=ssh ruser= rhost=ws-mammo-03.pinecrest.local  user=x",
            "ws-mammo-03.pinecrest.local" },
        { "reverse mapping checking getaddrinfo for ws-mammo-03.pinecrest.local [10.40.9.44] failed.",
            "ws-mammo-03.pinecrest.local" },
        { "session closed; uid=0 login=hvoskuijlen", "hvoskuijlen" },
        { "Connection closed by authenticating user gespinoza 10.8.14.52 port 60122 [preauth]", "gespinoza" },
        { "Disconnected from user pmcgarrigle 198.51.100.200 port 40022", "pmcgarrigle" },
        // The user who switched, and the remote user of an access log (not its "-").
        { "su[7790]: (to postgres) lpaquette on pts/3", "lpaquette" },
        { "AH01617: user wabercrombie: authentication failure for \"/portal/\": Password Mismatch", "wabercrombie" },
        { "An account failed to log on. Account Name: b.isaksen Account Domain: MONTROSE", "b.isaksen" },
        // The operator an instrument's log names.
        { "LIS upload failed host=lis-gw01 retry=1 operator=mquarrington", "mquarrington" },
        // The street of a calendar event's place, glued to its property.
        { "BEGIN:VEVENT\nLOCATION:41 Orchard Hill Rd, Keene NH\nEND:VEVENT", "41 Orchard Hill Rd" },
        { "BEGIN:VEVENT\nLOCATION:Telehealth video visit\nEND:VEVENT", nullptr },
        // A Windows event as exported: its fields padded with tabs and blanks.
        { "Account For Which Logon Failed:\n\tAccount Name:\t\tohaverkamp\n", "ohaverkamp" },
        { "Computer:      BVMC-RDS-04.bvmc.local\nTask Category: Logon", "BVMC-RDS-04.bvmc.local" },
        { "\tWorkstation Name:\tLT-HAVERKAMP-02\n", "LT-HAVERKAMP-02" },
        { "\tAccount Name:\t\tBVMC-RDS-04$\n", "BVMC-RDS-04$" },
        { "\tWorkstation Name:\t-\n\tSource Network Address:\t-", nullptr },
        { "User:          N/A\nComputer:      N/A", nullptr },
        // The clock of a commit, its year after the time.
        { "Date:   Tue Nov 18 16:42:07 2025 -0700", "Tue Nov 18 16:42:07 2025 -0700" },
        { "Sat Mar  1 09:05:51 2025", "Sat Mar  1 09:05:51 2025" },
        { "level=info msg=\"chart opened\" user_id=u-88120 trace=4bf9", "u-88120" },
        { "192.0.2.210 - fairclough.b [04/Sep/2025:10:33:01 -0700] \"GET / HTTP/1.1\" 200", "fairclough.b" },
        { "192.0.2.41 - - [03/Feb/2025:09:14:07 +0100] \"GET /favicon.ico HTTP/1.1\" 404", "03/Feb/2025:09:14:07" },
        { "chart load failed for user=kowalczyk.b sid=F3A90C1D77E2", "kowalczyk.b" },
        { "chart load failed for user=kowalczyk.b sid=F3A90C1D77E2", "F3A90C1D77E2" },
        { "DHCPACK on 10.20.4.117 (Marisols-iPad) via eth0", "Marisols-iPad" },
        { "from 00:1b:63:84:45:e6 (LAPTOP-7Q2K9MZ) via eth0", "LAPTOP-7Q2K9MZ" },
        { "POST /portal/login;jsessionid=9A1F77C20B3E44D1A8F0E2B6C4D19A07 HTTP/1.1",
            "9A1F77C20B3E44D1A8F0E2B6C4D19A07" },
        { "\"session\": \"b7f3c2a9e4d84b1f9c0d\"", "b7f3c2a9e4d84b1f9c0d" },
        // Credentials under the keys that name them in JSON, underscores and all.
        { "\"session_token\": \"st_9QmZ2kP7vX4rT8wB\"", "st_9QmZ2kP7vX4rT8wB" },
        { "\"refreshToken\":\"1-0gR7kLmP2xQ9vT4wZ\"", "1-0gR7kLmP2xQ9vT4wZ" },
        { "\"X-Api-Key\": \"k3y_live_7Hq2LmX9pT4v==\"", "k3y_live_7Hq2LmX9pT4v==" },
        { "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.kX2f9Lq7mWcP1vRtYb3nA",
            "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.kX2f9Lq7mWcP1vRtYb3nA" },
        // Class and package names of a stack trace are no identifiers.
        { "\tat com.northgate.ehr.chart.PatientChartService.loadChart(PatientChartService.java:214)", nullptr },
    });
}

TEST(RecordRules, OrganisationsAndSurnameFirstNamesAfterTheirLabels)
{
    check({
        { "Provider: Tamarack Valley Cardiology, TIN 84-3920177", "Tamarack Valley Cardiology" },
        { "Client: Lakemont Surgical Center", "Lakemont Surgical Center" },
        // A service or a specialty is no organisation.
        { "Pediatric Cardiology\nseen today", nullptr },
        { "Internal Medicine\nfollow up", nullptr },
        { "Provider: Internal Medicine", nullptr },
        { "PATIENT: LINDQVIST, ASTRID M      MRN", "LINDQVIST, ASTRID M" },
        { "Pt: Albrecht, Ysolde   Coll: 10/30", "Albrecht, Ysolde" },
        { "Patient: O'Brien-Hale, Mary", "O'Brien-Hale, Mary" },
        { "Name: Quist, J.", "Quist, J." },
        // A degree after the comma is no given name.
        { "Ordering: Haugland, NP", nullptr },
        // Nor is the label that follows the name.
        { "Pt: Quist, DOB: see chart", nullptr },
        { "Pt: Quist, DOB unknown", nullptr },
        // The words of a note after the label are no name.
        { "PT: ALERT, ORIENTED X3", nullptr },
        { "Patient: Stable, Afebrile overnight", nullptr },
        { "Diagnosis: Diabetes, Type 2", nullptr },
    });
}

// A clinician's dotted initials before a credential sign a note; dotted
// shorthand of doses, times and places before one is no one's.
TEST(RecordRules, InitialsBeforeACredential)
{
    check({
        { "PLAN: CONT CURRENT MGMT. Q.V., RN", "Q.V." },
        { "next dose due 2200\nz.k./RN", "z.k." },
        { "signed w.t.o. rrt", "w.t.o." },
        { "E.J. RN AWARE, WILL MONITOR", "E.J." },
        { "tylenol p.r.n. MD aware", nullptr },
        { "seen at 8 a.m. RN to call back", nullptr },
        { "holds a U.S. RN license", nullptr },
        { "ICU RN aware", nullptr },
        { "Q.V. said RN", nullptr },
    });
}

// The one word after the words that sign an entry, where the line ends or a
// comma, "for" or a credential follows, is its author; roles, teams and the
// ways an entry is made are no one.
TEST(RecordRules, TheAuthorAfterTheWordsThatSignAnEntry)
{
    check({
        { "FAMILY UPDATED AT BEDSIDE.\nCHARTED BY VOSKUIJLEN", "VOSKUIJLEN" },
        { "vent wean per protocol. entered by tremaine for Dr. Pask", "tremaine" },
        { "Reviewed by Quist, RN", "Quist" },
        { "dictated by orlov", "orlov" },
        { "entered by mistake, disregard", nullptr },
        { "SIGNED BY MD", nullptr },
        { "charted by exception", nullptr },
        { "new skin tear noted by wound care", nullptr },
        { "consent signed by himself", nullptr },
        { "documented by the resident", nullptr },
    });
}
