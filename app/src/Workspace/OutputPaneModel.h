#pragma once

#include "VeilbrookKit/Locus.h"
#include "Workspace/DocumentPage.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

class ClipSession;

// What the output pane reads of the workspace for itself: the redacted text
// with its token spans, the picture and its output, the scan and failure
// states, whether output exists and may leave, the pages with the one shown,
// undo and redo, the loaded clip, and a way to hear of their changes.
class OutputPaneModel {
public:
    virtual ~OutputPaneModel() = default;

    virtual const QString& redactedText() const = 0;
    virtual const std::vector<TextRange>& tokenRanges() const = 0;
    virtual const std::optional<QImage>& inputImage() const = 0;
    virtual const std::optional<QImage>& redactedImage() const = 0;
    virtual bool hasOutput() const = 0;
    virtual bool egressAllowed() const = 0;
    virtual bool detectionError() const = 0;
    virtual bool isFinalized() const = 0;
    virtual const std::optional<QString>& imageScanStage() const = 0;
    virtual const std::optional<QString>& detectionFailureReason() const = 0;
    virtual const std::vector<DocumentPage>& pages() const = 0;
    virtual int currentPageIndex() const = 0;
    virtual void goToPage(int index) = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual ClipSession& clip() const = 0;
    // Calls `changed` on `context` whenever any of these may have changed
    // (the clip's loading and export progress included).
    virtual void observeOutput(QObject* context, std::function<void()> changed) = 0;
};

} // namespace veilbrook
