#pragma once

#include "Documents/MedicalFileDialogs.h"
#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace veilbrook {

// The file commands share their modal questions: alerts, the open panel and
// the save panel (QtMedicalFileDialogs shows them, tests answer with a fake).
using DocumentRedactDialogs = MedicalFileDialogs;

// The menu command "Redact Document to File… (PDF, Word, RTF…)": asks for one
// document, redacts it (styled documents keep their formatting and format;
// PDFs and images are painted over; text stays text), asks where to save the
// copy, writes it atomically and reports what was redacted. Writes nothing
// before a save location is chosen, and no audit or history entry. The
// detection runs off the GUI thread while the dialogs' owner keeps painting.
class DocumentRedact {
public:
    struct Pipelines {
        RedactionPipeline text;
        ImageRedactionPipeline images;
    };
    // Builds the pipelines; called off the GUI thread, once per run.
    using PipelineFactory = std::function<Pipelines()>;

    static QString menuCommandTitle();
    static QString openPanelMessage();
    static QStringList nameFilters();
    static QString closingSentence();
    // Why a save that names the original itself wrote nothing.
    static QString originalKeptText(const QString& path);

    // The whole flow with the application's Qt dialogs and detection stack.
    static void run(QWidget* parent = nullptr);
    // The whole flow with the given dialogs and pipelines.
    static void run(DocumentRedactDialogs& dialogs, const PipelineFactory& makePipelines);

    // The application's pipelines: the detection stack with the model tier,
    // both pipelines carrying the stack's time-out collector, so that a user
    // rule that runs out of time fails the document instead of silently
    // losing its findings.
    static Pipelines stackPipelines();

    DocumentRedact() = delete;
};

} // namespace veilbrook
