/*
 * Checks what HistoryEntryBuilder puts into a history entry for each way of making one: text,
 * edited picture, clip frame, imported picture, document, and a folder batch's text or picture.
 * The fixture holds one builder, one identity and two pictures of different colours, so a test can
 * tell which value landed in which field. The first test follows the look through the builder, the
 * second the kind, subtitle and finished flag. The last one covers the static firstCharacters,
 * which needs no builder.
 */
#include "VeilbrookAppKit/HistoryEntryBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veilbrook;

namespace {

// A look nothing of which is a default, so every field shows where it went.
EntryLook userLook()
{
    EntryLook look;
    look.style = RedactionStyle::gradient;
    look.solidColor = RGBA(0.86, 0.15, 0.15, 1);
    look.gradientStart = RGBA(0.1, 0.2, 0.3, 1);
    look.gradientEnd = RGBA(0.4, 0.5, 0.6, 1);
    // Has to differ from Backgrounds::none(), or the first test couldn't tell a kept backdrop from
    // a dropped one.
    look.background = Backgrounds::presets().at(1);
    look.paddingRatio = 0.12;
    look.cornerRatio = 0.04;
    look.windowMockup = true;
    return look;
}

QImage picture(QColor colour)
{
    // QImage compares by content, so white against black is enough to tell the source from the
    // output.
    QImage image(8, 6, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

DetectedEntity box(bool on)
{
    DetectedEntity region = DetectedEntity::make(EntityType::other(QStringLiteral("REGION")), QStringLiteral("box"), 1,
        DetectionSource::manual, Locus::region(QRectF(1, 1, 2, 2)), Disposition::redact);
    // Set after make(), which takes no argument for it; subtitles count only regions with this on.
    region.isEnabled = on;
    return region;
}

// A builder over the user's look, and a source and an output picture.
class HistoryEntryBuilderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the random id differs between tests but is
    // one and the same for the entries within a test.
    const HistoryEntryBuilder builder { userLook() };
    const QImage source = picture(Qt::white);
    const QImage output = picture(Qt::black);
    const EntryIdentity identity { QUuid::createUuid(), QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC),
        QStringLiteral("Letter") };
};

} // namespace

TEST_F(HistoryEntryBuilderTest, EachKindKeepsTheWholeLookOrTheUnframedOne)
{
    struct Case {
        std::string name;
        HistorySession entry;
        bool keepsWholeLook;
        // Kept apart from keepsWholeLook because the two don't move together: a document keeps the
        // user's gradient style yet loses colour, backdrop and window frame.
        RedactionStyle style;
    };
    // Only the edited picture and the clip frame keep the whole look. Text, imported pictures and
    // both folder kinds fall back to the solid style as well as to the unframed look.
    const std::vector<Case> cases {
        { "text", builder.text(identity, QStringLiteral("[NAME] called")), false, RedactionStyle::solid },
        { "edited picture", builder.editedImage(identity, source, output, { box(true) }, {}, false), true,
            RedactionStyle::gradient },
        { "clip frame", builder.clipFrame(identity, output, QStringLiteral("clip.sealed"), 61.5), true,
            RedactionStyle::gradient },
        { "imported picture", builder.importedImage(identity, source, output, { box(true) }), false,
            RedactionStyle::solid },
        { "document", builder.document(identity, { DocumentPageImage { output, QStringLiteral("p1") } }), false,
            RedactionStyle::gradient },
        { "folder text", builder.folderText(identity, QStringLiteral("[NAME] called")), false, RedactionStyle::solid },
        { "folder picture", builder.folderPicture(identity, output, 2, QByteArray("png")), false,
            RedactionStyle::solid },
    };
    const EntryLook look = userLook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HistorySession& entry = c.entry;
        // Id, date and name come from the identity passed in; the builder must not make its own.
        EXPECT_EQ(entry.id, identity.id);
        EXPECT_EQ(entry.date, identity.date);
        EXPECT_EQ(entry.name, identity.name);
        EXPECT_EQ(entry.style, c.style);
        // Every kind keeps the gradient and the framing ratios.
        EXPECT_EQ(entry.gradientStart, look.gradientStart);
        EXPECT_EQ(entry.gradientEnd, look.gradientEnd);
        EXPECT_EQ(entry.paddingRatio, look.paddingRatio);
        EXPECT_EQ(entry.cornerRatio, look.cornerRatio);
        if (c.keepsWholeLook) {
            EXPECT_EQ(entry.solidColor, look.solidColor);
            EXPECT_EQ(entry.background, look.background);
            EXPECT_TRUE(entry.windowMockup);
        } else {
            // Unframed, in opaque black, as the stored form reads back.
            EXPECT_EQ(entry.solidColor, RGBA(0, 0, 0, 1));
            EXPECT_EQ(entry.background, Backgrounds::none());
            EXPECT_FALSE(entry.windowMockup);
        }
    }
}

