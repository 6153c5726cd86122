/*
 * Pins how history sessions are written to the encrypted file and read back. Most tests save
 * through one store and load through another, so what they compare has been through the file and
 * not just through memory. They then look at the stored JSON, or at the decrypted bytes where
 * spelling and key order matter. Other tests store sessions that can't be written, or write JSON
 * by hand to see which defaults and which kind the reader picks. A change that breaks these
 * expectations also changes how existing history files read.
 */
#include "Support/HistoryTestSupport.h"

#include <QBuffer>
#include <QImageWriter>

#include <cmath>
#include <limits>

using namespace veilbrook;
using namespace veilbrook::test;
using nlohmann::json;

namespace {

class HistoryFileFormat : public HistoryTest {
protected:
    // Saves the sessions with a fresh store and loads them with another.
    std::vector<HistorySession> roundTrip(const std::vector<HistorySession>& sessions)
    {
        auto writer = makeStore();
        // upsert puts a new session at the front, so adding them from last to first leaves the
        // store in the order of the argument.
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
            writer->upsert(*it);
        writer->save();
        EXPECT_FALSE(writer->saveFailed());
        // A second store starts without the first one's sessions, so what it returns was read from
        // the file.
        auto reader = makeStore();
        reader->load();
        return reader->sessions();
    }

    HistorySession roundTrip(const HistorySession& session)
    {
        auto back = roundTrip(std::vector<HistorySession> { session });
        EXPECT_EQ(back.size(), 1u);
        // The size check isn't fatal in a function that returns a value, so an empty result is
        // caught here before front() would be undefined.
        return back.empty() ? HistorySession {} : back.front();
    }
};

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Value, confidence, label and disposition are set to things the reader doesn't give back, so a
// test sees at once if one of them was stored.
DetectedEntity region(
    EntityType type, QRectF rect, DetectionSource source = DetectionSource::vision, bool enabled = true)
{
    return DetectedEntity(QUuid::createUuid(), type, "secret value", 0.7, source, Locus::region(rect), QString("[T]"),
        Disposition::flag, enabled);
}

} // namespace

TEST_F(HistoryFileFormat, TextSessionRoundTripsAndIsStoredAsText)
{
    // The text has a line break, quotes, a slash, accents and an emoji, which all need escaping or
    // multi-byte encoding on the way through JSON.
    HistorySession s = textSession("Dear [NAME_1],\n\"quoted\" / ünïcödé 🙂");
    s.name = " My note ";
    s.solidColor = RGBA(1, 0, 0, 1);
    const HistorySession back = roundTrip(s);
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.kind(), HistorySession::Kind::text);
    EXPECT_EQ(back.text, s.text);
    EXPECT_EQ(back.name, s.name);
    EXPECT_EQ(back.subtitle, s.subtitle);
    EXPECT_FALSE(back.isFinalOutput);
    EXPECT_FALSE(back.thumbnail);
    // A text session doesn't store its solid colour, so the red set above comes back as the
    // default opaque black.
    EXPECT_EQ(back.solidColor, RGBA(0, 0, 0, 1));
    EXPECT_EQ(back.gradientStart, s.gradientStart);
    EXPECT_EQ(back.paddingRatio, s.paddingRatio);

    const json object = readStoredArray().at(0);
    EXPECT_EQ(object.at("isImage"), false);
    // Regions are written even when there are none, as an empty array, unlike the keys below,
    // which are left out altogether.
    EXPECT_EQ(object.at("regions"), json::array());
    EXPECT_EQ(object.at("style"), "solid");
    EXPECT_EQ(object.at("backgroundID"), "none");
    for (const char* absent : { "solidColor", "imagePNG", "pages", "videoFilename", "videoDuration" })
        EXPECT_FALSE(object.contains(absent)) << absent;
}

TEST_F(HistoryFileFormat, FileIsOneCompactArrayWithUpperCaseIdsAndWholeSecondDates)
{
    // The 870 milliseconds are cut, not rounded: the date is stored and read back as 09:15:00,
    // where rounding would give 09:15:01.
    HistorySession s = textSession("a/b", QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0, 870), Qt::UTC));
    s.id = QUuid("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}");
    auto store = makeStore();
    store->upsert(s);
    store->save();
    // Looks at the decrypted bytes because parsing would hide what is pinned here: key order, the
    // upper-case id, the escaped slash and the absence of whitespace.
    const QByteArray plain = HistoryCipher(m_key).open(readAll(historyFile()));
    EXPECT_TRUE(plain.startsWith("[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"date\":\"2025-01-31T09:15:00Z\","
                                 "\"isImage\":false,\"subtitle\":\"subtitle\",\"text\":\"a\\/b\",\"regions\":[],"))
        << plain.toStdString();
    EXPECT_FALSE(plain.contains(' '));
    EXPECT_FALSE(plain.contains('\n'));

    auto reader = makeStore();
    reader->load();
    EXPECT_EQ(reader->sessions().at(0).date, QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0), Qt::UTC));
}

