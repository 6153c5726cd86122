/*
 * Holds the still and recording cards of finished captures and tells listeners when they change. A
 * new card goes to the front of its list and becomes a child of the store, and a removed one
 * leaves the list at once but is freed later by the event loop. A still's scan state, regions and
 * redacted image are set separately, each with its own signal. Sharing reads two of them together:
 * it gives out PNG bytes only when the scan is done and a redacted image is present.
 */
#include "CaptureStore.h"

#include "VeilbrookPlatform/ThreadAffinity.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace veilbrook {

RedactionSource::Kind redactionSourceKind(CaptureKind kind)
{
    switch (kind) {
    case CaptureKind::area:
        return RedactionSource::Kind::area;
    case CaptureKind::window:
        return RedactionSource::Kind::window;
    case CaptureKind::fullscreen:
        return RedactionSource::Kind::fullscreen;
    case CaptureKind::scrolling:
        return RedactionSource::Kind::scrolling;
    }
    // Reached only by a value outside the enumeration, which then counts as an area capture.
    return RedactionSource::Kind::area;
}

CaptureItem::CaptureItem(CaptureKind kind, QImage source, QString name, std::optional<QString> app, QObject* parent)
    : QObject(parent)
    , id(QUuid::createUuid())
    , kind(kind)
    , capturedAt(QDateTime::currentDateTime())
    , source(std::move(source))
    , name(std::move(name))
    , redactionSource { redactionSourceKind(kind), std::move(app) }
    , sessionID(QUuid::createUuid())
{
}

void CaptureItem::setScanState(const ScanState& state)
{
    // Equality ignores the count outside done, so a repeated failed state is silent while done
    // with 2 and then done with 3 signals again.
    if (state == m_scanState)
        return;
    m_scanState = state;
    emit scanStateChanged();
}

void CaptureItem::setRegions(std::vector<DetectedEntity> regions)
{
    // Not compared with the old regions, so each call signals, even with an equal list.
    m_regions = std::move(regions);
    emit regionsChanged();
}

void CaptureItem::setRedacted(std::optional<QImage> image, std::optional<QByteArray> png)
{
    // Same means both absent or equal cache keys, a cheap test that compares no pixels. An equal
    // picture decoded separately has another key and counts as new.
    const bool same = (!image && !m_redacted) || (image && m_redacted && image->cacheKey() == m_redacted->cacheKey());
    if (same) {
        // The image stays as it is, so bytes that arrive late are kept without a signal; bytes
        // already held are not replaced.
        if (png && !m_redactedPNG)
            m_redactedPNG = std::move(png);
        return;
    }
    m_redacted = std::move(image);
    // Replaced together with the image, otherwise a share could give out the bytes of the previous
    // one. Empty bytes count as none.
    m_redactedPNG = m_redacted && png && !png->isEmpty() ? std::move(png) : std::nullopt;
    emit redactedChanged();
}

std::optional<QByteArray> CaptureItem::shareablePNGData() const
{
    if (m_scanState.phase != ScanState::Phase::done || !m_redacted)
        return std::nullopt;
    if (m_redactedPNG)
        return m_redactedPNG;
    // The result is not stored, so each call without kept bytes encodes again.
    return shareablePNG(*m_redacted);
}

std::optional<QByteArray> CaptureItem::shareablePNG(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to derive it from.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return png;
}

RecordingItem::RecordingItem(
    QUrl rawURL, double duration, QImage firstFrame, QString name, std::optional<QString> app, QObject* parent)
    : QObject(parent)
    , id(QUuid::createUuid())
    , rawURL(std::move(rawURL))
    , duration(duration)
    , firstFrame(std::move(firstFrame))
    , name(std::move(name))
    , capturedAt(QDateTime::currentDateTime())
    , sessionID(QUuid::createUuid())
    , redactionSource { RedactionSource::Kind::recording, std::move(app) }
    , scan(new RecordingScan(duration, this))
{
}

QString RecordingItem::durationLabel() const
{
    // Rounding a NaN or an infinity to an integer has no defined result, so these show as 0:00, as
    // negative durations do.
    const double clamped = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
    // Rounded before the split, so 59.5 becomes 60 and shows as 1:00, not 0:60.
    const long long seconds = std::llround(clamped);
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

void CaptureStore::add(CaptureItem* item)
{
    assertOwnThread(this);
    item->setParent(this);
    m_items.insert(m_items.begin(), item);
    emit itemsChanged();
    // Searches from the back, where the oldest cards are. If all are still scanning the loop stops
    // and the list stays above the limit until a later add.
    while (m_items.size() > static_cast<size_t>(maxCaptureCards)) {
        auto victim = std::find_if(m_items.rbegin(), m_items.rend(),
            [](CaptureItem* i) { return i->scanState().phase != ScanState::Phase::scanning; });
        if (victim == m_items.rend())
            break;
        CaptureItem* gone = *victim;
        // A reverse iterator's base is one element past the one it refers to, so it is advanced
        // first: for the last card, base() is end() and next(victim).base() is that card.
        m_items.erase(std::next(victim).base());
        // Deferred, so slots run by the signal below can still use a pointer they hold to this
        // card.
        gone->deleteLater();
        emit itemsChanged();
    }
}

void CaptureStore::remove(const QUuid& id)
{
    assertOwnThread(this);
    // The removed items are moved to the tail before anything is freed:
    // std::remove_if would leave stale copies of kept pointers there instead.
    auto it = std::stable_partition(m_items.begin(), m_items.end(), [&](CaptureItem* i) { return i->id != id; });
    if (it == m_items.end())
        return;
    // Copied out first, because erase drops the pointers from the list without freeing the cards.
    const std::vector<CaptureItem*> gone(it, m_items.end());
    m_items.erase(it, m_items.end());
    for (CaptureItem* item : gone)
        item->deleteLater();
    emit itemsChanged();
}

CaptureItem* CaptureStore::item(const QUuid& id) const
{
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](CaptureItem* i) { return i->id == id; });
    return it == m_items.end() ? nullptr : *it;
}

void CaptureStore::insertRecording(RecordingItem* recording)
{
    assertOwnThread(this);
    recording->setParent(this);
    m_recordings.insert(m_recordings.begin(), recording);
    emit recordingsChanged();
}

void CaptureStore::removeRecording(const QUuid& id)
{
    assertOwnThread(this);
    auto it = std::stable_partition(
        m_recordings.begin(), m_recordings.end(), [&](RecordingItem* r) { return r->id != id; });
    if (it == m_recordings.end())
        return;
    const std::vector<RecordingItem*> gone(it, m_recordings.end());
    m_recordings.erase(it, m_recordings.end());
    for (RecordingItem* recording : gone)
        recording->deleteLater();
    emit recordingsChanged();
}

RecordingItem* CaptureStore::recording(const QUuid& id) const
{
    auto it = std::find_if(m_recordings.begin(), m_recordings.end(), [&](RecordingItem* r) { return r->id == id; });
    return it == m_recordings.end() ? nullptr : *it;
}

} // namespace veilbrook
