/*
 * Checks the badge that names a finding's type and the popover that explains it: symbol, outline,
 * tooltip, opening by click, and the request to jump to the glossary. Small helpers build a
 * finding of a chosen type and confidence, count accent pixels in a rendered badge, and edit a
 * copy of the glossary JSON. A click on the popover's button surfaces as the badge's own signal,
 * where a spy reads the term. Some tests open the popover through a badge, others construct it
 * directly with a glossary, an error text and a list of schemes.
 */
#include "Inspector/TypeBadgeButton.h"

#include "DesignSystem/DesignPalette.h"
#include "Inspector/GlossaryPopover.h"
#include "VeilbrookAppKit/ComplianceGlossary.h"
#include "VeilbrookKit/Resources.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

using namespace veilbrook;

namespace {

using Kind = EntityType::Kind;

// Value and range stay fixed, with the range covering the five letters of "value", so tests differ
// only in type, confidence and source.
DetectedEntity finding(EntityType type, double confidence, DetectionSource source = DetectionSource::regex)
{
    return DetectedEntity::make(type, QStringLiteral("value"), confidence, source, Locus::text(TextRange { 0, 5 }));
}

// How many pixels along the badge's top edge are drawn in the accent colour.
int accentPixelsAlongTop(TypeBadgeButton& badge)
{
    // The badge may never have been shown, so it gets its preferred size here; grab() then renders
    // it at the width the caller computes its limits from.
    badge.resize(badge.sizeHint());
    const QImage image = badge.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor accent = DesignPalette::accent();
    int count = 0;
    // Leave out the rounded corners.
    for (int x = 6; x < image.width() - 6; ++x) {
        const QColor c = image.pixelColor(x, 0);
        // A tolerance of 40 per channel accepts pixels that antialiasing has blended slightly, and
        // the alpha floor drops those that are mostly transparent.
        if (c.alpha() > 100 && std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40
            && std::abs(c.blue() - accent.blue()) < 40)
            ++count;
    }
    return count;
}

// Loads the bundled glossary, lets the caller change its JSON and parses the result again through
// fromJSON(). Apart from that change the entries stay as bundled, so a test can bend one field
// without writing a whole glossary.
ComplianceGlossary glossaryWith(const std::function<void(nlohmann::json&)>& change)
{
    QFile file(resourcePath(QStringLiteral("glossary.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto json = nlohmann::json::parse(file.readAll().toStdString());
    change(json);
    return ComplianceGlossary::fromJSON(QByteArray::fromStdString(json.dump()));
}

// Finds a label by its object name at any depth below the popover, so the object names are part of
// what these tests depend on.
QLabel* label(QWidget& popover, const char* name)
{
    return popover.findChild<QLabel*>(QString::fromLatin1(name));
}

} // namespace

TEST(TypeBadgeButton, SymbolsByType)
{
    const std::pair<EntityType, const char*> rows[] = {
        { Kind::name, "person" },
        { Kind::address, "mappin.and.ellipse" },
        { Kind::dateOfBirth, "calendar" },
        { Kind::date, "calendar" },
        { Kind::phone, "phone" },
        { Kind::fax, "phone" },
        { Kind::email, "envelope" },
        { Kind::ssn, "number" },
        { Kind::mrn, "number" },
        { Kind::beneficiary, "number" },
        { Kind::account, "number" },
        { Kind::license, "number" },
        { Kind::device, "network" },
        { Kind::ipAddress, "network" },
        { Kind::url, "link" },
        { Kind::face, "face.dashed" },
        { Kind::vehicle, "eye.slash" },
        { Kind::biometric, "eye.slash" },
        { EntityType::other(QStringLiteral("jwt")), "eye.slash" },
    };
    // The case name is streamed so that a failure tells which row of the table broke, as several
    // types share a symbol.
    for (const auto& [type, symbol] : rows)
        EXPECT_EQ(TypeBadgeButton::symbolName(type), QString::fromLatin1(symbol)) << type.caseName().toStdString();
}

TEST(TypeBadgeButton, OutlineIsSolidFromPointEightAndTheTooltipCutsThePercent)
{
    // NaN compares false with any threshold, so it must end up with the dashed outline, and the
    // tooltip shows a dash in place of a number.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double confidence;
        bool solid;
        const char* percent;
    };
    // The percent is cut, not rounded: 0.876 gives 87%, and 0.7999 gives 79%, so a dashed badge
    // does not claim 80%. The 0.29 row guards the other side: in doubles 0.29 * 100 falls just
    // below 29, and cutting that product directly would show 28%.
    const Row rows[] = {
        { 0.8, true, "80%" },
        { 0.7999, false, "79%" },
        { 1.0, true, "100%" },
        { 0.0, false, "0%" },
        { 0.95, true, "95%" },
        { 0.29, false, "29%" },
        { 0.876, true, "87%" },
        { nan, false, "—" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.confidence);
        EXPECT_EQ(TypeBadgeButton::hasSolidOutline(row.confidence), row.solid);
        EXPECT_EQ(TypeBadgeButton::toolTipText(finding(Kind::ssn, row.confidence)),
            QStringLiteral("regex · %1 — click: why is this PHI?").arg(QString::fromUtf8(row.percent)));
    }
    EXPECT_EQ(TypeBadgeButton::toolTipText(finding(Kind::email, 0.5, DetectionSource::dataDetector)),
        QStringLiteral("dataDetector · 50% — click: why is this PHI?"));

    // Drawn: the solid outline runs along the whole top edge, the dashed one
    // leaves gaps of two pixels in every five.
    TypeBadgeButton solid(finding(Kind::phone, 0.8));
    TypeBadgeButton dashed(finding(Kind::phone, 0.7999));
    EXPECT_EQ(solid.text(), "PHONE");
    EXPECT_EQ(solid.toolTip(), "regex · 80% — click: why is this PHI?");
    const int solidPixels = accentPixelsAlongTop(solid);
    const int dashedPixels = accentPixelsAlongTop(dashed);
    // The 12 pixels are the 6 that accentPixelsAlongTop() skips at each end, so edge is the
    // highest count it can reach.
    const int edge = solid.sizeHint().width() - 12;
    EXPECT_GE(solidPixels, edge - 1);
    // Three drawn pixels in five come to about 60% of the edge; the limits of 80% and 40% leave
    // room for blending and for where the pattern starts. With an edge of 50 about 30 are
    // expected, and 21 to 39 pass.
    EXPECT_LT(dashedPixels, edge * 4 / 5);
    EXPECT_GT(dashedPixels, edge * 2 / 5);
}

TEST(TypeBadgeButton, ClickOpensThePopoverWithTheEntryAndOpenInGlossaryPostsItsTerm)
{
    QWidget window;
    auto* badge = new TypeBadgeButton(finding(Kind::email, 0.95), &window);
    window.resize(200, 100);
    window.show();
    // The popover's place is compared with the badge's global position below, so the window has to
    // be on screen before the click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy requests(badge, &TypeBadgeButton::glossaryRequested);
    badge->click();
    GlossaryPopover* popover = badge->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->width(), GlossaryPopover::popoverWidth);
    // Beside the badge on its trailing side.
    EXPECT_GE(popover->geometry().left(), badge->mapToGlobal(QPoint(badge->width(), 0)).x());
    EXPECT_EQ(label(*popover, "popoverTitle")->text(), "Email address");
    EXPECT_TRUE(label(*popover, "popoverRationale")->text().startsWith("An email address is uniquely tied"));
    EXPECT_EQ(label(*popover, "popoverReference")->textFormat(), Qt::RichText);
    EXPECT_TRUE(label(*popover, "popoverReference")->text().contains("identifier 6 of 18"));
    EXPECT_TRUE(label(*popover, "popoverReference")->text().contains("href=\"https://"));
    EXPECT_EQ(label(*popover, "popoverDisclaimer")->text(), ComplianceGlossary::disclaimer());
    // One scheme: no picker.
    EXPECT_EQ(popover->schemePicker(), nullptr);
    EXPECT_EQ(popover->findChild<QComboBox*>(), nullptr);

    // The request must come out of the badge's signal, not just the popover's, and must leave the
    // popover open.
    popover->findChild<QPushButton*>(QStringLiteral("openInGlossary"))->click();
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.at(0).at(0).toString(), "id-email");
    EXPECT_TRUE(popover->isVisible());
    popover->close();
}

