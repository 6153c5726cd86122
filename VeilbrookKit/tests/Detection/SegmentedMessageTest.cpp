/*
 * Checks how SegmentedMessage reads HL7 v2 messages and X12 interchanges: which stretches of the
 * text it reports as identifiers, with what type, and which it reports as structure to be left as
 * written. The first tests call SegmentedMessage::of directly and compare its ranges with the
 * source text through the helpers below. The last two run the default RedactionPipeline over the
 * same kind of text and check that the output can still be split at the same delimiters. Ranges
 * are offsets into the whole input, so the helpers cut values straight from the text that was
 * passed in.
 */
#include "Detection/SegmentedMessage.h"

#include "VeilbrookKit/DelimitedFieldDetector.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <gtest/gtest.h>

#include <map>

using namespace veilbrook;

namespace {

// The adjacent literals join into one string, so a segment ends only at "\r", not where a source
// line ends. PID, for example, runs over three source lines. Several values stand in more than one
// segment on purpose: the birth date is in PID and again in IN1, and the clinician's number is in
// PV1 twice. A change to a value here has to be carried into the lists of the tests that use it.
const QString kAdt = QStringLiteral(
    "MSH|^~\\&|EPICADT|NORTHGATE MED CTR|LABSYS|LAB|20240314170241||ADT^A01^ADT_A01|MSG00017342|P|2.5.1\r"
    "EVN|A01|20240314170200\r"
    "PID|1||84412093^^^NGMC^MR~412-77-0356^^^SSA^SS~D4418822^^^MA^DL||QUILLAN^MARISOL^T||19470802|F||2106-3|"
    "418 BRACKET HILL RD^APT 2^SOMERVILLE^MA^02144^USA^H||(617)555-0193^PRN^PH~^NET^Internet^mq47@example.com|"
    "(617)555-0148^WPN^PH|ENG|M|CAT|5503318874|412770356\r"
    "NK1|1|QUILLAN^TOMAS^R|SPO^Spouse^HL70063|418 BRACKET HILL RD^^SOMERVILLE^MA^02144|(617)555-0177\r"
    "PV1|1|I|4W^412^B^NGMC||||1538294761^ABERNATHY^CORINNE^^^DR^MD|||MED||||1|||1538294761^ABERNATHY^CORINNE||"
    "V20240314-0031\r"
    "GT1|1|G77120|QUILLAN^TOMAS||418 BRACKET HILL RD^^SOMERVILLE^MA^02144|(617)555-0177||19450119|M||SPO|031-44-9187\r"
    "IN1|1|BCBS-PPO|60054|BLUE CROSS MA||||GRP-884120||||||||QUILLAN^MARISOL|SEL|19470802||||||||||||||||||"
    "XQJ904417722\r"
    "OBX|1|NM|2345-7^GLUCOSE^LN||142|mg/dL|70-99|H|||F\r"
    "NTE|1||Called to Dr. Nakashima at 0712\r");

// The text of each identifier, with its type's identifier.
std::multimap<QString, QString> identifiers(const QString& text)
{
    // A multimap, because the same text can be found at several places and each find has to be
    // kept. Entries with equal keys stay in the order they were added, which is the order
    // identifiers() gives them.
    std::multimap<QString, QString> out;
    const auto message = SegmentedMessage::of(text, {});
    // Text that is not read as a message gives an empty map, so expectFound reports its values as
    // missing. A check that a value is absent would pass on such a text too, so it needs a check
    // beside it that something was found.
    if (message)
        for (const auto& id : message->identifiers())
            out.emplace(text.mid(id.range.start, id.range.length()), id.type.identifier());
    return out;
}

// Each value is found, with the type's identifier given.
void expectFound(
    const std::multimap<QString, QString>& found, const std::vector<std::pair<const char*, const char*>>& expected)
{
    // The check goes one way: each listed value must be found, but a value found beyond the list
    // is no failure. Tests that care about extra finds count them on their own.
    for (const auto& [value, type] : expected) {
        const auto range = found.equal_range(QString::fromUtf8(value));
        // Must be fatal, since the next line dereferences range.first, which points at no matching
        // entry when the range is empty. It leaves only this helper; the calling test goes on.
        ASSERT_NE(range.first, range.second) << value;
        // Compares the first entry of the value only. Where a text is found at two places under
        // different types, the one added first decides.
        EXPECT_EQ(range.first->second, QString::fromUtf8(type)) << value;
    }
}

// True when the first place of `part` lies wholly inside one structure range. A part covered by
// two ranges that merely touch gives false, so a long part such as "ADT^A01^ADT_A01" also checks
// that codes and the delimiters between them form one unbroken range. Ends are exclusive, hence
// <=.
bool kept(const SegmentedMessage& message, const QString& text, const QString& part)
{
    // An absent part gives -1, which no range starting at 0 or later can reach, so the answer is
    // false and not an error.
    const qsizetype at = text.indexOf(part);
    for (const TextRange& r : message.structure())
        if (r.start <= at && at + part.size() <= r.end)
            return true;
    return false;
}

} // namespace

