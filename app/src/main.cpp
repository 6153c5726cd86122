#include "Automation/VeilbrookShortcuts.h"
#include "Foundation/BackgroundWork.h"
#include "Shell/AppDelegate.h"
#include "Shell/SingleInstance.h"
#include "Shell/TerminationSignals.h"
#include "VeilbrookPlatform/Unwinding.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QSessionManager>

int main(int argc, char** argv)
{
    // Background work that runs out of memory then fails with an error
    // instead of ending the application.
    veilbrook::prepareUnwinding();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeilBrook"));
    QApplication::setApplicationDisplayName(QStringLiteral("VeilBrook"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvat.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.quorvat.veilbrook"));

    QStringList files;
    for (const QString& arg : QApplication::arguments().mid(1))
        if (!arg.startsWith(QLatin1Char('-')))
            files << QFileInfo(arg).absoluteFilePath();

    // Another VeilBrook running for this user and data folder, on any display,
    // takes the files and comes forward; this launch leaves. Two would write
    // the same audit trail and history.
    veilbrook::SingleInstance instance;
    switch (instance.start(files)) {
    case veilbrook::SingleInstance::Launch::primary:
        break;
    case veilbrook::SingleInstance::Launch::handedOff:
        return 0;
    case veilbrook::SingleInstance::Launch::failed:
        qCritical("VeilBrook is already running for this user but does not answer.");
        return 1;
    }

    QApplication::setWindowIcon(veilbrook::AppDelegate::menuBarIcon());
    veilbrook::AppDelegate delegate(veilbrook::UserDefaults::standard());
    QObject::connect(
        &instance, &veilbrook::SingleInstance::activationRequested, &delegate, &veilbrook::AppDelegate::showMainWindow);
    QObject::connect(
        &instance, &veilbrook::SingleInstance::filesReceived, &delegate, &veilbrook::AppDelegate::openFiles);
    // Ended by the session, a kill or a terminal: quit in order, so that the
    // termination steps write the pending history and audit first.
    veilbrook::TerminationSignals terminations;
    terminations.install();
    QObject::connect(&terminations, &veilbrook::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });
    // The desktop session ending asks the application to save its data.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
        [&delegate](QSessionManager&) { delegate.services().prepareForTermination(); });
    delegate.applicationDidFinishLaunching(instance.isSoleInstance());
    // The redaction actions other programs call; they share nothing with the window.
    veilbrook::VeilbrookShortcuts shortcuts(veilbrook::UserDefaults::standard());
    shortcuts.publish(QDBusConnection::sessionBus());
    delegate.showMainWindow();
    delegate.openFiles(files);
    const int status = QApplication::exec();
    // Background work still running ends here, while the application and the
    // window's objects still stand, as work on Qt's own pool ends with the
    // application.
    veilbrook::backgroundPool().waitForDone();
    return status;
}
