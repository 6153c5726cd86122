#pragma once

#include "Help/ShortcutsHelpSheet.h"

#include <QMainWindow>
#include <QPointer>

namespace veilbrook {

class AppServices;
class ContentView;
class MainMenu;
class UserDefaults;

// The application's main window: identifier "main", title "VeilBrook",
// showing the content view over the container's workspace.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 720;

    MainWindow(AppServices& services, UserDefaults& defaults, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_content; }
    MainMenu* mainMenu() const { return m_menu; }
    // The D-Bus help sheet while it shows.
    ShortcutsHelpSheet* shortcutsHelp() const { return m_shortcutsHelp; }

signals:
    // The settings window is wanted (on the tab "veilbrook.settingsTab" names).
    void settingsRequested();

private:
    void showShortcutsHelp(UserDefaults& defaults);

    ContentView* m_content;
    MainMenu* m_menu = nullptr;
    QPointer<ShortcutsHelpSheet> m_shortcutsHelp;
};

} // namespace veilbrook
