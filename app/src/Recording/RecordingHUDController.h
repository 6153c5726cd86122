#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScreen;

namespace veilbrook {

class FloatingPanelAnchor;
class PanelContentSizer;

// The small floating panel that goes with a screen recording: during the
// countdown the seconds left, a tip and Cancel; while recording a red dot,
// the elapsed time and a stop button. It never takes the focus, stays above
// other windows on every desktop, sits at the bottom-left of its screen's
// available area (inset 16) until the user drags it, and takes its content's
// size. Its one button calls back the owner. GUI thread only.
class RecordingHUDController : public QObject {
    Q_OBJECT
public:
    struct Stage {
        enum class Kind { countdown, recording };
        Kind kind = Kind::countdown;
        int remaining = 0; // countdown: whole seconds left
        QDateTime startedAt; // recording: when it began

        static Stage countdown(int remaining) { return { Kind::countdown, remaining, {} }; }
        static Stage recording(const QDateTime& startedAt) { return { Kind::recording, 0, startedAt }; }
        friend bool operator==(const Stage& a, const Stage& b)
        {
            return a.kind == b.kind
                && (a.kind == Kind::countdown ? a.remaining == b.remaining : a.startedAt == b.startedAt);
        }
    };

    static inline const QString tipText
        = QStringLiteral("Tip: turn on Do Not Disturb so notifications stay out of the recording.");
    static inline const QString exclusionNotice = QStringLiteral(
        "The excluded-apps list could not be read: only VeilBrook's own windows are left out of this recording.");

    explicit RecordingHUDController(QObject* parent = nullptr);
    ~RecordingHUDController() override;

    // With no panel shown: builds it showing `stage` on `screen` (nothing:
    // the primary screen) with `onPrimary` behind its button, and shows it
    // without activating anything. With one shown: a given screen becomes its
    // home, it is placed again, and it switches to `stage`; the button keeps
    // the callback of the first show.
    void show(const Stage& stage, QScreen* screen, std::function<void()> onPrimary);
    // Changes the stage of the shown panel; nothing when none is shown.
    void setStage(const Stage& stage);
    // Removes the panel; nothing when none is shown.
    void dismiss();
    // Says, below the stage, that the excluded applications are not being
    // left out.
    void setExclusionListUnreadable(bool unreadable);

    bool isShown() const { return !m_panel.isNull(); }
    std::optional<Stage> stage() const;
    QWidget* panel() const;
    // Cancel during the countdown, stop while recording.
    QAbstractButton* primaryButton() const;
    // The text of the number or of the elapsed time.
    QString shownTime() const;
    bool showsExclusionNotice() const;

    // The clock of the elapsed time (tests).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Whole seconds from `from` to `to`, truncated, none below 0, as "m:ss";
    // minutes are not capped (an hour and five seconds is "60:05").
    static QString elapsedLabel(const QDateTime& from, const QDateTime& to);

private:
    class Panel;

    void applyStage();
    void tick();

    QPointer<Panel> m_panel;
    std::unique_ptr<FloatingPanelAnchor> m_anchor;
    std::unique_ptr<PanelContentSizer> m_sizer;
    std::optional<Stage> m_stage;
    std::function<void()> m_onPrimary;
    std::function<QDateTime()> m_now;
    QTimer m_ticker;
    bool m_exclusionUnreadable = false;
};

} // namespace veilbrook
