#pragma once

#include <QMainWindow>

namespace veilbrook {

class AppServices;
class ContentView;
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

private:
    ContentView* m_content;
};

} // namespace veilbrook
