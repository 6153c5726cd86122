/*
 * Checks the compliance glossary against values spelled out here, then checks that a damaged
 * glossary file is refused with a readable message. The first three tests read the bundled
 * instance through glossary() and compare entries, terms and key resolution with tables in code.
 * The last one works the other way: shippedFile() parses the resource, a row's lambda breaks one
 * thing in it, bytes() turns it back into JSON text, and fromJSON has to throw a GlossaryError
 * that names the broken part. A change to the glossary's titles, order or ids therefore needs a
 * matching change in these tables.
 */
#include "VeilbrookAppKit/ComplianceGlossary.h"

#include "VeilbrookKit/Resources.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace veilbrook;

namespace {

using Kind = EntityType::Kind;

const ComplianceGlossary& glossary()
{
    return ComplianceGlossary::bundled();
}

// Fills the position into the citation that the HIPAA entries share, so reference(7) reads "HIPAA
// Safe Harbor · identifier 7 of 18 (45 CFR §164.514(b)(2))".
QString reference(int n)
{
    return QStringLiteral("HIPAA Safe Harbor · identifier %1 of 18 (45 CFR §164.514(b)(2))").arg(n);
}

nlohmann::json shippedFile()
{
    QFile file(resourcePath(QStringLiteral("glossary.json")));
    // Not fatal, as the function returns a value; if the file doesn't open, the parse of the empty
    // text throws and ends the test anyway.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return nlohmann::json::parse(file.readAll().toStdString());
}

QByteArray bytes(const nlohmann::json& json)
{
    // Object keys come out sorted rather than in the file's order, but arrays such as "concepts"
    // keep theirs, which the order checks rely on.
    return QByteArray::fromStdString(json.dump());
}

} // namespace

TEST(ComplianceGlossary, EveryTypeHasItsSafeHarborPositionTitleAndOneGuidanceAddress)
{
    struct Row {
        EntityType type;
        int n;
        const char* title;
    };
    // Twenty rows for eighteen positions: both date kinds share position 3, and free-form types
    // land on 18 whatever their text is.
    const Row rows[] = {
        { Kind::name, 1, "Name" },
        { Kind::address, 2, "Geographic location" },
        { Kind::dateOfBirth, 3, "Date" },
        { Kind::date, 3, "Date" },
        { Kind::phone, 4, "Telephone number" },
        { Kind::fax, 5, "Fax number" },
        { Kind::email, 6, "Email address" },
        { Kind::ssn, 7, "Social Security number" },
        { Kind::mrn, 8, "Medical record number" },
        { Kind::beneficiary, 9, "Health-plan beneficiary number" },
        { Kind::account, 10, "Account number" },
        { Kind::license, 11, "Certificate / license number" },
        { Kind::vehicle, 12, "Vehicle identifier" },
        { Kind::device, 13, "Device identifier" },
        { Kind::url, 14, "Web URL" },
        { Kind::ipAddress, 15, "IP address" },
        { Kind::biometric, 16, "Biometric identifier" },
        { Kind::face, 17, "Full-face image" },
        { EntityType::other(QStringLiteral("custom")), 18, "Other unique identifier" },
        { EntityType::other(QStringLiteral("JWT token")), 18, "Other unique identifier" },
    };
    // The address is taken from one entry and required of the others, so the test pins that they
    // agree without fixing the address itself.
    const QString url = glossary().entry(Kind::name, ComplianceScheme::hipaa).referenceURL;
    const QUrl parsed(url);
    EXPECT_TRUE(parsed.isValid() && parsed.scheme() == QStringLiteral("https")) << url.toStdString();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type.caseName().toStdString());
        const GlossaryEntry& entry = glossary().entry(row.type, ComplianceScheme::hipaa);
        EXPECT_EQ(entry.title, QString::fromUtf8(row.title));
        EXPECT_EQ(entry.reference, reference(row.n));
        EXPECT_FALSE(entry.rationale.isEmpty());
        EXPECT_EQ(entry.referenceURL, url);
    }
    EXPECT_EQ(glossary().entry(Kind::ssn, ComplianceScheme::hipaa).rationale,
        QStringLiteral("SSNs are a nationally unique personal identifier and must be removed."));
    // Compares the whole entries, so the two date kinds can't drift apart in rationale or address
    // either.
    EXPECT_EQ(glossary().entry(Kind::dateOfBirth, ComplianceScheme::hipaa),
        glossary().entry(Kind::date, ComplianceScheme::hipaa));
    EXPECT_EQ(glossary().displayName(ComplianceScheme::hipaa), QStringLiteral("HIPAA Safe Harbor"));
    EXPECT_EQ(fromRawValue<ComplianceScheme>(QStringLiteral("hipaa")), ComplianceScheme::hipaa);
    // Raw values match by exact case; another spelling gives an empty result instead of the
    // scheme.
    EXPECT_FALSE(fromRawValue<ComplianceScheme>(QStringLiteral("HIPAA")));
}

