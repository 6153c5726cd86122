#pragma once

// Private to the recognisers: models that are slow to load (a face cascade
// read and parsed from its file, a recognition engine started on its data)
// and keep scratch state while they run, so each user borrows one of its own.
// The users run on threads that come and go, so loaded models are kept here
// rather than with a thread.

#include <QString>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace veilbrook {

// A `Model` for `key` (its file or data folder): one kept idle when there is
// one, else what `load` gives (a model that fails to load throws there and is
// never kept). It goes back to the idle ones when this goes, up to `Kept` of
// them for each key.
template <typename Model, std::size_t Kept> class LentModel {
public:
    template <typename Load>
    LentModel(QString key, Load&& load)
        : m_key(std::move(key))
    {
        {
            std::lock_guard lock(mutex());
            auto& kept = idle()[m_key];
            if (!kept.empty()) {
                m_model = std::move(kept.back());
                kept.pop_back();
            }
        }
        if (!m_model)
            m_model = std::forward<Load>(load)();
    }
    ~LentModel()
    {
        std::lock_guard lock(mutex());
        auto& kept = idle()[m_key];
        if (kept.size() < Kept)
            kept.push_back(std::move(m_model));
    }
    LentModel(const LentModel&) = delete;
    LentModel& operator=(const LentModel&) = delete;

    Model& operator*() { return *m_model; }

private:
    // The idle models live as long as the process: threads that end after
    // main returns may still hand back what they borrowed, and the library's
    // own state may already be gone by the time a static would be destroyed.
    static std::mutex& mutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::map<QString, std::vector<std::unique_ptr<Model>>>& idle()
    {
        static auto* models = new std::map<QString, std::vector<std::unique_ptr<Model>>>;
        return *models;
    }

    QString m_key;
    std::unique_ptr<Model> m_model;
};

} // namespace veilbrook
