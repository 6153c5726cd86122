#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookKit/DetectedEntity.h"

#include <QImage>
#include <QString>

#include <vector>

namespace veilbrook {

// One page of the document open in the workspace: its bitmap, its region
// findings and hand-drawn boxes with their switches, the marks drawn on it,
// its label, and whether it is a finished output reopened from the history.
struct DocumentPage {
    QImage source;
    std::vector<DetectedEntity> regions;
    std::vector<Annotation> annotations;
    QString name;
    bool isFinal = false;
};

} // namespace veilbrook
