#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <mutex>

namespace veilbrook {

class WorkspaceModel;

// Lets a worker thread hand something to the workspace model on its own
// thread for as long as the model exists: the model severs the line when it
// goes, under the same lock under which messages are posted, and Qt drops the
// messages still queued for an object that is destroyed.
class WorkspaceLifeline {
public:
    // `context` is the model itself, seen as the object its thread serves.
    WorkspaceLifeline(WorkspaceModel* model, QObject* context)
        : m_model(model)
        , m_context(context)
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
            m_context, [model, action = std::move(action)] { action(*model); }, Qt::QueuedConnection);
    }

    void sever()
    {
        const std::lock_guard lock(m_lock);
        m_model = nullptr;
    }

private:
    std::mutex m_lock;
    WorkspaceModel* m_model;
    QObject* m_context;
};

} // namespace veilbrook
