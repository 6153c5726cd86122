#pragma once

#include "Documents/MedicalFileDialogs.h"

#include <QPointer>
#include <QWidget>

namespace veilbrook {

// The medical-file command's questions as Qt dialogs: QMessageBox for alerts
// (the first button is the default), QFileDialog for the open and save panels
// (the save panel asks before replacing a file).
class QtMedicalFileDialogs : public MedicalFileDialogs {
public:
    explicit QtMedicalFileDialogs(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }

    int alert(const QString& message, const QString& informativeText, const QStringList& buttons) override;
    std::optional<QString> chooseFile(const QString& message, const QStringList& nameFilters) override;
    std::optional<QString> chooseSaveLocation(const QString& message, const QString& proposedPath) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace veilbrook
