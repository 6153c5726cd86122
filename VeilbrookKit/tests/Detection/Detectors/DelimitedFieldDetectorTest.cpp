/*
 * Pins down how a detector finds personal data in structured text: delimited tables, HL7 messages,
 * clinical markup, image header dumps, letterheads and log lines. A test hands a string to the
 * detector and gets back findings, which carry a type, a value and a range into that string; the
 * expectations compare these with what the string really holds at that range. Two local helpers
 * carry that path: one runs the detector, the other cuts the covered text out again. The static
 * tables and their helper functions are tested directly too, because headers are looked up in a
 * normalised form and code values must fit a shape. The tests share no fixture, so they need no
 * order among themselves.
 */
#include "VeilbrookKit/DelimitedFieldDetector.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace veilbrook;

namespace {

// Builds a new detector for each call, so nothing kept in an instance can pass from one case to
// the next. The empty second argument is a stop token without a source, which can never ask for a
// stop, so no case here ends by cancellation.
std::vector<DetectedEntity> detect(const QString& text)
{
    return DelimitedFieldDetector().detect(DetectionInput::text(text), {});
}

// Cuts out what the finding's range covers, counted in UTF-16 units as QString counts them.
// Comparing the result with the finding's own value shows that range and value agree; a range that
// is off by a quote or a carriage return shows up here even when the value looks right.
QString textAt(const QString& text, const DetectedEntity& e)
{
    return text.mid(e.locus.range().start, e.locus.range().length());
}

} // namespace

TEST(DelimitedFieldDetector, NormalisesHeadersToLettersAndDigits)
{
    // Four spellings of one header must meet in one key: the space, underscore, hyphen, dot and
    // enclosing quotes are dropped and the letters lowered, so "Member.Id" in quotes becomes
    // "memberid".
    for (const char* header : { "Member ID", "member_id", "MEMBER-ID", "\"Member.Id\"" })
        EXPECT_EQ(DelimitedFieldDetector::normalise(QString::fromUtf8(header)), QStringLiteral("memberid")) << header;
    // Digits have to stay, since "ICD-10" would otherwise become "icd" and lose what sets it
    // apart.
    EXPECT_EQ(DelimitedFieldDetector::normalise(QStringLiteral("ICD-10")), QStringLiteral("icd10"));
    // A header of blanks alone normalises to nothing. Qt compares a null and an empty string as
    // equal, so this holds for either.
    EXPECT_EQ(DelimitedFieldDetector::normalise(QStringLiteral("  ")), QString());
}

TEST(DelimitedFieldDetector, HeaderTableHasEveryRow)
{
    const auto& columns = DelimitedFieldDetector::columns();
    // The exact count makes a lost or added header fail here, so a change to the table has to
    // change this number as well. It counts normalised keys: "Member ID" and "member_id" take one
    // place between them.
    EXPECT_EQ(columns.size(), 532u);
    // Documents and study numbers as sheets in several languages head them.
    for (const char* header : { "N° passeport", "n° permis", "carta de condução", "Personalausweis-Nr.", "Pasaporte" })
        EXPECT_EQ(columns.at(DelimitedFieldDetector::normalise(QString::fromUtf8(header))).type,
            EntityType(EntityType::Kind::license))
            << header;
    for (const char* header : { "Rand #", "Kit No.", "n.º processo", "Screening No" })
        EXPECT_EQ(columns.at(DelimitedFieldDetector::normalise(QString::fromUtf8(header))).type,
            EntityType(EntityType::Kind::mrn))
            << header;
    // A payroll sheet: the employee's number and the bank's numbers.
    for (const char* header : { "emp_id", "Employee No.", "Personalnummer" })
        EXPECT_EQ(columns.at(DelimitedFieldDetector::normalise(QString::fromUtf8(header))).type,
            EntityType(EntityType::Kind::mrn))
            << header;
    for (const char* header : { "bank_routing", "Routing Number", "bank_account" })
        EXPECT_EQ(columns.at(DelimitedFieldDetector::normalise(QString::fromUtf8(header))).type,
            EntityType(EntityType::Kind::account))
            << header;
    // From here on the keys are written as normalise leaves them, in lower case and without
    // spaces, because that is the form the table is keyed by.
    EXPECT_EQ(columns.at(QStringLiteral("clienthost")).type, EntityType(EntityType::Kind::device));
    EXPECT_EQ(columns.at(QStringLiteral("identifier")).type, EntityType(EntityType::Kind::mrn));
    EXPECT_EQ(columns.at(QStringLiteral("family")).type, EntityType(EntityType::Kind::name));
    EXPECT_EQ(columns.at(QStringLiteral("patientid")).type, EntityType(EntityType::Kind::mrn));
    // HCPCS columns carry the label "cpt", so one label serves two kinds of header. Their
    // disposition is flag where names and dates of birth get redact.
    EXPECT_EQ(columns.at(QStringLiteral("hcpcs")).type, EntityType::other(QStringLiteral("cpt")));
    EXPECT_EQ(columns.at(QStringLiteral("hcpcs")).disposition, Disposition::flag);
    EXPECT_EQ(columns.at(QStringLiteral("dx")).type, EntityType::other(QStringLiteral("icd10")));
    EXPECT_EQ(DelimitedFieldDetector::codeShapes().size(), 2u);
}