TEST_F(HistoryEntryBuilderTest, TellsEachKindAsItsStoredFormDoesWithItsSubtitle)
{
    struct Case {
        std::string name;
        HistorySession entry;
        HistorySession::Kind kind;
        QString subtitle;
        bool isFinalOutput;
    };
    // The finished flag is true for clip frames and folder entries and false for text, imported
    // pictures and documents. For an edited picture it follows the last argument. The clip
    // subtitle is minutes and padded seconds: 61.5 rounds to 62, which is 1:02, and an empty
    // duration shows as 0:00.
    const std::vector<Case> cases {
        { "text", builder.text(identity, QStringLiteral("[NAME] called")), HistorySession::Kind::text,
            QStringLiteral("[NAME] called"), false },
        { "edited picture counts the boxes switched on",
            builder.editedImage(identity, source, output, { box(true), box(false), box(true) }, {}, false),
            HistorySession::Kind::image, QStringLiteral("2 redacted"), false },
        { "a reopened finished picture stays finished", builder.editedImage(identity, source, output, {}, {}, true),
            HistorySession::Kind::image, QStringLiteral("0 redacted"), true },
        { "clip frame rounds halves away from zero",
            builder.clipFrame(identity, output, QStringLiteral("clip.sealed"), 61.5), HistorySession::Kind::video,
            QString::fromUtf8("Recording \u00B7 1:02"), true },
        { "clip frame of no known length", builder.clipFrame(identity, output, QStringLiteral("clip.sealed"), {}),
            HistorySession::Kind::video, QString::fromUtf8("Recording \u00B7 0:00"), true },
        { "imported picture", builder.importedImage(identity, source, output, { box(false), box(true) }),
            HistorySession::Kind::image, QStringLiteral("1 redacted"), false },
        { "document",
            builder.document(identity,
                { DocumentPageImage { output, QStringLiteral("p1") },
                    DocumentPageImage { source, QStringLiteral("p2") } }),
            HistorySession::Kind::document, QStringLiteral("2 pages"), false },
        { "a folder batch's text is finished", builder.folderText(identity, QStringLiteral("[NAME] called")),
            HistorySession::Kind::text, QStringLiteral("[NAME] called"), true },
        { "a folder batch's picture is finished", builder.folderPicture(identity, output, 3, std::nullopt),
            HistorySession::Kind::image, QStringLiteral("3 redacted"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.entry.kind(), c.kind);
        // Picture subtitles count the enabled boxes, so on, off, on gives "2 redacted". A folder
        // picture gets its number passed in instead, as it has no boxes to count.
        EXPECT_EQ(c.entry.subtitle, c.subtitle);
        EXPECT_EQ(c.entry.isFinalOutput, c.isFinalOutput);
    }

    const HistorySession edited = builder.editedImage(identity, source, output, { box(true) }, {}, false);
    // These fields are optionals, and an empty one doesn't equal a picture, so the comparison also
    // proves that the field is set.
    EXPECT_EQ(edited.sourceImage, source);
    EXPECT_EQ(edited.thumbnail, output);
    const HistorySession frame = builder.clipFrame(identity, output, QStringLiteral("clip.sealed"), 3);
    EXPECT_EQ(frame.sourceImage, output) << "a clip keeps its redacted frame, never a source";
    // No regions either: the frame is already painted, and boxes on it would describe work that is
    // done.
    EXPECT_TRUE(frame.regions.empty());
    const HistorySession document = builder.document(identity, { DocumentPageImage { output, QStringLiteral("p1") } });
    // The thumbnail comes from the page, but there's no source picture; a document's pictures live
    // in its pages.
    EXPECT_EQ(document.thumbnail, output);
    EXPECT_FALSE(document.sourceImage);
    // A batch's picture is painted already: it is its own source, and keeps the PNG the batch made.
    const HistorySession swept = builder.folderPicture(identity, output, 1, QByteArray("png"));
    EXPECT_EQ(swept.sourceImage, output);
    EXPECT_EQ(swept.thumbnail, output);
    EXPECT_EQ(swept.thumbnailPNG, QByteArray("png"));
    const HistorySession sweptText = builder.folderText(identity, QStringLiteral("[NAME] called"));
    EXPECT_EQ(sweptText.text, QStringLiteral("[NAME] called"));
    // Joined with "or" inside the negation, so a single one of the three being set fails the
    // check.
    EXPECT_FALSE(sweptText.thumbnail || sweptText.sourceImage || sweptText.thumbnailPNG);
}

TEST(HistoryEntryBuilder, FirstCharactersCountsUserPerceivedCharactersAlsoPastTheHeadItReads)
{
    // Two four-byte UTF-8 sequences, each a surrogate pair in UTF-16, so one perceived character
    // takes 4 units. Cutting by units or code points would split it.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    QString flags;
    for (int i = 0; i < 50; ++i)
        flags += flag;
    // More than the 4096 UTF-16 units read as a head.
    const QString longText = QString(5000, QLatin1Char('a'));
    // 50 flags of 4 units repeated 30 times make 6000 units, so the text runs past the head
    // without having a plain letter in it.
    const QString longFlags = flags.repeated(30);
    struct Case {
        std::string name;
        QString text;
        QString expected;
    };
    // Fifty flags cut to 48 must give 48 * 4 = 192 units, while plain letters give 48. The two
    // long rows expect the same as short text would, so reading only a head must not change the
    // result.
    const std::vector<Case> cases {
        { "short text whole", QStringLiteral("abc"), QStringLiteral("abc") },
        { "empty", QString(), QString() },
        { "flags are one character each", flags, flags.left(48 * 4) },
        { "long plain text", longText, longText.left(48) },
        { "long text of flags", longFlags, longFlags.left(48 * 4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HistoryEntryBuilder::firstCharacters(c.text, 48), c.expected);
    }
}
