#include "Detection/StructuredText.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace veilbrook;

namespace {

DetectedEntity over(const QString& text, qsizetype start, qsizetype length, EntityType type = EntityType::Kind::name)
{
    return DetectedEntity::make(std::move(type), text.mid(start, length), 0.8, DetectionSource::nlTagger,
        Locus::text({ start, start + length }));
}

// A name finding over every whole-word place of each of `words`.
std::vector<DetectedEntity> namesAt(const QString& text, const QStringList& words)
{
    std::vector<DetectedEntity> out;
    for (const QString& word : words)
        for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
            const bool startsWord = at == 0 || !text.at(at - 1).isLetter();
            const bool endsWord = at + word.size() == text.size() || !text.at(at + word.size()).isLetter();
            if (startsWord && endsWord)
                out.push_back(over(text, at, word.size()));
        }
    return out;
}

QStringList covered(const QString& text, const std::vector<DetectedEntity>& found)
{
    QStringList out;
    for (const auto& f : found)
        out << text.mid(f.locus.range().start, f.locus.range().length());
    out.sort();
    return out;
}

std::vector<DetectedEntity> applied(const QString& text, std::vector<DetectedEntity> findings)
{
    const auto structure = StructuredText::of(text, {});
    EXPECT_TRUE(structure.has_value()) << text.toStdString();
    return structure ? structure->applied(std::move(findings)) : findings;
}

} // namespace