TEST_F(HistoryFileFormat, ImageSessionKeepsRegionsStyleAndBackdropButNotEditorState)
{
    HistorySession s = imageSession();
    s.style = RedactionStyle::pixelate;
    s.solidColor = RGBA(0.2, 0.3, 0.4, 0.5);
    s.background = *Backgrounds::preset("ocean");
    s.windowMockup = true;
    // The annotation and the window frame are editor state, set here only to show that they don't
    // survive.
    s.annotations.push_back(Annotation { QUuid::createUuid(), Annotation::Kind::arrow, { 1, 2 }, { 3, 4 }, "",
        RGBA(1, 0, 0, 1), 12, "Sans", std::nullopt, std::nullopt, std::nullopt, std::nullopt });
    // Three regions go in and two come back. The third is located in text and has no rectangle to
    // store.
    s.regions = { region(EntityType::other("Badge ID"), QRectF(1.5, 2, 30, 40), DetectionSource::vision),
        region(EntityType::Kind::dateOfBirth, QRectF(0, 0, 5, 5), DetectionSource::manual, false),
        DetectedEntity::make(
            EntityType::Kind::name, "Jane", 1, DetectionSource::regex, Locus::text(TextRange { 0, 4 })) };
    const HistorySession back = roundTrip(s);

    EXPECT_EQ(back.kind(), HistorySession::Kind::image);
    EXPECT_TRUE(back.isFinalOutput);
    EXPECT_FALSE(back.windowMockup);
    EXPECT_TRUE(back.annotations.empty());
    // Guards the dereferences that follow; a null optional there would be undefined behaviour.
    ASSERT_TRUE(back.thumbnail && back.sourceImage);
    EXPECT_EQ(back.thumbnail->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(*back.sourceImage, *back.thumbnail); // the unredacted source is gone
    EXPECT_EQ(back.style, RedactionStyle::pixelate);
    EXPECT_EQ(back.solidColor, s.solidColor);
    EXPECT_EQ(back.background.id, "ocean");

    ASSERT_EQ(back.regions.size(), 2u); // the text finding is not an image region
    const DetectedEntity& badge = back.regions[0];
    // A custom type is stored in lower case, so "Badge ID" is written as "badge id".
    EXPECT_EQ(badge.type, EntityType::other("badge id"));
    EXPECT_EQ(badge.source, DetectionSource::vision);
    EXPECT_EQ(badge.locus.rect(), QRectF(1.5, 2, 30, 40));
    // The found text isn't kept, so the file doesn't hold the secret that the box covers.
    // Confidence, disposition and label aren't kept either and read back as fixed defaults.
    EXPECT_EQ(badge.value, "");
    EXPECT_EQ(badge.confidence, 1.0);
    EXPECT_EQ(badge.disposition, Disposition::redact);
    EXPECT_FALSE(badge.tokenLabel);
    // Region ids aren't stored but made anew on reading, so nothing may rely on them from one load
    // to the next.
    EXPECT_NE(badge.id, s.regions[0].id);
    EXPECT_EQ(back.regions[1].type, EntityType(EntityType::Kind::dateOfBirth));
    EXPECT_FALSE(back.regions[1].isEnabled);

    const json stored = readStoredArray().at(0);
    EXPECT_EQ(stored.at("regions").at(1).at("type"), "dob");
    EXPECT_EQ(stored.at("regions").at(1).at("source"), "manual");
    // Checked as bytes because a parsed 2 and 2.0 compare equal, while the file must hold whole
    // coordinates without a decimal part.
    const QByteArray plain = HistoryCipher(m_key).open(readAll(historyFile()));
    EXPECT_TRUE(plain.contains(R"("regions":[{"x":1.5,"y":2,"w":30,"h":40,"type":"badge id","enabled":true,)"
                               R"("source":"vision"},)"))
        << plain.toStdString();

    // Two loads give the regions different identifiers.
    auto again = makeStore();
    again->load();
    EXPECT_NE(again->sessions().at(0).regions.at(0).id, badge.id);
}

TEST_F(HistoryFileFormat, ImageSessionWritesReadyMadePNGBytesAsTheyAre)
{
    HistorySession s = imageSession();
    // Without the picture, the ready-made bytes are the only thing the store can write.
    s.thumbnail.reset();
    s.thumbnailPNG = png(solidImage(3, 3, Qt::yellow));
    const HistorySession back = roundTrip(s);
    // Equal bytes show that the PNG was written as given and not decoded and encoded again.
    EXPECT_EQ(
        QByteArray::fromBase64(QByteArray::fromStdString(readStoredArray().at(0).at("imagePNG"))), *s.thumbnailPNG);
    ASSERT_TRUE(back.thumbnail);
    EXPECT_EQ(back.thumbnail->size(), QSize(3, 3));
    // Reading fills the decoded thumbnail only; the ready-made bytes serve writing and stay empty.
    EXPECT_FALSE(back.thumbnailPNG);
}

TEST_F(HistoryFileFormat, VideoSessionRoundTripsItsClipNameAndDuration)
{
    const HistorySession s = videoSession("CLIP.mov");
    const HistorySession back = roundTrip(s);
    EXPECT_EQ(back.kind(), HistorySession::Kind::video);
    EXPECT_EQ(back.videoFilename, "CLIP.mov");
    EXPECT_EQ(back.videoDuration, 12.5);
    EXPECT_TRUE(back.isFinalOutput);
    ASSERT_TRUE(back.thumbnail);
    EXPECT_EQ(back.thumbnail->pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(back.background, Backgrounds::none());
    const json stored = readStoredArray().at(0);
    // As with text, the solid colour is left out, whereas an image session stores it.
    EXPECT_FALSE(stored.contains("solidColor"));
    EXPECT_EQ(stored.at("backgroundID"), "none");
}

TEST_F(HistoryFileFormat, DocumentSessionRoundTripsItsPagesInOrder)
{
    const HistorySession s = documentSession(3);
    const HistorySession back = roundTrip(s);
    EXPECT_EQ(back.kind(), HistorySession::Kind::document);
    ASSERT_TRUE(back.pages);
    ASSERT_EQ(back.pages->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*back.pages)[i].name, QString("Page %1").arg(i + 1));
        // Each page has its own red level, 0, 10 and 20, so swapped pages would show.
        EXPECT_EQ((*back.pages)[i].image.pixelColor(0, 0), QColor(10 * i, 0, 0));
    }
    // No separate picture is stored for a document, as the check on "imagePNG" below shows; the
    // first page serves as the thumbnail.
    EXPECT_EQ(*back.thumbnail, (*back.pages)[0].image);
    EXPECT_FALSE(back.sourceImage);
    EXPECT_TRUE(back.isFinalOutput);
    EXPECT_FALSE(readStoredArray().at(0).contains("imagePNG"));
}