TEST(TypeBadgeButton, OtherTypesExplainTheCatchAllAndPostTheirOwnTerm)
{
    const EntityType custom = EntityType::other(QStringLiteral("Custom"));
    TypeBadgeButton badge(finding(custom, 0.5));
    // The label is the custom name in upper case, while the term posted further down carries it in
    // lower case: "Custom" gives "CUSTOM" and "id-custom".
    EXPECT_EQ(badge.text(), "CUSTOM");
    QSignalSpy requests(&badge, &TypeBadgeButton::glossaryRequested);
    GlossaryPopover popover(custom);
    // This popover was not opened by the badge, so the forwarding to the badge's signal is
    // connected by hand.
    QObject::connect(&popover, &GlossaryPopover::glossaryRequested, &badge, &TypeBadgeButton::glossaryRequested);
    EXPECT_EQ(label(popover, "popoverTitle")->text(), "Other unique identifier");
    EXPECT_TRUE(label(popover, "popoverReference")->text().contains("identifier 18 of 18"));
    popover.findChild<QPushButton*>(QStringLiteral("openInGlossary"))->click();
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.at(0).at(0).toString(), "id-custom");
}

TEST(TypeBadgeButton, PopoverPickerReferenceWithoutAddressAndUnreadableGlossary)
{
    // Two schemes: the picker shows their names and a choice re-reads the entry.
    const ComplianceGlossary glossary = ComplianceGlossary::bundled();
    // The same scheme is listed twice on purpose: the picker appears for a list of two entries,
    // even when they are equal.
    GlossaryPopover two(Kind::ssn, &glossary, QString(), { ComplianceScheme::hipaa, ComplianceScheme::hipaa });
    ASSERT_NE(two.schemePicker(), nullptr);
    EXPECT_EQ(two.schemePicker()->count(), 2);
    EXPECT_EQ(two.schemePicker()->itemText(0), "HIPAA Safe Harbor");
    two.setScheme(ComplianceScheme::hipaa);
    EXPECT_EQ(label(two, "popoverTitle")->text(), "Social Security number");

    // An entry whose address is no web address shows its reference as text.
    for (const char* address : { "", "not a url" }) {
        SCOPED_TRACE(address);
        // The popover receives a pointer to this glossary, so the glossary is declared first and
        // outlives it.
        const ComplianceGlossary plain = glossaryWith(
            [address](nlohmann::json& j) { j["schemes"]["hipaa"]["entries"]["ssn"]["referenceURL"] = address; });
        GlossaryPopover popover(Kind::ssn, &plain, QString(), { ComplianceScheme::hipaa });
        EXPECT_EQ(label(popover, "popoverReference")->textFormat(), Qt::PlainText);
        EXPECT_EQ(label(popover, "popoverReference")->text(),
            "HIPAA Safe Harbor · identifier 7 of 18 (45 CFR §164.514(b)(2))");
    }

    // The glossary could not be read: the popover says so and offers no jump.
    GlossaryPopover broken(
        Kind::ssn, nullptr, QStringLiteral("The glossary couldn’t be read: x."), { ComplianceScheme::hipaa });
    EXPECT_EQ(label(broken, "popoverRationale")->text(), "The glossary couldn’t be read: x.");
    // The button still exists in this state, but is disabled.
    EXPECT_FALSE(broken.findChild<QPushButton*>(QStringLiteral("openInGlossary"))->isEnabled());
}
