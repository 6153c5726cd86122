#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

namespace veilbrook {

class ClipSession;

// The panel centred over the window while the loaded clip is exported or
// copied: a bar 220 points wide with "Redacting video… N%" under it, N the
// fraction done cut to a whole number. It shows from the export's wait for
// the clip's scan (at 0%) to its end, and nothing otherwise. It follows its
// parent's size to stay centred.
class VideoExportOverlay : public QWidget {
    Q_OBJECT
public:
    explicit VideoExportOverlay(ClipSession& clip, QWidget* parent);

    // The fraction shown: the export's progress, 0 while it waits for the
    // scan, nothing while no export or copy runs.
    std::optional<double> shownFraction() const;
    // "Redacting video… 42%" for 0.42.
    static QString caption(double fraction);

    QProgressBar* bar() const { return m_bar; }
    QLabel* label() const { return m_label; }

public slots:
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void centre();

    ClipSession& m_clip;
    QProgressBar* m_bar = nullptr;
    QLabel* m_label = nullptr;
};

} // namespace veilbrook
