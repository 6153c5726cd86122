#pragma once

#include "VeilbrookAppKit/HotKeyBindings.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

namespace veilbrook {

class ScreenCaptureAccess;
class UserDefaults;

// The welcome sheet: what the application does without any permission, what
// screen capture needs, and the way on. Shown over the main window at first
// launch, and again while capture is not possible unless the user asked not to
// be reminded. The shortcuts it names are the ones bound now.
class OnboardingSheet : public QDialog {
    Q_OBJECT
public:
    // Which button is the default (Return).
    enum class Primary { getStarted, allowCapture, openSettings };

    using UrlOpener = std::function<bool(const QUrl&)>;

    // `isReshow`: the welcome was completed before.
    OnboardingSheet(bool isReshow, UserDefaults& defaults, ScreenCaptureAccess& access, QWidget* parent = nullptr);
    OnboardingSheet(bool isReshow, UserDefaults& defaults, ScreenCaptureAccess& access, UrlOpener opener,
        QWidget* parent = nullptr);

    // "Scrub the clipboard — Ctrl+Alt+R"; without the dash when unbound.
    static QString clipboardHeadline(const HotKeyBindingMap& bindings);
    // "Capture + record with redaction — Ctrl+Shift+1, Ctrl+Alt+Shift+2…".
    static QString captureHeadline(const HotKeyBindingMap& bindings);

    bool granted() const { return m_granted; }
    bool requested() const { return m_requested; }
    Primary primary() const;

    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* dontRemindButton() const { return m_dontRemind; }
    QLabel* captureNote() const { return m_captureNote; }
    QLabel* captureIcon() const { return m_captureIcon; }
    QLabel* clipboardLabel() const { return m_clipboardHeadline; }
    QLabel* captureLabel() const { return m_captureHeadline; }

private:
    void pressPrimary();
    void refresh();

    UserDefaults& m_defaults;
    ScreenCaptureAccess& m_access;
    UrlOpener m_opener;
    const bool m_isReshow;
    bool m_granted;
    bool m_requested = false;

    QLabel* m_clipboardHeadline = nullptr;
    QLabel* m_captureHeadline = nullptr;
    QLabel* m_captureNote = nullptr;
    QLabel* m_captureIcon = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_dontRemind = nullptr;
    QPushButton* m_primary = nullptr;
};

} // namespace veilbrook
