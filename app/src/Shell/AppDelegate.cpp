#include "Shell/AppDelegate.h"

#include "Intake/PasteHost.h"
#include "MainWindow/MainWindow.h"
#include "VeilbrookAppKit/DecryptedVideoScratch.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

} // namespace

AppDelegate::AppDelegate(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_services(std::make_unique<AppServices>())
{
    QApplication::setQuitOnLastWindowClosed(false);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingMenuBarIconEnabled)
            updateTrayIcon();
    });
    updateTrayIcon();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    delete m_mainWindow;
    delete m_settingsWindow;
}

QIcon AppDelegate::menuBarIcon()
{
    // A veil over a brook: a rounded shield with a wave across it.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(32, 4);
    shield.cubicTo(44, 10, 52, 10, 58, 10);
    shield.cubicTo(58, 36, 48, 52, 32, 60);
    shield.cubicTo(16, 52, 6, 36, 6, 10);
    shield.cubicTo(12, 10, 20, 10, 32, 4);
    p.fillPath(shield, QColor(0x2E, 0x5E, 0x8C));
    QPainterPath wave;
    wave.moveTo(12, 34);
    wave.cubicTo(20, 26, 26, 42, 32, 34);
    wave.cubicTo(38, 26, 44, 42, 52, 34);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    return QIcon(pixmap);
}

bool AppDelegate::trayIconPresent() const
{
    return m_tray && m_tray->isVisible();
}

void AppDelegate::updateTrayIcon()
{
    const bool wanted = m_defaults.boolValue(stored::settingMenuBarIconEnabled, true);
    if (!wanted) {
        if (m_tray)
            m_tray->hide();
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(menuBarIcon(), this);
        m_tray->setToolTip(QStringLiteral("VeilBrook"));
        m_trayMenu = std::make_unique<QMenu>();
        m_trayMenu->addAction(QStringLiteral("Open VeilBrook"), this, &AppDelegate::showMainWindow);
        m_trayMenu->addAction(QStringLiteral("Settings…"), this, &AppDelegate::showSettings);
        m_trayMenu->addSeparator();
        m_trayMenu->addAction(QStringLiteral("Quit VeilBrook"), qApp, &QCoreApplication::quit);
        m_tray->setContextMenu(m_trayMenu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                showMainWindow();
        });
    }
    m_tray->show();
}

void AppDelegate::showMainWindow()
{
    if (!m_mainWindow)
        m_mainWindow = new MainWindow(*m_services, m_defaults);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void AppDelegate::showSettings()
{
    if (!m_settingsWindow) {
        auto* window = new QWidget();
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(QStringLiteral("VeilBrook Settings"));
        window->resize(620, 460);
        new QVBoxLayout(window);
        m_settingsWindow = window;
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void AppDelegate::openFiles(const QStringList& paths)
{
    QList<QUrl> videos;
    std::optional<QUrl> rules;
    for (const QString& path : paths) {
        if (QFileInfo(path).suffix() == QLatin1String("veilbrookrules")) {
            if (!rules)
                rules = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        } else if (VideoFile::isVideo(QUrl::fromLocalFile(path))) {
            videos << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        }
    }
    if (!videos.isEmpty()) {
        showMainWindow();
        m_services->router().setLoadVideoRequest(LoadVideoRequest { .urls = videos });
    }
    if (rules)
        m_services->router().setImportRulesRequest(ImportRulesRequest { .url = *rules });
}

void AppDelegate::applicationDidFinishLaunching()
{
    DecryptedVideoScratch::sweepOrphans();
}

void AppDelegate::applicationWillTerminate()
{
    m_services->prepareForTermination();
}

} // namespace veilbrook
