/*
 * Connects the capture flows to the real desktop: it matches Qt's screens to the listed displays,
 * hands focus between applications, and shows messages and the main window. Screens and displays
 * are tied together by name alone, with the first listed display as the fallback when a name has
 * no match. Focus, countdown and sound are passed on to their own helpers; only the case where the
 * focus returns to this application is handled here. The message boxes return at once, so callers
 * learn nothing about the button pressed.
 */
#include "Capture/CaptureDesktop.h"

#include "Capture/CaptureCountdownHUD.h"
#include "Capture/CaptureSound.h"
#include "VeilbrookAppKit/RedactionSource.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <cstdint>

namespace veilbrook {

namespace {

void showMessage(QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButton button)
{
    // Modal over the whole application and brought forward, but not waited
    // for: the flow has ended by the time it shows.
    auto* box = new QMessageBox(icon, title, text, button);
    // Nothing keeps a pointer to the box and it has no parent, so it has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

std::optional<ScreenDisplay> CaptureDesktop::displayNamed(
    const ShareableContent& content, const std::optional<QString>& screenName)
{
    if (content.displays.empty())
        return std::nullopt;
    if (screenName)
        for (const ScreenDisplay& display : content.displays)
            if (display.name == *screenName)
                return display;
    // An unknown name ends up here just as a missing one does. The empty list was turned away
    // above, so front() is valid.
    return content.displays.front();
}

// Unlike displayNamed() this has no fallback: an ID that is no longer listed gives nothing, not
// some other display.
std::optional<ScreenDisplay> CaptureDesktop::displayWithID(const ShareableContent& content, std::uint32_t displayID)
{
    for (const ScreenDisplay& display : content.displays)
        if (display.displayID == displayID)
            return display;
    return std::nullopt;
}

// Only a reference to the defaults is kept, so they must outlive this object.
SystemCaptureDesktop::SystemCaptureDesktop(const UserDefaults& defaults)
    : m_defaults(defaults)
{
}

std::optional<QString> SystemCaptureDesktop::frontmostApp()
{
    return RedactionSource::frontmostApp();
}

std::optional<RunningApplication> SystemCaptureDesktop::handBackTarget()
{
    return FocusHandoff::handBackTarget();
}

std::optional<RunningApplication> SystemCaptureDesktop::frontmostApplication()
{
    return FocusHandoff::frontmost();
}

// For this application the window is found by the native ID recorded in `app`. For another
// application, or none, FocusHandoff decides.
bool SystemCaptureDesktop::yieldFocus(const std::optional<RunningApplication>& app)
{
    if (app && FocusHandoff::isThisApplication(*app)) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // winId() creates a native window for a widget that has none, so the created flag is
            // tested first to keep the search free of side effects.
            if (window->isVisible() && window->testAttribute(Qt::WA_WState_Created)
                && static_cast<std::uint32_t>(window->winId()) == app->windowID) {
                window->raise();
                window->activateWindow();
                break;
            }
        }
        // False even when a window was raised, since no other application was asked to activate.
        return false;
    }
    return FocusHandoff::yield(app);
}

std::optional<ScreenDisplay> SystemCaptureDesktop::displayUnderPointer(const ShareableContent& content)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return displayNamed(content, std::nullopt);
    const QPoint pointer = QCursor::pos();
    // Stays the choice when the pointer lies in no screen's geometry, as in a gap between monitors
    // of different sizes.
    QScreen* under = QGuiApplication::primaryScreen();
    for (QScreen* screen : screens)
        if (screen->geometry().contains(pointer)) {
            under = screen;
            break;
        }
    return displayNamed(content, under ? std::optional<QString>(under->name()) : std::nullopt);
}

// The screen belongs to Qt and goes away when its monitor is disconnected, so callers should not
// hold the plain pointer for long.
QScreen* SystemCaptureDesktop::screenOf(const ScreenDisplay& display)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == display.name)
            return screen;
    return nullptr;
}

void SystemCaptureDesktop::countdown(int seconds, std::function<void(bool completed)> done)
{
    // The panel is shared by the whole process, so a second call ends the first countdown with
    // false.
    CaptureCountdownHUD::shared().run(seconds, std::move(done));
}

void SystemCaptureDesktop::playShutter()
{
    CaptureSound::playShutter(m_defaults);
}

void SystemCaptureDesktop::presentPermissionGuidance(ScreenUse use)
{
    // Nothing to grant on this system: the screen can be read only in an X11
    // session (XWayland under Wayland), so there is no settings page to open
    // and only the way out is offered.
    const QString what = use == ScreenUse::recording ? QStringLiteral("Recordings") : QStringLiteral("Captures");
    showMessage(QMessageBox::Warning, QStringLiteral("VeilBrook needs Screen Recording permission"),
        QStringLiteral("VeilBrook could not read the screen. Run it in an X11 session (or with XWayland), then "
                       "relaunch VeilBrook. ")
            + what + QStringLiteral(" never leave this computer \u2014 VeilBrook has no network access."),
        QMessageBox::Cancel);
}

void SystemCaptureDesktop::alert(const QString& title, const QString& text)
{
    showMessage(QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void SystemCaptureDesktop::notice(const QString& title, const QString& text)
{
    showMessage(QMessageBox::Information, title, text, QMessageBox::Ok);
}

void SystemCaptureDesktop::raiseMainWindow()
{
    // A raiser that was set takes over completely; the search below does not run after it.
    if (m_raiseMainWindow) {
        m_raiseMainWindow();
        return;
    }
    // The main window itself, never the settings window or another that
    // happens to come first.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && window->objectName() == QLatin1String("main")) {
            // Shown first, because raising a hidden window does not make it visible. With no
            // window named "main" the loop ends and nothing happens.
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

QDateTime SystemCaptureDesktop::now()
{
    return QDateTime::currentDateTime();
}

} // namespace veilbrook
