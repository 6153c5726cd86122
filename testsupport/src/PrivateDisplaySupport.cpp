#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QStandardPaths>

namespace veilbrook::test {

PrivateDisplay::PrivateDisplay()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        m_failure = QStringLiteral("Xvfb is not installed");
        return;
    }
    // The server picks a free display number and writes it to its output.
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // Kept as it is when its last client leaves, as a desktop session is.
            QStringLiteral("-noreset") });
    if (!m_server.waitForStarted(10000)) {
        m_failure = QStringLiteral("Xvfb did not start");
        return;
    }
    QByteArray out;
    while (!out.contains('\n') && m_server.waitForReadyRead(10000))
        out += m_server.readAllStandardOutput();
    const QByteArray number = out.trimmed();
    if (number.isEmpty()) {
        m_failure = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_name = QStringLiteral(":") + QString::fromLatin1(number);
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

std::optional<QByteArray> PrivateDisplay::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(5000) || !process.waitForFinished(timeoutMs))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace veilbrook::test
