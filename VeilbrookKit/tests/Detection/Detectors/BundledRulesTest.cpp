// The shipped rules: each rule's real identifiers, and the near misses it must leave alone.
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

// The values found as `identifier` (redacted findings only, or flagged ones).
QStringList found(const QString& text, const QString& identifier, Disposition disposition = Disposition::redact)
{
    QStringList values;
    for (const auto& f : bundled().detect(DetectionInput::text(text), {}))
        if (f.type.identifier() == identifier && f.disposition == disposition)
            values << f.value;
    values.removeDuplicates();
    return values;
}

struct Case {
    const char* text;
    const char* identifier;
    const char* value; // nullptr: nothing of that type may be found
};

void check(const std::vector<Case>& cases, Disposition disposition = Disposition::redact)
{
    for (const Case& c : cases) {
        const QStringList values = found(QString::fromUtf8(c.text), c.identifier, disposition);
        EXPECT_EQ(values.join(" | ").toStdString(), c.value ? c.value : "") << c.text;
    }
}

} // namespace

TEST(BundledRules, SocialSecurityNumbers)
{
    check({
        { "SSN 123-45-6789, MRN: 00412345", "ssn", "123-45-6789" },
        { "ss no 078 05 1120 on file", "ssn", "078 05 1120" },
        { "Social Security number is 219099999.", "ssn", "219099999" },
        { "SSN: 4110-2344", "ssn", "4110-2344" },
        { "ref 123-45-67890", "ssn", nullptr }, // too long
        { "call 555-123-4567", "ssn", nullptr }, // a phone number
        { "on 2023-01-15", "ssn", nullptr }, // a date
        { "id 000-12-3456 or 666-12-3456", "ssn", nullptr }, // never issued
        { "part 123-45-6789-2", "ssn", nullptr }, // part of a longer code
        { "acct 123 45 6789 0123", "ssn", nullptr }, // its own separator goes on to another group
        { "6879\t123-45-6789 3?", "ssn", "123-45-6789" }, // other numbers beside it stand apart
        { "seen 123.45.6789 2 days", "ssn", "123.45.6789" },
    });
}

TEST(BundledRules, MedicalRecordNumbers)
{
    check({
        { "MRN: 00412345", "mrn", "00412345" }, { "mrn#A1234567 admitted", "mrn", "A1234567" },
        { "Medical Record Number: 55-0123-88", "mrn", "55-0123-88" }, { "Patient ID 884421", "mrn", "884421" },
        { "chart no. 7742019", "mrn", "7742019" }, { "MRN 12", "mrn", nullptr }, // too short to be a record number
        { "record of 3 visits in 2019", "mrn", nullptr }, { "He has 12345 reasons", "mrn", nullptr }, // no label
    });
}

TEST(BundledRules, BeneficiaryIdentifiers)
{
    check({
        { "Medicare 1EG4-TE5-MK73 on card", "beneficiary", "1EG4-TE5-MK73" },
        { "MBI 1EG4TE5MK73", "beneficiary", "1EG4TE5MK73" },
        { "Member ID: XYZ123456789", "beneficiary", "XYZ123456789" },
        { "policy number W4455667", "beneficiary", "W4455667" },
        { "code 1EG4-TE5-MK7", "beneficiary", nullptr }, // one character short
        { "code 1SG4TE5MK73", "beneficiary", nullptr }, // S never appears in an identifier
        { "member of 12 groups", "beneficiary", nullptr },
    });
}

TEST(BundledRules, AccountNumbers)
{
    check({
        { "card 4454 7945 1139 0933 expired", "account", "4454 7945 1139 0933" },
        { "amex 3782-822463-10005", "account", "3782-822463-10005" },
        { "card 630427373398 lost", "account", "630427373398" },
        { "IBAN GB85QZXO20740530696990 please", "account", "GB85QZXO20740530696990" },
        { "IBAN DE89 3704 0044 0532 0130 00", "account", "DE89 3704 0044 0532 0130 00" },
        { "Acct #: 00123-45678", "account", "00123-45678" },
        { "account number is 99887766", "account", "99887766" },
        { "pi is 3.14159265358979", "account", nullptr }, // decimals
        { "order 12345678901", "account", "12345678901" }, // an order number
        { "size A4 1234", "account", nullptr },
    });
}

