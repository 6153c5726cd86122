/*
 * Finds identifying values in text whose layout says what each value is: delimited tables,
 * segmented messages, markup elements, image header dumps and letterheads. A segmented message is
 * answered from its own field positions and nothing else runs on it; other text goes through the
 * markup, header dump, letterhead and user passes and then the table reader. The table reader
 * normalises each header cell, looks it up in a fixed dictionary of column titles, and reads the
 * rows only when they have the header's width. A column's type and disposition then decide which
 * of its values are reported. The dictionaries and patterns are static locals, built once on first
 * use and only read afterwards.
 */
#include "VeilbrookKit/DelimitedFieldDetector.h"

#include "Core/IcuRegex.h"
#include "Core/UnicodeCase.h"
#include "Detection/DelimitedText.h"
#include "Detection/SegmentedMessage.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace veilbrook {

namespace {

// The pattern's text is kept beside its compiled form because codeShapes() hands out the text
// while matchesCodeShape() runs the compiled one. Both come from one table, so they can't drift
// apart.
struct CodeShape {
    QString pattern;
    IcuPattern compiled;
};

// The labels here must be spelled as the EntityType::other labels that columns() gives its flagged
// columns, since reports() looks a shape up by that label. A flagged column whose label has no
// entry reports nothing.
const std::map<QString, CodeShape>& compiledCodeShapes()
{
    static const std::map<QString, CodeShape> shapes = [] {
        // Five digits, or a letter and four digits.
        const QString cpt = QStringLiteral("^[0-9]{5}$|^[A-Za-z][0-9]{4}$");
        // A letter other than U, a digit, a digit or A/B, then optionally a
        // full stop and one to four digits or letters other than U.
        const QString icd10 = QStringLiteral("^[A-TV-Za-tv-z][0-9][0-9ABab](\\.[0-9A-TV-Za-tv-z]{1,4})?$");
        std::map<QString, CodeShape> table;
        // A pattern that fails to compile is left out of the table instead of being stored empty,
        // so the code that dereferences a found entry needs no check of its own.
        for (const auto& [label, pattern] :
            { std::pair { QStringLiteral("cpt"), cpt }, std::pair { QStringLiteral("icd10"), icd10 } })
            if (auto compiled = compileIcuPattern(pattern))
                table.emplace(label, CodeShape { pattern, std::move(compiled) });
        return table;
    }();
    return shapes;
}

// A column is redacted unless its row in the dictionary says otherwise; only the procedure and
// diagnosis code columns ask for flag.
FieldColumn column(EntityType type, Disposition disposition = Disposition::redact)
{
    return { std::move(type), disposition };
}

} // namespace

// Reduces a title to its lowercase letters and numeric characters, so "Member ID", "member_id" and
// "MEMBER-ID" all become "memberid". Accented letters are kept as they are, which is why the
// dictionary lists some titles both with and without accents. A title made only of punctuation
// becomes an empty string, which is no key.
QString DelimitedFieldDetector::normalise(const QString& header)
{
    const QString lower = fullLowercase(header);
    QString out;
    out.reserve(lower.size());
    // Steps by whole code points, not by UTF-16 units, so that a character outside the basic plane
    // is tested and copied as one piece rather than as two surrogates.
    for (qsizetype i = 0; i < lower.size();) {
        const auto [cp, width] = codePointAt(lower, i);
        // The ordinal sign in a title such as "Nº Utente" counts as alphabetic and survives,
        // giving the key "nºutente". A degree sign typed in its place is neither alphabetic nor
        // numeric and is dropped.
        if (u_hasBinaryProperty(UChar32(cp), UCHAR_ALPHABETIC) || u_getNumericValue(UChar32(cp)) != U_NO_NUMERIC_VALUE)
            out.append(lower.mid(i, width));
        i += width;
    }
    return out;
}