// Sessions that cannot be stored are left out; the others are written and
// saveFailed tells the user.
TEST_F(HistoryFileFormat, SessionsThatCannotBeStoredAreLeftOutAndReported)
{
    // JSON has no way to write infinity or NaN, so one such number anywhere in a session makes it
    // unstorable.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        HistorySession session;
    };
    std::vector<Case> cases;
    {
        HistorySession s = imageSession();
        s.thumbnail.reset();
        cases.push_back({ "image without any image", s });
    }
    {
        HistorySession s = videoSession("a.mov");
        s.thumbnail.reset();
        // Ready-made PNG bytes are enough for an image session, but a video needs the thumbnail
        // itself.
        s.thumbnailPNG = png(solidImage(2, 2, Qt::black));
        cases.push_back({ "video with PNG bytes but no thumbnail", s });
    }
    cases.push_back({ "document without pages", documentSession(0) });
    {
        HistorySession s = documentSession(1);
        // A null picture can't be encoded, and with its only page gone the document has nothing
        // left to store.
        s.pages->front().image = QImage();
        cases.push_back({ "document whose pages do not encode", s });
    }
    {
        HistorySession s = textSession("t");
        s.paddingRatio = nan;
        cases.push_back({ "NaN padding", s });
    }
    {
        HistorySession s = textSession("t");
        s.cornerRatio = inf;
        cases.push_back({ "infinite corner", s });
    }
    {
        HistorySession s = imageSession();
        // The bad number sits inside a region, which shows that nested values count as much as the
        // session's own.
        s.regions = { region(EntityType::Kind::face, QRectF(0, 0, inf, 4)) };
        cases.push_back({ "infinite rectangle", s });
    }
    {
        HistorySession s = videoSession("b.mov");
        s.videoDuration = nan;
        cases.push_back({ "NaN duration", s });
    }
    {
        HistorySession s = textSession("t");
        s.gradientEnd.alpha = -inf;
        cases.push_back({ "infinite colour", s });
    }
    {
        HistorySession s = textSession("t");
        // A default QDateTime is invalid and has no text form to store.
        s.date = QDateTime();
        cases.push_back({ "no date", s });
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not loaded first, so sessions that an earlier case left in the file don't join this one.
        auto store = makeStore();
        const HistorySession keptBefore = textSession("before");
        const HistorySession keptAfter = textSession("after");
        // Added in reverse, since each upsert goes to the front. The bad session ends up between
        // the two good ones, so the file must skip it and still go on to the one behind it.
        store->upsert(keptAfter);
        store->upsert(c.session);
        store->upsert(keptBefore);
        store->save();
        EXPECT_TRUE(store->saveFailed());
        const json stored = readStoredArray();
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0].at("text"), "before");
        EXPECT_EQ(stored[1].at("text"), "after");
        EXPECT_EQ(store->sessions().size(), 3u); // still in memory

        // Removing the culprit is enough to clear the flag, with no call to save() here.
        store->remove({ c.session.id });
        EXPECT_FALSE(store->saveFailed());
    }
}

