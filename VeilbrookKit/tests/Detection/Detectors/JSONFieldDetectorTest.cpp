#include "VeilbrookKit/JSONFieldDetector.h"

#include <gtest/gtest.h>

#include <map>

using namespace veilbrook;

namespace {

std::vector<DetectedEntity> detect(const QString& text)
{
    return JSONFieldDetector().detect(DetectionInput::text(text), {});
}

QStringList values(const std::vector<DetectedEntity>& found)
{
    QStringList out;
    for (const auto& e : found)
        out << e.value;
    return out;
}

} // namespace

TEST(JSONFieldDetector, ReportsStringValuesOfNamedKeysBetweenTheirQuotes)
{
    const QString text = QString::fromUtf8(R"({"patient_name": "Tessa Varnell", "dob":"1980-02-14", "note": "ok"})");
    const auto found = detect(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].type, EntityType(EntityType::Kind::name));
    EXPECT_EQ(found[0].value, QStringLiteral("Tessa Varnell"));
    EXPECT_EQ(found[0].locus.range().start, text.indexOf(QStringLiteral("Tessa")));
    EXPECT_EQ(found[0].locus.range().length(), 13);
    EXPECT_EQ(found[1].type, EntityType(EntityType::Kind::dateOfBirth));
    EXPECT_EQ(found[1].value, QStringLiteral("1980-02-14"));
    for (const auto& e : found) {
        EXPECT_DOUBLE_EQ(e.confidence, 0.9);
        EXPECT_EQ(e.source, DetectionSource::structuredField);
        EXPECT_TRUE(e.isEnabled);
    }
}

TEST(JSONFieldDetector, KeysMapThroughTheHeaderNormalisation)
{
    for (const char* key : { "Patient Name", "patientName", "PATIENT-NAME", "patient.name" }) {
        const QString text = QString::fromUtf8(R"({"%1": "Ann Lee"})").arg(QString::fromUtf8(key));
        EXPECT_EQ(values(detect(text)), QStringList { QStringLiteral("Ann Lee") }) << key;
    }
    EXPECT_TRUE(detect(QString::fromUtf8(R"({"name": "Ann Lee"})")).empty());
    // A reference to the patient is no name: only its record number is covered, as a record number.
    const auto reference = detect(QString::fromUtf8(R"({"patient": "Patient/p2"})"));
    EXPECT_EQ(values(reference), QStringList { QStringLiteral("p2") });
    for (const auto& f : reference)
        EXPECT_EQ(f.type.kind(), EntityType::Kind::mrn);
    // Keys with the letters of their language, composed or with a mark of their own.
    for (const char* key : { "città", "citta\u0300", "Straße", "teléfono", "endereço", "prénom" }) {
        const QString text = QString::fromUtf8(R"({"a": {"%1": "Treviso 7"}})").arg(QString::fromUtf8(key));
        EXPECT_EQ(values(detect(text)), QStringList { QStringLiteral("Treviso 7") }) << key;
    }
}

TEST(JSONFieldDetector, NumbersAreValuesToo)
{
    const auto found = detect(QString::fromUtf8(R"({"memberId": 12345, "ssn": -12.5})"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].type, EntityType(EntityType::Kind::beneficiary));
    EXPECT_EQ(found[0].value, QStringLiteral("12345"));
    EXPECT_EQ(found[1].value, QStringLiteral("-12.5"));
}