// Maps normalised titles to column types. A key must be written just as normalise() would produce
// it, in lowercase and without blanks or punctuation, or no header can reach it. Because emplace
// leaves an existing entry alone, a key listed twice keeps the type of its first listing.
const std::map<QString, FieldColumn>& DelimitedFieldDetector::columns()
{
    using K = EntityType::Kind;
    static const std::map<QString, FieldColumn> table = [] {
        std::map<QString, FieldColumn> t;
        // These lists may use fromLatin1 only because their keys are plain ASCII. An accented key
        // has to go through fromUtf8 or QStringLiteral; read as Latin-1, the two bytes of its
        // accented letter would become two characters and the key would never match.
        for (const char* key : { "member", "memberid", "membernumber", "memberno", "subscriberid", "policyid",
                 "policynumber", "beneficiaryid", "insuredid", "enrolleeid" })
            t.emplace(QString::fromLatin1(key), column(K::beneficiary));
        for (const char* key :
            { "mrn", "medicalrecordnumber", "medicalrecordno", "patientid", "chartnumber", "identifier" })
            t.emplace(QString::fromLatin1(key), column(K::mrn));
        for (const char* key : { "ssn", "socialsecuritynumber" })
            t.emplace(QString::fromLatin1(key), column(K::ssn));
        for (const char* key : { "dob", "dateofbirth", "birthdate" })
            t.emplace(QString::fromLatin1(key), column(K::dateOfBirth));
        for (const char* key : { "membername", "patientname", "subscribername", "beneficiaryname", "insuredname" })
            t.emplace(QString::fromLatin1(key), column(K::name));
        // The parts of a person's name, as records and forms name them in the
        // languages the detectors read. "name" alone is left out: it names
        // products, drugs and places as often as people.
        for (const char* key : { "given", "givenname", "givennames", "firstname", "forename", "forenames", "middlename",
                 "middlenames", "middleinitial", "family", "familyname", "surname", "lastname", "maiden", "maidenname",
                 "birthname", "fullname", "vorname", "nachname", "familienname", "geburtsname", "nombre", "apellido",
                 "apellidos", "primerapellido", "segundoapellido", "nom", "nomdefamille", "nomdenaissance", "prenom",
                 "nome", "cognome", "sobrenome", "apelido", "nomfamille", "nomusuel", "primeironome", "ultimonome",
                 "nomeproprio", "nombrecompleto", "apellidopaterno", "apellidomaterno", "nomcomplet", "nomecompleto",
                 "nomeecognome", "nomecognome" })
            t.emplace(QString::fromLatin1(key), column(K::name));
        t.emplace(QStringLiteral("prénom"), column(K::name));
        t.emplace(QStringLiteral("nomepróprio"), column(K::name));
        for (const char* key : { "address", "address1", "addressline1", "streetaddress", "street", "city", "town",
                 "zip", "zipcode", "postalcode", "postcode" })
            t.emplace(QString::fromLatin1(key), column(K::address));
        // The same columns as tables in German, French, Spanish, Italian and
        // Portuguese head them, and the other columns of exports and
        // research sheets that name a person or a number of theirs.
        auto rows = [&t](EntityType type, std::initializer_list<const char*> keys) {
            for (const char* key : keys)
                t.emplace(QString::fromUtf8(key), column(type));
        };
        rows(K::dateOfBirth,
            { "geburtsdatum", "gebdatum", "gebdat", "datedenaissance", "datenaissance", "datenaiss", "ddn",
                "fechadenacimiento", "fechanacimiento", "fnac", "datadinascita", "datanascita", "datadenascimento",
                "datanascimento", "birthday", "nascimento", "dtnasc", "datanasc" });
        rows(K::address,
            { "plz", "postleitzahl", "ort", "wohnort", "stadt", "strasse", "straße", "anschrift", "adresse",
                "hausnummer", "codepostal", "cp", "ville", "commune", "rue", "codigopostal", "códigopostal", "ciudad",
                "localidad", "direccion", "dirección", "calle", "domicilio", "cap", "città", "citta", "comune",
                "indirizzo", "via", "cep", "cidade", "endereco", "endereço", "morada", "rua", "address2",
                "addressline2", "streetname", "housenumber", "county", "zip5", "zip4", "plzort", "ortplz", "residenza",
                "comunediresidenza", "comunedinascita", "luogodinascita", "natoa", "natoin", "geburtsort",
                "lieudenaissance", "lugardenacimiento", "naturalidade", "logradouro", "bairro", "municipio",
                "município", "birthplace", "placeofbirth", "cityofbirth" });
        rows(K::phone,
            { "phone", "phonenumber", "telephone", "tel", "mobile", "mobilephone", "cell", "cellphone", "homephone",
                "workphone", "telefon", "telefonnummer", "handy", "mobil", "téléphone", "portable", "teléfono",
                "telefono", "móvil", "movil", "cellulare", "telefone", "celular", "telemovel", "telemóvel" });
        rows(K::email,
            { "email", "emailaddress", "mail", "courriel", "correo", "correoelectronico", "correoelectrónico" });
        // National identity and tax numbers share the type of the social security number, so
        // "dni", "codicefiscale" and "taxid" columns are reported in the same way as "ssn".
        rows(K::ssn,
            { "svnummer", "sozialversicherungsnummer", "rvnummer", "steuerid", "nir", "numerosecu", "numsecu",
                "numérodesécuritésociale", "numerodesecuritesociale", "nsécu", "nsecu", "nºsécu", "numérosécu", "sécu",
                "secu", "dni", "nie", "nif", "nss", "codicefiscale", "cf", "cpf", "rg", "taxid", "tin", "nationalid",
                "federaltaxid", "taxidnumber", "ein", "fein" });
        rows(K::beneficiary,
            { "kvnr", "versichertennummer", "versnr", "krankenversichertennummer", "tarjetasanitaria", "cip",
                "tesserasanitaria", "cns", "cartaosus", "numeroutente", "numerodeutente", "númerodeutente", "nºutente",
                "nus", "groupnumber", "groupid", "versichertennr", "cartãosus", "cartaonacionaldesaude", "tesserateam",
                "numerotessera" });
        // This type also takes the numbers that stand for a person in a study, a case or a
        // workforce, such as "subjectid", "kitnumber" and "employeeid", and not only those of a
        // medical record.
        rows(K::mrn,
            { "patientennummer", "patientenid", "fallnummer", "fallnr", "aufnahmenummer", "ipp", "nipp", "nºipp",
                "numipp", "numéroipp", "numeroipp", "numerodossier", "numérodedossier", "ndossier", "nºdossier",
                "nodossier", "numdossier", "numerohistoria", "nhistoria", "nºhistoria", "historiaclinica", "nhc",
                "numerocartella", "cartellaclinica", "prontuario", "prontuário", "numeroprontuario", "recordid",
                "subjectid", "screeningid", "studyid", "participantid", "enrollmentid", "randomizationid",
                "patientnumber", "patientno", "encounterid", "visitid", "visitnumber", "casenumber", "caseid",
                "kennung", "patientenkennung", "studienid", "studiennummer", "probandenid", "probandennummer",
                "identifiant", "idpatient", "idétude", "idetude", "numéroétude", "idpaciente", "idestudio",
                "iddelpaciente", "iddelestudio", "idpaziente", "idstudio", "codicestudio", "iddopaciente", "iddoestudo",
                "idestudo", "subjectno", "subjectnumber", "screeningno", "screeningnumber", "rand", "randno",
                "randnumber", "randomizationno", "randomizationnumber", "randomisationnumber", "kit", "kitno",
                "kitnumber", "kitid", "processo", "nprocesso", "nºprocesso", "numeroprocesso", "númerodeprocesso",
                "empid", "employeeid", "employeeno", "employeenumber", "staffid", "staffno", "personnelno",
                "personnelnumber", "personalnummer", "persnr", "scrno", "scrnum", "scrid", "screenno", "screennum",
                "nosologico", "nnosologico", "numeronosologico", "cartella", "ncartella" });
        rows(K::license,
            { "npi", "providernpi", "prescribernpi", "prescriberid", "dea", "deanumber", "licensenumber", "licenseno",
                "passport", "passportnumber", "driverslicense", "dl", "lanr", "bsnr", "rpps", "colegiado", "passportno",
                "cdl", "statelicense", "passeport", "npasseport", "numéropasseport", "permis", "npermis",
                "permisdeconduire", "pasaporte", "npasaporte", "carnetdeconducir", "permisodeconducir", "passaporto",
                "patente", "passaporte", "cartadeconducao", "cartadecondução", "personalausweis", "personalausweisnr",
                "ausweisnr", "ausweisnummer", "reisepass", "reisepassnr", "führerschein", "führerscheinnr", "lic",
                "licno", "license", "licence", "licencenumber", "licenceno", "statelic", "statelicno", "medicallicense",
                "cdlnumber", "cdlno" });
        // Order, claim and tracking numbers are grouped with bank accounts here, and so are
        // session and access tokens.
        rows(K::account,
            { "accountnumber", "accountno", "rxnumber", "rxno", "rxnbr", "rx", "fill", "fillnumber", "fillno",
                "orderid", "ordernumber", "orderno", "accession", "accessionnumber", "accessionno", "claimid",
                "claimnumber", "claimno", "trackingnumber", "ticketid", "ticketnumber", "iban", "cardnumber",
                "sessionid", "sessiontoken", "accesstoken", "refreshtoken", "authtoken", "apikey", "bankaccount",
                "bankrouting", "routingnumber", "routingno", "abanumber" });
        // A bare "account" is read as a login name and typed as a name, while "accountnumber" and
        // "accountno" above are typed as account. Role titles such as "physician", "caller" and
        // "assignedto" are here because the cell below them names a person.
        rows(K::name,
            { "username", "user", "userid", "login", "loginname", "account", "accountname", "actor", "prescriber",
                "prescribername", "providername", "physician", "doctor", "arzt", "médecin", "medico", "médico",
                "pharmacist", "médecintraitant", "medecintraitant", "hausarzt", "medicodefamilia", "medicocurante",
                "emergencycontact", "nextofkin", "attending", "attendingphysician", "orderingphysician",
                "orderingprovider", "referringphysician", "initials", "ptinitials", "patientinitials",
                "subjectinitials", "paciente", "paziente", "patiente", "assistito", "assistita", "responsavel",
                "responsável", "caller", "requester", "requestedby", "openedby", "reportedby", "assignedto",
                "coordinator", "coordname" });
        // Ages: only those over 89 identify a person.
        for (const char* key : { "age", "alter", "âge", "edad", "età", "idade", "ageyears", "ageyrs", "ageinyears",
                 "ageconsent", "ageatconsent", "ageatenrollment", "ageatenrolment", "ageatscreening", "ageatvisit",
                 "ageatdeath", "ageatdiagnosis", "patientage", "ptage", "agesex", "agegender" })
            t.emplace(QString::fromUtf8(key), column(EntityType::other(QStringLiteral("age"))));
        rows(K::ipAddress, { "ip", "ipaddress", "clientip", "remoteaddr" });
        rows(K::device,
            { "hostname", "host", "devicename", "serialnumber", "serial", "imei", "clienthost", "workstation",
                "workstationname", "computername", "configurationitem", "assettag", "machinename", "devicehostname" });
        // Flagged columns are reported only for values that have the shape of a code. In a "hcpcs"
        // column "J1234" passes as a letter and four digits, while a cell that spells the
        // procedure out in words is passed over.
        for (const char* key : { "cpt", "cptcode", "hcpcs", "procedurecode" })
            t.emplace(QString::fromLatin1(key), column(EntityType::other(QStringLiteral("cpt")), Disposition::flag));
        for (const char* key : { "dx", "diagnosis", "diagnosiscode", "icd", "icd10" })
            t.emplace(QString::fromLatin1(key), column(EntityType::other(QStringLiteral("icd10")), Disposition::flag));
        return t;
    }();
    return table;
}

