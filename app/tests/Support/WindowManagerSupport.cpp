/*
 * Runs openbox on a private X display and holds the caller in start() until the display reports a
 * window manager. start() returns the reason for a failure as text, and the destructor ends the
 * process, first by request and then by force.
 */
#include "Support/WindowManagerSupport.h"

#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QDeadlineTimer>
#include <QThread>

namespace veilbrook::test {

QProcessEnvironment displayEnvironment(const PrivateDisplay& display)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Only a reference is kept, so the display must outlive this object.
WindowManager::WindowManager(const PrivateDisplay& display)
    : m_display(display)
{
}

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString WindowManager::start()
{
    m_process.setProcessEnvironment(displayEnvironment(m_display));
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    if (!m_process.waitForStarted(5000))
        return QStringLiteral("openbox did not start");
    // It manages the display once it names itself on the root window.
    QDeadlineTimer deadline(10000);
    for (;;) {
        const auto out = m_display.run(
            QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
        // xprop prints a window id only once the property is set; before that its answer lacks
        // these words and the loop asks again.
        if (out && out->contains("window id"))
            break;
        // Checked before the deadline, so an openbox that quits early is reported at the next poll
        // and not after 10 s.
        if (m_process.state() == QProcess::NotRunning)
            return QStringLiteral("openbox ended at start");
        if (deadline.hasExpired())
            return QStringLiteral("openbox did not take the display within 10 s");
        QThread::msleep(100);
    }
    // Its first decorations and focus settle before windows come.
    QThread::msleep(800);
    return {};
}

} // namespace veilbrook::test
