/*
 * Asks the external xprop program about a window's desktop property; callers check
 * canReadWindowProperties() first.
 */
#include "Support/EveryDesktopSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace veilbrook::test {

bool canReadWindowProperties()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty();
}

bool onEveryDesktop(const QWidget& window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_DESKTOP") });
    // A missing or hanging xprop counts as "no".
    if (!xprop.waitForFinished(10000))
        return false;
    // xprop prints decimal, and 4294967295 is 0xFFFFFFFF.
    return xprop.readAllStandardOutput().contains("= 4294967295");
}

} // namespace veilbrook::test