// Looks up the whole title first and then tries known endings, so that a prefixed title still
// finds its column: "patientfirstname" is no key, but it ends in "firstname" and is read as a
// name. Returns null when neither way matches. The pointer leads into the static table and stays
// valid for the rest of the program.
const FieldColumn* DelimitedFieldDetector::headerColumn(const QString& normalised)
{
    const auto& table = columns();
    if (const auto it = table.find(normalised); it != table.end())
        return &it->second;
    // Only titles specific enough to keep their meaning behind a prefix belong here. Each word
    // must also be a key of columns(), because the lookup below uses at(), which throws for a
    // missing key.
    static const std::vector<QString> endings = [] {
        std::vector<QString> words;
        for (const char* word : { "firstname", "lastname", "surname", "familyname", "givenname", "middlename",
                 "fullname", "maidenname", "dob", "dateofbirth", "birthdate", "ssn", "mrn", "phone", "phonenumber",
                 "telephone", "email", "emailaddress", "zipcode", "postalcode", "postcode", "streetaddress", "address",
                 "address1", "address2", "addressline1", "addressline2", "npi", "memberid", "subscriberid",
                 "policynumber", "accountnumber", "licensenumber", "passportnumber", "medicalrecordnumber", "patientid",
                 "nachname", "vorname", "geburtsdatum", "telefon" })
            words.push_back(QString::fromLatin1(word));
        return words;
    }();
    // The first ending that fits wins, so a longer ending must stand before a shorter one that it
    // contains. "workemailaddress" meets "emailaddress" before "address" and is typed as an email;
    // the other order would make it a postal address. A title equal to an ending was already found
    // in the table, hence the strict size test.
    for (const QString& ending : endings)
        if (normalised.size() > ending.size() && normalised.endsWith(ending))
            return &table.at(ending);
    return nullptr;
}

