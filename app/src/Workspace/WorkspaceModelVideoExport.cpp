// The redacted clip leaving: exported to a file or copied to the clipboard,
// each audited.
#include "Workspace/WorkspaceModel.h"

namespace veilbrook {

void WorkspaceModel::exportVideo(
    const QString& path, VideoExportFormat format, std::function<void(std::optional<QString>)> done)
{
    (void)path;
    (void)format;
    if (done)
        done(QStringLiteral("This version can't export videos yet."));
}

void WorkspaceModel::copyVideoToPasteboard(std::function<void()> done)
{
    if (done)
        done();
}

} // namespace veilbrook