TEST(BundledRules, LicencesAndVehicles)
{
    check({
        { "My driver's license number is F162823540116", "license", "F162823540116" },
        { "DL# D1234567", "license", "D1234567" },
        { "DEA number: AB1234563", "license", "AB1234563" },
        { "license 12", "license", nullptr },
        { "a licensed nurse since 2001", "license", nullptr },
    });
    check({
        { "VIN 1HGCM82633A004352 towed", "vehicle", "1HGCM82633A004352" },
        { "license plate: 7ABC123", "vehicle", "7ABC123" },
        { "code 1HGCM82633A00435", "vehicle", nullptr }, // 16 characters
        { "token ABCDEFGHJKLMNPRST", "vehicle", nullptr }, // no digit
        { "the plate was hot", "vehicle", nullptr },
    });
}

TEST(BundledRules, DevicesAndAddresses)
{
    check({
        { "MAC 00:1A:2B:3C:4D:5E connected", "device", "00:1A:2B:3C:4D:5E" },
        { "UDI (01)00884838038452(17)250101(10)A123", "device", "(01)00884838038452(17)250101(10)A123" },
        { "Serial No: SN-48213-X9", "device", "SN-48213-X9" },
        { "pacemaker serial PJN123456", "device", "PJN123456" },
        { "time 10:30:45", "device", nullptr },
        { "serial killer", "device", nullptr },
    });
    check({
        { "IP 192.168.0.1 blocked", "ip", "192.168.0.1" },
        { "from 2001:db8::ff00:42:8329 today", "ip", "2001:db8::ff00:42:8329" },
        { "link fe80::1%eth0 up", "ip", "fe80::1%eth0" },
        { "loopback ::1 only", "ip", "::1" },
        { "full 6e40:4041:c617:e898:c11:40d2:c669:2eb4", "ip", "6e40:4041:c617:e898:c11:40d2:c669:2eb4" },
        { "multicast ff02::1 and unique fd00::1", "ip", "ff02::1 | fd00::1" },
        { "version 1.2.3.4.5", "ip", nullptr },
        { "bad 256.1.1.1", "ip", nullptr },
        { "at 12:30:45", "ip", nullptr },
        { "C++ std::vector", "ip", nullptr },
    });
}

TEST(BundledRules, FaxDatesOfBirthAndPostalCodes)
{
    check({
        { "Fax: (555) 123-4567 ext 12.", "fax", "(555) 123-4567 ext 12" },
        { "fax +44 20 7946 0958", "fax", "+44 20 7946 0958" },
        { "phone (555) 123-4567", "fax", nullptr },
        { "faxed 3 pages", "fax", nullptr },
    });
    check({
        { "DOB: 03/14/1962, seen today", "dob", "03/14/1962" },
        { "born on March 3rd, 1955 in Ohio", "dob", "March 3rd, 1955" },
        { "Date of Birth: 14 Mar 1960", "dob", "14 Mar 1960" },
        { "D.O.B. 1962-03-14", "dob", "1962-03-14" },
        { "seen 03/14/2022", "dob", nullptr },
        { "born in 1960", "dob", nullptr },
    });
    check({
        { "Springfield, IL 62704-1234", "address", "62704-1234" },
        { "Austin TX 78701 USA", "address", "78701 | 78701 USA" }, // the code, and the code with its country
        { "ZIP: 394 13", "address", "394 13" },
        { "Halifax NS B0J 2H0", "address", "B0J 2H0" },
        { "London SW1A 1AA", "address", "SW1A 1AA" },
        // After the state, the separator of a card's or a message's fields.
        { "ADR;TYPE=HOME:;;88 Fennel Way;Bend;OR;97701;USA", "address", "97701" },
        { "^^Provo^UT^84604^USA", "address", "84604" },
        { "it costs 62704 dollars", "address", nullptr },
    });
}

TEST(BundledRules, NumbersThatAreOftenSomethingElseAreOnlyFlagged)
{
    check(
        {
            { "it costs 62704 dollars", "address", "62704" },
            { "pi 3.14159", "address", nullptr },
        },
        Disposition::flag);
    // A bare nine-digit number has an SSN's shape and is covered as one.
    check({
        { "ref 123456789 today", "ssn", "123456789" },
        { "ref 987654321", "ssn", nullptr },
        { "ref 987654321", "mrn", "987654321" },
    });
}