// The keys are whole values, so the lookup of "T" matches only a find that is exactly that middle
// initial, not a letter inside another value. The patient's social security number is expected
// twice, with dashes among the coded identifiers of PID-3 and as bare digits in PID-19: the place
// or code gives the type, not the look of the digits.
TEST(SegmentedMessage, ReadsEveryPlaceOfAnHl7MessageThatNamesThePatientOrAClinician)
{
    const auto found = identifiers(kAdt);
    const std::vector<std::pair<const char*, const char*>> expected {
        { "84412093", "mrn" },
        { "412-77-0356", "ssn" },
        { "D4418822", "license" },
        { "QUILLAN", "name" },
        { "MARISOL", "name" },
        { "T", "name" },
        { "19470802", "dob" },
        { "418 BRACKET HILL RD", "address" },
        { "APT 2", "address" },
        { "SOMERVILLE", "address" },
        { "02144", "address" },
        { "(617)555-0193", "phone" },
        { "mq47@example.com", "email" },
        { "(617)555-0148", "phone" },
        { "5503318874", "account" },
        { "412770356", "ssn" },
        { "TOMAS", "name" },
        { "(617)555-0177", "phone" },
        { "1538294761", "license" },
        { "ABERNATHY", "name" },
        { "CORINNE", "name" },
        { "V20240314-0031", "mrn" },
        { "G77120", "account" },
        { "19450119", "dob" },
        { "031-44-9187", "ssn" },
        { "GRP-884120", "beneficiary" },
        { "XQJ904417722", "beneficiary" },
    };
    expectFound(found, expected);
    // Codes, the message type, the facility and the free text are no
    // identifiers of a place (the text road reads the free text).
    for (const char* notOne :
        { "ADT^A01^ADT_A01", "NORTHGATE MED CTR", "2345-7", "GLUCOSE", "mg/dL", "SPO", "MR", "SS", "PRN", "Called" })
        EXPECT_EQ(found.count(QString::fromUtf8(notOne)), 0u) << notOne;
}