TEST(ComplianceGlossary, TermsAreTheEightConceptsAndSeventeenIdentifiersInOrder)
{
    QStringList concepts;
    for (const GlossaryTerm& term : glossary().concepts())
        concepts << term.id;
    // The order counts as well as the content. The last test also leans on it when it erases index
    // 2 and expects "coveredEntity" to be named.
    EXPECT_EQ(concepts,
        QStringList({ "phi", "pii", "coveredEntity", "deid", "quasi", "pseudonymise", "safeharbor", "encryption" }));
    QStringList identifiers;
    for (const GlossaryTerm& term : glossary().identifiers()) {
        identifiers << term.id;
        EXPECT_FALSE(term.highlighted);
    }
    // Seventeen terms, not eighteen: the catch-all has no term in this list, and "id-date" stands
    // for both date kinds.
    EXPECT_EQ(identifiers,
        QStringList({ "id-name", "id-address", "id-date", "id-phone", "id-fax", "id-email", "id-ssn", "id-mrn",
            "id-beneficiary", "id-account", "id-license", "id-vehicle", "id-device", "id-url", "id-ip", "id-biometric",
            "id-face" }));

    const auto phi = glossary().term(QStringLiteral("phi"));
    ASSERT_TRUE(phi);
    EXPECT_TRUE(phi->highlighted);
    EXPECT_EQ(phi->title, QStringLiteral("PHI — Protected Health Information"));
    EXPECT_EQ(phi->reference, QStringLiteral("45 CFR §160.103 · §164.514"));
    EXPECT_TRUE(phi->url);
    const auto encryption = glossary().term(QStringLiteral("encryption"));
    ASSERT_TRUE(encryption);
    // Reference and address are optional for a concept, so code that shows a term has to cope with
    // neither being there.
    EXPECT_FALSE(encryption->reference);
    EXPECT_FALSE(encryption->url);
    const auto ssn = glossary().term(QStringLiteral("id-ssn"));
    ASSERT_TRUE(ssn);
    EXPECT_EQ(ssn->title, QStringLiteral("Social Security number"));
    EXPECT_EQ(ssn->reference, reference(7));
}

