/*
 * Builds a settings page with two groups of pickers, one for screen recordings and one for GIF
 * export. Each picker is created with the user defaults and the stored key it belongs to, so the
 * page has no saving code of its own. The constructor does all the work, and the accessors in the
 * header hand out the pickers it made.
 */
#include "Settings/RecordingSettingsTab.h"

#include "Settings/SettingsForm.h"
#include "VeilbrookKit/StoredNames.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace veilbrook {

RecordingSettingsTab::RecordingSettingsTab(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
{
    using SettingsForm::Choice;
    setObjectName(QStringLiteral("recordingTab"));
    setFixedHeight(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    // section() points this at the form layout of the group it creates. The variable is reused for
    // the second group, so the recording rows have to be added before section() is called again.
    QFormLayout* rows = nullptr;
    auto* recording = SettingsForm::section(QString(), &rows, this);
    m_recordingFPS = SettingsForm::boundPicker(
        { { "30 fps", 30 }, { "60 fps", 60 } }, defaults, stored::settingRecordingFPS, 30, true, recording);
    // "Off" is stored as the number 0, like the other choices a count of seconds.
    m_countdown
        = SettingsForm::boundPicker({ { "Off", 0 }, { "3 seconds", 3 }, { "5 seconds", 5 }, { "10 seconds", 10 } },
            defaults, stored::settingRecordingCountdownSeconds, 3, true, recording);
    rows->addRow(QStringLiteral("Frame rate"), m_recordingFPS);
    rows->addRow(QStringLiteral("Countdown before recording"), m_countdown);
    rows->addRow(SettingsForm::footer(recordingNote(), recording));
    column->addWidget(recording);

    auto* gif = SettingsForm::section(QStringLiteral("GIF export"), &rows, this);
    m_gifFPS = SettingsForm::boundPicker({ { "8 fps", 8 }, { "12 fps", 12 }, { "15 fps", 15 }, { "24 fps", 24 } },
        defaults, stored::settingGifFPS, 12, true, gif);
    m_gifWidth
        = SettingsForm::boundPicker({ { "480 px", 480 }, { "720 px", 720 }, { "960 px", 960 }, { "1280 px", 1280 } },
            defaults, stored::settingGifMaxWidth, 960, true, gif);
    rows->addRow(QStringLiteral("Frame rate"), m_gifFPS);
    rows->addRow(QStringLiteral("Maximum width"), m_gifWidth);
    rows->addRow(SettingsForm::footer(gifNote(), gif));
    column->addWidget(gif);
    // The stretch takes up the spare height, which keeps both groups at the top of the
    // fixed-height page.
    column->addStretch(1);
}

QString RecordingSettingsTab::recordingNote()
{
    return QStringLiteral("Recordings are reviewed and redacted in VeilBrook before they can be exported — there is no "
                          "quick-share for video.");
}

QString RecordingSettingsTab::gifNote()
{
    return QStringLiteral("Animated GIFs are sampled from the redacted video. Lower values keep the file small.");
}

} // namespace veilbrook