TEST(SegmentedMessage, KeepsTheStructureOfAnHl7Message)
{
    const auto message = SegmentedMessage::of(kAdt, {});
    // Fatal, because the message is dereferenced from here on.
    ASSERT_TRUE(message);
    // The insurance company's name (IN1-4) is a payer's, kept with the
    // structure; so are an address's country and type code.
    for (const char* part : { "MSH", "^~\\&", "ADT^A01^ADT_A01", "MSG00017342", "2.5.1", "NORTHGATE MED CTR", "PID",
             "NK1", "OBX", "2345-7^GLUCOSE^LN", "mg/dL", "^SS~", "BLUE CROSS MA", "^USA^H|" })
        EXPECT_TRUE(kept(*message, kAdt, QString::fromUtf8(part))) << part;
    // Every delimiter of every segment is kept.
    for (const TextRange& r : message->structure())
        EXPECT_LE(r.start, r.end);
    // Adds up the bars inside the structure ranges. A bar that is left out makes the sum too low,
    // and one covered by two overlapping ranges makes it too high, so equality with the text's own
    // count tests both.
    qsizetype bars = 0;
    for (const TextRange& r : message->structure())
        for (qsizetype i = r.start; i < r.end; ++i)
            bars += kAdt.at(i) == QLatin1Char('|');
    EXPECT_EQ(bars, kAdt.count(QLatin1Char('|')));
}

// The character after "MSH" is the field separator and the ones after it are the component,
// repetition, escape and subcomponent characters, here "#" and then "*~\&". In PID the number
// therefore ends at "*", and the "^" signs behind it are ordinary characters.
TEST(SegmentedMessage, TakesItsDelimitersFromTheHeader)
{
    // Another field separator and component separator, prose before the
    // message, line feeds between segments.
    const QString text = QStringLiteral("Pasted from the interface log:\n"
                                        "MSH#*~\\&#APP#FAC#X#Y#20240101##ADT*A04#1#P#2.3\n"
                                        "PID#1##7741920*^^^H^MR##DOE*JANE##19400101\n");
    const auto found = identifiers(text);
    // Exactly one find is asked for, so a value reported twice fails as well as one that is
    // missed. The type is not checked here.
    EXPECT_EQ(found.count(QStringLiteral("7741920")), 1u);
    EXPECT_EQ(found.count(QStringLiteral("DOE")), 1u);
    EXPECT_EQ(found.count(QStringLiteral("JANE")), 1u);
    EXPECT_EQ(found.count(QStringLiteral("19400101")), 1u);
    // The prose line also shifts the message away from offset 0. Ranges counted from "MSH" would
    // cut the wrong text and fail the counts above.
    EXPECT_EQ(found.count(QStringLiteral("Pasted")), 0u);
}

// An X12 header has fixed widths, and its own characters set the separators: "*" after "ISA", "^"
// for repetitions in ISA11, ":" for components in ISA16 and "~" as the terminator. The sender and
// receiver are padded with blanks to 15 characters, but are expected under their text without the
// padding.
TEST(SegmentedMessage, ReadsAnX12ClaimByItsSeparators)
{
    const QString text = QStringLiteral(
        "ISA*00*          *00*          *ZZ*SUBMITTER01    *ZZ*RECEIVER02     *240314*1702*^*00501*000001733*0*P*:~\n"
        "GS*HC*SUBMITTER01*RECEIVER02*20240314*1702*1733*X*005010X222A1~\n"
        "NM1*IL*1*PELLEGRINO*VINCENZA*M***MI*W2284471903~\n"
        "N3*12 LANTERN CT~\n"
        "N4*QUINCY*MA*02169~\n"
        "DMG*D8*19290611*F~\n"
        "REF*SY*027448813~\n"
        "PER*IC*VINCENZA PELLEGRINO*TE*6175550166*EM*v.p@example.net~\n"
        "CLM*PCN7731904*180***11:B:1*Y*A*Y*Y~\n"
        "HI*ABK:I10*ABF:E119~\n"
        "NM1*82*1*HOLLOWAY*DESMOND****XX*1740293386~\n"
        "SV1*HC:99214*180*UN*1***1~\n");
    const auto found = identifiers(text);
    const std::vector<std::pair<const char*, const char*>> expected {
        { "PELLEGRINO", "name" },
        { "VINCENZA", "name" },
        { "W2284471903", "beneficiary" },
        { "12 LANTERN CT", "address" },
        { "QUINCY", "address" },
        { "02169", "address" },
        { "19290611", "dob" },
        { "027448813", "ssn" },
        { "VINCENZA PELLEGRINO", "name" },
        { "6175550166", "phone" },
        { "v.p@example.net", "email" },
        { "PCN7731904", "account" },
        { "HOLLOWAY", "name" },
        { "1740293386", "license" },
        { "SUBMITTER01", "account" },
        { "RECEIVER02", "account" },
    };
    expectFound(found, expected);
    const auto message = SegmentedMessage::of(text, {});
    ASSERT_TRUE(message);
    // The parts run right up to the values: "***MI*" ends where the member number begins, and
    // "*F~" starts just after the birth date. An identifier range that took in a neighbouring
    // qualifier or separator would leave one of these parts uncovered.
    for (const char* part : { "ISA*00*          *00*", "*ZZ*", "*240314*1702*^*00501*000001733*0*P*:~", "NM1*IL*1*",
             "***MI*", "HI*ABK:I10*ABF:E119~", "SV1*HC:99214*180*UN*1***1~", "DMG*D8*", "*F~", "REF*SY*" })
        EXPECT_TRUE(kept(*message, text, QString::fromUtf8(part))) << part;
}

