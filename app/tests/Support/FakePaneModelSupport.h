/*
 * Answers the findings list and the type filter from one object whose public fields the test fills
 * in. Requests to switch something are only logged: enabled flags stay as they were, so a test
 * that wants a switch to show edits the fields itself and then emits changed(). The observe calls
 * all hang on that one signal, so a single emit wakes each registered observer.
 */
#pragma once

#include "Workspace/FindingsListModel.h"
#include "Workspace/TypeFilterModel.h"

#include <QObject>

#include <algorithm>
#include <vector>

namespace veilbrook::test {

// The findings list's and type filter's view of a workspace, held in plain
// fields: a test sets them, calls changed(), and reads what the pane asked for.
class FakeFindingsModel : public QObject, public FindingsListModel, public TypeFilterModel {
    Q_OBJECT
public:
    std::vector<DetectedEntity> findings;
    QString text;
    QHash<QUuid, QString> tokens;
    std::vector<DetectedEntity> regions;
    std::optional<QImage> picture;
    bool finalized = false;
    bool videoPending = false;
    // What the pane asked to switch, in order: "all on", "all off", "PHONE on", an id.
    QStringList requests;

    const std::vector<DetectedEntity>& entities() const override { return findings; }
    const QString& processedInput() const override { return text; }
    const QHash<QUuid, QString>& tokensByID() const override { return tokens; }
    const std::vector<DetectedEntity>& imageRegions() const override { return regions; }
    const std::optional<QImage>& inputImage() const override { return picture; }
    bool isFinalized() const override { return finalized; }
    bool isVideoPending() const override { return videoPending; }
    int totalCount() const override { return static_cast<int>(items().size()); }
    int enabledCount() const override
    {
        return static_cast<int>(
            std::count_if(items().begin(), items().end(), [](const auto& e) { return e.isEnabled; }));
    }
    // An empty list counts as not all enabled, though both counts are then 0; with three findings
    // of which two are on, this is false too.
    bool allEnabled() const override { return totalCount() > 0 && enabledCount() == totalCount(); }
    // Returned as the test left them and not worked out from the findings, so a test that needs
    // both to agree fills in both.
    std::vector<FindingTypeGroup> typeGroups() const override { return groups; }
    void setAllEnabled(bool on) override { requests << (on ? QStringLiteral("all on") : QStringLiteral("all off")); }
    void setEnabled(bool on, const EntityType& type) override
    {
        requests << type.tokenPrefix() + (on ? QStringLiteral(" on") : QStringLiteral(" off"));
    }
    void toggle(const QUuid& id) override { requests << id.toString(); }
    void toggleImageRegion(const QUuid& id) override { requests << id.toString(); }
    void observeFindings(QObject* context, std::function<void()> changed) override
    {
        // The parameter hides the signal of the same name, hence the qualified pointer. With
        // `context` as receiver the connection ends when that object is destroyed.
        connect(this, &FakeFindingsModel::changed, context, changed);
    }
    void observeImageRegions(QObject* context, std::function<void()> changed) override
    {
        connect(this, &FakeFindingsModel::changed, context, changed);
    }
    void observeTypeGroups(QObject* context, std::function<void()> changed) override
    {
        connect(this, &FakeFindingsModel::changed, context, changed);
    }

    std::vector<FindingTypeGroup> groups;

signals:
    void changed();

private:
    // Chosen by whether the optional holds a value: even a null QImage in it switches the counts
    // to the regions.
    const std::vector<DetectedEntity>& items() const { return picture ? regions : findings; }
};

} // namespace veilbrook::test
