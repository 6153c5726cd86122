/*
 * Builds the general page: the tray switch with its warning note, the watermark section and two
 * colour buttons. A colour travels in a loop through the defaults: a click asks m_pick for a
 * colour, the result is stored as hex text, and the changed signal makes the button redraw itself
 * from the stored value. The tray note depends on the desktop and not on a setting, so it is
 * checked when the page is built and again when it is shown.
 */
#include "Settings/GeneralSettingsTab.h"

#include "DesignSystem/Color.h"
#include "DesignSystem/DesignPalette.h"
#include "Settings/SettingsForm.h"
#include "Settings/WatermarkSection.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace veilbrook {

namespace {

std::optional<QColor> pickWithDialog(const QColor& initial, QWidget* parent)
{
    // The dialog offers no opacity: the colours are always opaque.
    const QColor picked = QColorDialog::getColor(initial, parent, QString());
    // A cancelled dialog returns an invalid colour, which becomes an empty result so that the
    // caller leaves the setting alone.
    if (!picked.isValid())
        return std::nullopt;
    return picked;
}

QIcon swatch(const QColor& color)
{
    QPixmap pixmap(28, 16);
    // A new pixmap starts with undefined contents, and the area outside the rounded corners is
    // never painted, so it has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DesignPalette::divider(), 1));
    painter.setBrush(color);
    // A pen one pixel wide is centred on the outline. Starting at 0.5 with a size of 27 by 15 puts
    // the line's outer edge exactly on the 28 by 16 pixmap, so no side is cut off or blurred.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 27, 15), 3, 3);
    return QIcon(pixmap);
}

} // namespace

QString GeneralSettingsTab::trayMissingText()
{
    return QStringLiteral("This desktop has no system tray now, so no icon is shown. Use the main window or the "
                          "global shortcuts.");
}

void GeneralSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A tray may have come or gone since the tab was built.
    m_trayMissing->setVisible(!QSystemTrayIcon::isSystemTrayAvailable());
}

GeneralSettingsTab::GeneralSettingsTab(UserDefaults& defaults, WatermarkStore& watermark, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_pick(pickWithDialog)
{
    setObjectName(QStringLiteral("generalTab"));
    setFixedHeight(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    QFormLayout* rows = nullptr;
    auto* tray = SettingsForm::section(QString(), &rows, this);
    m_tray = SettingsForm::boundSwitch(
        QStringLiteral("Show VeilBrook in the system tray"), m_defaults, stored::settingMenuBarIconEnabled, true, tray);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    rows->addRow(m_tray);
    // Without a tray on the desktop the switch has nothing to show in.
    m_trayMissing = SettingsForm::notice(
        QStringLiteral("exclamationmark.triangle.fill"), trayMissingText(), DesignPalette::warning(), tray);
    m_trayMissing->setObjectName(QStringLiteral("trayMissing"));
    m_trayMissing->setVisible(!QSystemTrayIcon::isSystemTrayAvailable());
    rows->addRow(m_trayMissing);
    rows->addRow(SettingsForm::footer(QStringLiteral("Quick access to captures and Redact Text & Copy. The main "
                                                     "window stays available either way."),
        tray));
    column->addWidget(tray);

    m_watermark = new WatermarkSection(watermark, this);
    column->addWidget(m_watermark);

    auto* colors = SettingsForm::section(QStringLiteral("Default colours"), &rows, this);
    m_annotation = colorButton(stored::settingDefaultAnnotationColor, defaultAnnotationHex);
    m_annotation->setObjectName(QStringLiteral("annotationColor"));
    m_box = colorButton(stored::settingDefaultBoxColor, defaultBoxHex);
    m_box->setObjectName(QStringLiteral("boxColor"));
    rows->addRow(QStringLiteral("Annotation colour (arrows, text, steps)"), m_annotation);
    rows->addRow(QStringLiteral("Redaction box colour"), m_box);
    rows->addRow(SettingsForm::footer(QStringLiteral("Used for new annotations and redaction boxes. The colour "
                                                     "dialog takes a hex value in its HTML field."),
        colors));
    column->addWidget(colors);
    column->addStretch(1);
}

// Nothing is written here: text that is not a colour stays stored until a new colour is picked.
QColor GeneralSettingsTab::shownColor(UserDefaults& defaults, const QString& key, const QString& defaultHex)
{
    return Color::fromHex(defaults.stringValue(key, defaultHex)).value_or(DesignPalette::accent());
}

// Makes a button that looks after itself for one key. The caller adds it to a form and gives it an
// object name.
QPushButton* GeneralSettingsTab::colorButton(const QString& key, const QString& defaultHex)
{
    auto* button = new QPushButton(this);
    button->setIconSize(QSize(28, 16));
    // Key and default are captured by value because the lambda is kept by a connection and
    // outlives this call's reference parameters.
    const auto show = [this, button, key, defaultHex] {
        const QColor color = shownColor(m_defaults, key, defaultHex);
        button->setIcon(swatch(color));
        button->setToolTip(Color::hex(color));
    };
    show();
    connect(button, &QPushButton::clicked, this, [this, key, defaultHex] {
        // The picker and the current colour are both looked up at the time of the click, so a
        // picker set after construction is used and the dialog starts from the latest stored
        // value. An empty picker counts as a cancel.
        const std::optional<QColor> picked
            = m_pick ? m_pick(shownColor(m_defaults, key, defaultHex), this) : std::nullopt;
        // The icon is not touched here. It follows from the changed signal below, which also
        // covers changes made elsewhere.
        if (picked)
            m_defaults.setValue(key, Color::hex(*picked));
    });
    // The button is the context object because the lambda draws on it, so the connection ends when
    // the button is destroyed.
    connect(&m_defaults, &UserDefaults::changed, button, [show, key](const QString& changed) {
        if (changed == key)
            show();
    });
    return button;
}

} // namespace veilbrook
