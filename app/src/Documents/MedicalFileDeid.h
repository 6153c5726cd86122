#pragma once

#include "Documents/MedicalFileDialogs.h"
#include "VeilbrookKit/FileDeidentifier.h"

#include <QString>

class QWidget;

namespace veilbrook {

// The menu command "De-identify Medical File (DICOM/EDF)…": confirms what the
// operation covers, asks for a DICOM or EDF file, blanks its identifying
// header fields (and redacts an EDF recording's texts as the command-line
// tool does, off the GUI thread), asks where to save the copy, writes it and
// reports what changed. Modal; writes only to the chosen location, and writes
// no audit or history entry.
class MedicalFileDeid {
public:
    // The text of the menu command that calls run().
    static QString menuCommandTitle();

    // The whole flow with the application's Qt dialogs over `parent`.
    static void run(QWidget* parent = nullptr);
    // The whole flow with the given dialogs.
    static void run(MedicalFileDialogs& dialogs);

    // The proposed name of the de-identified copy: the input's name without
    // its extension, "-deid." and the input's own extension as written, or
    // the format's stored name when the input has none.
    static QString outputName(const QString& inputPath, FileDeidentifier::Format format);

    static QString scopeTitle();
    static QString scopeParagraph();
    static QString disclaimerParagraph();

    MedicalFileDeid() = delete;

private:
    static bool confirmScope(MedicalFileDialogs& dialogs);
};

} // namespace veilbrook
