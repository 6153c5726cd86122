#pragma once

#include <memory>
#include <stop_token>

namespace veilbrook {

// The handle of one background task of the loaded clip (its scan, a
// tracking pass): running from start() until finish() or cancel(). Starting
// again, cancelling and dropping the handle ask the work under way to stop,
// so a model that goes or a clip that is replaced leaves no reader behind.
// Which result still applies is the owner's generation count, not this.
// GUI thread only.
class VideoTaskHandle {
public:
    VideoTaskHandle() = default;
    ~VideoTaskHandle() { cancel(); }
    VideoTaskHandle(const VideoTaskHandle&) = delete;
    VideoTaskHandle& operator=(const VideoTaskHandle&) = delete;

    // Stops the work under way, if any, and marks a new one running; its
    // token tells the new work when to stop.
    std::stop_token start()
    {
        cancel();
        m_stop = std::make_shared<std::stop_source>();
        return m_stop->get_token();
    }
    // The work ended by itself: nothing is left to stop.
    void finish() { m_stop.reset(); }
    // Asks the work under way to stop and forgets it.
    void cancel()
    {
        if (m_stop)
            m_stop->request_stop();
        m_stop.reset();
    }
    bool running() const { return m_stop != nullptr; }

private:
    std::shared_ptr<std::stop_source> m_stop;
};

} // namespace veilbrook
