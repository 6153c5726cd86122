#pragma once

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QSlider;

namespace veilbrook {

class FrameSettingsModel;

// The backdrop a screenshot is framed on: a grid of swatches and, once a
// backdrop is chosen, the padding and corner sliders and the window frame
// switch. Every change is written straight to the model, which re-frames the
// output.
class BackdropControls : public QWidget {
    Q_OBJECT
public:
    static constexpr double maximumPadding = 0.25;
    static constexpr double maximumCorner = 0.08;
    static constexpr int sliderSteps = 1000;

    explicit BackdropControls(FrameSettingsModel& model, QWidget* parent = nullptr);

    // The swatch of a backdrop (by its identifier).
    QAbstractButton* swatch(const QString& id) const;
    QSlider* paddingSlider() const { return m_padding; }
    QSlider* cornerSlider() const { return m_corner; }
    QString paddingPercent() const;
    QString cornerPercent() const;
    QCheckBox* windowFrameSwitch() const { return m_window; }
    // The sliders and the switch, shown while a backdrop is chosen.
    QWidget* framing() const { return m_framing; }

private:
    void refresh();

    FrameSettingsModel& m_model;
    QWidget* m_grid;
    QWidget* m_framing;
    QSlider* m_padding;
    QSlider* m_corner;
    QLabel* m_paddingPercent;
    QLabel* m_cornerPercent;
    QCheckBox* m_window;
};

} // namespace veilbrook