const std::map<QString, QString>& DelimitedFieldDetector::codeShapes()
{
    static const std::map<QString, QString> patterns = [] {
        std::map<QString, QString> t;
        for (const auto& [label, shape] : compiledCodeShapes())
            t.emplace(label, shape.pattern);
        return t;
    }();
    return patterns;
}

// An unknown label gives false, not an error. The search amounts to a match of the whole value
// because each alternative in the patterns is anchored at both ends: "E11.9" fits icd10, while
// "E11.9 stable" does not.
bool DelimitedFieldDetector::matchesCodeShape(const QString& label, const QString& value)
{
    const auto& shapes = compiledCodeShapes();
    const auto it = shapes.find(label);
    return it != shapes.end() && icuFinds(*it->second.compiled, value);
}

// Decides for one trimmed cell whether its column's finding is made at all. Ages come first
// because their columns carry the default redact disposition; tested after it, every age would be
// reported, not only those over 89.
bool DelimitedFieldDetector::reports(const FieldColumn& column, const QString& value)
{
    // The size test ensures that something follows the letter and its separator, so "M/91" is cut
    // to "91" before the age test. "91/M" starts with a digit and is passed on whole.
    if (column.type.isOther() && column.type.label() == QLatin1String("age")) {
        // Under "Age/Sex" the sex may come first: "M/91", "F 93".
        if (value.size() > 2 && value.at(0).isLetter()
            && (value.at(1) == QLatin1Char('/') || value.at(1) == QLatin1Char(' ')))
            return startsWithYearsOverEightyNine(QStringView(value).sliced(2));
        return startsWithYearsOverEightyNine(value);
    }
    if (column.disposition == Disposition::redact)
        return true;
    return column.type.isOther() && matchesCodeShape(column.type.label(), value);
}