TEST(StructuredText, KeysAndPlainHeadersAreNeverCovered)
{
    struct Case {
        const char* text;
        const char* found; // the text a finding covers (its first place)
        QStringList expected; // what is covered afterwards
    };
    const Case cases[] = {
        // A finding over a key and its value keeps the value.
        { R"({"postalCode": "94110", "city": "Leeds"})", R"(postalCode": "94110)", { "94110" } },
        { R"({"postalCode": "94110"})", R"("postalCode")", {} },
        { R"({"postalCode": "94110"})", R"(postalCode)", {} },
        // Across keys: each value it reaches keeps its part.
        { R"([{"family": "Okonkwo", "given": ["Adaeze"]}])", R"(Okonkwo", "given": ["Adaeze)",
            { "Adaeze", "Okonkwo" } },
        // A key in one object and a value in the next line of a JSON lines export.
        { "{\"a\": \"x\"}\n{\"street\": \"4 Mill Lane\"}", R"(street": "4 Mill Lane)", { "4 Mill Lane" } },
        // The header of a table that names an identifier column is labels.
        { "Patient Name,Street,Town\nAda Hill,4 Mill Lane,Leeds\n", "Street,Town", {} },
        { "Patient Name,Street,Town\nAda Hill,4 Mill Lane,Leeds\n", "4 Mill Lane", { "4 Mill Lane" } },
        { "Patient Name,Street,Town\r\nAda Hill,4 Mill Lane,Leeds\r\n", "Town\r\nAda Hill", { "Ada Hill" } },
        // A first line that names no known column may be a row: what is
        // found there stays.
        { "Grace Hill,4 Mill Lane,Leeds\nAda Hill,2 Mill Lane,York\n", "Grace Hill", { "Grace Hill" } },
        // Values that spell a key are values.
        { R"({"note": "postalCode"})", "postalCode", { "postalCode" } },
        // A key that is a person's name is data, however the blank after its
        // comma is written.
        { R"({"Okafor, Chidi": {"ward": "3B"}})", "Okafor, Chidi", { "Okafor, Chidi" } },
        { R"({"Okafor,  Chidi": 1})", "Okafor,  Chidi", { "Okafor,  Chidi" } },
        { R"({"Okafor,\u00a0Chidi": 1})", R"(Okafor,\u00a0Chidi)", { R"(Okafor,\u00a0Chidi)" } },
        // So is one written given name first, or without a comma; a title
        // of ordinary words stays.
        { R"({"Chidi Okafor": {"mrn": "A1"}})", "Chidi Okafor", { "Chidi Okafor" } },
        { R"({"Maria\u00a0Santos": 1})", R"(Maria\u00a0Santos)", { R"(Maria\u00a0Santos)" } },
        { R"({"Blood Pressure": "120/80"})", "Blood Pressure", {} },
        { R"({"Patient Name": "Ada"})", "Patient Name", {} },
        // The literals are no one's data, whatever their key.
        { R"({"owner": null, "member": true})", "null", {} },
        { R"({"owner": null, "member": true})", "true", {} },
        { R"([{"guarantor": false}, {"guarantor": "Ines Duarte"}])", "false", {} },
        { R"([{"guarantor": false}, {"guarantor": "Ines Duarte"}])", "Ines Duarte", { "Ines Duarte" } },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString found = QString::fromUtf8(c.found);
        const auto at = text.indexOf(found);
        ASSERT_GE(at, 0) << c.text;
        const auto out = applied(text, { over(text, at, found.size(), EntityType::Kind::address) });
        EXPECT_EQ(covered(text, out), c.expected) << c.text;
        for (const auto& f : out)
            EXPECT_EQ(f.value, text.mid(f.locus.range().start, f.locus.range().length())) << c.text;
    }
}

TEST(StructuredText, AColumnOfNamesIsCoveredInEveryRow)
{
    struct Case {
        const char* text;
        QStringList found; // words a name tagger found
        QStringList added; // values the column adds
    };
    const Case cases[] = {
        // Surnames that are also common words, under a plain header.
        { "last,first,visits\nOkafor,Adaeze,3\nLindqvist,Marta,1\nBishop,Grace,2\nMbeki,Tomas,4\nHill,Rose,1\n"
          "Price,Hunter,1\n",
            { "Okafor", "Adaeze", "Lindqvist", "Marta", "Mbeki", "Tomas", "Grace" },
            { "Bishop", "Hill", "Hunter", "Price", "Rose" } },
        // Half of a column is enough; quoted whole names are values too.
        { "Seen,Who,Ward\n2024-03-01,\"Okafor, Adaeze\",B2\n2024-03-02,\"Bishop, Grace\",B2\n"
          "2024-03-03,\"Lindqvist, Marta\",C1\n2024-03-04,\"Hill, Rose\",C1\n",
            { "Okafor", "Adaeze", "Lindqvist", "Marta" }, { "Bishop, Grace", "Hill, Rose" } },
        // Tabs, and a first line that is a row (it holds a digit).
        { "Okafor\tAdaeze\t3\nLindqvist\tMarta\t1\nBishop\tGrace\t2\n", { "Okafor", "Lindqvist" }, { "Bishop" } },
        // The same key path in every element of a JSON array.
        { R"({"visits": [{"seenBy": "Adaeze Okafor", "room": "4"}, {"seenBy": "Marta Lindqvist", "room": "5"},
              {"seenBy": "Grace Bishop", "room": "6"}]})",
            { "Adaeze", "Okafor", "Marta", "Lindqvist", "Grace" }, { "Grace Bishop" } },
        // FHIR-style names: the families of the later entries.
        { R"({"entry": [{"name": [{"text": "Adaeze Okafor"}]}, {"name": [{"text": "Marta Lindqvist"}]},
              {"name": [{"text": "Rose Hill"}]}]})",
            { "Adaeze", "Okafor", "Marta", "Lindqvist" }, { "Rose Hill" } },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto found = namesAt(text, c.found);
        const auto out = applied(text, found);
        std::vector<DetectedEntity> added(out.begin() + std::ptrdiff_t(found.size()), out.end());
        EXPECT_EQ(covered(text, added), c.added) << c.text;
        for (const auto& f : added) {
            EXPECT_EQ(f.type, EntityType(EntityType::Kind::name));
            EXPECT_EQ(f.source, DetectionSource::structuredField);
            EXPECT_TRUE(f.isEnabled);
        }
    }
}

TEST(StructuredText, ColumnsThatAreNotMostlyNamesStayAsFound)
{
    struct Case {
        const char* text;
        QStringList found;
    };
    const Case cases[] = {
        // One name is not a column of names.
        { "last,first,count\nOkafor,Adaeze,3\nBishop,Grace,2\nHill,Rose,4\n", { "Okafor", "Adaeze" } },
        // Fewer than half.
        { "who,what,count\nAdaeze Okafor,cast,3\nMarta Lindqvist,dressing,2\nward round,splint,4\n"
          "ward round,review,4\nward round,review,4\n",
            { "Adaeze", "Okafor", "Marta", "Lindqvist" } },
        // Names inside longer values do not make their column one of names.
        { "note,count,ward\nseen by Adaeze Okafor,3,B\nseen by Marta Lindqvist,2,B\nseen by the team,4,C\n",
            { "Adaeze", "Okafor", "Marta", "Lindqvist" } },
        // A count column holds no words.
        { R"([{"name": "Adaeze Okafor", "count": 12}, {"name": "Marta Lindqvist", "count": 7}])",
            { "Adaeze", "Okafor", "Marta", "Lindqvist" } },
        // A plain header is not a row: its words are not names of the column.
        { "Name,Ward,Count\nAdaeze Okafor,B,3\nMarta Lindqvist,B,2\n", { "Adaeze", "Okafor", "Marta", "Lindqvist" } },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto found = namesAt(text, c.found);
        const auto out = applied(text, found);
        EXPECT_EQ(covered(text, out), covered(text, found)) << c.text;
    }
}

