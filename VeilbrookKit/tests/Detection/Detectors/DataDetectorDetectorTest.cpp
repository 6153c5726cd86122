#include "VeilbrookKit/DataDetectorDetector.h"

#include "VeilbrookPlatform/Error.h"

#include <QImage>

#include <gtest/gtest.h>

namespace veilbrook {
namespace {

using Kind = DataDetectorMatch::Kind;

DataDetectorMatch match(Kind kind, qsizetype start, qsizetype length, std::optional<QString> url = std::nullopt)
{
    return DataDetectorMatch { kind, start, length, std::move(url) };
}

std::vector<DetectedEntity> detectText(const DataDetectorDetector& detector, const QString& text)
{
    return detector.detect(DetectionInput::text(text), {});
}

TEST(DataDetectorDetector, ImageInputAndEmptyTextNeverReachTheDataDetector)
{
    int calls = 0;
    const DataDetectorDetector detector([&calls](std::uint64_t, const QString&) {
        ++calls;
        return std::vector<DataDetectorMatch> {};
    });
    QImage image(4, 4, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    EXPECT_TRUE(detector.detect(DetectionInput::image(SendableImage(image)), {}).empty());
    EXPECT_TRUE(detectText(detector, QString()).empty());
    EXPECT_EQ(calls, 0);
}

TEST(DataDetectorDetector, MapsEachKindAndKeepsTheDetectorsOrderWithoutMerging)
{
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    std::uint64_t askedFor = 0;
    const DataDetectorDetector detector([&](std::uint64_t types, const QString&) {
        askedFor = types;
        return std::vector<DataDetectorMatch> {
            match(Kind::date, 0, 2), match(Kind::address, 2, 3),
            match(Kind::link, 5, 2, QStringLiteral("MailTo:a@b.example")),
            match(Kind::link, 5, 2, QStringLiteral("https://b.example")), // duplicate range kept
            match(Kind::link, 7, 1), // no URL
            match(Kind::link, 8, 1, QStringLiteral("mailto")), // no scheme
            match(Kind::phoneNumber, 9, 4), match(Kind(4), 13, 1), // a kind this detector does not know
        };
    });
    const auto found = detectText(detector, text);
    EXPECT_EQ(askedFor, 2104u);
    ASSERT_EQ(found.size(), 8u);
    const std::vector<EntityType> expected = { EntityType::Kind::date, EntityType::Kind::address,
        EntityType::Kind::email, EntityType::Kind::url, EntityType::Kind::url, EntityType::Kind::url,
        EntityType::Kind::phone, EntityType::other(QStringLiteral("dataDetector")) };
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].type, expected[i]) << i;
        EXPECT_EQ(found[i].confidence, 0.85);
        EXPECT_EQ(found[i].source, DetectionSource::dataDetector);
        EXPECT_EQ(found[i].disposition, Disposition::redact);
        EXPECT_TRUE(found[i].isEnabled);
        EXPECT_FALSE(found[i].tokenLabel.has_value());
        EXPECT_FALSE(found[i].id.isNull());
    }
    EXPECT_EQ(found[1].value, QStringLiteral("cde"));
    EXPECT_EQ(found[1].locus.range(), (TextRange { 2, 5 }));
    EXPECT_NE(found[2].id, found[3].id);
}

// A number the phone recogniser takes is a date when it is written as one: three parts of digits, the year first or
// last, between "/", "." or "-".
TEST(DataDetectorDetector, PhoneNumbersWrittenAsDatesAreDates)
{
    struct Case {
        const char16_t* value;
        bool date;
    };
    const Case cases[] = {
        { u"10/28/2024", true }, { u"2024-10-28", true }, { u"28.10.24", true }, { u"3/7/1959", true },
        { u"1959.3.7", true }, { u"10.28-2024", true }, { u"12-34-56", true },
        { u"\u0661\u0660/\u0662\u0668/\u0662\u0660\u0662\u0664", true }, // Arabic-Indic digits
        { u"555-123-4567", false }, { u"617-555-0143", false }, { u"1/2/3", false }, { u"10/28", false },
        { u"10/28/", false }, { u"/10/28/2024", false }, { u"10//2024", false }, { u"10/28/2024/1", false },
        { u"10/28/20245", false }, { u"12345-1-12", false }, { u"2024-100-1", false }, { u"10 28 2024", false },
        { u"(10)/28/2024", false }, { u"10/28/2O24", false }, { u"", false },
        { u"\U0001D7CF\U0001D7CE/28/2024", false }, // digits beyond the first plane
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.value);
        const DataDetectorDetector detector([&](std::uint64_t, const QString& t) {
            return std::vector<DataDetectorMatch> { match(Kind::phoneNumber, 0, t.size()) };
        });
        const auto found = detectText(detector, text);
        if (text.isEmpty()) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << text.toStdString();
        EXPECT_EQ(found[0].type.kind(), c.date ? EntityType::Kind::date : EntityType::Kind::phone)
            << text.toStdString();
    }
}