namespace {

// The column a header cell names, or nothing. A remark in brackets after the
// title does not change what the column holds: "CDL (transport)", "Age (yrs)".
const FieldColumn* cellColumn(const QString& cell)
{
    // The full title is tried before the bracket is cut, so a remark that is part of a known key
    // still counts: "Age (yrs)" becomes "ageyrs", which is a key. "CDL (transport)" becomes
    // "cdltransport", finds nothing, and goes on to be looked up as "cdl".
    if (const FieldColumn* found = DelimitedFieldDetector::headerColumn(DelimitedFieldDetector::normalise(cell)))
        return found;
    // A bracket at the very start leaves no title in front of it, so it is treated like a cell
    // without brackets.
    const qsizetype open = cell.indexOf(QLatin1Char('('));
    if (open <= 0)
        return nullptr;
    const qsizetype close = cell.indexOf(QLatin1Char(')'), open);
    // Only the first bracketed part is removed, and text after it is joined back on. If the
    // bracket is never closed, everything from it onwards is dropped.
    QString plain = cell.left(open);
    if (close > open)
        plain += cell.mid(close + 1);
    return DelimitedFieldDetector::headerColumn(DelimitedFieldDetector::normalise(plain));
}

// The words of address and rank before a name in a column of names ("Dr.
// med. Kessler", "Dott.ssa Bortolin", "Frau Lorenz") stay: they name no one.
// "Dr." or "Mrs." alone go with the name, as an English list writes it.
qsizetype titlesBefore(QStringView value)
{
    static const char* const titles[]
        = { "dr.", "dr", "mr.", "mr", "mrs.", "mrs", "ms.", "ms", "dra.", "drs.", "med.", "prof.", "prof", "dott.",
              "dott.ssa", "dipl.-med.", "frau", "herr", "mme", "mlle", "sr.", "sra.", "sig.", "sig.ra" };
    // The number of English titles at the front of the list. A title added to that group must
    // raise this number, and any other title must go behind the group, since the index alone tells
    // the two kinds apart.
    constexpr int english = 8;
    qsizetype at = 0;
    qsizetype kept = 0;
    for (int words = 0; words < 4; ++words) {
        qsizetype end = at;
        while (end < value.size() && !value.at(end).isSpace())
            ++end;
        // The last word is never taken for a title, so a cell holding only "Prof." is still
        // reported as a name instead of shrinking to nothing.
        if (end == value.size())
            break;
        const QStringView word = value.sliced(at, end - at);
        int title = -1;
        for (int t = 0; t < int(std::size(titles)) && title < 0; ++t)
            if (word.compare(QLatin1String(titles[t]), Qt::CaseInsensitive) == 0)
                title = t;
        if (title < 0)
            break;
        at = end;
        while (at < value.size() && value.at(at).isSpace())
            ++at;
        if (title >= english)
            kept = at;
    }
    return kept;
}

// Declared ahead because tableFindings() calls it and stands before its definition.
std::vector<DetectedEntity> tableUnder(const QString& text, std::stop_token stop, DelimitedLine headerLine);

// The values of a markup document's elements that hold a person's name or
// address, and the extension of its identifiers, as a clinical document's
// header writes them: "<given>Ottoline</given>", "<city>Nampa</city>",
// "<id root=\"2.16.840.1.113883.4.1\" extension=\"447-20-9183\"/>". The
// root of an identifier is its scheme and stays.
void markupValues(const QString& text, std::stop_token stop, std::vector<std::pair<TextRange, EntityType>>& out)
{
    struct Element {
        QLatin1String open;
        EntityType::Kind type;
    };
    // The first letter of each element name must also be in the quick test on the character after
    // "<" below, or the element is never compared. Kind::other here stands for an organisation and
    // is turned into the ORG label when the value is stored.
    static const Element elements[] = {
        { QLatin1String("<given"), EntityType::Kind::name },
        { QLatin1String("<family"), EntityType::Kind::name },
        { QLatin1String("<streetAddressLine"), EntityType::Kind::address },
        { QLatin1String("<city"), EntityType::Kind::address },
        { QLatin1String("<postalCode"), EntityType::Kind::address },
        { QLatin1String("<county"), EntityType::Kind::address },
        { QLatin1String("<id"), EntityType::Kind::mrn },
        // A name written out, with no parts of its own: that of the
        // organisation a document's author represents.
        { QLatin1String("<name"), EntityType::Kind::other },
    };
    constexpr qsizetype kLongestValue = 200;
    const QLatin1String extension("extension=\"");
    const QStringView view(text);
    const qsizetype n = text.size();
    for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0 && at + 3 < n;
         at = text.indexOf(QLatin1Char('<'), at + 1)) {
        const QChar first = text.at(at + 1);
        if (first != QLatin1Char('g') && first != QLatin1Char('f') && first != QLatin1Char('s')
            && first != QLatin1Char('c') && first != QLatin1Char('p') && first != QLatin1Char('i')
            && first != QLatin1Char('n'))
            continue;
        throwIfStopped(stop);
        for (const Element& element : elements) {
            const qsizetype after = at + element.open.size();
            // The character after the name must be ">" or a blank, so "<id" does not match the
            // start of a longer name such as "<identifier>".
            if (after >= n || !view.sliced(at).startsWith(element.open)
                || (text.at(after) != QLatin1Char('>') && text.at(after) != QLatin1Char(' ')))
                continue;
            const qsizetype gt = text.indexOf(QLatin1Char('>'), after);
            // A tag whose end is more than 400 characters away is taken for stray text, not for an
            // element. This also limits how far a lone "<" can reach into the document.
            if (gt < 0 || gt - at > 2 * kLongestValue)
                break;
            if (element.type == EntityType::Kind::mrn) {
                // An identifier: its extension; its root is its scheme and stays.
                const qsizetype in = view.sliced(at, gt - at).indexOf(extension);
                if (in < 0)
                    break;
                const qsizetype start = at + in + extension.size();
                // The closing quote must lie before the tag's own end. An empty extension, or one
                // whose quote closes only after the ">", gives no finding.
                const qsizetype end = text.indexOf(QLatin1Char('"'), start);
                if (end > start && end < gt)
                    out.emplace_back(TextRange { start, end }, element.type);
                break;
            }
            // A self-closing element has no text, and reading on would take whatever follows it as
            // its value.
            if (text.at(gt - 1) == QLatin1Char('/'))
                break;
            // The next "<" must open a closing tag, so only elements holding plain text are read.
            // A "<name>" that wraps "<given>" and "<family>" is skipped here, and its parts are
            // found on their own when the scan reaches them.
            const qsizetype lt = text.indexOf(QLatin1Char('<'), gt + 1);
            if (lt < 0 || lt - gt - 1 > kLongestValue || lt + 1 >= n || text.at(lt + 1) != QLatin1Char('/'))
                break;
            if (const auto value = trimmedField({ gt + 1, lt }, text))
                out.emplace_back(*value,
                    element.type == EntityType::Kind::other ? EntityType::other(QStringLiteral("ORG"))
                                                            : EntityType(element.type));
            break;
        }
    }
}