TEST(JSONFieldDetector, ArraysGiveTheirDirectStringsAndNumbers)
{
    struct Case {
        const char* json;
        QStringList expected;
    };
    const Case cases[] = {
        { R"({"zip": ["10001", "94110"]})", { QStringLiteral("10001"), QStringLiteral("94110") } },
        { R"({"zip": [10001, -2.5, "a]b"]})",
            { QStringLiteral("10001"), QStringLiteral("-2.5"), QStringLiteral("a]b") } },
        { R"({"zip": [["10001", "94110"]]})", {} },
        { R"({"zip": [{"city": "x"}, "94110"]})", { QStringLiteral("94110"), QStringLiteral("x") } },
        // A nested array under its own identifier key gives its own values.
        { R"({"zip": ["1", {"zip": ["2", ["x"]]}, "3"]})",
            { QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2") } },
        { R"({"zip": []})", {} },
    };
    for (const auto& c : cases) {
        auto got = values(detect(QString::fromUtf8(c.json)));
        EXPECT_EQ(got, c.expected) << c.json;
    }
}

TEST(JSONFieldDetector, CodeKeysAreFlaggedOnlyForTheirShape)
{
    const auto found = detect(QString::fromUtf8(R"({"cpt": "99213", "CPT Code": "N/A", "icd10": "Z00.00"})"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].type, EntityType::other(QStringLiteral("cpt")));
    EXPECT_EQ(found[0].disposition, Disposition::flag);
    EXPECT_FALSE(found[0].isEnabled);
    EXPECT_EQ(found[1].type, EntityType::other(QStringLiteral("icd10")));
}

TEST(JSONFieldDetector, NonScalarValuesGiveNothing)
{
    for (const char* json : { R"({"ssn": null})", R"({"ssn": true})", R"({"ssn": {"a": "1"}})", R"({"ssn": ""})",
             R"({"ssn":)", R"({"ssn": )" })
        EXPECT_TRUE(detect(QString::fromUtf8(json)).empty()) << json;
}

TEST(JSONFieldDetector, EscapedQuotesStayAsWritten)
{
    const QString text = QString::fromUtf8(R"({"patient_name": "Ann \"Nan\" Lee", "mrn": "x"})");
    EXPECT_EQ(values(detect(text)), (QStringList { QString::fromUtf8(R"(Ann \"Nan\" Lee)"), QStringLiteral("x") }));
}

TEST(JSONFieldDetector, FindsKeysAnywhereButNotOverlongOnes)
{
    const QString prose = QString::fromUtf8(R"(The export said {"record": {"visit": {"mrn": "A-77"}}} and stopped.)");
    EXPECT_EQ(values(detect(prose)), QStringList { QStringLiteral("A-77") });
    const QString longKey = QStringLiteral("%1ssn").arg(QString(61, QLatin1Char('_')));
    EXPECT_EQ(values(detect(QString::fromUtf8(R"({"%1": "1"})").arg(longKey))), QStringList { QStringLiteral("1") });
    const QString tooLong = QStringLiteral("%1ssn").arg(QString(62, QLatin1Char('_')));
    EXPECT_TRUE(detect(QString::fromUtf8(R"({"%1": "1"})").arg(tooLong)).empty());
}

TEST(JSONFieldDetector, ImageInputAndEmptyTextGiveNothing)
{
    QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
    EXPECT_TRUE(JSONFieldDetector().detect(DetectionInput::image(SendableImage(image)), {}).empty());
    EXPECT_TRUE(detect(QString()).empty());
}

// A value that cannot be read to its end is not "nothing found": the detector
// did not complete, and says so, keeping what it found before.
TEST(JSONFieldDetector, ValuesThatNeverCloseLeaveTheDetectorIncomplete)
{
    for (const char* json : {
             R"({"ssn": "078051120", "zip": ["10001", "94110")",
             R"({"ssn": "078051120", "zip": ["10001", "941)",
             R"({"ssn": "078051120", "patient_name": "Tessa Varn)",
             R"({"ssn": "078051120", "zip": [ "zip": [ "zip": [)",
         }) {
        try {
            detect(QString::fromUtf8(json));
            ADD_FAILURE() << "no failure for " << json;
        } catch (const IncompleteDetection& e) {
            EXPECT_EQ(values(e.found), QStringList { QStringLiteral("078051120") }) << json;
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("not closed")) << e.what();
        }
    }
}