TEST(BundledRules, HostileInputNeitherFailsNorRunsAway)
{
    // A failing rule would cost the pass every finding of the rules resource,
    // so long runs built to exhaust the matcher must still complete.
    const QStringList inputs = {
        QString(50000, QChar('7')),
        QStringLiteral("(01)12345678901234") + QStringLiteral("(10)A1").repeated(8000),
        QStringLiteral("MRN: ").repeated(10000) + QStringLiteral("A123456"),
        QStringLiteral("1:").repeated(15000),
        QStringLiteral("4111 ").repeated(10000),
    };
    for (const QString& text : inputs)
        EXPECT_NO_THROW(bundled().detect(DetectionInput::text(text), {})) << text.left(20).toStdString();
    const auto tail = bundled().detect(DetectionInput::text(inputs[2]), {});
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back().value, "A123456");
}

// A label, its value and then ordinary prose: the value is found alone, never
// with the words after it, and never with the blank before them.
TEST(BundledRules, LabelledValuesStopWhereTheProseStarts)
{
    check({
        { "The account 55512 was closed on Friday by the bank.", "account", "55512" },
        { "Claim 778812 was denied on appeal.", "account", "778812" },
        { "Billing 2024 summary attached for review.", "account", "2024" },
        { "Account 1234 5678 9012 3456 closed today", "account", "1234 5678 9012 3456" },
        { "acct: 00123-4456-X was frozen", "account", "00123-4456-X" },
        { "SSN 219099999 was verified by phone", "ssn", "219099999" },
        { "MRN: 00412345 was merged into the new chart", "mrn", "00412345" },
        { "Member ID W1234567 is active until May", "beneficiary", "W1234567" },
        { "DL D1234567 expires soon", "license", "D1234567" },
        { "Plate 7ABC123 was seen near the clinic", "vehicle", "7ABC123" },
        { "plate AB12 CDE was seen", "vehicle", "AB12 CDE" },
        { "Serial SN88412A was replaced in March", "device", "SN88412A" },
        { "Fax: 555-123-4567 was busy all day", "fax", "555-123-4567" },
        { "DOB 01/02/1980 was confirmed by the patient", "dob", "01/02/1980" },
        { "ZIP 90210 was on the form", "address", "90210" },
        { "Postal code SW1A 1AA is in London", "address", "SW1A 1AA" },
        { "postcode 1011 AB and the city", "address", "1011 AB" },
    });
}

// What follows or precedes a value never makes it vanish: a guard that
// rejects it ends the match before it instead, and a value glued to its label
// is found as well as a spaced one.
TEST(BundledRules, WhatSurroundsAValueEndsItRatherThanDroppingIt)
{
    check({
        { "Visa 4111-1111-1111-1111 2 payments", "account", "4111-1111-1111-1111" },
        { "Visa 4111 1111 1111 1111 2 payments", "account", "4111 1111 1111 1111" },
        { "Card 4012 8888 8888 1881 05/27", "account", "4012 8888 8888 1881 05/27" },
        { "amex 3782 822463 10005 3 tickets", "account", "3782 822463 10005" },
        { "paid with Visa4111111111111111 today", "account", "4111111111111111" },
        { "IBAN GB71 QRTZ 4021 8833 1290 55; BIC QRTZGB2L", "account", "GB71 QRTZ 4021 8833 1290 55" },
        { "send it to iban de44nbkr00012345678901 please", "account", "de44nbkr00012345678901" },
        { "runs 12345678 123456789012 and 1234567 9876543210987", "account", "123456789012 | 9876543210987" },
        { "years 2019 2020 2021 2022 2023", "account", nullptr }, // a row of numbers
        { "order 1234 5678 9012 3456 7890", "account", "1234 5678 9012 3456 7890" }, // an order number, whole
        { "total 3.14159265358979", "account", nullptr },
    });
    check({
        { "SSN is530594825", "ssn", "530594825" }, { "SSN 123-45-6789-2 on the form", "ssn", "123-45-6789" },
        { "seen 123 45 6789 2 days ago", "ssn", "123 45 6789" },
        { "social security number 078-051121 on file", "ssn", "078-051121" },
        { "soc sec no: 07805 1121", "ssn", "07805 1121" }, { "taxpayer id 912701234", "ssn", "912701234" },
        { "TIN: 12-3456789 (business)", "ssn", "12-3456789" }, { "ITIN 9127-01234 issued", "ssn", "9127-01234" },
        { "TIN 12345 only", "ssn", nullptr }, // too short
        { "a tin of 123456789 beans", "ssn", "123456789" }, // no label, but the shape of an SSN
    });
    check({
        { "MRN43807583", "mrn", "43807583" },
        { "MRN-12345678 admitted", "mrn", "12345678" },
        { "case 12345/2020 reopened", "mrn", "12345/2020" },
        { "encounter 123e4567-e89b-12d3-a456-426614174000 closed", "mrn", "123e4567-e89b-12d3-a456-426614174000" },
        { "mRNA1273 dose 2", "mrn", nullptr },
        { "visit 03/14/2022", "mrn", nullptr },
        { "IDs 12 and 14", "mrn", nullptr },
    });
    check({
        { "She is age 95, lives alone", "age", "95" },
        { "ages 91 and 93", "age", "91" },
        { "at age 96.", "age", "96" },
        { "age 95.5 kg", "age", nullptr },
        { "age 84", "age", nullptr },
    });
}

