#pragma once

#include "Workspace/WorkspaceModel.h"

#include <QMetaObject>

#include <functional>
#include <mutex>

namespace veilbrook {

// Lets a worker thread hand something to the model on its own thread for as
// long as the model exists: the model severs the line when it goes, under the
// same lock under which messages are posted, and Qt drops the messages still
// queued for an object that is destroyed.
struct WorkspaceModel::ModelLifeline {
    explicit ModelLifeline(WorkspaceModel* model)
        : m_model(model)
    {
    }

    // Queues `action` for the model's thread; nothing once the model is gone.
    void post(std::function<void(WorkspaceModel&)> action)
    {
        const std::lock_guard lock(m_lock);
        if (!m_model)
            return;
        WorkspaceModel* model = m_model;
        QMetaObject::invokeMethod(
            model, [model, action = std::move(action)] { action(*model); }, Qt::QueuedConnection);
    }

    void sever()
    {
        const std::lock_guard lock(m_lock);
        m_model = nullptr;
    }

private:
    std::mutex m_lock;
    WorkspaceModel* m_model;
};

} // namespace veilbrook