TEST(SegmentedMessage, TypesAValueByItsPlaceOrTheQualifierBeforeIt)
{
    // Each case puts one of these two headers before its segments, because without a header there
    // is nothing to read delimiters from. Both end with their segment's terminator, so the next
    // segment can be appended directly.
    const QString hl7 = QStringLiteral("MSH|^~\\&|LIS|LAB|EHR|H|20250203||ORU^R01|9|P|2.5.1\r");
    const QString isa = QStringLiteral(
        "ISA*00*          *00*          *ZZ*SUBMITTER01    *ZZ*RECEIVER02     *240314*1702*^*00501*000001733*0*P*:~\n");
    struct Case {
        QString text;
        std::vector<std::pair<const char*, const char*>> found; // value, type identifier
    };
    // Each case lists values beside the type its place gives. In the PID case the codes MR and DL
    // make the first two repetitions mrn and license, while the third has no code and falls back
    // to mrn. In the PER case two numbers of the same shape become fax after FX and phone after
    // TE.
    const Case cases[] = {
        // The principal result interpreter: number and name are subcomponents.
        { hl7 + QStringLiteral("OBR|1|||||||||||||||||||||||||||||||1992047731&PRZYBYLSKI&ANSELM^202502031015\r"),
            { { "1992047731", "license" }, { "PRZYBYLSKI", "name" }, { "ANSELM", "name" },
                { "202502031015", "date" } } },
        // Repetitions of an identifier place take the type of their own code.
        { hl7 + QStringLiteral("PID|1||55120984^^^H^MR~D4418822^^^MA^DL~7730021\r"),
            { { "55120984", "mrn" }, { "D4418822", "license" }, { "7730021", "mrn" } } },
        // X12: the qualifier in the element before a value types it.
        { isa + QStringLiteral("PER*IC*FENELLA MARCHBANKS*FX*5035550120*EM*f.m@example.org*TE*5035550119~\n"),
            { { "FENELLA MARCHBANKS", "name" }, { "5035550120", "fax" }, { "f.m@example.org", "email" },
                { "5035550119", "phone" } } },
        { isa + QStringLiteral("NM1*85*2*ALDERWOOD FAMILY MEDICINE*****XX*1447290135~\nREF*SY*027448813~\n"),
            { { "ALDERWOOD FAMILY MEDICINE", "org" }, { "1447290135", "license" }, { "027448813", "ssn" } } },
        // A value holding the repetition separator is read in its parts.
        { isa + QStringLiteral("NM1*IL*1*PELLEGRINO^ROSSI*VINCENZA****MI*W2284471903~\n"),
            { { "PELLEGRINO", "name" }, { "ROSSI", "name" }, { "VINCENZA", "name" },
                { "W2284471903", "beneficiary" } } },
        { isa
                + QStringLiteral(
                    "CLP*PCN7731904*1*180*120**MC*CLM9920417~\nBPR*I*120*C*ACH*CCP*01*011000015*DA*4471902*X~\n"),
            { { "PCN7731904", "account" }, { "CLM9920417", "account" }, { "4471902", "account" } } },
        // An enrolment: its reference, the parties named by their role and
        // their ids; the plan's line and its description are codes.
        { isa
                + QStringLiteral("BGN*00*ENR4471-0092*20251201*0815****2~\nN1*P5*ORCHARD GATE FOUNDRY*FI*83-4471902~\n"
                                 "N1*IN*LARKSPUR MUTUAL*FI*31-8820417~\nHD*021**HLT*SILVER HMO*FAM~\n"),
            { { "ENR4471-0092", "account" }, { "ORCHARD GATE FOUNDRY", "org" }, { "83-4471902", "account" },
                { "LARKSPUR MUTUAL", "org" }, { "31-8820417", "account" } } },
        // A remittance's trace: the check or transfer number, not the payer's id.
        { isa + QStringLiteral("TRN*1*EFT77120458*1931188204~\n"), { { "EFT77120458", "account" } } },
        // An appointment: its numbers, the filler's contact and the booked staff.
        { hl7
                + QStringLiteral("SCH|APT7730218|APT7730219|||||FU^Follow-up|FOLLOWUP|30|MIN|^^30^202509151330|||||"
                                 "SCH118^PAQUETTE^LUDIVINE|(503)555-0161|||ENT4^OYAMA^KEI|||||||ORD55120\r"
                                 "AIP|1||1649302817^THIBODEAUX^AMBROISE^^^DR|ATTENDING\r"),
            { { "APT7730218", "account" }, { "APT7730219", "account" }, { "SCH118", "license" }, { "PAQUETTE", "name" },
                { "LUDIVINE", "name" }, { "(503)555-0161", "phone" }, { "OYAMA", "name" }, { "ORD55120", "account" },
                { "1649302817", "license" }, { "THIBODEAUX", "name" } } },
        // An observation of the patient's age over 89, by its code or its text.
        { hl7 + QStringLiteral("OBX|1|NM|30525-0^Age^LN||97|a|||||F\rOBX|2|ST|^AGE - REPORTED||102|a|||||F\r"),
            { { "97", "age" }, { "102", "age" } } },
        // The instrument of an observation; the placer's and the filler's
        // numbers of a specimen.
        { hl7
                + QStringLiteral("OBX|1|TX|664-3^GRAM STAIN^LN||GPC in clusters||||||P|||202602102215||MT4471^TREVINO^"
                                 "MARISELA||BACTEC-FX-0217\rSPM|1|26-MB-000918-1^SPC7741902||BLD^Blood\r"),
            { { "202602102215", "date" }, { "MT4471", "license" }, { "TREVINO", "name" }, { "MARISELA", "name" },
                { "BACTEC-FX-0217", "device" }, { "26-MB-000918-1", "account" }, { "SPC7741902", "account" } } },
        // A document's header: its dates, the transcriptionist, its numbers and file.
        { hl7
                + QStringLiteral("TXA|1|CN|TX|20250812|1306584729^ESPINOZA^GRACIELA||20250811|20250812|||TR77^"
                                 "LOMBARD^ISOLDE|DOC-88120455|DOC-88120400|||consult_nakagawa_0812.rtf|AU\r"),
            { { "20250812", "date" }, { "20250811", "date" }, { "ESPINOZA", "name" }, { "TR77", "license" },
                { "LOMBARD", "name" }, { "DOC-88120455", "account" }, { "DOC-88120400", "account" },
                { "consult_nakagawa_0812.rtf", "account" } } },
    };
    for (const Case& c : cases) {
        const auto found = identifiers(c.text);
        expectFound(found, c.found);
        const auto message = SegmentedMessage::of(c.text, {});
        // Unlike a failure inside expectFound, this one ends the whole test, so the cases after it
        // are not run.
        ASSERT_TRUE(message);
        // Codes and amounts beside the values stay as written.
        for (const char* code : { "ORU^R01", "XX", "*IC*", "*FX*", "*MC*", "*120*", "*DA*", "*SY*", "TRN*1*",
                 "*1931188204~", "FU^Follow-up|FOLLOWUP|30|MIN", "ATTENDING", "|CN|TX|", "|AU",
                 "HD*021**HLT*SILVER HMO*FAM~", "N1*P5*", "*FI*", "BGN*00*" }) {
            // One list of codes serves all the cases, and kept() is false for a part that is
            // absent, so each code is tried only where the text holds it. A misspelt code would be
            // skipped without notice.
            if (c.text.contains(QString::fromUtf8(code))) {
                EXPECT_TRUE(kept(*message, c.text, QString::fromUtf8(code))) << code;
            }
        }
    }
}