// Claim, case, order and reference numbers whose groups a slash joins are
// found whole after their label, even when the first group is short; a date,
// a fraction, a dose or a path after the same labels is not taken for one.
TEST(BundledRules, LabelledNumbersWhoseGroupsASlashJoins)
{
    check({
        { "Claim ref CR/2025/11842 pending", "account", "CR/2025/11842" },
        { "Case no. 2025/11842 reopened", "account", "2025/11842" },
        { "order AB/12/4471 shipped", "account", "AB/12/4471" },
        { "Reference: HR/88120/24.", "account", "HR/88120/24" },
        { "claim 778812/3 denied", "account", "778812/3" },
        { "Invoice INV/2025/0042 due", "account", "INV/2025/0042" },
        { "account 03/2024 statement", "account", nullptr },
        { "case 03/14/2024 reviewed", "account", nullptr },
        { "order 2024/03/14 placed", "account", nullptr },
        { "policy 03/2024 renewal", "account", nullptr },
        { "ref 12/5 on the vent", "account", nullptr },
        { "refill 875/125 mg twice daily", "account", nullptr },
        { "order /usr/local/bin/run", "account", nullptr },
        { "ref 7.38/41/88 on the gas", "account", nullptr },
    });
}

TEST(BundledRules, MachineAddressesInEveryCase)
{
    check({
        { "2: eth0 link/ether 3c:52:82:1a:4f:0b brd ff:ff:ff:ff:ff:ff", "device",
            "3c:52:82:1a:4f:0b | ff:ff:ff:ff:ff:ff" },
        { "Gi0/1 0012.3456.789a learned", "device", "0012.3456.789a" },
        { "EUI 00:1A:2B:FF:FE:3C:4D:5E seen", "device", "00:1A:2B:FF:FE:3C:4D:5E" },
        { "release 2021.0412.1130", "device", nullptr }, // a version
        { "at 12:30:45:10 exactly", "device", nullptr },
        { "ratio 1:2:3", "device", nullptr },
    });
    check({
        { "v6 0:0:0:0:0:FFFF:129.144.52.38 ok", "ip", "0:0:0:0:0:FFFF:129.144.52.38" },
        { "host 2001:DB8:0:0:8:800:200C:417A up", "ip", "2001:DB8:0:0:8:800:200C:417A" },
        { "peer FE80::1%ETH0 down", "ip", "FE80::1%ETH0" },
        { "addr::ffff:10.0.0.1 mapped", "ip", "::ffff:10.0.0.1" },
        { "IPV6::FFFF:192.168.0.1 mapped", "ip", "::FFFF:192.168.0.1" },
        { "reach fe80::1.", "ip", "fe80::1" },
        { "C++ std::vector and Foo::add", "ip", nullptr },
        { "version 1.2.3.4.5", "ip", nullptr },
    });
}
