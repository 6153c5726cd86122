#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;

namespace veilbrook {

class UserDefaults;
class WatermarkSection;
class WatermarkStore;

// The General tab: the tray-icon switch, the watermark section and the
// default colours of new annotations and solid redaction boxes.
class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    // Asks the user for a colour starting from `initial`; nothing when cancelled.
    using PickColor = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;

    static inline const QString defaultAnnotationHex = QStringLiteral("#C67B2A");
    static inline const QString defaultBoxHex = QStringLiteral("#000000");

    GeneralSettingsTab(UserDefaults& defaults, WatermarkStore& watermark, QWidget* parent = nullptr);

    // Tests replace the colour dialog.
    void setColorPicker(PickColor pick) { m_pick = std::move(pick); }

    QCheckBox* trayIconSwitch() const { return m_tray; }
    // The note beside the switch while the desktop has no system tray.
    QWidget* trayMissingNote() const { return m_trayMissing; }
    static QString trayMissingText();
    QPushButton* annotationColorButton() const { return m_annotation; }
    QPushButton* boxColorButton() const { return m_box; }
    WatermarkSection* watermarkSection() const { return m_watermark; }

    // The colour a setting shows: its stored "#RRGGBB" (or the default while
    // missing); the accent colour when the stored text is not a colour.
    static QColor shownColor(UserDefaults& defaults, const QString& key, const QString& defaultHex);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* colorButton(const QString& key, const QString& defaultHex);

    UserDefaults& m_defaults;
    PickColor m_pick;
    QCheckBox* m_tray = nullptr;
    QWidget* m_trayMissing = nullptr;
    WatermarkSection* m_watermark = nullptr;
    QPushButton* m_annotation = nullptr;
    QPushButton* m_box = nullptr;
};

} // namespace veilbrook