TEST(DelimitedFieldDetector, ReportsNamedColumnsOfACommaTable)
{
    // The header line takes 23 units with its line feed, so the name covers 23 to 36 and the date
    // 37 to 47. "Notes" is there to make three columns, the fewest that count as a table; it names
    // no known column, so "seen" is not reported.
    const QString text = QStringLiteral("Patient Name,DOB,Notes\nTessa Varnell,1980-02-14,seen\n");
    const auto found = detect(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].type, EntityType(EntityType::Kind::name));
    EXPECT_EQ(found[0].value, QStringLiteral("Tessa Varnell"));
    EXPECT_EQ(textAt(text, found[0]), found[0].value);
    EXPECT_EQ(found[1].type, EntityType(EntityType::Kind::dateOfBirth));
    EXPECT_EQ(textAt(text, found[1]), QStringLiteral("1980-02-14"));
    // What a table cell is given when its column is redacted: switched on, without a token label,
    // at confidence 0.9. Code columns differ, as they come back flagged and switched off.
    for (const auto& e : found) {
        EXPECT_DOUBLE_EQ(e.confidence, 0.9);
        EXPECT_EQ(e.source, DetectionSource::structuredField);
        EXPECT_EQ(e.disposition, Disposition::redact);
        EXPECT_TRUE(e.isEnabled);
        EXPECT_FALSE(e.tokenLabel.has_value());
    }
}

TEST(DelimitedFieldDetector, FallsBackToTabsWhenCommasDoNotMakeATable)
{
    // The comma attempt sees a one-field header; the tab attempt succeeds.
    const QString text = QStringLiteral("Patient Name\tDOB\tNotes\nTessa Varnell\t1980-02-14\tseen, twice\n");
    // The comma in "seen, twice" must not count once tabs are the delimiter: the row still has
    // three fields, as the header does, and only the two known columns are reported.
    const auto found = detect(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].value, QStringLiteral("Tessa Varnell"));
    EXPECT_EQ(found[1].value, QStringLiteral("1980-02-14"));
}

TEST(DelimitedFieldDetector, GivesNothingForTablesThatDoNotQualify)
{
    // Each text breaks one condition of a table. In the third, the unquoted comma makes four
    // fields against three headers, so "Tessa" would stand under DOB and the date under Notes;
    // giving nothing avoids findings with the wrong type.
    const char* cases[] = {
        "Patient Name,DOB\nTessa Varnell,1980-02-14\n", // two columns only
        "Patient Name,DOB,Notes\nTessa Varnell,1980-02-14\n", // a row too short
        "Patient Name,DOB,Notes\nVarnell, Tessa,1980-02-14,seen\n", // comma in an unquoted value
        "Colour,Size,Notes\nred,large,fine\n", // no known header
        "Patient Name,DOB,Notes\n   \n\t\n", // only blank data lines
        "Patient Name,DOB,Notes", // no data line at all
        "Patient Name|DOB\nTessa Varnell|1980-02-14\n", // two columns cut at a bar
        "Name|Dose|Route\nHeparin|5000 units|SC\n", // "Name" with no given names beside it
        "",
    };
    for (const char* text : cases)
        EXPECT_TRUE(detect(QString::fromUtf8(text)).empty()) << text;
}

TEST(DelimitedFieldDetector, QuotedValueKeepsItsDelimiterAndLosesItsQuotes)
{
    // The comma inside the first pair of quotes belongs to the value, so the row keeps three
    // fields. The second value has blanks outside its quotes, and both the blanks and the quotes
    // have to go. The header takes 24 units and the opening quote stands at 24, so the name's
    // range must be 25 to 39, inside the quotes.
    const QString text = QStringLiteral("Patient Name,City,Notes\n\"Varnell, Tessa\", \"Leeds\" ,ok\n");
    const auto found = detect(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].value, QStringLiteral("Varnell, Tessa"));
    EXPECT_EQ(textAt(text, found[0]), QStringLiteral("Varnell, Tessa"));
    EXPECT_EQ(found[1].value, QStringLiteral("Leeds"));
    EXPECT_EQ(found[1].type, EntityType(EntityType::Kind::address));
}

