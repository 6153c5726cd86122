#pragma once

#include "MainWindow/MainWindow.h"
#include "Shell/AppServices.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QSystemTrayIcon;
class QMenu;
class QWidget;

namespace veilbrook {

class UserDefaults;

// The application's life: builds the services, shows the main window, keeps
// the tray item in step with "veilbrook.menuBarIconEnabled", takes files
// handed to the application, and saves what is pending on termination.
// Closing the last window does not quit; quitting is explicit.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(UserDefaults& defaults, QObject* parent = nullptr);
    ~AppDelegate() override;

    AppServices& services() { return *m_services; }
    MainWindow* mainWindow() const { return m_mainWindow; }
    bool trayIconPresent() const;

    // The main window, created again when it was closed and destroyed.
    void showMainWindow();
    void showSettings();
    // Files from the command line or from a second launch.
    void openFiles(const QStringList& paths);
    // Once this process is the one running instance: empties the scratch
    // folders that hold plain copies from earlier runs.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // The tray image, drawn here.
    static QIcon menuBarIcon();

private:
    void updateTrayIcon();

    UserDefaults& m_defaults;
    std::unique_ptr<AppServices> m_services;
    QPointer<MainWindow> m_mainWindow;
    QPointer<QWidget> m_settingsWindow;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
};

} // namespace veilbrook