TEST(ComplianceGlossary, BadgeKeysWithoutATermOfTheirOwnResolveToTheirEntry)
{
    struct Row {
        QString key;
        QString resolved;
        std::optional<QString> title;
    };
    // "id-dob" goes to "id-date" and "id-custom" to "id-other", whose terms are made from the
    // entries. A key with a term of its own stays as it is, and so does an unknown one such as
    // "nothing", which then yields no term.
    const Row rows[] = {
        { ComplianceGlossary::termKey(Kind::dateOfBirth), "id-date", QStringLiteral("Date") },
        { ComplianceGlossary::termKey(EntityType::other(QStringLiteral("Custom"))), "id-other",
            QStringLiteral("Other unique identifier") },
        { "id-other", "id-other", QStringLiteral("Other unique identifier") },
        { ComplianceGlossary::termKey(Kind::ipAddress), "id-ip", QStringLiteral("IP address") },
        { "pii", "pii", QStringLiteral("PII — Personally Identifiable Information") },
        { "nothing", "nothing", std::nullopt },
        { "", "", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_EQ(glossary().resolvedKey(row.key), row.resolved);
        const auto term = glossary().term(row.key);
        // Comparing optionals checks both things at once: whether a term was found and, if so, its
        // title.
        EXPECT_EQ(term ? std::optional(term->title) : std::nullopt, row.title);
    }
    // Pins the keys before resolution, since the table above shows only where they end up. Custom
    // text is lowered in case: "Custom" gives "id-custom".
    EXPECT_EQ(ComplianceGlossary::termKey(Kind::dateOfBirth), QStringLiteral("id-dob"));
    EXPECT_EQ(ComplianceGlossary::termKey(EntityType::other(QStringLiteral("Custom"))), QStringLiteral("id-custom"));
}

TEST(ComplianceGlossary, AFileThatIsNotWholeIsRefusedWithASentence)
{
    using Change = std::function<void(nlohmann::json&)>;
    struct Row {
        const char* what;
        Change change;
        const char* says;
    };
    // Each row breaks one thing and gives the quoted name that the message must contain. Besides
    // absent parts, a title of blanks counts as empty and a value of the wrong JSON type is
    // refused rather than converted.
    const Row rows[] = {
        { "no scheme", [](nlohmann::json& j) { j["schemes"].erase("hipaa"); }, "“hipaa”" },
        { "an entry missing", [](nlohmann::json& j) { j["schemes"]["hipaa"]["entries"].erase("fax"); }, "“fax”" },
        { "the catch-all missing", [](nlohmann::json& j) { j["schemes"]["hipaa"]["entries"].erase("other"); },
            "“other”" },
        { "an empty title", [](nlohmann::json& j) { j["schemes"]["hipaa"]["entries"]["ssn"]["title"] = " "; },
            "empty “title”" },
        { "a rationale that is a number",
            [](nlohmann::json& j) { j["schemes"]["hipaa"]["entries"]["mrn"]["rationale"] = 8; }, "“rationale”" },
        { "no display name", [](nlohmann::json& j) { j["schemes"]["hipaa"].erase("displayName"); }, "“displayName”" },
        { "a concept missing", [](nlohmann::json& j) { j["concepts"].erase(2); }, "“coveredEntity”" },
        { "a concept without body", [](nlohmann::json& j) { j["concepts"][0].erase("body"); }, "“body”" },
        { "highlighted as text", [](nlohmann::json& j) { j["concepts"][0]["highlighted"] = "yes"; }, "“highlighted”" },
        { "no concepts", [](nlohmann::json& j) { j.erase("concepts"); }, "“concepts”" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Parsed anew for each row, because the lambda changes it in place and one row's damage
        // would otherwise hide the next one's.
        nlohmann::json file = shippedFile();
        row.change(file);
        try {
            ComplianceGlossary::fromJSON(bytes(file));
            // Reached only if nothing was thrown. An exception of another type isn't caught below,
            // and GoogleTest reports it as a failure.
            ADD_FAILURE() << "accepted";
        } catch (const GlossaryError& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("The glossary couldn’t be read: "))) << error.what();
            EXPECT_TRUE(text.contains(QString::fromUtf8(row.says))) << error.what();
        }
    }
    // Broken syntax and a top level that isn't an object must surface as GlossaryError too, not as
    // the JSON library's own exception.
    EXPECT_THROW(ComplianceGlossary::fromJSON("{\"schemes\": "), GlossaryError);
    EXPECT_THROW(ComplianceGlossary::fromJSON("[]"), GlossaryError);
    // The unchanged file passes through the same parse and dump, which shows that the rows above
    // fail for their change and not for the detour.
    EXPECT_NO_THROW(ComplianceGlossary::fromJSON(bytes(shippedFile())));

    // A new, empty folder guarantees that the path doesn't exist, and the message has to tell the
    // user which path was tried.
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("glossary.json"));
    try {
        ComplianceGlossary::load(missing);
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const GlossaryError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(missing)) << error.what();
    }
}