// The rows stand on both sides of the limit and of the label: 89 is an age but not over the limit,
// 91.5 is over it, and 95, 104 and 100 are over it but are not ages. "Agent used" begins with the
// letters of "Age", so matching the start of the label is not enough.
TEST(SegmentedMessage, OnlyAnAgeOverEightyNineIsAnIdentifierOfAnObservation)
{
    const QString text = QStringLiteral("MSH|^~\\&|LIS|LAB|EHR|H|20250203||ORU^R01|9|P|2.5.1\r"
                                        "OBX|1|NM|30525-0^Age^LN||89|a|||||F\r"
                                        "OBX|2|NM|2345-7^GLUCOSE^LN||95|mg/dL|||||F\r"
                                        "OBX|3|NM|8867-4^Heart rate^LN||104|/min|||||F\r"
                                        "OBX|4|NM|21612-7^AGE^LN||91.5|a|||||F\r"
                                        "OBX|5|ST|^Agent used||100|mL|||||F\r"
                                        "OBX|6|ST|^Age - Reported||93 years||||||F\r");
    const auto found = identifiers(text);
    for (const char* value : { "89", "95", "104", "100" })
        EXPECT_EQ(found.count(QString::fromUtf8(value)), 0u) << value;
    // The two expected finds also prove that the message was read, without which the zero counts
    // above would hold for any text. The second is looked up with its unit because the range
    // covers the whole field.
    EXPECT_EQ(found.count(QStringLiteral("91.5")), 1u);
    // An age written with its unit in the value is still an age.
    EXPECT_EQ(found.count(QStringLiteral("93 years")), 1u);
}