// The organisation a letter, a statement or a label is headed by, on one of
// the text's first three lines: two to six capitalised words ("of", "and"
// and "&" between them) at the line's start, alone on it or before a run of
// blanks, a tab, a comma or a bar, whose last word names a practice, a
// shop, a laboratory or an insurer ("HARTWELL NEUROLOGY ASSOCIATES",
// "Bramble Family Pharmacy   14 Kestrel Sq"). A group, a clinic or a
// medical centre takes two words before it ("Support Group" and "Wound
// Clinic" are services), and a name that opens with the word of a service
// or a specialty ("Outpatient Pharmacy") is none.
void letterheadValues(const QString& text, std::vector<std::pair<TextRange, EntityType>>& out)
{
    constexpr qsizetype kLongestLine = 200;
    constexpr int kLines = 3;
    static const char* const ends[] = { "associates", "pharmacy", "apothecary", "partners", "physicians", "imaging",
        "laboratories", "llc", "pllc" };
    static const char* const endsOfMore[] = { "clinic", "group", "center", "centre" };
    static const char* const generic[] = { "pediatric", "paediatric", "internal", "nuclear", "diagnostic",
        "interventional", "emergency", "preventive", "sports", "physical", "critical", "adult", "child", "clinical",
        "surgical", "department", "dept", "division", "section", "service", "services", "outpatient", "inpatient",
        "ambulatory", "specialty", "speciality", "mail", "central", "general", "hospital", "medical", "retail",
        "compounding", "infusion", "home", "the", "your", "our", "see", "call", "called", "re", "to", "from", "at",
        "dear", "patient", "pt", "support", "study", "control", "blood", "age", "focus", "treatment" };
    // Compares a whole word without regard to case, so the word lists above can stay in lowercase.
    auto isIn = [](QStringView word, const auto& list) {
        return std::any_of(std::begin(list), std::end(list),
            [&](const char* w) { return word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; });
    };
    const QStringView view(text);
    qsizetype at = 0;
    for (int lines = 0; lines < kLines && at < text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        qsizetype start = at;
        // Moves on to the next line before any of the tests below, so that each "continue" makes
        // progress. Blank lines are skipped without being counted, while an overlong line is
        // skipped but uses up one of the three.
        at = end + 1;
        while (start < end && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
            ++start;
        if (start >= end || (end > 0 && text.at(end - 1) == QLatin1Char('\r') && start + 1 >= end))
            continue;
        ++lines;
        if (end - start > kLongestLine)
            continue;
        // The words up to the end of the name's part of the line.
        std::vector<TextRange> words;
        qsizetype i = start;
        bool whole = true;
        // Lets a seventh word in on purpose: the count then exceeds six and the line is refused
        // below, instead of being accepted with its name cut short at six.
        while (i < end && words.size() <= 6) {
            qsizetype w = i;
            while (w < end && !text.at(w).isSpace() && text.at(w) != QLatin1Char(',') && text.at(w) != QLatin1Char('|'))
                ++w;
            // An empty word means the name's part of the line opens with a comma or a bar, which
            // no letterhead does.
            if (w == i) {
                whole = false;
                break;
            }
            words.push_back({ i, w });
            auto ends = [](QChar c) {
                return c == QLatin1Char(',') || c == QLatin1Char('|') || c == QLatin1Char('\t')
                    || c == QLatin1Char('\r');
            };
            // One blank joins two words; a separator or a second blank ends the name. In "Bramble
            // Family Pharmacy   14 Kestrel Sq" the three blanks stop the scan after the third
            // word, so the street is not part of the range.
            if (w >= end || ends(text.at(w)) || (w + 1 < end && (text.at(w + 1).isSpace() || ends(text.at(w + 1)))))
                break;
            i = w + 1;
        }
        if (!whole || words.size() < 2 || words.size() > 6)
            continue;
        bool capitalised = true;
        for (const TextRange& w : words) {
            const QStringView word = view.sliced(w.start, w.length());
            // A word starting with a digit is not upper case and fails here, so a heading with a
            // number among its words is refused. The joining words must be in lowercase to pass
            // without a capital, and the test further down keeps them from opening the name.
            capitalised = capitalised && (word.front().isUpper() || word == u"of" || word == u"and" || word == u"&");
        }
        const QStringView first = view.sliced(words.front().start, words.front().length());
        const QStringView last = view.sliced(words.back().start, words.back().length());
        if (!capitalised || !first.front().isUpper() || isIn(first, generic))
            continue;
        const QStringView before = view.sliced(words[words.size() - 2].start, words[words.size() - 2].length());
        // "Health" and "Insurance" are too common to count as endings by themselves, so they name
        // an insurer only when the word before them is "Mutual".
        const bool insurer = before.compare(QLatin1String("mutual"), Qt::CaseInsensitive) == 0
            && (last.compare(QLatin1String("health"), Qt::CaseInsensitive) == 0
                || last.compare(QLatin1String("insurance"), Qt::CaseInsensitive) == 0);
        const bool named = insurer || isIn(last, ends) || (words.size() >= 3 && isIn(last, endsOfMore));
        if (named)
            out.emplace_back(
                TextRange { words.front().start, words.back().end }, EntityType::other(QStringLiteral("ORG")));
    }
}

// The elements of an image header dumped as text (see headerDumpLine) that
// identify: names, dates and ages over 89 by their value representation,
// unique ids but for those of a class or an encoding, and by their tag the
// numbers, places, stations and devices the header names.
void headerDumpValues(const QString& text, std::stop_token stop, std::vector<std::pair<TextRange, EntityType>>& out)
{
    struct Tagged {
        const char* tag;
        EntityType::Kind type;
    };
    // These tags are consulted only for elements whose representation is not one of those handled
    // by value below. As in the markup table, Kind::other stands for an organisation.
    static constexpr Tagged tags[] = {
        { "0008,0050", EntityType::Kind::account }, // accession number
        { "0008,0080", EntityType::Kind::other }, // institution
        { "0008,0081", EntityType::Kind::address }, // institution's address
        { "0008,1010", EntityType::Kind::device }, // station
        { "0010,0020", EntityType::Kind::mrn }, // patient id
        { "0010,1000", EntityType::Kind::mrn }, // other patient ids
        { "0010,1040", EntityType::Kind::address }, // patient's address
        { "0010,2154", EntityType::Kind::phone }, // patient's telephone numbers
        { "0018,1000", EntityType::Kind::device }, // device serial number
        { "0020,0010", EntityType::Kind::account }, // study id
        { "0038,0010", EntityType::Kind::account }, // admission id
    };
    for (qsizetype at = text.indexOf(QLatin1Char('(')); at >= 0; at = text.indexOf(QLatin1Char('('), at + 1)) {
        // Accepts a bracket only at the start of a line and with the comma and closing bracket
        // where "(0010,0020)" has them, at offsets 5 and 10. The length test comes before both
        // lookups and keeps them inside the text.
        if ((at > 0 && text.at(at - 1) != QLatin1Char('\n')) || at + 16 > text.size()
            || text.at(at + 5) != QLatin1Char(',') || text.at(at + 10) != QLatin1Char(')'))
            continue;
        throwIfStopped(stop);
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        const DelimitedLine line { at, end };
        const auto element = headerDumpLine(line, text);
        if (!element || element->value.isEmpty())
            continue;
        const auto value = trimmedField(element->value, text);
        if (!value)
            continue;
        const QStringView vr = QStringView(text).sliced(element->representation.start, 2);
        const QStringView tag = element->tag;
        std::optional<EntityType> type;
        if (vr == u"PN")
            type = EntityType::Kind::name;
        else if (vr == u"DA" || vr == u"DT")
            type = EntityType::Kind::date;
        else if (vr == u"AS") {
            const QStringView age = QStringView(text).sliced(value->start, value->length());
            // An age is three digits and a unit, and only years can pass the limit: "091Y" gives
            // 91 and is reported, while "089Y" and "091M" are not. Digits that don't parse give 0
            // and fall out the same way.
            if (age.size() == 4 && age.back() == QLatin1Char('Y') && age.first(3).toInt() > 89)
                type = EntityType::other(QStringLiteral("age"));
        } else if (vr == u"UI") {
            // A class, a transfer syntax or an implementation names no study.
            if (tag != u"0002,0002" && tag != u"0002,0010" && tag != u"0002,0012" && tag != u"0008,0016"
                && tag.compare(u"0008,1150", Qt::CaseInsensitive) != 0)
                type = EntityType::Kind::account;
        } else {
            for (const Tagged& t : tags)
                if (tag.compare(QLatin1String(t.tag), Qt::CaseInsensitive) == 0)
                    type = t.type == EntityType::Kind::other ? EntityType::other(QStringLiteral("ORG"))
                                                             : EntityType(t.type);
        }
        if (type)
            out.emplace_back(*value, *type);
    }
}

} // namespace

