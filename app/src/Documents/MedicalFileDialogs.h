#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veilbrook {

// The modal questions the file commands (medical file, document) ask. The
// application shows them with Qt dialogs (QtMedicalFileDialogs); tests answer
// them with a fake.
class MedicalFileDialogs {
public:
    virtual ~MedicalFileDialogs() = default;

    // A modal alert with a message, an informative text and the buttons in
    // order (none: a single OK button). Returns the index of the chosen
    // button, or -1 when the alert was dismissed without one.
    virtual int alert(const QString& message, const QString& informativeText, const QStringList& buttons) = 0;

    // Asks for one existing file (never a folder). `nameFilters` are Qt name
    // filters in order, e.g. "DICOM or EDF files (*.dcm *.edf)". Nothing when
    // the user cancels.
    virtual std::optional<QString> chooseFile(const QString& message, const QStringList& nameFilters) = 0;

    // Asks where to save, proposing `proposedPath` (folder and file name).
    // Nothing when the user cancels.
    virtual std::optional<QString> chooseSaveLocation(const QString& message, const QString& proposedPath) = 0;
};

} // namespace veilbrook