// Each text fails in its own way: nothing at all, a header name with no separator after it, a bar
// and a segment name but no header, an ISA line shorter than the 106 characters of a real header,
// and one long enough but without separators.
TEST(SegmentedMessage, TextThatIsNoMessageIsNotReadAsOne)
{
    for (const char* text : { "", "MSH", "MSH is a hormone", "Patient seen, PID 4 noted|stable", "ISA*short*header~",
             "ISA 00 then prose that is long enough to reach the width of a header but has no "
             "separators of its own at all, none" })
        EXPECT_FALSE(SegmentedMessage::of(QString::fromUtf8(text), {})) << text;
}

TEST(SegmentedMessage, TheRedactedMessageStillParses)
{
    const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    const QString redacted = pipeline.run(kAdt, OutputMode::redact).redactedText;
    // The message ends with "\r", so both lists close with an empty entry, which passes the checks
    // below as equal.
    const QStringList in = kAdt.split(QLatin1Char('\r'));
    const QStringList out = redacted.split(QLatin1Char('\r'));
    // Fatal, since the loop indexes `out` by the size of `in`. A replacement that held or
    // swallowed a "\r" would already fail here.
    ASSERT_EQ(in.size(), out.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        EXPECT_EQ(in[i].left(3), out[i].left(3));
        // Counting per segment keeps a delimiter lost in one from being balanced by one gained in
        // another. It also means that the text put in place of a value may hold none of these four
        // characters.
        for (const QChar c : { QLatin1Char('|'), QLatin1Char('^'), QLatin1Char('~'), QLatin1Char('&') })
            EXPECT_EQ(in[i].count(c), out[i].count(c)) << in[i].left(3).toStdString() << " " << c.toLatin1();
    }
    // Searches the whole output, so one copy left in any segment fails, such as the clinician's
    // number in the second of its two PV1 fields.
    for (const char* gone : { "QUILLAN", "MARISOL", "84412093", "412-77-0356", "19470802", "SOMERVILLE", "02144",
             "ABERNATHY", "1538294761", "XQJ904417722", "031-44-9187" })
        EXPECT_FALSE(redacted.contains(QString::fromUtf8(gone))) << gone;
    // The last part is what follows the removed number in PID-3: the issuer and the code stay, so
    // a reader can still tell what kind of identifier stood there.
    for (const char* stays : { "ADT^A01^ADT_A01", "NORTHGATE MED CTR", "2345-7^GLUCOSE^LN", "^^^SSA^SS~" })
        EXPECT_TRUE(redacted.contains(QString::fromUtf8(stays))) << stays;
}