std::vector<DetectedEntity> DelimitedFieldDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* textPtr = input.textValue();
    if (!textPtr || textPtr->isEmpty())
        return {};
    const QString& text = *textPtr;
    // A message of segments is read by the place of each field.
    if (const auto message = SegmentedMessage::of(text, stop)) {
        std::vector<DetectedEntity> findings;
        findings.reserve(message->identifiers().size());
        for (const auto& [range, type] : message->identifiers())
            findings.push_back(DetectedEntity::make(type, text.mid(range.start, range.length()), confidence,
                DetectionSource::structuredField, Locus::text(range)));
        return findings;
    }
    std::vector<std::pair<TextRange, EntityType>> marked;
    markupValues(text, stop, marked);
    headerDumpValues(text, stop, marked);
    letterheadValues(text, marked);
    // Each equals sign is offered as the possible start of a role, and the user named before it,
    // if there is one, is marked as a name.
    for (qsizetype at = text.indexOf(QLatin1Char('=')); at >= 0; at = text.indexOf(QLatin1Char('='), at + 1))
        if (const auto user = userBeforeRole(text, at))
            marked.emplace_back(*user, EntityType::Kind::name);
    // Table findings come first and the marked ranges follow, pass by pass. The list is therefore
    // not sorted by position, and a value found both ways appears twice, since nothing is merged
    // here.
    std::vector<DetectedEntity> findings = tableFindings(text, stop);
    for (const auto& [range, type] : marked)
        findings.push_back(DetectedEntity::make(type, text.mid(range.start, range.length()), confidence,
            DetectionSource::structuredField, Locus::text(range)));
    return findings;
}

