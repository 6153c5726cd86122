// The model's side of the folder batch: the processor over its detection
// set-up, the refusals that depend on its state, and the run's progress shown
// as the model's bulk import. The run itself is a FolderBatchRun.

#include "FolderBatch/FolderBatchRun.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/WorkspaceModel.h"

#include <QPointer>

namespace veilbrook {

void WorkspaceModel::setFolderItemProcessor(std::shared_ptr<FolderItemProcessor> processor)
{
    m_folderItemProcessor = std::move(processor);
}

std::shared_ptr<FolderItemProcessor> WorkspaceModel::makeFolderItemProcessor()
{
    assertOwnThread(this);
    LiveFolderItemProcessor::Setup setup { imagePipeline(), m_pipeline, m_mode, m_activeTier, std::nullopt, {},
        LiveFolderItemProcessor::defaultThumbnailMaxDimension };
    if (m_mode == OutputMode::pseudonymise)
        setup.pseudonymiser = pseudonymiserIfNeeded();
    setup.policyAllows = [model = QPointer<WorkspaceModel>(this)](
                             const EntityType& type) { return !model || model->policyAllows(type); };
    return std::make_shared<LiveFolderItemProcessor>(std::move(setup));
}

void WorkspaceModel::planFolderBatch(const QString& source, std::function<void(FolderBatchPlan)> done)
{
    assertOwnThread(this);
    FolderBatchRun::plan(this, source, std::move(done));
}

void WorkspaceModel::importFolderBatch(const FolderBatchPlan& plan, std::function<void(FolderBatchReport)> done)
{
    assertOwnThread(this);
    std::optional<QString> refusal = plan.scanError;
    if (!refusal && m_folderBatchRunning)
        refusal = QString::fromUtf8(folderBatchBusy);
    if (!refusal && m_mode == OutputMode::pseudonymise && m_awaitingKeys) {
        // Pseudonyms made with a stand-by key would match no other run.
        refusal = QStringLiteral("the key for keyed pseudonyms is still being read — try again in a moment");
    }
    if (!refusal)
        refusal = FolderBatchRun::makeDestination(plan);
    if (refusal) {
        done(FolderBatchRun::refused(plan, *refusal));
        return;
    }
    FolderBatchRun::Setup setup;
    setup.processor = m_folderItemProcessor ? m_folderItemProcessor : makeFolderItemProcessor();
    setup.history = &m_history;
    setup.audit = &m_audit;
    setup.entries = [this] { return entryBuilder(); };
    setup.now = [this] { return now(); };
    setup.cancelled = [this] { return m_folderBatchCancelled; };
    setup.saveHistory = [this] {
        if (m_persistHistory)
            m_persistHistory();
        else
            m_history.save();
    };
    auto* run = new FolderBatchRun(plan, std::move(setup), this);
    connect(run, &FolderBatchRun::progressed, this, [this](int finished, int planned) {
        setBulkImport(std::pair { finished, planned });
    });
    connect(run, &FolderBatchRun::finished, this, [this, run, done = std::move(done)](const FolderBatchReport& report) {
        setBulkImport(std::nullopt);
        setFolderBatchRunning(false);
        run->deleteLater();
        done(report);
    });
    setFolderBatchCancelled(false);
    setFolderBatchRunning(true);
    setBulkImport(std::pair { 0, static_cast<int>(plan.files.size()) });
    run->start();
}

} // namespace veilbrook
