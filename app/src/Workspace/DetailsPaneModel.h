#pragma once

#include "VeilbrookKit/OutputMode.h"
#include "Workspace/FindingsListModel.h"
#include "Workspace/PictureLook.h"
#include "Workspace/TypeFilterModel.h"

#include <QObject>

#include <functional>

namespace veilbrook {

class ClipSession;

// What the details pane needs of the workspace: what its findings list, type
// filter, style and backdrop controls each need, and for itself the kind of
// content shown (picture, pages, finalized), the output mode and the loaded
// clip (for its tracking note).
class DetailsPaneModel : public FindingsListModel, public TypeFilterModel {
public:
    // What the style and backdrop controls set.
    virtual PictureLook& look() const = 0;
    virtual OutputMode mode() const = 0;
    // A document's pages are shown.
    virtual bool hasPages() const = 0;
    virtual ClipSession& clip() const = 0;
    // Calls `changed` on `context` whenever the picture, the pages, the
    // finalized state or the mode change.
    virtual void observeContentKind(QObject* context, std::function<void()> changed) = 0;
};

} // namespace veilbrook