TEST(DataDetectorDetector, SkipsRangesThatDoNotBelongToTheText)
{
    const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "bc"); // a, 😀 (two code units), b, c
    const DataDetectorDetector detector([](std::uint64_t, const QString&) {
        return std::vector<DataDetectorMatch> { match(Kind::date, 2, 2), // starts inside the emoji
            match(Kind::date, 0, 2), // ends inside the emoji
            match(Kind::date, 3, 9), // runs past the end
            match(Kind::date, -1, 2), // starts before the text
            match(Kind::date, 1, 3) }; // the emoji and b
    });
    const auto found = detectText(detector, text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value,
        QString::fromUtf8("\xF0\x9F\x98\x80"
                          "b"));
}

TEST(DataDetectorDetector, CreationFailureReachesTheCaller)
{
    const DataDetectorDetector detector(
        [](std::uint64_t, const QString&) -> std::vector<DataDetectorMatch> { throw Error("no detector"); });
    EXPECT_THROW(detectText(detector, QStringLiteral("x")), Error);
}

TEST(DataDetectorDetector, StopsWhenCancelled)
{
    const DataDetectorDetector detector;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(detector.detect(DetectionInput::text(QStringLiteral("call 555-0100")), stop.get_token()), Cancelled);
}

TEST(DataDetectorDetector, FindsEveryKindInRealTextAtGraphemePositions)
{
    // "é" written as e + combining accent and a flag shift UTF-16 offsets away from character counts.
    const QString text = QString::fromUtf8(
        "Ce\xCC\x81line \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA was seen on 4/14/2021 at 217 Lovers Lane, Springfield, IL "
        "62704; "
        "call (217) 555-0134 or write to celine@example.com, see https://clinic.example.org/notes.");
    const auto found = detectText(DataDetectorDetector(), text);
    std::vector<std::pair<EntityType, QString>> got;
    for (const DetectedEntity& e : found)
        got.emplace_back(e.type, e.value);
    const std::vector<std::pair<EntityType, QString>> expected
        = { { EntityType::Kind::date, QStringLiteral("4/14/2021") },
              { EntityType::Kind::address, QStringLiteral("217 Lovers Lane, Springfield, IL 62704") },
              { EntityType::Kind::phone, QStringLiteral("(217) 555-0134") },
              { EntityType::Kind::email, QStringLiteral("celine@example.com") },
              { EntityType::Kind::url, QStringLiteral("https://clinic.example.org/notes") } };
    EXPECT_EQ(got, expected);
    ASSERT_FALSE(found.empty());
    const auto offsets = found[0].offsets(text);
    ASSERT_TRUE(offsets.has_value());
    EXPECT_EQ(offsets->start, 21); // "Céline " = 7, flag = 1, " was seen on " = 13
    EXPECT_EQ(offsets->length, 9);
}

// What the recognisers find keeps to what it covers: an address never takes
// in the next line's label, a bracket it does not close stays, and a date
// the phone recogniser reads is a date.
TEST(DataDetectorDetector, FindingsKeepToWhatTheyCover)
{
    const DataDetectorDetector detector;
    struct Case {
        const char* text;
        const char* value; // a finding of exactly this text
        const char* type;
        const char* never; // no finding holds this
    };
    const Case cases[] = {
        { "Address: 12 Lantern Ct, Quincy, MA 02169\nEmergency contact: Tomas Quillan", nullptr, nullptr, "Emergency" },
        { "Labs (10/28/2024): K 4.1", "10/28/2024", "date", "(" },
        // An address in a URL's query leaves the path and the parameter's name.
        { "\"GET /reset?user=g.achterberg@examplemail.de&token=Zx81 HTTP/1.1\" 302", "g.achterberg@examplemail.de",
            "email", "user=" },
        { "GET /portal/messages?lang=de&to=b.fairclough@examplemail.org", "b.fairclough@examplemail.org", "email",
            "?" },
        // A forwarded address holds "=" in its local part: all of it stays covered.
        { "Return-Path: SRS0=x7Qe=TK=examplemail.de=g.achterberg@relay.example.net",
            "SRS0=x7Qe=TK=examplemail.de=g.achterberg@relay.example.net", "email", "Return-Path" },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        bool seen = c.value == nullptr;
        for (const auto& f : detector.detect(DetectionInput::text(text), {})) {
            const QString covered = text.mid(f.locus.range().start, f.locus.range().length());
            EXPECT_FALSE(covered.contains(QString::fromUtf8(c.never))) << c.text << " / " << covered.toStdString();
            if (c.value && covered == QString::fromUtf8(c.value)) {
                seen = true;
                EXPECT_EQ(f.type.identifier(), QString::fromUtf8(c.type)) << c.text;
            }
        }
        EXPECT_TRUE(seen) << c.text;
    }
}

} // namespace
} // namespace veilbrook
