#pragma once

#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace veilbrook {

class PaintSettingsModel;

// How findings in a picture are covered: four style cards, the box colours
// while the solid style is chosen, the two gradient colours while the
// gradient is, and a warning for the styles that can be partly undone. Every
// choice is written straight to the model, which repaints the output.
class RedactionStyleControls : public QWidget {
    Q_OBJECT
public:
    // Asks for a colour: the current one and the dialog's title; nothing
    // when the user cancels.
    using ColorPrompt = std::function<std::optional<QColor>(const QColor& current, const QString& title)>;

    static const std::array<RGBA, 9>& solidColorPresets();
    // Whether a preset is the chosen colour: red, green and blue each within
    // 0.01; alpha is not compared.
    static bool presetMatches(const RGBA& preset, const RGBA& chosen);

    explicit RedactionStyleControls(PaintSettingsModel& model, QWidget* parent = nullptr);

    void setColorPrompt(ColorPrompt prompt) { m_prompt = std::move(prompt); }

    QAbstractButton* card(RedactionStyle style) const;
    QAbstractButton* preset(int index) const;
    QAbstractButton* customColorButton() const { return m_custom; }
    QAbstractButton* gradientStartButton() const { return m_gradientStart; }
    QAbstractButton* gradientEndButton() const { return m_gradientEnd; }
    QWidget* solidControls() const { return m_solid; }
    QWidget* gradientControls() const { return m_gradient; }
    QWidget* reversibleWarning() const { return m_warning; }

private:
    void refresh();
    std::optional<QColor> askColor(const QColor& current, const QString& title);

    PaintSettingsModel& m_model;
    ColorPrompt m_prompt;
    std::array<QAbstractButton*, 4> m_cards {};
    std::array<QAbstractButton*, 9> m_presets {};
    QAbstractButton* m_custom = nullptr;
    QAbstractButton* m_gradientStart = nullptr;
    QAbstractButton* m_gradientEnd = nullptr;
    QWidget* m_solid = nullptr;
    QWidget* m_gradient = nullptr;
    QWidget* m_warning = nullptr;
};

} // namespace veilbrook
