/*
 * Tells the user how the scan of a pending clip is going and, once it is finished, what was
 * covered. The constructor builds a scanning box and a done box up front, and three signals of the
 * clip session lead to refresh(), which picks one form from the session's state, fills in its
 * texts and shows the matching box or hides the whole note. The report button goes its own way: it
 * reads the session again at the moment of the click and writes text to the clipboard.
 */
#include "Inspector/VideoTrackingNote.h"

#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Foundation/ClipboardAccess.h"
#include "VeilbrookAppKit/ClipCoverageReport.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/ClipSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// The progress bar counts in thousandths.
constexpr int progressScale = 1000;

// A caption with a symbol before it; the returned label holds the text.
QLabel* symbolCaption(const QString& symbol, QWidget* parent, QWidget** rowOut)
{
    // The parent owns the row. The caller receives it through rowOut to place it in a layout and,
    // where needed, to hide icon and text together.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(SystemSymbol::pixmap(symbol, 12, DesignPalette::secondary()));
    // Top alignment keeps the icon beside the first line when the text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(DesignFonts::caption());
    DesignPalette::setForeground(label, DesignPalette::secondary());
    layout->addWidget(label, 1);
    *rowOut = row;
    return label;
}

} // namespace

VideoTrackingNote::VideoTrackingNote(ClipSession& clip, ClipboardAccess& clipboard, QWidget* parent)
    : QWidget(parent)
    , m_clip(clip)
    , m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("videoTrackingNote"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_scanning = new QWidget(this);
    auto* scanning = new QVBoxLayout(m_scanning);
    scanning->setContentsMargins(0, 0, 0, 0);
    scanning->setSpacing(4);
    QWidget* titleRow = nullptr;
    m_scanningTitle = symbolCaption(QStringLiteral("sparkles"), m_scanning, &titleRow);
    scanning->addWidget(titleRow);
    m_progress = new QProgressBar(m_scanning);
    m_progress->setRange(0, progressScale);
    m_progress->setTextVisible(false);
    scanning->addWidget(m_progress);
    auto* explanationLabel = new QLabel(QString::fromUtf8(explanation), m_scanning);
    explanationLabel->setTextFormat(Qt::PlainText);
    explanationLabel->setWordWrap(true);
    explanationLabel->setFont(DesignFonts::caption());
    DesignPalette::setForeground(explanationLabel, DesignPalette::secondary());
    scanning->addWidget(explanationLabel);
    stack->addWidget(m_scanning);

    m_done = new QWidget(this);
    auto* done = new QVBoxLayout(m_done);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(4);
    m_regionsTitle = symbolCaption(QStringLiteral("checkmark.shield"), m_done, &m_regionsRow);
    done->addWidget(m_regionsRow);
    m_reportButton = linkButton(QStringLiteral("Copy frame coverage report"), m_done);
    m_reportButton->setObjectName(QStringLiteral("coverageReportButton"));
    m_reportButton->setFont(DesignFonts::caption2());
    m_reportButton->setToolTip(
        QStringLiteral("Which frames came back without a box. Counts and times only \u2014 no detected text."));
    connect(m_reportButton, &QPushButton::clicked, this, &VideoTrackingNote::copyCoverageReport);
    done->addWidget(m_reportButton, 0, Qt::AlignLeft);
    stack->addWidget(m_done);

    // A braced list in a range loop needs one element type, so a signal added here must have the
    // same signature as the others.
    for (auto signal : { &ClipSession::videoScanChanged, &ClipSession::videoScanProgressChanged,
             &ClipSession::pendingVideoURLChanged })
        connect(&m_clip, signal, this, &VideoTrackingNote::refresh);
    // The session may already be scanning or done, so the state is read once without waiting for a
    // signal.
    refresh();
}

void VideoTrackingNote::refresh()
{
    const auto& scan = m_clip.videoScan();
    // The pending check comes first: without a pending clip the note stays hidden whatever the
    // scan state says. A scan that is done but has no track is hidden too, which lets the done
    // branch below dereference the track.
    if (!m_clip.isVideoPending())
        m_form = Form::hidden;
    else if (scan.phase == ClipSession::VideoScanState::Phase::scanning)
        m_form = Form::scanning;
    else if (scan.isDone() && scan.track)
        m_form = Form::done;
    else
        m_form = Form::hidden;

    if (m_form == Form::scanning) {
        const auto remaining = m_clip.videoScanRemaining();
        // Without an estimate of the time left, the title ends in an ellipsis instead.
        m_scanningTitle->setText(remaining
                ? QStringLiteral("Reading every frame of the clip \u2014 %1 left").arg(*remaining)
                : QStringLiteral("Reading every frame of the clip\u2026"));
        const double progress = m_clip.videoScanProgress();
        // Clamping comes before scaling, so 0.256 gives 256 and 1.3 gives 1000. The finite check
        // is needed because clamping lets a NaN through, and rounding that to an integer has no
        // defined result.
        m_progress->setValue(std::isfinite(progress)
                ? static_cast<int>(std::lround(std::clamp(progress, 0.0, 1.0) * progressScale))
                : 0);
    }
    if (m_form == Form::done) {
        const auto regions = static_cast<long long>(m_clip.videoScan().track->unionRegions().size());
        m_regionsTitle->setText(
            QStringLiteral("%1 PHI regions tracked across the clip and auto-covered.").arg(regions));
        // With no regions only the sentence goes; the report button stays, since a finished scan
        // still has a coverage report.
        m_regionsRow->setVisible(regions > 0);
    }
    m_scanning->setVisible(m_form == Form::scanning);
    m_done->setVisible(m_form == Form::done);
    // Hiding the note itself, not just both boxes, lets a surrounding layout close the gap.
    setVisible(m_form != Form::hidden);
}

// Looks only at the scan, not at whether the clip is pending, and falls back to a fixed text
// unless the scan is done and has a track.
QString VideoTrackingNote::reportText(const ClipSession& clip)
{
    const auto& scan = clip.videoScan();
    if (scan.isDone() && scan.track)
        return ClipCoverageReport::text(*scan.track);
    return QString::fromUtf8(noFinishedScan);
}

void VideoTrackingNote::copyCoverageReport()
{
    // The thread check stands ahead of both the session read and the clipboard write.
    assertOwnThread(this);
    m_clipboard.writeText(reportText(m_clip));
}

} // namespace veilbrook
