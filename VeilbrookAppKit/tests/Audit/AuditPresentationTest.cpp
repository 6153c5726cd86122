/*
 * Pins the exact wording that audit entries are shown with, from single labels up to the tooltip
 * and the name of an export file. Each test builds entries from one fixed base entry, changes the
 * fields it cares about through a lambda and compares the text character by character. No store,
 * key or file takes part, and no state is shared, so the tests can run in any order.
 */
#include "VeilbrookAppKit/AuditPresentation.h"

#include "Support/AuditTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// The change is applied before the hash is taken, so the entry's hash fits its altered content.
// Fields that are not set here, such as the user and the source, keep their defaults unless the
// lambda sets them.
AuditEntry entryWith(const std::function<void(AuditEntryCore&)>& change)
{
    AuditEntryCore core;
    core.timestamp = at("2025-03-07T14:05:09Z");
    core.inputType = QStringLiteral("image");
    core.tier = QStringLiteral("deterministic");
    core.outputMode = QStringLiteral("redact");
    core.action = QStringLiteral("copy");
    core.inputFingerprint = QStringLiteral("0123456789abcdef0123456789abcdef");
    core.previousHash = AuditLog::genesis;
    change(core);
    return AuditEntry(core, AuditLog::hash(core));
}

} // namespace

TEST(AuditPresentation, ActionLabels)
{
    // The known identifiers are matched exactly as written. "Copy" and "COPY" miss the match and
    // fall back to capitalised words, which gives "Copy" and not "Copied"; "bulk export" shows
    // that each word is treated.
    const std::vector<std::pair<QString, QString>> cases = {
        { "redact", "Redacted" },
        { "copy", "Copied" },
        { "export", "Exported" },
        { "capture", "Captured" },
        { "record", "Recorded" },
        { "cleared", "Log cleared" },
        { "Copy", "Copy" },
        { "COPY", "Copy" },
        { "bulk export", "Bulk Export" },
        { "", "" },
    };
    for (const auto& [action, label] : cases)
        EXPECT_EQ(AuditPresentation::actionLabel(action), label) << action.toStdString();
}

TEST(AuditPresentation, SubjectLabels)
{
    // A recording source decides the whole label, even when the input type says image. A source
    // kind that is not known is dropped and leaves the bare type, and an unknown type such as
    // "scan" passes through unchanged.
    const std::vector<std::tuple<const char*, std::optional<QString>, QString>> cases = {
        { "text", std::nullopt, QStringLiteral("text") },
        { "image", QStringLiteral("window"), QStringLiteral("image · window") },
        { "image", QStringLiteral("fullscreen"), QStringLiteral("image · full screen") },
        { "image", QStringLiteral("area"), QStringLiteral("image · area") },
        { "image", QStringLiteral("scrolling"), QStringLiteral("image · scrolling") },
        { "video", QStringLiteral("recording"), QStringLiteral("screen recording") },
        { "image", QStringLiteral("recording"), QStringLiteral("screen recording") },
        { "image", QStringLiteral("hologram"), QStringLiteral("image") },
        { "scan", std::nullopt, QStringLiteral("scan") },
    };
    for (const auto& [type, kind, subject] : cases) {
        // The captures are written as type = type because C++17 does not allow a lambda to capture
        // structured bindings directly.
        const AuditEntry entry = entryWith([type = type, kind = kind](auto& c) {
            c.inputType = QString::fromLatin1(type);
            c.sourceKind = kind;
        });
        EXPECT_EQ(AuditPresentation::subjectLabel(entry), subject);
    }
}

TEST(AuditPresentation, SummaryLines)
{
    // The "(active)" note is left out when the source was a window and added for an area or when
    // the kind is absent. An unknown output mode reads as "redacted", so "mystery" with 2 becomes
    // "2 redacted".
    const std::vector<std::tuple<const char*, std::optional<QString>, std::optional<QString>, std::int64_t, QString>>
        cases = {
            { "redact", std::nullopt, std::nullopt, 0, QStringLiteral("0 redacted") },
            { "redact", std::nullopt, std::nullopt, 1, QStringLiteral("1 redacted") },
            { "pseudonymise", std::nullopt, std::nullopt, 3, QStringLiteral("3 pseudonymised") },
            { "mystery", std::nullopt, std::nullopt, 2, QStringLiteral("2 redacted") },
            { "redact", QStringLiteral("Editor"), QStringLiteral("area"), 5,
                QStringLiteral("Editor (active) · 5 redacted") },
            { "redact", QStringLiteral("Editor"), QStringLiteral("window"), 5, QStringLiteral("Editor · 5 redacted") },
            { "redact", QStringLiteral("Editor"), std::nullopt, 5, QStringLiteral("Editor (active) · 5 redacted") },
        };
    for (const auto& [mode, app, kind, total, line] : cases) {
        const AuditEntry entry = entryWith([mode = mode, app = app, kind = kind](auto& c) {
            c.outputMode = QString::fromLatin1(mode);
            c.sourceApp = app;
            c.sourceKind = kind;
        });
        // The total comes from the caller. These entries carry no entity counts, so the number in
        // the line cannot have been summed up from the entry.
        EXPECT_EQ(AuditPresentation::summaryLine(entry, total), line);
    }
}

