#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QTabBar;
class QVBoxLayout;

namespace veilbrook {

class AppRouter;
class HotKeyCenter;
class UserDefaults;
class WatermarkStore;

// The settings window: seven tabs in one window size, wide enough for every
// tab's title and as tall as the tallest page, first shown in the middle of
// the screen. Every control is bound straight to a setting or a
// shared store, so a change applies at once. The tab shown is the one whose
// tag "veilbrook.settingsTab" holds; choosing a tab stores its tag, and a tag
// written elsewhere switches the window to it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        const char* label;
        const char* symbol;
        const char* tag;
    };
    static const std::array<Tab, 7>& tabs();
    // The narrowest the window gets; wider when the tab titles need it.
    static constexpr int fixedWidth = 560;

    // What the tabs work on.
    struct Dependencies {
        UserDefaults* defaults = nullptr;
        AppRouter* router = nullptr;
        std::function<void()> reloadUserRules;
        HotKeyCenter* hotKeys = nullptr;
        WatermarkStore* watermark = nullptr;
    };

    explicit SettingsWindow(Dependencies dependencies, QWidget* parent = nullptr);

    // The tag of the tab shown.
    QString currentTag() const;
    // The page of a tag; nullptr for an unknown tag.
    QWidget* page(const QString& tag) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void showStoredTab();
    void showIndex(int index);

    Dependencies m_deps;
    QTabBar* m_bar = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<QWidget*> m_pages;
    int m_shown = -1;
    bool m_placed = false;
};

} // namespace veilbrook