TEST(JSONFieldDetector, LongAndDeepValuesAreReadWhole)
{
    // A name after a hundred thousand escapes, and identifier arrays nested
    // twenty thousand deep: both read to the end, each value found once.
    const QString escaped = QStringLiteral("{\"patient_name\": \"") + QStringLiteral("\\n").repeated(100000)
        + QStringLiteral("Tessa Varnell\"}");
    const auto names = detect(escaped);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].value.endsWith(QStringLiteral("Tessa Varnell")));

    const int depth = 20000;
    const QString nested = QStringLiteral("{\"zip\": [").repeated(depth) + QStringLiteral("\"10001\"")
        + QStringLiteral("]}").repeated(depth);
    EXPECT_EQ(values(detect(nested)), QStringList { QStringLiteral("10001") });
}

TEST(JSONFieldDetector, NamePartKeysAreNames)
{
    struct Case {
        const char* json;
        QStringList expected;
    };
    const Case cases[] = {
        { R"({"name": [{"use": "official", "family": "Okonkwo", "given": ["Adaeze", "N."]}]})",
            { QStringLiteral("Okonkwo"), QStringLiteral("Adaeze"), QStringLiteral("N.") } },
        { R"({"surname": "Bishop", "firstName": "Grace"})", { QStringLiteral("Bishop"), QStringLiteral("Grace") } },
        { R"({"lastName": "Hill", "last_name": "Price", "familyName": "Rose"})",
            { QStringLiteral("Hill"), QStringLiteral("Price"), QStringLiteral("Rose") } },
        { R"({"middleName": "Hunter", "maiden": "Field", "maidenName": "Moss"})",
            { QStringLiteral("Hunter"), QStringLiteral("Field"), QStringLiteral("Moss") } },
        { R"({"nachname": "Vogel", "vorname": "Lena"})", { QStringLiteral("Vogel"), QStringLiteral("Lena") } },
        { R"({"apellidos": "Soto Ruiz", "apellido": "Soto", "nombre": "Inés"})",
            { QStringLiteral("Soto Ruiz"), QStringLiteral("Soto"), QStringLiteral("Inés") } },
        { R"({"nom": "Marchand", "prenom": "Elise"})", { QStringLiteral("Marchand"), QStringLiteral("Elise") } },
        { R"({"cognome": "Russo", "nome": "Chiara", "sobrenome": "Alves"})",
            { QStringLiteral("Russo"), QStringLiteral("Chiara"), QStringLiteral("Alves") } },
        // At any depth, and the French family name with its word for family.
        { R"({"a": {"b": [{"c": {"prenom": "Gaëlle", "nom_famille": "Rousselot"}}]}})",
            { QStringLiteral("Gaëlle"), QStringLiteral("Rousselot") } },
        { R"({"pessoa": {"primeiro_nome": "Genoveva", "nome_proprio": "Bia", "ultimo_nome": "Lacerda"}})",
            { QStringLiteral("Genoveva"), QStringLiteral("Bia"), QStringLiteral("Lacerda") } },
    };
    for (const auto& c : cases) {
        const auto found = detect(QString::fromUtf8(c.json));
        EXPECT_EQ(values(found), c.expected) << c.json;
        for (const auto& e : found)
            EXPECT_EQ(e.type, EntityType(EntityType::Kind::name)) << c.json;
    }
}