TEST(AuditPresentation, BreakdownOrdersByCountThenIdentifier)
{
    const AuditEntry image = entryWith([](auto& c) {
        // Two ties are built in: phone and email with 2 each, dob and room with 1 each. The
        // identifier settles them, so EMAIL comes before PHONE and DOB before ROOM.
        c.entityCounts = { { QStringLiteral("phone"), 2 }, { QStringLiteral("email"), 2 },
            { QStringLiteral("name"), 5 }, { QStringLiteral("dob"), 1 }, { QStringLiteral("room"), 1 } };
    });
    EXPECT_EQ(AuditPresentation::breakdown(image), QStringLiteral("5 NAME · 2 EMAIL · 2 PHONE · 1 DOB · 1 ROOM"));

    const AuditEntry video = entryWith([](auto& c) {
        c.inputType = QStringLiteral("video");
        c.entityCounts = { { QStringLiteral("face"), 3 } };
    });
    EXPECT_EQ(AuditPresentation::breakdown(video), QStringLiteral("3 FACE (first frame)"));
    // Without counts there is no breakdown at all, so a video does not show a lone "(first
    // frame)".
    EXPECT_FALSE(AuditPresentation::breakdown(entryWith([](auto& c) { c.inputType = QStringLiteral("video"); })));
}

TEST(AuditPresentation, TooltipLines)
{
    const AuditEntry cleared = entryWith([](auto& c) {
        c.tier = QStringLiteral("n/a");
        c.action = QStringLiteral("cleared");
    });
    // The base fingerprint has 32 characters, of which the first 16 are shown. With no user set,
    // the "Recorded by" line is missing altogether.
    EXPECT_EQ(
        AuditPresentation::tooltip(cleared), QStringLiteral("Detection tier: n/a\nInput SHA-256: 0123456789abcdef…"));
    const AuditEntry byUser = entryWith([](auto& c) {
        c.user = QStringLiteral("Ada Lovelace");
        // A fingerprint shorter than 16 characters is shown in full and still gets the ellipsis.
        c.inputFingerprint = QStringLiteral("abc");
    });
    EXPECT_EQ(AuditPresentation::tooltip(byUser),
        QStringLiteral("Recorded by Ada Lovelace\nDetection tier: deterministic\nInput SHA-256: abc…"));
    // This sets the optional to an empty string, which is not the same as leaving it unset: the
    // line appears with nothing behind "by".
    const AuditEntry emptyUser = entryWith([](auto& c) { c.user = QString(); });
    EXPECT_TRUE(AuditPresentation::tooltip(emptyUser).startsWith(QStringLiteral("Recorded by \n")));
}

TEST(AuditPresentation, ExportFileNameSpansTheEarliestAndLatestTimes)
{
    // With no entries there are no times to span, so the name has no range.
    EXPECT_EQ(AuditPresentation::auditFileName({}), QStringLiteral("veilbrook-audit.json"));
    // Capturing by reference is fine here, since entryWith calls the inner lambda at once, while
    // iso still exists.
    auto atTime = [](const char* iso) { return entryWith([&](auto& c) { c.timestamp = at(iso); }); };
    // Out of order on purpose: the minimum and maximum count, not first and last.
    const std::vector<AuditEntry> entries = { atTime("2025-02-01T10:00:00Z"), atTime("2025-02-03T09:15:00Z"),
        atTime("2025-01-31T14:25:30Z"), atTime("2025-02-02T00:00:00Z") };
    // The colons of the times are dropped, so 14:25:30 becomes 142530, while the dates keep their
    // hyphens.
    EXPECT_EQ(AuditPresentation::auditFileName(entries),
        QStringLiteral("veilbrook-audit_2025-01-31T142530Z_to_2025-02-03T091500Z.json"));
    // Local offsets and fractions do not leak into the name.
    const std::vector<AuditEntry> one = { entryWith([](auto& c) {
        // 15:05:09.900 at +01:00 is 14:05:09.900 in UTC. The fraction is cut and not rounded,
        // which gives 140509 and not 140510.
        c.timestamp = QDateTime::fromString(QStringLiteral("2025-03-07T15:05:09.900+01:00"), Qt::ISODateWithMs);
    }) };
    // A single entry is both the earliest and the latest, so its time stands on both sides.
    EXPECT_EQ(AuditPresentation::auditFileName(one),
        QStringLiteral("veilbrook-audit_2025-03-07T140509Z_to_2025-03-07T140509Z.json"));
}
