/*
 * Turns audit entries into the short texts a user reads: labels, a summary, a breakdown by entity,
 * a tooltip and an export file name. The functions keep no changing state and can be called in any
 * order. Values come from the entry, except the total in the summary, which the caller supplies.
 * Optional details that are absent are left out of the text.
 */
#include "VeilbrookAppKit/AuditPresentation.h"

#include "VeilbrookKit/EntityType.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace veilbrook {
namespace AuditPresentation {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Each word (a run delimited by white space) gets an upper-case first letter
// and lower-case others.
QString capitalised(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    for (qsizetype i = 0; i < text.size();) {
        // Steps by code point, so a surrogate pair reaches the case conversion whole instead of as
        // two halves.
        const auto [code, width] = codePointAt(text, i);
        const QString character = text.mid(i, width);
        if (QChar::isSpace(code)) {
            out += character;
            atWordStart = true;
        } else {
            out += atWordStart ? character.toUpper() : character.toLower();
            atWordStart = false;
        }
        i += width;
    }
    return out;
}

// An unknown kind gives the same empty result as an absent one, so subjectLabel shows the input
// type alone.
std::optional<QString> kindLabel(const std::optional<QString>& kind)
{
    if (!kind)
        return std::nullopt;
    if (*kind == QLatin1String("area") || *kind == QLatin1String("window") || *kind == QLatin1String("scrolling"))
        return *kind;
    if (*kind == QLatin1String("fullscreen"))
        return QStringLiteral("full screen");
    return std::nullopt;
}

} // namespace

QString actionLabel(const QString& action)
{
    static const std::pair<const char*, const char*> labels[] = {
        { "redact", "Redacted" },
        { "copy", "Copied" },
        { "export", "Exported" },
        { "capture", "Captured" },
        { "record", "Recorded" },
        { "cleared", "Log cleared" },
    };
    for (const auto& [name, label] : labels)
        if (action == QLatin1String(name))
            return QString::fromLatin1(label);
    // An action outside the table still reads as a label: "batch export" becomes "Batch Export".
    return capitalised(action);
}

QString subjectLabel(const AuditEntry& entry)
{
    // Must come before kindLabel, which does not know "recording" and would drop it.
    if (entry.sourceKind() == QStringLiteral("recording"))
        return QStringLiteral("screen recording");
    QStringList parts { entry.inputType() };
    if (auto label = kindLabel(entry.sourceKind()))
        parts << *label;
    return parts.join(kSeparator);
}

// With a total of 3 and the app "Editor", a window gives "Editor · 3 redacted"; any other kind, or
// none, gives "Editor (active) · 3 redacted".
QString summaryLine(const AuditEntry& entry, std::int64_t total)
{
    const QString base = QString::number(total)
        + (entry.outputMode() == QLatin1String("pseudonymise") ? QStringLiteral(" pseudonymised")
                                                               : QStringLiteral(" redacted"));
    if (!entry.sourceApp())
        return base;
    const bool isWindow = entry.sourceKind() == QStringLiteral("window");
    return *entry.sourceApp() + (isWindow ? QString() : QStringLiteral(" (active)")) + kSeparator + base;
}

std::optional<QString> breakdown(const AuditEntry& entry)
{
    if (entry.entityCounts().empty())
        return std::nullopt;
    std::vector<std::pair<QString, std::int64_t>> pairs(entry.entityCounts().begin(), entry.entityCounts().end());
    // Largest count first, ties by identifier, so equal counts keep a fixed order: b=2, a=2, c=5
    // gives c, a, b.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    QStringList parts;
    for (const auto& [identifier, count] : pairs)
        parts << QString::number(count) + QLatin1Char(' ') + EntityType::fromIdentifier(identifier).tokenPrefix();
    QString text = parts.join(kSeparator);
    if (entry.inputType() == QLatin1String("video"))
        text += QStringLiteral(" (first frame)");
    return text;
}

QString tooltip(const AuditEntry& entry)
{
    QStringList lines;
    if (entry.user())
        lines << QStringLiteral("Recorded by ") + *entry.user();
    lines << QStringLiteral("Detection tier: ") + entry.tier();
    lines << QStringLiteral("Input SHA-256: ") + entry.inputFingerprint().left(16) + QStringLiteral("\u2026");
    return lines.join(QLatin1Char('\n'));
}

QString auditFileName(const std::vector<AuditEntry>& entries)
{
    // Without entries minmax_element returns end iterators, which must not be dereferenced below.
    if (entries.empty())
        return QStringLiteral("veilbrook-audit.json");
    // Entries may come in any order; a single entry serves as both ends of the range.
    const auto [earliest, latest] = std::minmax_element(
        entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.timestamp() < b.timestamp(); });
    // The quoted Z is literal text, so the time has to be converted to UTC first: 14:05:09 at
    // +02:00 becomes T120509Z. Leaving out colons keeps the name valid on Windows.
    auto format = [](const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'")); };
    return QStringLiteral("veilbrook-audit_") + format(earliest->timestamp()) + QStringLiteral("_to_")
        + format(latest->timestamp()) + QStringLiteral(".json");
}

} // namespace AuditPresentation
} // namespace veilbrook
