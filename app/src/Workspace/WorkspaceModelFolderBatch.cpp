// The workspace's side of the folder batch: the processor over its detection
// set-up, the refusals that depend on its state, and the run's progress shown
// as the workspace's bulk import. The run itself is a FolderBatchRun.

#include "FolderBatch/FolderBatchRun.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/WorkspaceFolderBatch.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

#include <QPointer>

namespace veilbrook {

// Prepares and starts folder batch runs on behalf of the workspace, and mirrors their state. A run
// is first checked against a chain of refusals, then given a processor, the stores and a few
// callbacks, and started. Progress goes to the workspace's bulk import, the same value a document
// import uses, and is cleared when the run finishes. The caller's `done` is called for a refused
// run as well as a finished one.
WorkspaceFolderBatch::WorkspaceFolderBatch(WorkspaceModel& workspace)
    : m_workspace(workspace)
{
}

void WorkspaceFolderBatch::setRunning(bool running)
{
    assignAndNotify(this, &WorkspaceFolderBatch::runningChanged, m_running, running);
}

void WorkspaceFolderBatch::setCancelled(bool cancelled)
{
    assignAndNotify(this, &WorkspaceFolderBatch::cancelledChanged, m_cancelled, cancelled);
}

std::shared_ptr<FolderItemProcessor> WorkspaceFolderBatch::makeItemProcessor()
{
    assertOwnThread(this);
    WorkspaceModel& model = m_workspace;
    // The pipelines, mode and tier are taken once, here, so a processor keeps the settings it was
    // made with.
    LiveFolderItemProcessor::Setup setup { model.imagePipeline(), model.d->m_pipeline, model.d->m_mode,
        model.d->m_activeTier, std::nullopt, {}, LiveFolderItemProcessor::defaultThumbnailMaxDimension };
    if (model.d->m_mode == OutputMode::pseudonymise)
        setup.pseudonymiser = model.pseudonymiserIfNeeded();
    // The workspace is held weakly. Once it is gone every type counts as allowed, so findings stay
    // switched on for redaction.
    setup.policyAllows = [model = QPointer<WorkspaceModel>(&model)](
                             const EntityType& type) { return !model || model->policyAllows(type); };
    return std::make_shared<LiveFolderItemProcessor>(std::move(setup));
}

void WorkspaceFolderBatch::plan(const QString& source, std::function<void(FolderBatchPlan)> done)
{
    assertOwnThread(this);
    FolderBatchRun::plan(this, source, std::move(done));
}

void WorkspaceFolderBatch::run(const FolderBatchPlan& plan, std::function<void(FolderBatchReport)> done)
{
    assertOwnThread(this);
    WorkspaceModel& model = m_workspace;
    std::optional<QString> refusal = plan.scanError;
    if (!refusal && m_running)
        refusal = QString::fromUtf8(busy);
    if (!refusal && model.d->m_mode == OutputMode::pseudonymise && model.d->m_awaitingKeys) {
        // Pseudonyms made with a stand-by key would match no other run.
        refusal = QStringLiteral("the key for keyed pseudonyms is still being read — try again in a moment");
    }
    // Asked last, so no destination is made for a plan that has already been refused.
    if (!refusal)
        refusal = FolderBatchRun::makeDestination(plan);
    if (refusal) {
        // A refusal reports straight away and leaves the running flag, the cancelled flag and the
        // progress untouched.
        done(FolderBatchRun::refused(plan, *refusal));
        return;
    }
    FolderBatchRun::Setup setup;
    // A processor set beforehand takes precedence over one built from the workspace's settings.
    setup.processor = m_itemProcessor ? m_itemProcessor : makeItemProcessor();
    setup.history = &model.m_history;
    setup.audit = &model.m_audit;
    setup.entries = [&model] { return model.entryBuilder(); };
    setup.now = [&model] { return model.now(); };
    // Read at each call, so a cancellation set while the run is going is seen.
    setup.cancelled = [this] { return m_cancelled; };
    setup.saveHistory = [this, &model] {
        if (m_persistHistory)
            m_persistHistory();
        else
            model.m_history.save();
    };
    auto* run = new FolderBatchRun(plan, std::move(setup), this);
    connect(run, &FolderBatchRun::progressed, this, [&model](int finished, int planned) {
        model.setBulkImport(std::pair { finished, planned });
    });
    connect(run, &FolderBatchRun::finished, this,
        [this, &model, run, done = std::move(done)](const FolderBatchReport& report) {
            model.setBulkImport(std::nullopt);
            setRunning(false);
            // The run is still emitting this signal, so it is deleted later, from the event loop.
            // The running flag is already down when `done` is called, so `done` may start another
            // run.
            run->deleteLater();
            done(report);
        });
    // Cleared before the start, or a cancellation left from the previous run would stop this one.
    setCancelled(false);
    setRunning(true);
    model.setBulkImport(std::pair { 0, static_cast<int>(plan.files.size()) });
    run->start();
}

} // namespace veilbrook