TEST(DelimitedFieldDetector, EmptyOrQuoteOnlyFieldsGiveNothingAndBlankLinesAreSkipped)
{
    // The first data row has an empty MRN and a name of two quotes with nothing between them; the
    // last has a name of blanks only. The two blank lines between them hold one field each, yet
    // must not count as rows that are too short, or "A-1001" would be lost with the table.
    const QString text = QStringLiteral("MRN,Patient Name,Notes\n,\"\",x\n\n  \nA-1001,  ,y\n");
    const auto found = detect(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value, QStringLiteral("A-1001"));
    EXPECT_EQ(found[0].type, EntityType(EntityType::Kind::mrn));
}

TEST(DelimitedFieldDetector, CarriageReturnLineEndsGiveTheSameFindings)
{
    // Member ID is put last on purpose: a carriage return that is not taken off the line end would
    // stick to the last value, giving "W12345\r".
    const QString lf = QStringLiteral("Notes,SSN,Member ID\nseen,123-45-6789,W12345\nagain,987-65-4321,W999\n");
    QString crlf = lf;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const auto a = detect(lf);
    const auto b = detect(crlf);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), a.size());
    // Values must match between the two texts, but ranges cannot, since each earlier line adds a
    // carriage return: the first SSN starts at 25 with line feeds and at 26 with both characters.
    // The range is therefore checked against the text it came from.
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].value, b[i].value);
        EXPECT_EQ(b[i].value, textAt(crlf, b[i]));
    }
    EXPECT_EQ(b[1].value, QStringLiteral("W12345"));
    EXPECT_EQ(b[3].value, QStringLiteral("W999"));
}

TEST(DelimitedFieldDetector, BlankLinesOfACarriageReturnFileAreSkipped)
{
    // After the split at line feeds, one blank line holds only a carriage return and the other a
    // space and a carriage return. Both must pass as blank; taken as rows, they would have one
    // field against the header's three.
    const QString text = QStringLiteral("Patient Name,DOB,Notes\r\n\r\nTessa Varnell,1980-02-14,seen\r\n \r\n");
    const auto found = detect(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].value, QStringLiteral("Tessa Varnell"));
}

TEST(DelimitedFieldDetector, CodeColumnsAreFlaggedOnlyWhenTheValueHasTheShape)
{
    // One row of a code column: its header, the cell, and the label expected. A null label means
    // that the header is known but the cell does not fit the shape, so no code may be reported.
    struct Case {
        const char* header;
        const char* value;
        const char* label; // nullptr: no finding
    };
    // The pairs mark the edges of the two shapes. "99213" and "J1234" fit the first, while "9921"
    // is one character short. A diagnosis code may start in lower case and may end in "X", as
    // "Y92.0X" does, but "E11.9U" and a first letter "U" are turned down.
    const Case cases[] = {
        { "CPT", "99213", "cpt" },
        { "CPT Code", "J1234", "cpt" },
        { "CPT", "N/A", nullptr },
        { "CPT", "9921", nullptr },
        { "Diagnosis", "E11.9", "icd10" },
        { "Dx", "e11.65", "icd10" },
        { "ICD-10", "U07.1", nullptr },
        // Upper-case W to Z are ordinary first letters of diagnosis codes.
        { "Diagnosis", "Z00.00", "icd10" },
        { "Diagnosis", "W19", "icd10" },
        { "Diagnosis", "X58", "icd10" },
        { "Diagnosis", "Y92.0X", "icd10" },
        { "Diagnosis", "E11.9U", nullptr },
        { "Diagnosis", "diabetes", nullptr },
    };
    for (const auto& c : cases) {
        // The Patient ID column gives a finding whatever the code cell holds. An empty result
        // therefore means the table was not read at all, which the assertion below tells apart
        // from a code that was turned down.
        const QString text = QStringLiteral("Visit,%1,Patient ID\nv1,%2,P-1\n")
                                 .arg(QString::fromUtf8(c.header), QString::fromUtf8(c.value));
        const auto found = detect(text);
        ASSERT_FALSE(found.empty()) << c.header << " " << c.value;
        std::optional<DetectedEntity> code;
        // Code findings have an "other" type, while the "P-1" finding is an MRN, so this test
        // picks out the code without relying on the order of the findings.
        for (const auto& e : found)
            if (e.type.isOther())
                code = e;
        if (!c.label) {
            EXPECT_FALSE(code.has_value()) << c.header << " " << c.value;
            continue;
        }
        ASSERT_TRUE(code.has_value()) << c.header << " " << c.value;
        EXPECT_EQ(code->type, EntityType::other(QString::fromUtf8(c.label)));
        // A code is reported for attention but not removed by default: it is flagged and starts
        // switched off. Its value stays as written, so "e11.65" is not raised to upper case.
        EXPECT_EQ(code->disposition, Disposition::flag);
        EXPECT_FALSE(code->isEnabled);
        EXPECT_EQ(code->value, QString::fromUtf8(c.value));
    }
}

