/*
 * Lays out the welcome dialog and walks the user through getting screen capture to work. Two flags
 * drive it: whether access is granted, first read by a preflight in the constructor, and whether
 * this dialog has asked for it. primary() turns the flags into the main button's role,
 * pressPrimary() acts on that role and updates the flags, and refresh() then brings the note, icon
 * and buttons in line. A change to either flag must be followed by refresh(), or the button's text
 * and its action drift apart.
 */
#include "Help/OnboardingSheet.h"

#include "Capture/ScreenCaptureAccess.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/HotKeyDisplay.h"
#include "DesignSystem/SystemSymbol.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

// Green marks what works now, orange marks capture while access is not granted.
const QColor kGreen(0x2E, 0x9E, 0x44);
const QColor kOrange(0xE0, 0x7B, 0x00);
constexpr int kSymbolSize = 22;

// Nothing is put between the two parts, so a plus sign before the key name has to come from the
// calls themselves.
QString shortcutText(const HotKeySpec& spec)
{
    return HotKeyDisplay::symbols(spec.modifiers) + HotKeyDisplay::keyName(spec);
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    // The default format guesses whether a text is HTML; plain text shows key names and symbols
    // such as "<" as they are.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

// A feature row: the symbol, then a headline with a note below it.
QHBoxLayout* featureRow(QLabel* icon, QLabel* headline, QLabel* note)
{
    // The row has no parent yet. It belongs to the layout the caller adds it to, while the labels
    // are already children of the sheet.
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    // Wider than the 22 pixel symbol and the same in both rows, so the headlines start at the same
    // place.
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* block = new QVBoxLayout();
    block->setSpacing(2);
    // A headline with its shortcuts may be longer than the sheet is wide: it
    // goes on a second line rather than being cut.
    headline->setWordWrap(true);
    block->addWidget(headline);
    note->setWordWrap(true);
    block->addWidget(note);
    row->addLayout(block, 1);
    return row;
}

} // namespace

QString OnboardingSheet::clipboardHeadline(const HotKeyBindingMap& bindings)
{
    const QString title = QStringLiteral("Scrub the clipboard");
    const auto bound = bindings.find(HotKeyAction::redactClipboard);
    // An unbound action is missing from the map, and the title then stands without a dash.
    if (bound == bindings.end())
        return title;
    return title + QStringLiteral(" \u2014 ") + shortcutText(bound->second);
}

QString OnboardingSheet::captureHeadline(const HotKeyBindingMap& bindings)
{
    const QString title = QStringLiteral("Capture + record with redaction");
    QStringList keys;
    // The order here is the order shown, whatever the map's own order. An unbound action is
    // skipped: with just recording bound to Ctrl+Alt+Shift+2 the headline ends in "—
    // Ctrl+Alt+Shift+2…".
    for (const HotKeyAction action : { HotKeyAction::captureArea, HotKeyAction::record })
        if (const auto bound = bindings.find(action); bound != bindings.end())
            keys << shortcutText(bound->second);
    if (keys.isEmpty())
        return title;
    return title + QStringLiteral(" \u2014 ") + keys.join(QStringLiteral(", ")) + QStringLiteral("\u2026");
}

OnboardingSheet::OnboardingSheet(bool isReshow, UserDefaults& defaults, ScreenCaptureAccess& access, QWidget* parent)
    : OnboardingSheet(
        isReshow, defaults, access, [](const QUrl& url) { return QDesktopServices::openUrl(url); }, parent)
{
}

