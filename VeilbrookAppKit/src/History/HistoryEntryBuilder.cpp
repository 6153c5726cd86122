/*
 * Builds history entries from an identity, the current look and the content of each sort of item.
 * The builders work in layers: framed copies identity and look, unframed replaces the look's
 * visible styling with plain black and no backdrop, and picture adds the image fields. The public
 * builders start from one of these and then set what differs, such as regions, pages, clip data or
 * the final-output flag.
 */
#include "VeilbrookAppKit/HistoryEntryBuilder.h"

#include "VeilbrookKit/GraphemeIndex.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veilbrook {

namespace {

// "M:SS" of a duration rounded to whole seconds, halves away from zero.
QString clipLength(std::optional<double> seconds)
{
    // An unknown or non-finite length shows as 0:00. Otherwise 75.5 rounds to 76 and gives 1:16,
    // and 3725 gives 62:05, as minutes do not carry into hours.
    const double value = seconds.value_or(0);
    const auto total = std::isfinite(value) ? static_cast<qint64>(std::llround(value)) : 0;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Regions that are switched off do not count: five regions with two off give "3 redacted".
QString redactedCount(const std::vector<DetectedEntity>& regions)
{
    const auto on = std::count_if(regions.begin(), regions.end(), [](const DetectedEntity& r) { return r.isEnabled; });
    return QStringLiteral("%1 redacted").arg(on);
}

} // namespace

// Cuts at a grapheme boundary, so an accented letter or emoji made of several code units stays
// whole. Text with no more than count clusters comes back unchanged.
QString HistoryEntryBuilder::firstCharacters(const QString& text, qint64 count)
{
    // The clusters are counted in a head of the text only: indexing
    // megabytes for a subtitle would hold the GUI thread.
    constexpr qsizetype headLength = 4096;
    if (text.size() > headLength) {
        const QString head = text.left(headLength);
        const GraphemeIndex index(head);
        // The head's last cluster may go on past it; every boundary before it is the text's own.
        if (index.count() > count)
            return text.left(index.boundary(count));
    }
    // Short texts come here, and also long ones whose head has too few clusters, for which the
    // whole text is indexed.
    const GraphemeIndex index(text);
    if (index.count() <= count)
        return text;
    return text.left(index.boundary(count));
}

// Fields not listed keep the defaults of HistorySession, so isImage and the content are left to
// the caller.
HistorySession HistoryEntryBuilder::framed(const EntryIdentity& identity) const
{
    return HistorySession { .id = identity.id,
        .date = identity.date,
        .name = identity.name,
        .style = m_look.style,
        .solidColor = m_look.solidColor,
        .gradientStart = m_look.gradientStart,
        .gradientEnd = m_look.gradientEnd,
        .background = m_look.background,
        .paddingRatio = m_look.paddingRatio,
        .cornerRatio = m_look.cornerRatio,
        .windowMockup = m_look.windowMockup };
}

// The gradient colours and both ratios still come from the look.
HistorySession HistoryEntryBuilder::unframed(const EntryIdentity& identity) const
{
    HistorySession entry = framed(identity);
    entry.style = RedactionStyle::solid;
    entry.solidColor = RGBA(0, 0, 0, 1);
    entry.background = Backgrounds::none();
    entry.windowMockup = false;
    return entry;
}

// The thumbnail is the finished picture shown for the entry, while the source may still be without
// redactions.
HistorySession HistoryEntryBuilder::picture(
    HistorySession entry, const QImage& source, const QImage& thumbnail, const QString& subtitle)
{
    entry.isImage = true;
    entry.thumbnail = thumbnail;
    entry.subtitle = subtitle;
    entry.sourceImage = source;
    return entry;
}

HistorySession HistoryEntryBuilder::text(const EntryIdentity& identity, const QString& redacted) const
{
    HistorySession entry = unframed(identity);
    entry.isImage = false;
    // Just the subtitle is shortened; the entry keeps the full text.
    entry.subtitle = firstCharacters(redacted, subtitleLength);
    entry.text = redacted;
    return entry;
}

HistorySession HistoryEntryBuilder::editedImage(const EntryIdentity& identity, const QImage& source,
    const QImage& output, std::vector<DetectedEntity> regions, std::vector<Annotation> annotations,
    bool isFinalOutput) const
{
    // The count is taken here, before the regions are moved into the entry.
    HistorySession entry = picture(framed(identity), source, output, redactedCount(regions));
    entry.regions = std::move(regions);
    entry.annotations = std::move(annotations);
    entry.isFinalOutput = isFinalOutput;
    return entry;
}

HistorySession HistoryEntryBuilder::clipFrame(const EntryIdentity& identity, const QImage& frame,
    const QString& videoFilename, std::optional<double> videoDuration) const
{
    // The frame is the clip's finished output, and its own source.
    HistorySession entry
        = picture(framed(identity), frame, frame, QStringLiteral("Recording \u00B7 ") + clipLength(videoDuration));
    entry.isFinalOutput = true;
    // The filename is what makes kind() report a video instead of an image.
    entry.videoFilename = videoFilename;
    entry.videoDuration = videoDuration;
    return entry;
}

HistorySession HistoryEntryBuilder::importedImage(const EntryIdentity& identity, const QImage& source,
    const QImage& painted, std::vector<DetectedEntity> regions) const
{
    HistorySession entry = picture(unframed(identity), source, painted, redactedCount(regions));
    entry.regions = std::move(regions);
    return entry;
}

// The pages must not be empty, because the first one supplies the thumbnail.
HistorySession HistoryEntryBuilder::document(const EntryIdentity& identity, std::vector<DocumentPageImage> pages) const
{
    HistorySession entry = unframed(identity);
    entry.isImage = true;
    // Puts back the look's own style, which unframed had replaced with solid.
    entry.style = m_look.style;
    entry.thumbnail = pages.front().image;
    entry.subtitle = QStringLiteral("%1 pages").arg(pages.size());
    // Moved last, since the thumbnail and the page count above read from the vector.
    entry.pages = std::move(pages);
    return entry;
}

HistorySession HistoryEntryBuilder::folderText(const EntryIdentity& identity, const QString& redacted) const
{
    HistorySession entry = text(identity, redacted);
    entry.isFinalOutput = true;
    return entry;
}

HistorySession HistoryEntryBuilder::folderPicture(
    const EntryIdentity& identity, const QImage& painted, qsizetype redacted, std::optional<QByteArray> png) const
{
    HistorySession entry
        = picture(unframed(identity), painted, painted, QString::number(redacted) + QStringLiteral(" redacted"));
    entry.isFinalOutput = true;
    // When given, these bytes are what gets stored, which spares a second encoding of the picture.
    entry.thumbnailPNG = std::move(png);
    return entry;
}

} // namespace veilbrook