TEST(DelimitedFieldDetector, FindingsComeLineByLine)
{
    // With three known columns, the finding for row r and column c stands at 3r + c. Index 3 is
    // thus the first cell of the second row, "Bo Park"; if findings came column by column, it
    // would be a postcode.
    const QString text = QStringLiteral("Patient Name,Zip,MRN\nAnn Lee,10001,M1\nBo Park,94110,M2\n");
    const auto found = detect(text);
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(found[0].value, QStringLiteral("Ann Lee"));
    EXPECT_EQ(found[3].value, QStringLiteral("Bo Park"));
}

TEST(DelimitedFieldDetector, NamePartColumnsAreNames)
{
    for (const char* header : { "Surname", "Last Name", "last_name", "lastName", "Family Name", "Given", "First Name",
             "Middle Name", "Maiden Name", "Nachname", "Vorname", "Apellidos", "Apellido", "Nombre", "Nom", "Prénom",
             "Cognome", "Nome", "Sobrenome" }) {
        // "Ward" and "Notes" are not known headers; they bring the table to three columns. Exactly
        // two findings, one for each row, then show that the header under test was recognised and
        // that nothing else was.
        const QString text
            = QStringLiteral("Ward,%1,Notes\nB2,Bishop,seen\nC1,Hill,seen\n").arg(QString::fromUtf8(header));
        const auto found = detect(text);
        ASSERT_EQ(found.size(), 2u) << header;
        EXPECT_EQ(found[0].type, EntityType(EntityType::Kind::name)) << header;
        EXPECT_EQ(found[0].value, QStringLiteral("Bishop")) << header;
        EXPECT_EQ(found[1].value, QStringLiteral("Hill")) << header;
    }
    // "Name" alone is as often a product's or a place's.
    EXPECT_TRUE(detect(QStringLiteral("Ward,Name,Notes\nB2,Heparin,seen\n")).empty());
}

TEST(DelimitedFieldDetector, ImageInputGivesNothing)
{
    QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
    EXPECT_TRUE(DelimitedFieldDetector().detect(DetectionInput::image(SendableImage(image)), {}).empty());
}

TEST(DelimitedFieldDetector, SharedTablesAreSafeOnConcurrentFirstUse)
{
    // Eight threads ask for the code shapes and the column table at once. They only count their
    // successes, in an atomic, and the expectation is left to the main thread.
    std::vector<std::thread> threads;
    std::atomic<int> matched { 0 };
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (DelimitedFieldDetector::matchesCodeShape(QStringLiteral("cpt"), QStringLiteral("99213"))
                && DelimitedFieldDetector::columns().contains(QStringLiteral("surname")))
                ++matched;
        });
    // Joining comes before the count is read, so that it is final, and before the vector goes
    // away, since destroying a thread that is still joinable ends the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(matched.load(), 8);
}

// A quoted value holding a line break is one field of its row, so the rows
// after it keep their columns; a stray quote in an unquoted value falls back
// to plain lines.
TEST(DelimitedFieldDetector, ReadsQuotedLineBreaksAsPartOfTheirValue)
{
    // Cut at plain line feeds, the first record would fall into a row of three fields and a row of
    // two, "again" and " later" with its quote, and the table would no longer fit its header.
    const QString text = "mrn,patient name,notes\n4471234,Tessa Varnell,\"seen\nagain, later\"\n88123,Ana Ruiz,ok\n";
    QStringList values;
    for (const DetectedEntity& e : detect(text))
        values.append(e.value);
    EXPECT_EQ(values, (QStringList { "4471234", "Tessa Varnell", "88123", "Ana Ruiz" }));

    // Here the quotes are inch marks. Paired up, the one after the first 5 would run on to the one
    // in the last row and swallow the second patient; read as plain lines, both rows have three
    // fields.
    const QString stray = "mrn,patient name,height\n4471234,Tessa Varnell,5\" 6\n88123,Ana Ruiz,6\"\n";
    values.clear();
    for (const DetectedEntity& e : detect(stray))
        values.append(e.value);
    EXPECT_EQ(values, (QStringList { "4471234", "Tessa Varnell", "88123", "Ana Ruiz" }));
}