// Builds the widgets once; what depends on access is left blank here and filled by refresh(). The
// defaults and the access object are held by reference and must outlive the sheet.
OnboardingSheet::OnboardingSheet(
    bool isReshow, UserDefaults& defaults, ScreenCaptureAccess& access, UrlOpener opener, QWidget* parent)
    : QDialog(parent)
    , m_defaults(defaults)
    , m_access(access)
    , m_opener(std::move(opener))
    , m_isReshow(isReshow)
    , m_granted(access.preflight())
{
    setObjectName(QStringLiteral("welcome"));
    setWindowTitle(QStringLiteral("Welcome to VeilBrook"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // Keeps the dialog at its layout's size hint, so it follows when refresh() changes the note or
    // hides a button, and the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(QGuiApplication::windowIcon().pixmap(44, 44));
    icon->setFixedSize(44, 44);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    QFont titleFont = DesignFonts::title2();
    titleFont.setBold(true);
    auto* title = plainLabel(QStringLiteral("Welcome to VeilBrook"), titleFont, this);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    titles->addWidget(title);
    auto* subtitle = plainLabel(QStringLiteral("Everything runs on this computer. VeilBrook has no network access."),
        DesignFonts::caption(), this);
    DesignPalette::setForeground(subtitle, DesignPalette::secondary());
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    // Read once while the sheet is built; a shortcut changed while it is open does not alter the
    // headlines.
    const HotKeyBindingMap bindings = HotKeyBindings::effective(m_defaults.stringValue(stored::settingHotkeys));
    QFont headlineFont = QGuiApplication::font();
    headlineFont.setWeight(QFont::Medium);
    auto* features = new QVBoxLayout();
    features->setSpacing(10);

    auto* clipboardIcon = new QLabel(this);
    clipboardIcon->setPixmap(SystemSymbol::pixmap(QStringLiteral("doc.on.clipboard"), kSymbolSize, kGreen));
    m_clipboardHeadline = plainLabel(clipboardHeadline(bindings), headlineFont, this);
    m_clipboardHeadline->setObjectName(QStringLiteral("clipboardHeadline"));
    auto* clipboardNote = plainLabel(QStringLiteral("Works now, no permission needed."), DesignFonts::caption(), this);
    DesignPalette::setForeground(clipboardNote, DesignPalette::secondary());
    features->addLayout(featureRow(clipboardIcon, m_clipboardHeadline, clipboardNote));

    m_captureIcon = new QLabel(this);
    m_captureIcon->setObjectName(QStringLiteral("captureIcon"));
    m_captureHeadline = plainLabel(captureHeadline(bindings), headlineFont, this);
    m_captureHeadline->setObjectName(QStringLiteral("captureHeadline"));
    // Empty until refresh() writes the text for the access found.
    m_captureNote = plainLabel(QString(), DesignFonts::caption(), this);
    m_captureNote->setObjectName(QStringLiteral("captureNote"));
    DesignPalette::setForeground(m_captureNote, DesignPalette::secondary());
    features->addLayout(featureRow(m_captureIcon, m_captureHeadline, m_captureNote));
    column->addLayout(features);

    auto* buttons = new QHBoxLayout();
    m_skip = new QPushButton(QStringLiteral("Skip for Now"), this);
    m_skip->setObjectName(QStringLiteral("skip"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
    // Return from the primary button.
    m_skip->setAutoDefault(false);
    connect(m_skip, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_skip);
    m_dontRemind = new QPushButton(QStringLiteral("Don't Remind Me Again"), this);
    m_dontRemind->setObjectName(QStringLiteral("dontRemind"));
    m_dontRemind->setAutoDefault(false);
    connect(m_dontRemind, &QPushButton::clicked, this, [this] {
        // Stored before closing. Otherwise this ends like "Skip for Now", with the dialog
        // rejected.
        m_defaults.setValue(stored::settingOnboardingSuppressed, true);
        reject();
    });
    buttons->addWidget(m_dontRemind);
    buttons->addStretch(1);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setDefault(true);
    m_primary->setAutoDefault(true);
    connect(m_primary, &QPushButton::clicked, this, &OnboardingSheet::pressPrimary);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);

    // Has to come after every widget exists, since it writes to the note, the icon and two of the
    // buttons.
    refresh();
    m_primary->setFocus();
}

// Access decides first: once granted it is getStarted, asked or not. Without access, the first
// press asks (allowCapture) and each later one leads to openSettings.
OnboardingSheet::Primary OnboardingSheet::primary() const
{
    if (m_granted)
        return Primary::getStarted;
    return m_requested ? Primary::openSettings : Primary::allowCapture;
}

void OnboardingSheet::pressPrimary()
{
    switch (primary()) {
    case Primary::getStarted:
        // Closes as accepted, whereas the two other buttons close as rejected.
        accept();
        return;
    case Primary::allowCapture:
        m_granted = m_access.request();
        // Stays set for the life of the sheet, so after a refusal the button moves on to
        // openSettings and does not offer the request again. Both flags are set before refresh(),
        // which reads them through primary().
        m_requested = true;
        refresh();
        return;
    case Primary::openSettings:
        // The sheet stays open. Where a settings page grants access it opens;
        // where none does (an X11 session grants capture by itself), the
        // button checks the session again.
        if (const auto location = m_access.settingsLocation(); location && location->isValid()) {
            m_opener(*location);
            return;
        }
        // A grant here turns the button into "Get Started"; the next press then closes the sheet.
        m_granted = m_access.request();
        refresh();
        return;
    }
}

// Derives everything shown from the two flags and may be called any number of times. It asks for
// no access itself.
void OnboardingSheet::refresh()
{
    m_captureNote->setText(m_granted
            ? QStringLiteral("Screen capture works in this X11 session.")
            : QStringLiteral("Needs an X11 session for screen capture. Log in with X11, then relaunch VeilBrook."));
    m_captureIcon->setPixmap(
        SystemSymbol::pixmap(QStringLiteral("camera.viewfinder"), kSymbolSize, m_granted ? kGreen : kOrange));
    // The tint as text, because the colour cannot be read back from the pixmap by name.
    m_captureIcon->setProperty("tint", m_granted ? QStringLiteral("green") : QStringLiteral("orange"));
    // Offered when the welcome was completed before and capture still does not work; a grant while
    // the sheet is open hides it.
    m_dontRemind->setVisible(m_isReshow && !m_granted);
    switch (primary()) {
    case Primary::getStarted:
        m_primary->setText(QStringLiteral("Get Started"));
        break;
    case Primary::allowCapture:
        m_primary->setText(QStringLiteral("Allow Screen Recording"));
        break;
    case Primary::openSettings: {
        // The same test as in pressPrimary(), so the text names what a press will do: a valid
        // location opens, none or an invalid one checks again. Change both together.
        const auto location = m_access.settingsLocation();
        m_primary->setText(
            location && location->isValid() ? QStringLiteral("Open System Settings") : QStringLiteral("Check Again"));
        break;
    }
    }
}

} // namespace veilbrook
