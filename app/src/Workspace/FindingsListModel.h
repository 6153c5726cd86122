#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

// What the findings list needs of the workspace: the text findings with the
// text they were found in and their tokens, the regions of a loaded picture,
// the counts, the switches, and ways to hear of their changes.
class FindingsListModel {
public:
    virtual ~FindingsListModel() = default;

    virtual const std::vector<DetectedEntity>& entities() const = 0;
    virtual const QString& processedInput() const = 0;
    virtual const QHash<QUuid, QString>& tokensByID() const = 0;
    virtual const std::vector<DetectedEntity>& imageRegions() const = 0;
    // A picture is loaded: its regions are the items, not the text findings.
    virtual const std::optional<QImage>& inputImage() const = 0;
    virtual bool isFinalized() const = 0;
    // A clip is loaded beside the picture of its first frame.
    virtual bool isVideoPending() const = 0;
    virtual int totalCount() const = 0;
    virtual int enabledCount() const = 0;
    virtual bool allEnabled() const = 0;
    virtual void setAllEnabled(bool on) = 0;
    virtual void toggle(const QUuid& id) = 0;
    virtual void toggleImageRegion(const QUuid& id) = 0;
    // Calls `changed` on `context` whenever the text findings, their tokens,
    // the picture, the finalized state or the clip change; the second one
    // whenever the picture's regions change.
    virtual void observeFindings(QObject* context, std::function<void()> changed) = 0;
    virtual void observeImageRegions(QObject* context, std::function<void()> changed) = 0;
};

} // namespace veilbrook