TEST(StructuredText, OnlyWholeDocumentsAndEvenTablesAreStructured)
{
    const char* unstructured[] = {
        "",
        "Seen today, doing well.\nFollow up in two weeks, sooner if worse, or call.\n",
        "one line, with, commas",
        R"({"a": 1} and then prose)",
        R"({"a": "never closed)",
        R"({"a": [1, 2})",
        R"({"a" 1})",
        R"(["a", nope])",
        "a,b,c\n1,2\n",
        // Two cells cut at a bar: prose as often as a table.
        "seen | stable\nplan | none\n",
    };
    for (const char* text : unstructured)
        EXPECT_FALSE(StructuredText::of(QString::fromUtf8(text), {}).has_value()) << text;

    const char* structured[] = {
        R"({"a": [1, -2.5e3, true, null, {"b": "c"}], "d": {}})",
        "[]",
        "{\"a\": 1}\n{\"a\": 2}\n",
        "a,b\n1,2\n\n3,4\n",
        "a\tb\tc\n1\t2\t3\n",
        "a|b|c\n1|2|3\n",
    };
    for (const char* text : structured)
        EXPECT_TRUE(StructuredText::of(QString::fromUtf8(text), {}).has_value()) << text;

    // Deeper than the cap: read as no document, so nothing is clipped.
    const int depth = StructuredText::maxDepth + 1;
    const QString deep = QStringLiteral("[").repeated(depth) + QStringLiteral("]").repeated(depth);
    EXPECT_FALSE(StructuredText::of(deep, {}).has_value());
}

TEST(StructuredText, CodeSystemsAndCodedConceptsStayAsWritten)
{
    const QString text = QStringLiteral(
        R"({"resourceType": "Condition", "code": {"coding": [{"system": "http://snomed.info/sct", "code": "38341003"}]},)"
        R"( "identifier": [{"system": "urn:oid:2.16.840.1.113883.4.1", "value": "509-31-7742"}],)"
        R"( "note": {"code": "4471902"}})");
    const auto structure = StructuredText::of(text, {});
    ASSERT_TRUE(structure);
    std::vector<DetectedEntity> found;
    for (const char* value :
        { "http://snomed.info/sct", "38341003", "urn:oid:2.16.840.1.113883.4.1", "509-31-7742", "4471902" })
        found.push_back(
            over(text, text.indexOf(QString::fromUtf8(value)), qsizetype(strlen(value)), EntityType::Kind::mrn));
    // A code beside its system and the system itself are taken out; the
    // identifier's value and a code without a system stay found.
    EXPECT_EQ(covered(text, structure->clipped(found)),
        (QStringList { QStringLiteral("4471902"), QStringLiteral("509-31-7742") }));
}

TEST(StructuredText, TheSegmentsOfAMessageAreItsStructure)
{
    const QString text = QStringLiteral("MSH|^~\\&|APP|NORTHGATE|X|Y|20240101||ADT^A01|MSG1|P|2.5\r"
                                        "PID|1||7741920^^^H^MR||DOE^JANE\r");
    const auto structure = StructuredText::of(text, {});
    ASSERT_TRUE(structure);
    // A finding over "DOE^JANE" keeps its two names and leaves the
    // separator; one over the facility or the message type goes.
    const std::vector<DetectedEntity> found { over(text, text.indexOf(QStringLiteral("DOE^JANE")), 8),
        over(text, text.indexOf(QStringLiteral("NORTHGATE")), 9),
        over(text, text.indexOf(QStringLiteral("ADT^A01")), 7) };
    EXPECT_EQ(
        covered(text, structure->clipped(found)), (QStringList { QStringLiteral("DOE"), QStringLiteral("JANE") }));
}