TEST(JSONFieldDetector, RecordNumbersUnderIdAreIdentifiers)
{
    struct Case {
        const char* json;
        QStringList expected; // the record numbers found, in text order
    };
    const Case cases[] = {
        // In a person's record any id is the person's.
        { R"({"id": "MRN-0043807", "patient_name": "Ann Lee"})", { QStringLiteral("MRN-0043807") } },
        { R"({"resourceType": "Patient", "id": "pat-7"})", { QStringLiteral("pat-7") } },
        { R"({"id": "b1f4c2d0-6a3e-4c1b-9f7e-2d5a8c0e1f34", "gender": "female"})",
            { QStringLiteral("b1f4c2d0-6a3e-4c1b-9f7e-2d5a8c0e1f34") } },
        // A record number wherever it stands.
        { R"({"id": "43807583"})", { QStringLiteral("43807583") } },
        { R"({"id": 43807583, "count": 2})", { QStringLiteral("43807583") } },
        { R"(Exported: {"id": "ACC 4471-22"} end)", { QStringLiteral("ACC 4471-22") } },
        // FHIR: the patient's id, its coded identifier, and references to it.
        { R"({"resourceType": "Bundle", "entry": [{"resource": {"resourceType": "Patient", "id": "pat-77812",
              "identifier": [{"system": "urn:oid:2.16.840.1.113883.4.1", "value": "8837412"}]}},
              {"resource": {"resourceType": "Observation", "id": "obs-1",
              "subject": {"reference": "Patient/pat-77812"}}}]})",
            { QStringLiteral("8837412"), QStringLiteral("pat-77812"), QStringLiteral("pat-77812") } },
        { R"({"fullUrl": "https://fhir.example.org/r4/Patient/88213", "resource": {}})", { QStringLiteral("88213") } },
        // An object that holds a person's record is a person's record too.
        { R"({"id": "case-9", "patient": {"id": "p-1", "name": "Ann Lee"}})",
            { QStringLiteral("p-1"), QStringLiteral("case-9") } },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.json);
        const auto found = detect(text);
        QStringList ids;
        for (const auto& e : found)
            if (e.type == EntityType(EntityType::Kind::mrn)) {
                ids << e.value;
                EXPECT_EQ(e.value, text.mid(e.locus.range().start, e.locus.range().length())) << c.json;
                EXPECT_TRUE(e.isEnabled) << c.json;
            }
        EXPECT_EQ(ids, c.expected) << c.json;
    }
}

// The walk over the objects passes over everything between quotes, braces
// and brackets in blocks: each is found after a stretch of any length, so
// at every place of a block, and where the text ends before a block would.
TEST(JSONFieldDetector, RecordNumbersAreFoundAfterStretchesOfEveryLength)
{
    const QString filler = QString::fromUtf8("log\u00e9 \t7:x\u4e2d,;  ok\\n=1 zz\u00fc..");
    for (qsizetype length = 0; length <= filler.size(); ++length) {
        const QString gap = filler.left(length);
        const QString text = gap + QStringLiteral(R"({"resourceType": "Patient",)") + gap
            + QStringLiteral(R"("id": "pat-77812", "link": [)") + gap + QStringLiteral(R"({"id": "MRN-0043807"})") + gap
            + QStringLiteral("]") + gap + QStringLiteral("}");
        QStringList ids;
        for (const auto& e : detect(text))
            if (e.type == EntityType(EntityType::Kind::mrn))
                ids << text.mid(e.locus.range().start, e.locus.range().length());
        ids.sort();
        EXPECT_EQ(ids, (QStringList { QStringLiteral("MRN-0043807"), QStringLiteral("pat-77812") }))
            << text.toStdString();
    }
}

TEST(JSONFieldDetector, TechnicalIdsOfOtherObjectsStay)
{
    for (const char* json : {
             R"({"resourceType": "Observation", "id": "obs-1", "status": "final"})",
             R"({"settings": [{"id": "theme", "value": "dark"}, {"id": 2, "value": "x"}]})",
             R"({"id": "b1f4c2d0-6a3e-4c1b-9f7e-2d5a8c0e1f34", "count": 1200})",
             R"({"id": "urn:uuid:b1f4c2d0-6a3e-4c1b-9f7e-2d5a8c0e1f34", "total": 3})",
             R"({"id": "9f86d081884c7d659a2feaa0c55ad015", "kind": "digest"})",
             R"({"reference": "Organization/org-55121"})",
             R"({"code": {"coding": [{"value": "8837412"}]}})",
         })
        EXPECT_TRUE(detect(QString::fromUtf8(json)).empty()) << json;
}