TEST(DelimitedFieldDetector, ReadsHeadersInSixLanguagesAndSemicolonTables)
{
    struct Case {
        const char* text;
        // What the text must give, and nothing more. The identifiers are broad: DNI, codice
        // fiscale and CPF are "ssn", health insurance numbers are "beneficiary", prescription and
        // fill numbers are "account", and pharmacists' and prescribers' names or numbers are
        // "name" or "license".
        std::vector<std::pair<const char*, const char*>> found; // value, type identifier
    };
    // Cells missing from a list must stay unreported. In the research export, the first row gives
    // five findings and the second four, because the age 67 is left out where 94 is told, and the
    // event name "screening_arm_1" is left out of both.
    const Case cases[] = {
        { "Nachname;Vorname;Geburtsdatum;Straße;PLZ;Ort;KVNR\n"
          "Hüttenbrenner;Waltraud;03.11.1938;Lindenallee 14;50667;Köln;K482019374\n",
            { { "Hüttenbrenner", "name" }, { "Waltraud", "name" }, { "03.11.1938", "dob" },
                { "Lindenallee 14", "address" }, { "50667", "address" }, { "Köln", "address" },
                { "K482019374", "beneficiary" } } },
        { "nom;prénom;date de naissance;code postal;ville\nGuérin;Théodule;30/09/1944;33000;Bordeaux\n",
            { { "Guérin", "name" }, { "Théodule", "name" }, { "30/09/1944", "dob" }, { "33000", "address" },
                { "Bordeaux", "address" } } },
        { "apellidos\tnombre\tfecha de nacimiento\tDNI\nVillanueva Oroz\tRemedios\t08/05/1933\t44719203K\n",
            { { "Villanueva Oroz", "name" }, { "Remedios", "name" }, { "08/05/1933", "dob" },
                { "44719203K", "ssn" } } },
        { "cognome,nome,data di nascita,CAP,codice fiscale\nSbarbaro,Ottavio,1930-03-17,16123,SBRTTV30C17D969P\n",
            { { "Sbarbaro", "name" }, { "Ottavio", "name" }, { "1930-03-17", "dob" }, { "16123", "address" },
                { "SBRTTV30C17D969P", "ssn" } } },
        { "sobrenome;nome;data de nascimento;CPF\nTavares;Conceição;21/07/1934;318.552.907-14\n",
            { { "Tavares", "name" }, { "Conceição", "name" }, { "21/07/1934", "dob" }, { "318.552.907-14", "ssn" } } },
        { "record_id,screening_id,subject_id,arm\n1041,SCR-00917,TRIAL-042-0113,B\n",
            { { "1041", "mrn" }, { "SCR-00917", "mrn" }, { "TRIAL-042-0113", "mrn" } } },
        { "Rx #,Patient Name,Prescriber NPI,Drug\n6628143,Ignatius Fairweather,1295837460,atorvastatin\n",
            { { "6628143", "account" }, { "Ignatius Fairweather", "name" }, { "1295837460", "license" } } },
        // A quoted cell holding a line break is one cell.
        { "Nachname;Vorname;Straße\nOberdorfer;Liesel;\"Kirchgasse 7\nHinterhaus\"\n",
            { { "Oberdorfer", "name" }, { "Liesel", "name" }, { "Kirchgasse 7\nHinterhaus", "address" } } },
        // "Name" beside a column of given names is the family name.
        { "Name;Vorname;Geb.-Datum;Bemerkung\nWendelin-Schürmann;Gottfried;12.07.1931;Tochter ruft an\n",
            { { "Wendelin-Schürmann", "name" }, { "Gottfried", "name" }, { "12.07.1931", "dob" } } },
        { "N° dossier;Nom de naissance;Prénom\nD-771204;Beaulieu-Kerouac;Hortense\n",
            { { "D-771204", "mrn" }, { "Beaulieu-Kerouac", "name" }, { "Hortense", "name" } } },
        // The patient's and the study's ids, and the social security number,
        // as the five languages head them.
        { "Kennung;Studien-ID;Nachname\n118204;STU-DE-0417;Brandstätter\n",
            { { "118204", "mrn" }, { "STU-DE-0417", "mrn" }, { "Brandstätter", "name" } } },
        { "identifiant\tid étude\tnom\tn° sécu\nFR-44120\tETU-07-0031\tCastagnède\t2 30 03 31 555 204 17\n",
            { { "FR-44120", "mrn" }, { "ETU-07-0031", "mrn" }, { "Castagnède", "name" },
                { "2 30 03 31 555 204 17", "ssn" } } },
        { "id_paciente;id_estudio;apellidos\nES-550912;EST-12-008;Quiñones Alba\n",
            { { "ES-550912", "mrn" }, { "EST-12-008", "mrn" }, { "Quiñones Alba", "name" } } },
        { "id paziente,id studio,cognome\nIT-77014,STD-IT-112,Caporaletti\n",
            { { "IT-77014", "mrn" }, { "STD-IT-112", "mrn" }, { "Caporaletti", "name" } } },
        { "id do paciente;id do estudo;nome próprio;número de utente\nPT-90331;EST-PT-0045;Florbela;183920471\n",
            { { "PT-90331", "mrn" }, { "EST-PT-0045", "mrn" }, { "Florbela", "name" },
                { "183920471", "beneficiary" } } },
        // Quoted headers, the French patient number, and the patient's name
        // written surname first in capitals under "Patient".
        { "\"Nom\";\"Prénom\";\"N° IPP\"\n\"N'Diaye\";\"Mamadou\";\"IPP0448133\"\n",
            { { "N'Diaye", "name" }, { "Mamadou", "name" }, { "IPP0448133", "mrn" } } },
        { "Rx Number\tPatient\tPharmacist\n6630952\tRAVENSCROFT, CUTHBERT\tT. Lindqvist RPh\n",
            { { "6630952", "account" }, { "RAVENSCROFT, CUTHBERT", "name" }, { "T. Lindqvist RPh", "name" } } },
        // A pharmacy export cut at bars.
        { "Fill#|Patient Name|DEA|NDC|Days\nRX8841207|Cornelius Abernathy-Quist|BO4471209|68180-0514-01|90\n",
            { { "RX8841207", "account" }, { "Cornelius Abernathy-Quist", "name" }, { "BO4471209", "license" } } },
        // A research export: the screening number, the initials and the age
        // at consent (only one over 89 is told).
        { "record_id,redcap_event_name,scr_no,pt_initials,age_consent,zip5\n"
          "07-0112,screening_arm_1,SCR07-3318,RTM,94,04240\n07-0115,screening_arm_1,SCR07-3324,JQP,67,04401\n",
            { { "07-0112", "mrn" }, { "SCR07-3318", "mrn" }, { "RTM", "name" }, { "94", "age" }, { "04240", "address" },
                { "07-0115", "mrn" }, { "SCR07-3324", "mrn" }, { "JQP", "name" }, { "04401", "address" } } },
        // A German admission list: postcode and town in one column, the
        // family doctor's titles stay.
        { "Fallnr.;Versicherten-Nr.;PLZ/Ort;Hausarzt\n2600418821;M771204418;80469 München;Dr. med. Lorenz\n",
            { { "2600418821", "mrn" }, { "M771204418", "beneficiary" }, { "80469 München", "address" },
                { "Lorenz", "name" } } },
        // An Italian list cut at bars, and a Brazilian one.
        { "N. nosologico|Assistito|Comune di nascita|Residenza|Tessera TEAM|Medico curante\n"
          "2026001877|ZANCHETTA LUCIANA|Feltre|Via Monte Grappa 41, Belluno|80380800301234567811|Dott.ssa Righetto\n",
            { { "2026001877", "mrn" }, { "ZANCHETTA LUCIANA", "name" }, { "Feltre", "address" },
                { "Via Monte Grappa 41, Belluno", "address" }, { "80380800301234567811", "beneficiary" },
                { "Righetto", "name" } } },
        { "Prontuário,Paciente,Idade,Cartão SUS,Bairro,Município,Responsável\n"
          "0044172,Josefa Brandão,94a,898 0012 4471 9203,Vila Tibério,Ribeirão Preto,Marcos Brandão (filho)\n",
            { { "0044172", "mrn" }, { "Josefa Brandão", "name" }, { "94a", "age" },
                { "898 0012 4471 9203", "beneficiary" }, { "Vila Tibério", "address" }, { "Ribeirão Preto", "address" },
                { "Marcos Brandão (filho)", "name" } } },
        // A remark in brackets after a title; age and sex in one column.
        { "Provider,State Lic #,CDL (transport),Age/Sex\nDustin Pelletier,NH-EMT-P-7741,NHD4471208923,M/91\n",
            { { "NH-EMT-P-7741", "license" }, { "NHD4471208923", "license" }, { "M/91", "age" } } },
        // A report's title line above its header.
        { "WORKLIST  CHEM-2  RUN 0412   02/11/2026 05:10\nAccession\tPri\tPatient\tMRN\n"
          "26-042-00418\tSTAT\tFAIRCHILD-OBI, PRUDENCE\tM00441873\n",
            { { "26-042-00418", "account" }, { "FAIRCHILD-OBI, PRUDENCE", "name" }, { "M00441873", "mrn" } } },
        // Below a title, a line of prose cut at its semicolons is no header,
        // though its last words name a column.
        { "Nursing progress note\nbed 1: hcp is the wife, consent by phone; ls coarse; afebrile, wbc down\n"
          "bed 19: crrt running; daughter reports poor intake; lasix weaned\n",
            {} },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto found = detect(text);
        // Keyed by value because the order does not matter here. Equal values would share one
        // entry, so the count further down is taken from the findings themselves.
        std::map<QString, QString> byValue;
        for (const auto& f : found)
            byValue[f.value] = f.type.identifier();
        // Looking up a missing value with the brackets adds an empty string, so a lost finding
        // fails the comparison and names its value, and the loop goes on to the next one.
        for (const auto& [value, type] : c.found)
            EXPECT_EQ(byValue[QString::fromUtf8(value)], QString::fromUtf8(type)) << c.text << " / " << value;
        // The loop above sees only what is lacking; this count catches a finding too many, such as
        // a drug or a remark.
        EXPECT_EQ(found.size(), c.found.size()) << c.text;
    }
}