std::vector<DetectedEntity> DelimitedFieldDetector::tableFindings(const QString& text, std::stop_token stop) const
{
    // The header alone decides whether the text is a table; the other lines
    // are found only for a header that names a column. A report may put a
    // title line or two above its header ("WORKLIST CHEM-2 RUN 0412"): a
    // line without the delimiter before the header is passed over.
    const qsizetype firstEnd = text.indexOf(QLatin1Char('\n'));
    // A table needs a header and at least some text below it, so a single line, with or without
    // its line break, is refused at once.
    if (firstEnd < 0 || firstEnd + 1 >= text.size())
        return {};
    const DelimitedLine headerLine { 0, firstEnd };
    constexpr qsizetype kLongestTitle = 40;
    for (const QChar delimiter : { QLatin1Char(','), QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char('|') }) {
        DelimitedLine line { 0, firstEnd };
        for (int titles = 0; titles < 2; ++titles) {
            // A first line that already contains the delimiter is no title. The search below it
            // ends for this delimiter, and the line is tried as the header by the last call of
            // this function.
            if (delimitedFields(line, text, delimiter).size() > 1)
                break;
            const qsizetype start = line.end + 1;
            const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                break;
            line = { start, end };
            // A header below a title is short titles, two of them naming a
            // column: a line of prose cut at its commas is none.
            const auto titlesOf = delimitedFields(line, text, delimiter);
            if (titlesOf.size() >= 3) {
                // For "WORKLIST CHEM-2 RUN 0412" above "MRN,Name,DOB", the title has no comma, and
                // the line below it has three short cells. "MRN" and "DOB" name columns, but
                // "Name" alone does not, so the count is exactly the two required.
                int naming = 0;
                bool allShort = true;
                for (const TextRange& title : titlesOf) {
                    allShort = allShort && title.length() <= kLongestTitle;
                    naming += allShort && cellColumn(text.mid(title.start, title.length())) ? 1 : 0;
                }
                if (!allShort || naming < 2)
                    break;
                auto found = tableUnder(text, stop, line);
                // An empty result does not end the search: the remaining delimiters get their
                // turn, and after them the first line as header.
                if (!found.empty())
                    return found;
                break;
            }
        }
    }
    return tableUnder(text, stop, headerLine);
}

namespace {

// The findings of the table whose header is `headerLine`.
std::vector<DetectedEntity> tableUnder(const QString& text, std::stop_token stop, DelimitedLine headerLine)
{
    using D = DelimitedFieldDetector;
    std::vector<DelimitedLine> lines;

    for (const QChar delimiter : { QLatin1Char(','), QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char('|') }) {
        throwIfStopped(stop);
        const auto header = delimitedFields(headerLine, text, delimiter);
        // Two columns are not enough evidence of a table, since one comma or semicolon in ordinary
        // prose would give as many.
        if (header.size() < 3)
            continue;
        // Pairs the position of a cell with its column type. Columns that name nothing known are
        // left out, so their values are never looked at.
        std::vector<std::pair<size_t, FieldColumn>> mapped;
        std::vector<QString> names;
        std::vector<const FieldColumn*> named;
        for (const auto& range : header) {
            names.push_back(D::normalise(text.mid(range.start, range.length())));
            named.push_back(cellColumn(text.mid(range.start, range.length())));
        }
        // "Name" beside a column of given names is the family name ("Name;Vorname").
        const bool givenNames = std::any_of(names.begin(), names.end(), [](const QString& name) {
            for (const char* given : { "vorname", "prenom", "firstname", "givenname", "forename", "nombre", "nome" })
                if (name == QLatin1String(given))
                    return true;
            return name == QStringLiteral("prénom");
        });
        for (size_t i = 0; i < header.size(); ++i) {
            if (const FieldColumn* found = named[i])
                mapped.emplace_back(i, *found);
            else if (givenNames && names[i] == QLatin1String("name"))
                mapped.emplace_back(i, D::columns().at(QStringLiteral("familyname")));
            // "Patient" heads the patient's name in a table; under a JSON key
            // it holds a reference ("Patient/p1"), which is read apart.
            else if (names[i] == QLatin1String("patient"))
                mapped.emplace_back(i, D::columns().at(QStringLiteral("patientname")));
        }
        if (mapped.empty())
            continue;
        // Records cut outside quotes first, so that a quoted value holding a
        // line break is read whole; plain lines when that gives rows of
        // another width (a stray quote in an unquoted value).
        std::vector<std::vector<TextRange>> rows;
        bool sameWidth = false;
        for (const bool quoted : { true, false }) {
            lines = quoted ? delimitedRecords(text, delimiter) : delimitedLines(text);
            rows.clear();
            sameWidth = true;
            for (size_t l = 0; l < lines.size() && sameWidth; ++l) {
                // Passes over the header itself and any title lines above it, which start no later
                // than the header does, and blank lines, which would otherwise fail the width
                // test.
                if (lines[l].start <= headerLine.start || isBlankLine(lines[l], text))
                    continue;
                rows.push_back(delimitedFields(lines[l], text, delimiter));
                // A single row of another width ends the attempt, first for quoted records and
                // then for plain lines. This strictness keeps prose with commas from being read as
                // a table, and it guarantees that row[index] below exists for each mapped column.
                sameWidth = rows.back().size() == header.size();
            }
            if (sameWidth)
                break;
        }
        if (rows.empty() || !sameWidth)
            continue;

        std::vector<DetectedEntity> findings;
        for (const auto& row : rows) {
            throwIfStopped(stop);
            for (const auto& [index, col] : mapped) {
                auto range = trimmedField(row[index], text);
                if (!range)
                    continue;
                if (col.type == EntityType(EntityType::Kind::name)) {
                    // Moves the start of the range itself, so that the value and the position
                    // stored in the finding still describe the same characters.
                    range->start += titlesBefore(QStringView(text).sliced(range->start, range->length()));
                    if (range->isEmpty())
                        continue;
                }
                const QString value = text.mid(range->start, range->length());
                // Drops cells that the column's type does not vouch for, such as an age of 54 or
                // free text in a diagnosis column.
                if (!D::reports(col, value))
                    continue;
                findings.push_back(DetectedEntity::make(col.type, value, D::confidence,
                    DetectionSource::structuredField, Locus::text(*range), col.disposition));
            }
        }
        // Returns even when no cell was worth reporting. Once a delimiter has produced rows of
        // equal width, the others are not tried on the same header.
        return findings;
    }
    return {};
}

} // namespace

} // namespace veilbrook