TEST(SegmentedMessage, TheRedactedInterchangeHeaderKeepsItsWidths)
{
    // Here the fourth element is filled as well, with a value that takes up its full 10
    // characters, while the sender and receiver are shorter than their 15 and padded. Both
    // situations have to come out at the old width.
    const QString header = QStringLiteral(
        "ISA*00*          *01*SECRET4471*ZZ*SUBMITTER01    *30*046118823      *240314*1702*^*00501*000001733*0*P*:~");
    // The sender stands again in GS without padding, so the search at the end of the test also
    // covers a copy outside the fixed-width header.
    const QString text = header
        + QStringLiteral("\nGS*HC*SUBMITTER01*RECEIVER02*20240314*1702*1733*X*005010X222A1~\n"
                         "NM1*IL*1*PELLEGRINO*VINCENZA*M***MI*W2284471903~\n");
    const RedactionPipeline pipeline = RedactionPipeline::makeDefault({});
    const QString redacted = pipeline.run(text, OutputMode::redact).redactedText;
    // Takes the first line only; the widths are fixed in the ISA header and not in the segments
    // after it.
    const QString out = redacted.section(QLatin1Char('\n'), 0, 0);
    ASSERT_EQ(out.size(), header.size()) << out.toStdString();
    const QStringList in = header.split(QLatin1Char('*'));
    const QStringList elements = out.split(QLatin1Char('*'));
    // A "*" inside a replacement would add an element and shift the ones after it, so the counts
    // must agree before elements are compared by index.
    ASSERT_EQ(elements.size(), in.size()) << out.toStdString();
    for (qsizetype e = 0; e < in.size(); ++e) {
        // Checked for each element, since the equal total length above would also hold if one
        // element grew by as much as another shrank. The list starts with "ISA" itself at 0, so
        // the index is the element's number in the standard.
        EXPECT_EQ(elements[e].size(), in[e].size()) << "ISA" << e;
        // Qualifiers, dates, version and control number stay as written.
        if (e != 4 && e != 6 && e != 8) {
            // Elements 4, 6 and 8 are the password, the sender and the receiver, whose text must
            // change. The rest must match exactly, the ten blanks of element 2 included.
            EXPECT_EQ(elements[e], in[e]) << "ISA" << e;
        }
    }
    for (const char* gone : { "SECRET4471", "SUBMITTER01", "046118823", "PELLEGRINO", "W2284471903" })
        EXPECT_FALSE(redacted.contains(QString::fromUtf8(gone))) << gone << " in " << redacted.toStdString();
}