// The classes of program code stay as written: in full ("pkg.mod.Class"),
// and where a trace names a class of its own alone in the camel case of code;
// in a JSON log's values too. A capitalised word that is not in camel case is
// read as any text is, even when a class bears it.
TEST(StructuredText, ClassesOfProgramCodeStay)
{
    struct Case {
        const char* text;
        const char* found; // the text a finding covers
        qsizetype nth; // which place of it
        QStringList expected; // what is covered afterwards
    };
    const Case cases[] = {
        { "\tat com.acme.chart.ChartService.load(ChartService.java:12)", "ChartService", 1, {} },
        { "billing.gateway.GatewayError: rejected\n    raise GatewayError(status)", "GatewayError", 1, {} },
        { "billing.util.Helper failed\nDr. Helper was paged", "Helper", 1, { "Helper" } },
        { "billing.gateway.GatewayError: rejected\nMyGatewayError and GatewayErrors", "GatewayErrors", 0,
            { "GatewayErrors" } },
        { R"({"exception": "billing.gateway.GatewayError: x", "user": "Ann"})", "GatewayError", 0, {} },
        { R"({"note": "dr.jane.Smith called"})", "Smith", 0, { "Smith" } },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString found = QString::fromUtf8(c.found);
        qsizetype at = -1;
        for (qsizetype k = 0; k <= c.nth; ++k)
            at = text.indexOf(found, at + 1);
        ASSERT_GE(at, 0) << c.text;
        EXPECT_EQ(covered(text, applied(text, { over(text, at, found.size()) })), c.expected) << c.text;
    }
}

