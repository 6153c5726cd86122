/*
 * Runs the command that de-identifies one DICOM or EDF file. run() has the user accept the scope,
 * then picks, checks and reads the file, settles its format, de-identifies the bytes on a worker
 * thread, and writes the result to a chosen place. For EDF it also hands over
 * redactRecordingTexts(), which puts the recording's texts through the detection pipeline.
 * Refusals and errors end in an alert before anything is written, and the scope and disclaimer
 * texts shown at the start are repeated in the final report.
 */
#include "Documents/MedicalFileDeid.h"

#include "Documents/OffTheGuiThread.h"
#include "Documents/QtMedicalFileDialogs.h"
#include "Foundation/FileEgress.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veilbrook {

namespace {

// The texts of an EDF recording redacted as the command-line tool redacts them, all of them as one text, so that a
// name its annotations give is covered in its signal labels too. Every detector must complete, and the rules must
// have loaded: otherwise the file is refused.
QStringList redactRecordingTexts(const QStringList& texts)
{
    const DetectionStack stack = DetectionStack::make(true);
    // Checked before the pipeline is built: with no rules loaded, a text could come back unchanged
    // and look as if it held nothing to redact.
    if (!stack.rulesetLoaded)
        throw Error("the detection rules could not be loaded");
    const RedactionPipeline pipeline(stack.engine.requiringEveryDetector(), stack.userRules.diagnostics);
    // Passes the whole list in one call; text by text, a name found in one would not be covered in
    // another.
    return FileDeidentifier::redactTogether(pipeline, texts);
}

} // namespace

QString MedicalFileDeid::menuCommandTitle()
{
    return QStringLiteral("De-identify Medical File (DICOM/EDF)\u2026");
}

QString MedicalFileDeid::scopeTitle()
{
    return QStringLiteral("Header-only de-identification");
}

QString MedicalFileDeid::scopeParagraph()
{
    return QStringLiteral("This clears header/metadata fields only (patient name, ID, birth date, dates, physicians, "
                          "institution, descriptions and comments; DICOM UIDs are replaced and private elements "
                          "removed). Pixel data is not modified \u2014 images with burned-in patient text are NOT "
                          "de-identified by this flow, and a DICOM file that marks its pixels as holding burned-in "
                          "annotation is refused.");
}

QString MedicalFileDeid::disclaimerParagraph()
{
    return QStringLiteral("VeilBrook helps you find and remove sensitive information. It is not a compliance service, "
                          "does not guarantee complete de-identification, and is not legal advice. Detection is not "
                          "exhaustive \u2014 review every result before sharing. For a formal de-identification "
                          "determination, consult a qualified expert.");
}

QString MedicalFileDeid::outputName(const QString& inputPath, FileDeidentifier::Format format)
{
    // completeBaseName() cuts at the last dot, so "scan.v2.dcm" becomes "scan.v2-deid.dcm". A name
    // without an extension, such as "IM0001", gets the format's raw value after "-deid." instead.
    const QFileInfo info(inputPath);
    QString extension = info.suffix();
    if (extension.isEmpty())
        extension = rawValue(format);
    return info.completeBaseName() + QStringLiteral("-deid.") + extension;
}

bool MedicalFileDeid::confirmScope(MedicalFileDialogs& dialogs)
{
    const int choice = dialogs.alert(scopeTitle(), scopeParagraph() + QStringLiteral("\n\n") + disclaimerParagraph(),
        { QStringLiteral("Continue"), QStringLiteral("Cancel") });
    // Index 0 is "Continue". Both "Cancel" (1) and a dismissed alert (-1) count as a refusal.
    return choice == 0;
}

void MedicalFileDeid::run(QWidget* parent)
{
    QtMedicalFileDialogs dialogs(parent);
    run(dialogs);
}