TEST(DelimitedFieldDetector, ReadsAnHl7MessageByThePlacesOfItsFields)
{
    // Segments end in a carriage return alone, as HL7 has them. In PID, the third field holds the
    // number, the fifth the name and the seventh the birth date. Only the first component of
    // "7741920^^^H^MR" is the number, and "DOE^JANE" gives two findings.
    const QString text = QStringLiteral("MSH|^~\\&|APP|FAC|X|Y|20240101||ADT^A01|1|P|2.5\r"
                                        "PID|1||7741920^^^H^MR||DOE^JANE||19400101\r");
    std::map<QString, QString> byValue;
    for (const auto& f : detect(text)) {
        EXPECT_EQ(f.source, DetectionSource::structuredField);
        byValue[f.value] = f.type.identifier();
    }
    // Comparing whole maps also proves what stays out: the message date 20240101 in MSH looks like
    // the birth date but stands in another place, and so is not reported.
    EXPECT_EQ(byValue,
        (std::map<QString, QString> { { QStringLiteral("7741920"), QStringLiteral("mrn") },
            { QStringLiteral("DOE"), QStringLiteral("name") }, { QStringLiteral("JANE"), QStringLiteral("name") },
            { QStringLiteral("19400101"), QStringLiteral("dob") } }));
}