// The names a machine writes beside its values stay: the keys of "key=value"
// pairs, a library's function in snake case, a cookie's flags, a key in
// camel case before a colon, a syslog line's program, the properties of a
// contact or calendar card and the scheme of "mailto:". The values stay
// found, and so does what only looks like a key: a token in random case, a
// surname in camel case, a word glued to digits.
TEST(StructuredText, TheNamesAMachineWritesBesideItsValuesStay)
{
    struct Case {
        const char* text;
        const char* found; // the text a finding covers (its first place)
        QStringList expected; // what is covered afterwards
    };
    const char* log = "Nov  4 03:14:25 ehr-gw02 sudo: pam_unix(sudo:auth): authentication failure; logname=qbrandt "
                      "uid=10412 tty=/dev/pts/3\n";
    const char* card = "BEGIN:VCARD\nVERSION:3.0\nFN:Ines Halloran\nBDAY:1938-03-27\nEND:VCARD\n";
    const char* invite = "BEGIN:VEVENT\nDTSTART:20251112T143000Z\n"
                         "ATTENDEE;CN=Ines Halloran;RSVP=TRUE:mailto:ihalloran@example.org\nEND:VEVENT\n";
    const char* dump = "(0008,0020) DA [20251117]       #   8, 1 StudyDate\n"
                       "(0010,0010) PN [Haldorsen^Ingeborg]  #  18, 1 PatientName\n";
    const Case cases[] = {
        { log, "sudo", {} },
        { log, "pam_unix", {} },
        // The service and the step that library's function is called for.
        { "radpacs-02 su: pam_unix(sudo:session): session opened for user root", "sudo", {} },
        { "radpacs-02 su: pam_unix(sudo:session): session opened for user root", "session", {} },
        { log, "logname", {} },
        { log, "qbrandt", { "qbrandt" } },
        { log, "ehr-gw02", { "ehr-gw02" } },
        // The folders of the machine's own paths, a cookie domain's top level.
        { log, "dev", {} },
        { log, "pts", {} },
        { "Set-Cookie: sid=Qx81LmZp20aR; Domain=example.org; Path=/", "org", {} },
        // A form's labels before their colon, at a line's start or after blanks.
        { "Name: Wendelin Ruehl\nVersichertennr.: R229471180", "Versichertennr", {} },
        { "Anschrift: Lindenallee 14, 14467 Potsdam", "Anschrift", {} },
        { "Pt: Albrecht, Ysolde   Coll: 10/30/2025   Rec'd: 10/31/2025", "Coll", {} },
        // The security id of the system itself; a user's stays found.
        { "Subject:\n\tSecurity ID:\t\tS-1-5-18\n\tAccount Name:\t\tBVMC-RDS-04$", "S-1-5-18", {} },
        { "user=kq\n\tSecurity ID:\t\tS-1-5-21-3318827410-992041877-4471", "S-1-5-21-3318827410-992041877-4471",
            { "S-1-5-21-3318827410-992041877-4471" } },
        // An image header dumped as text: value representations and keywords.
        { dump, "StudyDate", {} },
        { dump, "DA", {} },
        { dump, "Haldorsen^Ingeborg", { "Haldorsen^Ingeborg" } },
        { "Set-Cookie: sid=Qx81LmZp20aR; Path=/; HttpOnly; Secure", "HttpOnly", {} },
        { "Set-Cookie: sid=Qx81LmZp20aR; Path=/; HttpOnly; Secure", "Secure", {} },
        { "Set-Cookie: sid=Qx81LmZp20aR; Path=/; HttpOnly; Secure", "sid=Qx81LmZp20aR", { "Qx81LmZp20aR" } },
        { "pre-authentication failed. SerialNumber: 0x1a", "SerialNumber", {} },
        { "auth ok sessionId=s_9f2KqL7x user=qhardcastle", "sessionId", {} },
        { R"({"cookie": "sid=Qx81LmZp20aR; HttpOnly", "user": "kq"})", "HttpOnly", {} },
        { card, "BDAY", {} },
        { card, "1938-03-27", { "1938-03-27" } },
        { invite, "DTSTART", {} },
        { invite, "ATTENDEE", {} },
        { invite, "Ines Halloran", { "Ines Halloran" } },
        { invite, "mailto:ihalloran@example.org", { "ihalloran@example.org" } },
        // A web address is found whole, the keys of its query and all.
        { "user=kq https://meet.example.org/j/88120447391?pwd=Zk4RmQ7xLp2W&x=1",
            "https://meet.example.org/j/88120447391?pwd=Zk4RmQ7xLp2W&x=1",
            { "https://meet.example.org/j/88120447391?pwd=Zk4RmQ7xLp2W&x=1" } },
        // Not keys.
        { "user=kq\nMacKenzie: signed the form", "MacKenzie", { "MacKenzie" } },
        { "user=kq token QWxhZGRpbkFvcGVu= seen", "QWxhZGRpbkFvcGVu", { "QWxhZGRpbkFvcGVu" } },
        { "user=kq ref A44b7Qx=", "A44b7Qx", { "A44b7Qx" } },
        { "name=Ines Halloran", "Ines Halloran", { "Ines Halloran" } },
        { "user=kq\nRoll call: Ines Halloran=present, Tomas Quist=absent", "Ines Halloran", { "Ines Halloran" } },
        { "user=kq\nROLL: INES HALLORAN=PRESENT", "INES HALLORAN", { "INES HALLORAN" } },
        { "user=kq\nLindqvist(pt) called", "Lindqvist", { "Lindqvist" } },
        // A label word that is also a name stays a name before words; a
        // user's folder is no folder of the machine.
        { "user=kq\nColl: will call back after lunch", "Coll", { "Coll" } },
        { "user=kq\nKit: ok it works now", "Kit", { "Kit" } },
        { "user=kq cd /home/qbrandt/notes", "qbrandt", { "qbrandt" } },
        { "user=kq\nthe note says Versichertennr: see card", "Versichertennr", { "Versichertennr" } },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString found = QString::fromUtf8(c.found);
        const qsizetype at = text.indexOf(found);
        ASSERT_GE(at, 0) << c.text;
        EXPECT_EQ(covered(text, applied(text, { over(text, at, found.size()) })), c.expected)
            << c.text << " / " << c.found;
    }
    // Keys are found wherever their marks stand among the units: after any number of blanks before them.
    for (int blanks = 0; blanks < 20; ++blanks) {
        const QString text = QString(blanks, u' ')
            + QStringLiteral("auth ok sessionId=s_9f2KqL7x; HttpOnly pam_unix(sshd:session) SerialNumber: 0x1a "
                             "user=qhardcastle");
        for (const char* key : { "sessionId", "HttpOnly", "pam_unix", "SerialNumber", "user" }) {
            const qsizetype at = text.indexOf(QString::fromUtf8(key));
            EXPECT_TRUE(covered(text, applied(text, { over(text, at, qsizetype(std::strlen(key))) })).isEmpty())
                << key << " after " << blanks;
        }
        const qsizetype at = text.indexOf(u"qhardcastle");
        EXPECT_EQ(covered(text, applied(text, { over(text, at, 11) })), QStringList { "qhardcastle" }) << blanks;
    }
    // Prose with "=" and ":" in it holds no key.
    for (const char* text : { "Seen today. BP 120/80, HR = 72.\nPlan: follow up.", "a == b and c != d" })
        EXPECT_FALSE(StructuredText::of(QString::fromUtf8(text), {}).has_value()) << text;
}
