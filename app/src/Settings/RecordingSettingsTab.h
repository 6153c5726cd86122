#pragma once

#include <QWidget>

class QComboBox;

namespace veilbrook {

class UserDefaults;

// The Recording tab: the frame rate and countdown of screen recordings, and
// the frame rate and width of animated GIFs.
class RecordingSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit RecordingSettingsTab(UserDefaults& defaults, QWidget* parent = nullptr);

    // What the tab says about recordings and their export: only what this
    // version does.
    static QString recordingNote();
    static QString gifNote();

    QComboBox* recordingFrameRate() const { return m_recordingFPS; }
    QComboBox* countdown() const { return m_countdown; }
    QComboBox* gifFrameRate() const { return m_gifFPS; }
    QComboBox* gifMaxWidth() const { return m_gifWidth; }

private:
    QComboBox* m_recordingFPS = nullptr;
    QComboBox* m_countdown = nullptr;
    QComboBox* m_gifFPS = nullptr;
    QComboBox* m_gifWidth = nullptr;
};

} // namespace veilbrook
