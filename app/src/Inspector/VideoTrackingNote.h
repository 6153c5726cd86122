#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace veilbrook {

class ClipboardAccess;
class ClipSession;

// The last part of the inspector's findings while a clip is loaded: how the
// clip's identifier scan goes. While it scans, the time left, a progress bar
// and what the scan does; once done, how many distinct regions it covers
// (when any) and a link that copies the frame coverage report. Nothing while
// no scan runs or after one failed. A view over the loaded clip.
class VideoTrackingNote : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* explanation
        = "Each frame is checked on its own. The saved clip runs its full length, and its picture updates about 4 "
          "times a second, so nothing is covered by guesswork.";
    static constexpr const char* noFinishedScan = "This clip has no finished scan to report on.";

    VideoTrackingNote(ClipSession& clip, ClipboardAccess& clipboard, QWidget* parent = nullptr);

    // The form shown now.
    enum class Form { hidden, scanning, done };
    Form form() const { return m_form; }
    QLabel* scanningTitle() const { return m_scanningTitle; }
    QProgressBar* progressBar() const { return m_progress; }
    // The regions line; hidden when the scan found none.
    QLabel* regionsTitle() const { return m_regionsTitle; }
    QPushButton* coverageReportButton() const { return m_reportButton; }

    // What the link puts on the clipboard for the clip's scan now.
    static QString reportText(const ClipSession& clip);

private:
    void refresh();
    void copyCoverageReport();

    ClipSession& m_clip;
    ClipboardAccess& m_clipboard;
    Form m_form = Form::hidden;
    QWidget* m_scanning;
    QLabel* m_scanningTitle;
    QProgressBar* m_progress;
    QWidget* m_done;
    QWidget* m_regionsRow;
    QLabel* m_regionsTitle;
    QPushButton* m_reportButton;
};

} // namespace veilbrook
