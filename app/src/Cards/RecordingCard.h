#pragma once

#include "Capture/CaptureCardActions.h"
#include "Cards/CardChrome.h"
#include "Foundation/ScanPhase.h"

#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace veilbrook {

class CardThumbnail;
class RecordingItem;
class RecordingScan;

// What the card shows of a recording's background region scan.
struct RecordingScanStatus {
    using Phase = ScanPhase;
    Phase phase = Phase::scanning;
    double progress = 0; // 0 to 1, while scanning
    std::optional<QString> remainingDescription; // while scanning
    int regions = 0; // distinct regions, when done
};

// One finished screen recording in the card stack: its first frame with the
// duration, its name, the state of its scan, a note that it is kept
// privately, "Review & Redact", Retry after a failed scan, and the corner
// button that deletes it. Only calls the actions.
class RecordingCard : public CardFrame {
    Q_OBJECT
public:
    static constexpr QSize thumbnailSize { 96, 72 };

    RecordingCard(RecordingItem* recording, CaptureCardActions actions, QWidget* parent = nullptr);

    RecordingItem* recording() const { return m_recording; }
    // The scan's state as the recording's scan reports it; no status line
    // is shown before the first report.
    void setScanStatus(const RecordingScanStatus& status);
    // What the card shows of a scan in its present state.
    static RecordingScanStatus statusOf(const RecordingScan& scan);

    CardThumbnail* thumbnail() const { return m_thumbnail; }
    QLabel* title() const { return m_title; }
    QLabel* status() const { return m_status; }
    QProgressBar* progress() const { return m_progress; }
    QLabel* note() const { return m_note; }
    QToolButton* reviewButton() const { return m_review; }
    QToolButton* retryButton() const { return m_retry; }

private:
    QPointer<RecordingItem> m_recording;
    CaptureCardActions m_actions;
    CardThumbnail* m_thumbnail = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_note = nullptr;
    QToolButton* m_review = nullptr;
    QToolButton* m_retry = nullptr;
};

} // namespace veilbrook
