#pragma once

#include "FolderBatch/FolderItemProcessor.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace veilbrook {

class WorkspaceModel;

// The workspace's folder batch: whether one runs and was asked to stop, the
// plan and the run over the workspace's detection set-up, its history and
// audit trail, with the run's progress shown as the workspace's bulk import.
// The run itself is a FolderBatchRun. Owned by the workspace model.
//
// Lives on the GUI thread; every member is called there.
class WorkspaceFolderBatch : public QObject {
    Q_OBJECT

public:
    // Why a run refuses to start while another runs.
    static constexpr const char* busy = "another folder is being redacted — wait for that to finish, then try this one";

    explicit WorkspaceFolderBatch(WorkspaceModel& workspace);

    // A folder batch is running; asking it to stop after the file under way.
    // Set by the batch runner and, for the stop, by the history pane.
    bool running() const { return m_running; }
    void setRunning(bool running);
    bool cancelled() const { return m_cancelled; }
    void setCancelled(bool cancelled);
    // Lets the file under way finish and starts no other.
    void cancel() { setCancelled(true); }

    // Walks the folder (off the GUI thread) and says what a batch would do:
    // the files to redact into its "Redacted" folder, in path order, at most
    // 1000, and the files left alone with their reasons, among them those an
    // earlier batch already wrote. `done` gets the plan on the GUI thread.
    void plan(const QString& source, std::function<void(FolderBatchPlan)> done);
    // Redacts the plan's files one after another into its destination, each
    // written under a name nothing has, with one audit entry and, when it can,
    // one history entry; records what was written for a later run to resume
    // from. `done` gets the report; nothing is thrown.
    void run(const FolderBatchPlan& plan, std::function<void(FolderBatchReport)> done);

    // A processor over the current detection set-up, output mode and tier.
    std::shared_ptr<FolderItemProcessor> makeItemProcessor();
    // The processor runs use instead of a fresh one; none for the default.
    void setItemProcessor(std::shared_ptr<FolderItemProcessor> processor) { m_itemProcessor = std::move(processor); }
    // Called once at the end of a run instead of saving the history store.
    void setPersistHistory(std::function<void()> persist) { m_persistHistory = std::move(persist); }

signals:
    void runningChanged();
    void cancelledChanged();

private:
    WorkspaceModel& m_workspace;
    bool m_running = false;
    bool m_cancelled = false;
    std::shared_ptr<FolderItemProcessor> m_itemProcessor;
    std::function<void()> m_persistHistory;
};

} // namespace veilbrook
