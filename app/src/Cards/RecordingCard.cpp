/*
 * Shows one recording as a card: first frame, title, scan status and the buttons that act on it.
 * The constructor builds the widgets with the status parts hidden, then fills them from the
 * recording and subscribes to its scan. Each scan signal makes statusOf() take a snapshot, which
 * setScanStatus() turns into text, progress bar, tool tip and button visibility. The clicks go out
 * through the actions the card was given; the card itself changes nothing in the recording.
 */
#include "Cards/RecordingCard.h"

#include "Capture/CaptureStore.h"
#include "Cards/CaptureCard.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "Workspace/RecordingScan.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

const QString reviewHelpWhileScanning = QStringLiteral(
    "Open in VeilBrook to review, redact, and export. The scan carries on there \u2014 it is not started again.");
const QString reviewHelp = QStringLiteral("Open in VeilBrook to review, redact, and export.");

} // namespace

RecordingCard::RecordingCard(RecordingItem* recording, CaptureCardActions actions, QWidget* parent)
    : CardFrame(parent)
    , m_recording(recording)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("recordingCard"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(contentsMargins());
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    m_thumbnail = new CardThumbnail(this);
    m_thumbnail->setFixedSize(thumbnailSize);
    layout->addWidget(m_thumbnail, 0, Qt::AlignTop);

    auto* column = new QWidget(this);
    auto* text = new QVBoxLayout(column);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(6);
    m_title = CardChrome::titleLabel(column);
    text->addWidget(m_title);
    m_status = new QLabel(column);
    m_status->setObjectName(QStringLiteral("status"));
    // Hidden until setScanStatus() first runs, so a recording without a scan shows neither a
    // status line nor a progress bar.
    m_status->hide();
    text->addWidget(m_status);
    m_progress = new QProgressBar(column);
    // Thousandths, so the bar moves in finer steps than whole percents.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_progress->hide();
    text->addWidget(m_progress);
    m_note = new QLabel(
        QStringLiteral("Stored privately by VeilBrook \u2014 pick folder and name when you export."), column);
    m_note->setFont(DesignFonts::caption());
    m_note->setWordWrap(true);
    DesignPalette::setForeground(m_note, DesignPalette::secondary());
    text->addWidget(m_note);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_review = CardChrome::prominentButton(QStringLiteral("Review & Redact"), QString(), column);
    m_review->setToolTip(reviewHelp);
    row->addWidget(m_review);
    m_retry = CardChrome::iconButton(
        QStringLiteral("arrow.clockwise"), QStringLiteral("Scan the clip again"), QStringLiteral("Retry scan"), column);
    // Shown only in the failed phase; setScanStatus() decides on every call.
    m_retry->hide();
    row->addWidget(m_retry);
    row->addStretch(1);
    text->addLayout(row);
    layout->addWidget(column, 1, Qt::AlignTop);

    setCornerButton(CardChrome::cornerButton(QStringLiteral("trash.circle.fill"),
        QStringLiteral("Delete this recording \u2014 the raw file is removed"), QStringLiteral("Delete recording"),
        this));

    // Makes a click handler for whichever action it is given. The handler holds `this` and the
    // member pointer by value, so it outlives `call`. Recording and action are tested at the time
    // of the click, and an action that was not set makes the click do nothing.
    auto call = [this](std::function<void(RecordingItem*)> CaptureCardActions::*action) {
        return [this, action] {
            if (m_recording && m_actions.*action)
                (m_actions.*action)(m_recording);
        };
    };
    connect(m_review, &QToolButton::clicked, this, call(&CaptureCardActions::reviewRecording));
    connect(m_retry, &QToolButton::clicked, this, call(&CaptureCardActions::retryScan));
    connect(cornerButton(), &QToolButton::clicked, this, call(&CaptureCardActions::deleteRecording));

    // With a null recording the card keeps its empty title and thumbnail, and the buttons have no
    // effect.
    if (recording) {
        m_title->setText(recording->name);
        m_title->setToolTip(recording->name);
        m_thumbnail->setImage(recording->firstFrame);
        m_thumbnail->setBadge(recording->durationLabel());
        if (RecordingScan* scan = recording->scan) {
            // The status line follows the recording's own scan.
            const auto follow = [this, scan] { setScanStatus(statusOf(*scan)); };
            // With the card as context, the connection ends when either the card or the scan is
            // destroyed, so the handler does not run with a dangling pointer to one of them.
            connect(scan, &RecordingScan::stateChanged, this, follow);
            connect(scan, &RecordingScan::progressChanged, this, follow);
            // The signals report later changes only, so the present state has to be read once
            // here.
            follow();
        }
    }
}

// Fills in only what belongs to the phase: progress and remaining time while scanning, the number
// of regions when done. The other fields keep their defaults.
RecordingScanStatus RecordingCard::statusOf(const RecordingScan& scan)
{
    RecordingScanStatus status;
    status.phase = scan.state();
    switch (status.phase) {
    case ScanPhase::scanning:
        status.progress = scan.progress();
        status.remainingDescription = scan.remainingDescription();
        break;
    case ScanPhase::done:
        // A finished scan without a track counts as 0 regions.
        status.regions = scan.track() ? static_cast<int>(scan.track()->unionRegions().size()) : 0;
        break;
    case ScanPhase::failed:
        break;
    }
    return status;
}

// Depends on nothing but the status passed in, and can be called in any order of phases. Bar and
// retry button are set both ways each time, so going from failed back to scanning hides the one
// and shows the other. The review button is left as it is in every phase; only its tool tip
// changes.
void RecordingCard::setScanStatus(const RecordingScanStatus& status)
{
    m_status->show();
    const bool scanning = status.phase == RecordingScanStatus::Phase::scanning;
    m_progress->setVisible(scanning);
    m_retry->setVisible(status.phase == RecordingScanStatus::Phase::failed);
    m_review->setToolTip(scanning ? reviewHelpWhileScanning : reviewHelp);
    switch (status.phase) {
    case RecordingScanStatus::Phase::scanning: {
        // NaN would pass through clamp() unchanged, and converting it to int is undefined, so a
        // value that is not finite counts as 0. Otherwise 0.456 sets the bar to 456, and 1.2 is
        // held at 1000.
        const double progress = std::isfinite(status.progress) ? std::clamp(status.progress, 0.0, 1.0) : 0.0;
        m_progress->setValue(static_cast<int>(progress * 1000));
        CardChrome::setStatus(m_status, QStringLiteral("sparkles"),
            QStringLiteral("Checking every frame \u2014 %1 left").arg(status.remainingDescription.value_or(QString())),
            DesignPalette::secondary(), false);
        break;
    }
    case RecordingScanStatus::Phase::done:
        // Both outcomes ask for a review; finding nothing changes the symbol, the wording and the
        // colour, not the request.
        if (status.regions >= 1)
            CardChrome::setStatus(m_status, QStringLiteral("eye.trianglebadge.exclamationmark"),
                QStringLiteral("%1 regions detected \u2014 review required").arg(static_cast<qint64>(status.regions)),
                DesignPalette::accent(), true);
        else
            CardChrome::setStatus(m_status, QStringLiteral("magnifyingglass"),
                QStringLiteral("Scan found nothing \u2014 review required"), DesignPalette::secondary(), true);
        break;
    case RecordingScanStatus::Phase::failed:
        CardChrome::setStatus(m_status, QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral("Scan failed \u2014 retry before you review"), CardChrome::failedColor(), true);
        break;
    }
}

} // namespace veilbrook