TEST_F(HistoryFileFormat, DocumentWithSomePagesThatDoNotEncodeKeepsTheOthers)
{
    HistorySession s = documentSession(3);
    (*s.pages)[1].image = QImage();
    const HistorySession back = roundTrip(s);
    ASSERT_TRUE(back.pages);
    ASSERT_EQ(back.pages->size(), 2u);
    EXPECT_EQ((*back.pages)[1].name, "Page 3");
}

TEST_F(HistoryFileFormat, NegativeRectangleIsStoredWithTheSameAreaAndPositiveSize)
{
    HistorySession s = imageSession();
    // A negative size reaches back from the corner: x runs from 10 to 6 and y from 20 to 14, which
    // is the rectangle at 6, 14 with size 4 by 6.
    s.regions = { region(EntityType::Kind::ssn, QRectF(10, 20, -4, -6)) };
    const HistorySession back = roundTrip(s);
    EXPECT_EQ(back.regions.at(0).locus.rect(), QRectF(6, 14, 4, 6));
}

// Objects written by hand: how each reads back.
TEST_F(HistoryFileFormat, ReadingAppliesTheDefaultsAndTheKindOrder)
{
    // Leaves out "isImage", "solidColor" and the picture, and uses values that test the matching:
    // "FACE" is accepted in any case, the unknown source becomes manual, and "Ocean" isn't the
    // preset "ocean".
    const std::string common
        = R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","date":"2025-01-31T09:15:00Z","subtitle":"s",)"
          R"("regions":[{"x":1,"y":2,"w":3,"h":4,"type":"FACE","enabled":true,"source":"telepathy"}],)"
          R"("style":"blur","gradientStart":{"red":0,"green":0,"blue":0,"alpha":1},)"
          R"("gradientEnd":{"red":1,"green":1,"blue":1,"alpha":1},"backgroundID":"Ocean",)"
          R"("paddingRatio":0.1,"cornerRatio":0)";
    struct Case {
        const char* extra;
        HistorySession::Kind kind;
    } cases[] = {
        { "", HistorySession::Kind::image },
        { R"(,"pages":[],"isImage":true)", HistorySession::Kind::image },
        { R"(,"pages":null)", HistorySession::Kind::image },
        { R"(,"isImage":false)", HistorySession::Kind::text },
        { R"(,"videoFilename":"x.mov")", HistorySession::Kind::video },
        { R"(,"pages":[{"png":"AAAA","name":"p"}],"isImage":false)", HistorySession::Kind::document },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // Each non-empty extra starts with its own comma, so the joined object stays valid when
        // there's none.
        writeStoredJson(QByteArray::fromStdString("[{" + common + c.extra + "}]"));
        auto store = makeStore();
        store->load();
        ASSERT_EQ(store->sessions().size(), 1u);
        const HistorySession& s = store->sessions()[0];
        // Unknown or absent values are replaced one by one; they must not make the store discard
        // the history.
        EXPECT_FALSE(store->historyWasReset());
        EXPECT_EQ(s.kind(), c.kind);
        if (c.kind == HistorySession::Kind::image) {
            EXPECT_EQ(s.solidColor, RGBA(0, 0, 0, 1));
            EXPECT_EQ(s.background, Backgrounds::none()); // identifiers match exactly
            EXPECT_EQ(s.style, RedactionStyle::blur);
            ASSERT_EQ(s.regions.size(), 1u);
            EXPECT_EQ(s.regions[0].type, EntityType(EntityType::Kind::face));
            EXPECT_EQ(s.regions[0].source, DetectionSource::manual);
            EXPECT_FALSE(s.thumbnail); // no image: still rebuilt
        }
        // The kind was settled by the stored pages, so the session stays a document even when none
        // of them can be shown.
        if (c.kind == HistorySession::Kind::document) {
            EXPECT_TRUE(s.pages->empty()); // the page does not decode
            EXPECT_FALSE(s.thumbnail);
        }
        // The shared object always has a region, so this shows that the other kinds drop it on
        // reading.
        if (c.kind != HistorySession::Kind::image) {
            EXPECT_TRUE(s.regions.empty());
        }
    }
}
