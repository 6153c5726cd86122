#include "VeilbrookKit/JSONFieldDetector.h"

#include <gtest/gtest.h>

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