// A clinical document's markup: the name and address elements and the
// extension of an identifier are found by what they hold, the scheme of an
// identifier and the elements of codes stay; an image header dumped as text:
// names, dates, ages over 89 and study ids by their value representation,
// numbers, places and devices by their tag, codes and class ids stay.
TEST(DelimitedFieldDetector, ReadsMarkupElementsAndHeaderDumpsByWhatTheyHold)
{
    struct Case {
        const char* text;
        std::map<QString, EntityType> found; // every finding, by the text it covers
    };
    using Kind = EntityType::Kind;
    // Some limits are easy to miss. The blanks around "88 Sorrel Bend Way" are outside its range,
    // and the state "ID" stays while city and postcode are found. An identifier's extension is an
    // MRN whatever its root. In a header dump, "Haldorsen^Ingeborg" is one finding, unlike a name
    // in HL7, and 093Y is told where 045Y is not.
    const Case cases[] = {
        { "<name use=\"L\"><given>Ottoline</given><given qualifier=\"CL\">Maud</given><family>Fenwick-Aldous</family>"
          "</name>",
            { { "Ottoline", Kind::name }, { "Maud", Kind::name }, { "Fenwick-Aldous", Kind::name } } },
        { "<addr><streetAddressLine> 88 Sorrel Bend Way </streetAddressLine><city>Nampa</city><state>ID</state>"
          "<postalCode>83651</postalCode></addr>",
            { { "88 Sorrel Bend Way", Kind::address }, { "Nampa", Kind::address }, { "83651", Kind::address } } },
        { "<id root=\"2.16.840.1.113883.4.1\" extension=\"447-20-9183\"/>\n<id extension=\"MRN-7741209\" root=\"x\"/>",
            { { "447-20-9183", Kind::mrn }, { "MRN-7741209", Kind::mrn } } },
        // Empty elements, names of elements that only start alike, codes.
        { "<given/><given></given><givenName>x</givenName><cityCode>BOI</cityCode>"
          "<code code=\"F\" codeSystem=\"2.16.840.1.113883.5.1\"/><id root=\"2.16.840.1.113883.19\"/>",
            {} },
        { "(0010,0010) PN [Haldorsen^Ingeborg]                     #  18, 1 PatientName\n"
          "(0010,0030) DA [19320208]                             #   8, 1 PatientBirthDate\n"
          "(0010,1010) AS [093Y]                                 #   4, 1 PatientAge\n"
          "(0010,1010) AS [045Y]                                 #   4, 1 PatientAge\n"
          "(0010,0040) CS [F]                                      #   2, 1 PatientSex\n"
          "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]             #  26, 1 SOPClassUID\n"
          "(0020,000d) UI [1.2.840.113619.2.55.3.6046.971]       #  30, 1 StudyInstanceUID\n"
          "(0008,0050) SH [ACC25111700412]                        #  14, 1 AccessionNumber\n"
          "(0018,1000) LO [SN77120443]                            #  10, 1 DeviceSerialNumber\n"
          "(0008,1030) LO [CT HEAD W/O]                           #  12, 1 StudyDescription\n",
            { { "Haldorsen^Ingeborg", Kind::name }, { "19320208", Kind::date },
                { "093Y", EntityType::other(QStringLiteral("age")) },
                { "1.2.840.113619.2.55.3.6046.971", Kind::account }, { "ACC25111700412", Kind::account },
                { "SN77120443", Kind::device } } },
        // Lines that only open alike are no elements.
        { "(0010,0010) is the tag of the name\n(see page 4) PN [x]\n", {} },
        // The organisation an author represents, its name written out.
        { "<representedOrganization><name>Snake River Geriatric Associates</name></representedOrganization>",
            { { "Snake River Geriatric Associates", EntityType::other(QStringLiteral("ORG")) } } },
        // A letterhead on one of the first three lines: alone, before a run
        // of blanks, a bar or a comma.
        { "BRAMBLE FAMILY PHARMACY   14 Kestrel Sq, Greeley CO\nRx# 2284417\n",
            { { "BRAMBLE FAMILY PHARMACY", EntityType::other(QStringLiteral("ORG")) } } },
        { "EXPLANATION OF BENEFITS\nQuillstone Mutual Health   PO Box 4471\n",
            { { "Quillstone Mutual Health", EntityType::other(QStringLiteral("ORG")) } } },
        { "\nMonadnock Ridge Medical Group | 18 Elm St\n",
            { { "Monadnock Ridge Medical Group", EntityType::other(QStringLiteral("ORG")) } } },
        // A service, a group or a clinic of one word, a sentence, and a
        // letterhead below the third line are none.
        { "Outpatient Pharmacy\nBlood Group\nWound Clinic\n", {} },
        { "Called Bramble Family Pharmacy about the refill\n", {} },
        { "a\nb\nc\nHartwell Neurology Associates\n", {} },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Keyed by the covered text, not by the finding's value, so the ranges are tested as well.
        // A text found twice keeps its first type and counts once in the size.
        std::map<QString, EntityType> found;
        for (const DetectedEntity& e : detect(text))
            found.emplace(textAt(text, e), e.type);
        EXPECT_EQ(found.size(), c.found.size()) << c.text;
        for (const auto& [value, type] : c.found) {
            const auto it = found.find(value);
            // Has to be an assertion that stops the test, because the next line reads through the
            // iterator, which must not be done at the end of the map.
            ASSERT_NE(it, found.end()) << value.toStdString();
            EXPECT_EQ(it->second, type) << value.toStdString();
        }
    }
}

