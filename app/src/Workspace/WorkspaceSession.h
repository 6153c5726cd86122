#pragma once

#include "VeilbrookAppKit/RedactionSource.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace veilbrook {

// The history entry the workspace is editing: what it is written under and
// the input it belongs to.
struct WorkspaceSession {
    // Nothing while the content has not yet earned a history entry.
    std::optional<QUuid> id;
    // The date written into the entry; retention ages the entry by it.
    QDateTime date;
    // A document's, file's or capture's name, or the user's rename.
    std::optional<QString> name;
    // Where captured material came from; never written into the history.
    std::optional<RedactionSource> source;
    // The value of the workspace's input counter the session belongs to.
    qint64 epoch = 0;
};

} // namespace veilbrook
