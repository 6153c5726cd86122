#pragma once

#include "Foundation/ScanPhase.h"
#include "VeilbrookAppKit/RedactionSource.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "Workspace/RecordingScan.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace veilbrook {

// The kind of a still capture; each matches the RedactionSource kind of the same name.
enum class CaptureKind { area, window, fullscreen, scrolling };

RedactionSource::Kind redactionSourceKind(CaptureKind kind);

// The scan state of one still capture.
struct ScanState {
    using Phase = ScanPhase;
    Phase phase = Phase::scanning;
    int detections = 0; // meaningful for done only

    static ScanState done(int detections) { return { Phase::done, detections }; }
    static ScanState scanning() { return { Phase::scanning, 0 }; }
    static ScanState failed() { return { Phase::failed, 0 }; }

    friend bool operator==(const ScanState& a, const ScanState& b)
    {
        return a.phase == b.phase && (a.phase != Phase::done || a.detections == b.detections);
    }
};

// One still capture shown as a card. Identity is the object; `id` keys the
// card, its actions and the open-capture request.
class CaptureItem : public QObject {
    Q_OBJECT
public:
    CaptureItem(CaptureKind kind, QImage source, QString name, std::optional<QString> app, QObject* parent = nullptr);

    const QUuid id;
    const CaptureKind kind;
    const QDateTime capturedAt;
    const QImage source;
    const QString name;
    const RedactionSource redactionSource;
    const QUuid sessionID;
    // Set by the capture flow before the item is shown: the excluded
    // applications could not be read, so only this application's own windows
    // were filled; the card says so.
    bool exclusionListUnreadable = false;
    // Set by the capture flow for a capture of a whole display: the windows
    // it shows, in pixels of `source`, front to back; each is read on its own.
    std::vector<QRect> windowAreas;

    const ScanState& scanState() const { return m_scanState; }
    void setScanState(const ScanState& state);
    const std::vector<DetectedEntity>& regions() const { return m_regions; }
    void setRegions(std::vector<DetectedEntity> regions);
    const std::optional<QImage>& redacted() const { return m_redacted; }
    // The redacted image, and its PNG bytes when they were made with it
    // (shareablePNG of the same image); without them they are encoded when asked for.
    void setRedacted(std::optional<QImage> image, std::optional<QByteArray> png = std::nullopt);

    // PNG of the redacted image once the scan is done; never the source.
    std::optional<QByteArray> shareablePNGData() const;
    // The PNG bytes a share gives out for an image; nothing when it cannot be encoded.
    static std::optional<QByteArray> shareablePNG(const QImage& image);

signals:
    void scanStateChanged();
    void regionsChanged();
    void redactedChanged();

private:
    ScanState m_scanState = ScanState::scanning();
    std::vector<DetectedEntity> m_regions;
    std::optional<QImage> m_redacted;
    std::optional<QByteArray> m_redactedPNG;
};

// One finished screen recording shown as a card. Fields are fixed at
// creation; the item owns its background scan, which is made with the
// recording's duration and not started.
class RecordingItem : public QObject {
    Q_OBJECT
public:
    RecordingItem(QUrl rawURL, double duration, QImage firstFrame, QString name, std::optional<QString> app,
        QObject* parent = nullptr);

    const QUuid id;
    const QUrl rawURL;
    const double duration;
    const QImage firstFrame;
    const QString name;
    const QDateTime capturedAt;
    const QUuid sessionID;
    const RedactionSource redactionSource;
    RecordingScan* const scan;

    // Whole minutes and two-digit seconds ("1:01"); hours are not split off.
    QString durationLabel() const;
};

// The capture and recording cards: at most five capture cards, newest first,
// except that a card whose scan is running is never evicted. GUI thread only.
class CaptureStore : public QObject {
    Q_OBJECT
public:
    static constexpr int maxCaptureCards = 5;

    explicit CaptureStore(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    const std::vector<CaptureItem*>& items() const { return m_items; }
    const std::vector<RecordingItem*>& recordings() const { return m_recordings; }

    // Takes ownership; inserts at the front, then evicts the oldest finished
    // or failed cards while six or more remain.
    void add(CaptureItem* item);
    void remove(const QUuid& id);
    CaptureItem* item(const QUuid& id) const;

    // The recorder inserts new recordings at the front; the store owns them.
    void insertRecording(RecordingItem* recording);
    void removeRecording(const QUuid& id);
    RecordingItem* recording(const QUuid& id) const;

signals:
    void itemsChanged();
    void recordingsChanged();

private:
    std::vector<CaptureItem*> m_items;
    std::vector<RecordingItem*> m_recordings;
};

} // namespace veilbrook