TEST(JSONFieldDetector, ThePartsOfAFhirPatientAreIdentifiers)
{
    const QString text = QStringLiteral(
        R"({"resourceType": "Patient", "name": [{"text": "Adaeze Okonkwo", "family": "Okonkwo"}],)"
        R"( "telecom": [{"system": "phone", "value": "+1 312 555 0187"}, {"system": "email", "value": "a.o@example.org"}],)"
        R"( "birthDate": "1931-05-22",)"
        R"( "address": [{"line": ["2231 North Fenwick Ave", "Unit 4B"], "city": "Evanston", "postalCode": "60201"}],)"
        R"( "code": {"coding": [{"system": "http://loinc.org", "code": "8480-6", "display": "Systolic"}]}})");
    std::map<QString, QString> byValue;
    for (const auto& f : detect(text))
        byValue[f.value] = f.type.identifier();
    const std::vector<std::pair<const char*, const char*>> expected { { "Adaeze Okonkwo", "name" },
        { "Okonkwo", "name" }, { "+1 312 555 0187", "phone" }, { "a.o@example.org", "email" }, { "1931-05-22", "dob" },
        { "2231 North Fenwick Ave", "address" }, { "Unit 4B", "address" }, { "Evanston", "address" },
        { "60201", "address" } };
    for (const auto& [value, type] : expected)
        EXPECT_EQ(byValue[QString::fromUtf8(value)], QString::fromUtf8(type)) << value;
    for (const char* stays : { "http://loinc.org", "8480-6", "phone", "email", "Systolic", "Patient" })
        EXPECT_EQ(byValue.count(QString::fromUtf8(stays)), 0u) << stays;
}

// A reference to a person's record is covered wherever it is written as a
// plain string, not only under "reference"; one to a record of another kind,
// or a path of more parts, stays.
TEST(JSONFieldDetector, ReferencesToAPersonsRecordAreCoveredUnderAnyKey)
{
    const QString text = QStringLiteral(
        R"({"resourceType": "Consent", "patient": {"reference": "Patient/px-4471"}, "subject": "Patient/p2",)"
        R"( "performer": "RelatedPerson/rp-88", "author": "Practitioner/dr17", "encounter": "Encounter/e5",)"
        R"( "link": "Patient/p2/_history/3", "note": "Patient/ refused", "status": "active"})");
    const QStringList found = values(detect(text));
    for (const char* covered : { "px-4471", "p2", "rp-88", "dr17" })
        EXPECT_TRUE(found.contains(QString::fromUtf8(covered))) << covered;
    for (const char* stays : { "e5", "3", "refused", "Encounter/e5", "active" })
        EXPECT_FALSE(found.contains(QString::fromUtf8(stays))) << stays;
}

// A key that is a person's name written surname first is a name, covered
// whole with its comma; keys that only look alike stay.
TEST(JSONFieldDetector, KeysThatAreNamesSurnameFirstAreNames)
{
    struct Case {
        const char* json;
        QStringList expected;
    };
    const Case cases[] = {
        { R"({"patients": {"Okafor, Chidi": {"ward": "3B"}}})", { QStringLiteral("Okafor, Chidi") } },
        { R"({"O'NEIL-BRAY, ANNE M.": 1, "van der Berg, Pieter": 2})",
            { QStringLiteral("O'NEIL-BRAY, ANNE M."), QStringLiteral("van der Berg, Pieter") } },
        // Blanks of any kind and number after the comma.
        { "{\"Okafor,  Chidi\": 1, \"Okafor,\u00a0Ada\": 2}",
            { QStringLiteral("Okafor,  Chidi"), QString::fromUtf8("Okafor,\u00a0Ada") } },
        // Column titles, values, lower-case words, numbers and lists are not names.
        { R"({"Last, First": 1, "Surname, Given Name": 2})", {} },
        { R"({"note": "Okafor, Chidi"})", {} },
        { R"({"blood pressure, sitting": 1, "Type 2, Diabetes": 2, "Smith,John": 3})", {} },
        { R"({"A, B, C": 1})", {} },
        { R"(["Okafor, Chidi", "Okafor, Chidi": 1])", {} },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.json);
        QStringList names;
        for (const auto& e : detect(text)) {
            EXPECT_EQ(e.type, EntityType(EntityType::Kind::name)) << c.json;
            EXPECT_EQ(e.value, text.mid(e.locus.range().start, e.locus.range().length())) << c.json;
            names << e.value;
        }
        EXPECT_EQ(names, c.expected) << c.json;
    }
}

