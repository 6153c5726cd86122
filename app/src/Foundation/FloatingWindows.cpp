/*
 * Applies desktop and transparency settings to a widget, depending on whether Qt runs on X11.
 */
#include "Foundation/FloatingWindows.h"

#include "VeilbrookPlatform/ActiveWindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdint>

namespace veilbrook::FloatingWindows {

namespace {

bool onX11()
{
    // "xcb" names Qt's X11 platform plugin; under its Wayland plugin this is false.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

void joinEveryDesktop(QWidget* window)
{
    if (!window || !onX11())
        return;
    showOnAllDesktops(static_cast<std::uint32_t>(window->winId()));
}

bool translucencyAvailable()
{
    // Off X11 the compositing manager is not asked about.
    return !onX11() || compositingManagerRunning();
}

bool useTranslucentBackground(QWidget* window)
{
    const bool translucent = translucencyAvailable();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    window->setAutoFillBackground(!translucent);
    if (!translucent)
        window->setBackgroundRole(QPalette::Window);
    return translucent;
}

} // namespace veilbrook::FloatingWindows
