/*
 * Asks where an exported clip goes and in which format, in one dialog. The list's current index is
 * the only record of the choice: a change runs formatChanged, which reads it through format() and
 * has apply set the filter, the default extension and the suggested name together. run() shows the
 * dialog until it has a path that carries the chosen format's extension, or nothing because the
 * user cancelled. A path that differs from the name typed gets its own question before an existing
 * file is replaced.
 */
#include "Output/VideoExportSavePanel.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>

#include <utility>

namespace veilbrook {

namespace {

// The one file type each format allows.
QString typeFilter(VideoExportFormat format)
{
    switch (format) {
    case VideoExportFormat::mp4:
        return QStringLiteral("MPEG-4 movie (*.mp4)");
    case VideoExportFormat::movie:
        return QStringLiteral("QuickTime movie (*.mov)");
    case VideoExportFormat::gif:
        return QStringLiteral("GIF image (*.gif)");
    }
    // Only a value outside the enumerators gets here; it is treated as MP4.
    return QStringLiteral("MPEG-4 movie (*.mp4)");
}

} // namespace

VideoExportSavePanel::VideoExportSavePanel(QString baseName, QWidget* parent)
    : QObject(parent)
    , m_panel(new QFileDialog(parent, QStringLiteral("Export Video")))
    , m_popup(new QComboBox(m_panel))
    , m_baseName(std::move(baseName))
{
    m_panel->setObjectName(QStringLiteral("videoExportPanel"));
    // The list is added to the dialog itself, which the desktop's own
    // dialog would not show.
    m_panel->setOption(QFileDialog::DontUseNativeDialog);
    m_panel->setAcceptMode(QFileDialog::AcceptSave);
    m_panel->setFileMode(QFileDialog::AnyFile);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when no documents folder is known or the one named does not
    // exist.
    m_panel->setDirectory(documents.isEmpty() || !QDir(documents).exists() ? QDir::homePath() : documents);

    m_popup->setObjectName(QStringLiteral("videoFormatPopup"));
    for (const VideoExportFormat format : { VideoExportFormat::mp4, VideoExportFormat::movie, VideoExportFormat::gif })
        m_popup->addItem(VideoExportFormats::title(format));
    // Set before the connection below, so filling the list does not run apply; the constructor
    // calls it once at the end.
    m_popup->setCurrentIndex(0);
    connect(m_popup, &QComboBox::currentIndexChanged, this, &VideoExportSavePanel::formatChanged);

    auto* accessory = new QWidget(m_panel);
    accessory->setObjectName(QStringLiteral("videoFormatAccessory"));
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(16, 8, 16, 8);
    auto* label = new QLabel(QStringLiteral("Format:"), accessory);
    label->setBuddy(m_popup);
    row->addWidget(label, 0, Qt::AlignBaseline);
    m_popup->setParent(accessory);
    row->addWidget(m_popup, 0, Qt::AlignBaseline);
    row->addStretch(1);
    // A grid takes the list as a new row under its last one, across the full width; another kind
    // of layout takes it at its end.
    if (auto* grid = qobject_cast<QGridLayout*>(m_panel->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    else if (m_panel->layout())
        m_panel->layout()->addWidget(accessory);

    apply(VideoExportFormat::mp4);
}

VideoExportSavePanel::~VideoExportSavePanel()
{
    // If the parent window went first and took the dialog with it, the guarded pointer is null and
    // this does nothing.
    delete m_panel;
}

VideoExportFormat VideoExportSavePanel::format() const
{
    return VideoExportFormats::atIndex(m_popup->currentIndex());
}

void VideoExportSavePanel::apply(VideoExportFormat format)
{
    const QString extension = VideoExportFormats::extension(format);
    m_panel->setNameFilter(typeFilter(format));
    m_panel->setDefaultSuffix(extension);
    // With the base name "clip" and GIF chosen, the field reads "clip.gif".
    m_panel->selectFile(m_baseName + QLatin1Char('.') + extension);
}

void VideoExportSavePanel::formatChanged()
{
    apply(format());
}

std::optional<std::pair<QString, VideoExportFormat>> VideoExportSavePanel::run()
{
    for (;;) {
        if (m_panel->exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList files = m_panel->selectedFiles();
        if (files.isEmpty() || files.front().isEmpty())
            return std::nullopt;
        // The name typed may end in another format's extension: the file
        // written always carries the chosen format's own.
        const QString path = VideoExportFormats::pathFor(files.front(), format());
        // The dialog has already asked about an unchanged path, and a path where nothing exists
        // needs no question.
        if (path == files.front() || !QFileInfo::exists(path))
            return std::make_pair(path, format());
        // The dialog asked about the name typed, not about this one.
        const auto answer = QMessageBox::question(m_panel, QStringLiteral("Export Video"),
            QStringLiteral("“%1” already exists. Do you want to replace it?").arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            return std::make_pair(path, format());
        // After a refusal the dialog comes back with the corrected name in its field, so the user
        // sees which file was meant.
        m_panel->selectFile(QFileInfo(path).fileName());
    }
}

} // namespace veilbrook