// Application logs name the user and the session under keys of their own; a
// value there is covered whatever its shape.
TEST(JSONFieldDetector, KeysOfApplicationLogsNameTheirUsersAndSessions)
{
    const QString text
        = QStringLiteral(R"({"level": "error", "account": "gachterberg", "actor": "p.vanterpool", "userId": "u-4471",)"
                         R"( "sessionToken": "ab12", "access_token": "ya29.x", "logger": "mail.outbox",)"
                         R"( "claim": {"status": "rejected", "member": "SLX440918273"}})");
    std::map<QString, QString> byValue;
    for (const auto& f : detect(text))
        byValue[f.value] = f.type.identifier();
    const std::map<QString, QString> expected { { "gachterberg", "name" }, { "p.vanterpool", "name" },
        { "u-4471", "name" }, { "ab12", "account" }, { "ya29.x", "account" }, { "SLX440918273", "beneficiary" } };
    EXPECT_EQ(byValue, expected);
}

// A key that is a person's name written given name first, or surname first
// without a comma, is a name, covered whole; column titles and phrases of
// ordinary words, some of whose words are names too, stay.
TEST(JSONFieldDetector, KeysThatAreNamesInTheirOrderAreNames)
{
    const char* names[] = {
        "Chidi Okafor", // an unlisted given name before a surname
        "Maria Santos", "MARIA SANTOS", "Santos Maria", "Maria J. Santos", "Maria Del Carmen Santos",
        "Grace Okafor", // a given name that is also a word, beside a surname that is not
    };
    for (const char* name : names) {
        const QString key = QString::fromUtf8(name);
        const QString text = QStringLiteral(R"({"patients": {"%1": {"mrn": "A1", "ward": "3B"}}})").arg(key);
        QStringList found;
        for (const auto& e : detect(text))
            if (e.locus.range().start == text.indexOf(key)) {
                EXPECT_EQ(e.type, EntityType(EntityType::Kind::name)) << name;
                found << e.value;
            }
        EXPECT_EQ(found, QStringList { key }) << name;
    }
    // Written with the escapes of JSON, the key is read decoded.
    const QString escaped = QStringLiteral(R"({"Maria\u00a0Santos": 1})");
    EXPECT_EQ(values(detect(escaped)), QStringList { QStringLiteral(R"(Maria\u00a0Santos)") });

    const char* stays[] = { "Blood Pressure", "Last Name", "First Name", "Date Of Birth", "Patient Name", "Heart Rate",
        "Chief Complaint", "Given Name", "BLOOD PRESSURE", "Maria Name", "Max Price", "Max Dose", "Addison Disease",
        "Heart", "Maria", "maria santos", "Maria santos", "Maria Santos Okafor Ada Hill", "Maria Santos 2",
        "Maria_Santos" };
    for (const char* key : stays) {
        // The value of a field such as "Last Name" may be found; the key never is.
        const QString text = QStringLiteral(R"({"%1": 1})").arg(QString::fromUtf8(key));
        const qsizetype keyEnd = text.indexOf(QLatin1Char('"'), 2);
        for (const auto& e : detect(text))
            EXPECT_GE(e.locus.range().start, keyEnd) << key;
    }
}
