#pragma once

#include "VeilbrookAppKit/VideoExportFormat.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

class QComboBox;
class QWidget;

namespace veilbrook {

// The save dialog of a video export: the window's own file dialog with a
// "Format:" list below it. The file name and the file type allowed always
// follow the format chosen: a change of format writes "<base name>.<ext>"
// into the name field, replacing whatever was typed there. Serves one
// export; every new dialog starts on MP4. GUI thread only.
class VideoExportSavePanel : public QObject {
    Q_OBJECT
public:
    explicit VideoExportSavePanel(QString baseName, QWidget* parent = nullptr);
    ~VideoExportSavePanel() override;

    QFileDialog* panel() const { return m_panel; }
    QComboBox* popup() const { return m_popup; }
    // The format chosen in the list now; MP4 when nothing is chosen.
    VideoExportFormat format() const;

    // Shows the dialog modally: the chosen file and format, or nothing when
    // the user cancels.
    std::optional<std::pair<QString, VideoExportFormat>> run();

private:
    void apply(VideoExportFormat format);
    void formatChanged();

    QPointer<QFileDialog> m_panel;
    QComboBox* m_popup;
    QString m_baseName;
};

} // namespace veilbrook