void MedicalFileDeid::run(MedicalFileDialogs& dialogs)
{
    // Comes before the file dialog, so no file is chosen or read until the scope is accepted.
    if (!confirmScope(dialogs))
        return;

    const auto chosen = dialogs.chooseFile(QStringLiteral("Choose a DICOM (.dcm) or EDF (.edf) file to de-identify."),
        { QStringLiteral("DICOM or EDF files (*.dcm *.DCM *.dicom *.DICOM *.edf *.EDF)"),
            QStringLiteral("All files (*)") });
    if (!chosen || chosen->isEmpty())
        return;

    // Devices, pipes and links to them never end; huge files are refused
    // before they are read.
    const QFileInfo chosenInfo(*chosen);
    // A path that does not exist passes this test and fails at open() below, with the message for
    // unreadable files. The alert spells out the limit as 1 GiB, so that text has to change along
    // with maxFileBytes.
    if ((chosenInfo.exists() && !chosenInfo.isFile()) || chosenInfo.size() > FileDeidentifier::maxFileBytes) {
        dialogs.alert(QStringLiteral("Couldn't read the file"),
            chosenInfo.isFile() ? QStringLiteral("It is larger than the 1 GiB that can be read here.")
                                : QStringLiteral("It isn't a regular file."),
            {});
        return;
    }
    QFile file(*chosen);
    QByteArray data;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        data = file.readAll();
        // readAll() has no way to report an error and returns whatever it got. Without this check
        // a file cut short by a read error would be processed as if complete.
        readable = file.error() == QFileDevice::NoError;
    }
    if (!readable) {
        dialogs.alert(QStringLiteral("Couldn't read the file"), QStringLiteral("It may be locked or unreadable."), {});
        return;
    }

    // The path is asked first; the content is examined only when the path gives no format. If
    // neither does, the de-identification is skipped and the general refusal below is shown.
    auto format = FileDeidentifier::format(*chosen);
    if (!format)
        format = FileDeidentifier::detect(data);
    // Stays empty when no format was found or the reader refused the file; both cases meet at the
    // check after the try block, with the matching text in refusal.
    std::optional<DeidentificationResult> result;
    QString refusal = QStringLiteral("This isn't a DICOM or EDF file, or its structure isn't recognised.");
    if (format) {
        try {
            FileDeidentifier::Options options;
            // Only EDF gets the text redactor; DICOM is processed with the default options.
            if (*format == FileDeidentifier::Format::edf)
                options.redactTexts = &redactRecordingTexts;
            // Reading the texts runs the detectors, off the window's thread.
            result = offTheGuiThread([&] { return FileDeidentifier::deidentify(data, *format, options); });
        } catch (const DeidentificationError& error) {
            // The reader's own reason, as a sentence.
            refusal = QString::fromUtf8(error.what());
            // The check for an empty text guards the access to the first character. A reason such
            // as "bad header" is shown as "Bad header."
            if (!refusal.isEmpty())
                refusal[0] = refusal[0].toUpper();
            if (!refusal.endsWith(QLatin1Char('.')))
                refusal += QLatin1Char('.');
        } catch (const std::exception& error) {
            // Returns at once, because the general alert further down would wrongly call the file
            // unsupported when it was the check of its texts that failed.
            dialogs.alert(QStringLiteral("Couldn't de-identify the file"),
                QStringLiteral("Its texts could not be checked for identifiers (%1), so nothing was written.")
                    .arg(QString::fromUtf8(error.what())),
                {});
            return;
        }
    }
    if (!result) {
        dialogs.alert(QStringLiteral("Not a supported file"), refusal, {});
        return;
    }

    // Reading the format is valid here: a result exists only if a format was found. The proposal
    // lies in the input's folder.
    const QString proposed = QFileInfo(*chosen).dir().filePath(outputName(*chosen, *format));
    const auto destination = dialogs.chooseSaveLocation(QStringLiteral("Save the de-identified file."), proposed);
    if (!destination || destination->isEmpty())
        return;

    // Atomic, so a failed write never leaves a damaged file in place of one
    // that was there before.
    try {
        FileEgress::write(*destination, result->data);
    } catch (const std::exception& error) {
        dialogs.alert(QStringLiteral("Save failed"), QString::fromLocal8Bit(error.what()), {});
        return;
    }

    const QString separator = QStringLiteral("\n\n");
    // Every summary entry becomes a paragraph of its own, followed by the same scope and
    // disclaimer the user accepted at the start.
    dialogs.alert(QStringLiteral("De-identified"),
        result->summary.join(separator) + separator + scopeParagraph() + separator + disclaimerParagraph(), {});
}

} // namespace veilbrook