// A user written where a key stands, before the role a log line grants, is
// found; a key word before a role and a word before any other value are not.
TEST(DelimitedFieldDetector, FindsAUserWrittenWhereAKeyStands)
{
    struct Case {
        const char* text;
        std::vector<const char*> found;
    };
    // The value must be a whole role word: "ADMIN", "rw" and "ro" count, "adminx" and
    // "administrators" do not. The key must not be a known key word such as "role" or "group", nor
    // start with a capital as "Jsmith" does, nor be a parameter in a URL. Dots, hyphens and digits
    // belong to a user's name.
    const Case cases[] = {
        { "app[2231]: login jsmith=admin ok", { "jsmith" } },
        { "user j.okafor-bell=reader granted by mtorvald2=ADMIN", { "j.okafor-bell", "mtorvald2" } },
        { "acl: [qhardcastle=rw, vmarchetti=ro]", { "qhardcastle", "vmarchetti" } },
        { "role=admin group=ops user_type=guest", {} },
        { "debug=true retry=1 level=error mode=adminx", {} },
        { "url=https://x.example/?a=admin", {} },
        { "Jsmith=admin", {} },
        { "x jsmith=administrators", {} },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QStringList found;
        // Only the key is covered, without "=" and the role: in the first case that is 17 to 23,
        // "jsmith". The lists are compared in order, so a user reported twice or out of turn fails
        // as well.
        for (const DetectedEntity& e : detect(text)) {
            found << textAt(text, e);
            EXPECT_EQ(e.type, EntityType(EntityType::Kind::name)) << c.text;
        }
        QStringList expected;
        for (const char* value : c.found)
            expected << QString::fromUtf8(value);
        EXPECT_EQ(found, expected) << c.text;
    }
}
