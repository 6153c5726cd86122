/*
 * Runs the command that redacts one document into a new file. run() asks for the input, builds the
 * pipelines and redacts on a worker thread, then asks for a destination, refuses the input itself,
 * writes the bytes and reports the summary. Each failure ends the flow with an alert, while a
 * cancelled dialog ends it silently. The redacted result stays in memory until the write.
 */
#include "Documents/DocumentRedact.h"

#include "Documents/OffTheGuiThread.h"
#include "Documents/QtMedicalFileDialogs.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/FileEgress.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace veilbrook {

QString DocumentRedact::menuCommandTitle()
{
    return QStringLiteral("Redact Document to File\u2026 (PDF, Word, RTF\u2026)");
}

QString DocumentRedact::openPanelMessage()
{
    return QStringLiteral("Choose a document to redact and save in the same format.");
}

QStringList DocumentRedact::nameFilters()
{
    // The second entry lets any file be picked; whether its type can be handled is decided later,
    // when the redaction reports an unsupported kind.
    return { QStringLiteral("Documents (*.pdf *.rtf *.rtfd *.html *.htm *.txt *.text *.md *.markdown *.csv *.tsv *.xml "
                            "*.json *.ndjson *.hl7 *.yaml *.yml *.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.webp "
                            "*.docx *.doc *.odt)"),
        QStringLiteral("All files (*)") };
}

QString DocumentRedact::originalKeptText(const QString& path)
{
    return QStringLiteral("\u201C%1\u201D is the original, so it was not replaced. Save the redacted copy "
                          "under another name.")
        .arg(QFileInfo(path).fileName());
}

QString DocumentRedact::closingSentence()
{
    // Starts with a blank line because it is appended directly to the summary.
    return QStringLiteral("\n\nDetection isn't exhaustive \u2014 review the result before sharing.");
}

DocumentRedact::Pipelines DocumentRedact::stackPipelines()
{
    const DetectionStack stack = DetectionStack::make(true);
    // Both pipelines get the same engine and the same diagnostics object from one stack, so text
    // and image redaction work from the same rules.
    return { RedactionPipeline(stack.engine, stack.userRules.diagnostics),
        ImageRedactionPipeline(stack.engine, stack.userRules.diagnostics) };
}

void DocumentRedact::run(QWidget* parent)
{
    QtMedicalFileDialogs dialogs(parent);
    run(dialogs, &DocumentRedact::stackPipelines);
}

void DocumentRedact::run(DocumentRedactDialogs& dialogs, const PipelineFactory& makePipelines)
{
    const auto chosen = dialogs.chooseFile(openPanelMessage(), nameFilters());
    if (!chosen || chosen->isEmpty())
        return;
    const QString input = *chosen;

    RedactedDocument redacted;
    try {
        // The lambda may capture locals by reference because this call does not return before the
        // work is done. The factory runs inside it, so building the detection stack does not hold
        // up the window either.
        redacted = offTheGuiThread([&] {
            const Pipelines pipelines = makePipelines();
            return DocumentRedaction::redact(input, pipelines.text, pipelines.images, {});
        });
    } catch (const DocumentRedactionError& error) {
        // This kind gets a hint about usable file types; the others show the error's own text.
        if (error.kind() == DocumentRedactionError::Kind::unsupported)
            dialogs.alert(QStringLiteral("Unsupported file"),
                QStringLiteral("That file type can't be redacted here. Try a PDF, Office/RTF/HTML doc, "
                               "image, or text file."),
                {});
        else
            dialogs.alert(QStringLiteral("Couldn't redact"), QString::fromUtf8(error.what()), {});
        return;
    } catch (const std::exception& error) {
        dialogs.alert(QStringLiteral("Couldn't redact"), QString::fromUtf8(error.what()), {});
        return;
    }

    // Proposes the input's own folder, with a name built from the input and the extension the
    // redaction returned, which is known only now.
    const QString proposed = QFileInfo(input).dir().filePath(DocumentRedaction::outputName(input, redacted.ext));
    const auto destination = dialogs.chooseSaveLocation(redacted.summary, proposed);
    if (!destination || destination->isEmpty())
        return;
    // Whatever name was typed, the original stays: the redacted copy never
    // takes its place.
    if (isSameFile(input, *destination)) {
        dialogs.alert(QStringLiteral("Not saved"), originalKeptText(*destination), {});
        return;
    }
    // Atomic, so a failed write never leaves a damaged file in place of one
    // that was there before.
    try {
        FileEgress::write(*destination, redacted.data);
    } catch (const std::exception& error) {
        dialogs.alert(QStringLiteral("Save failed"), QString::fromLocal8Bit(error.what()), {});
        return;
    }
    // The empty button list asks for a single OK button.
    dialogs.alert(QStringLiteral("Redacted"), redacted.summary + closingSentence(), {});
}

} // namespace veilbrook
