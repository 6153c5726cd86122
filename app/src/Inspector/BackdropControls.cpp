/*
 * Shows the backdrop choices as a grid of swatches, with sliders for padding and corners and a
 * window switch below, all editing one frame settings model. User input goes to the model first,
 * and refresh() then copies the model's state back into the controls. Changes made elsewhere
 * arrive through the model's observer and take the same way. refresh() silences the sliders and
 * the switch while it sets them, so showing a value does not write it back.
 */
#include "Inspector/BackdropControls.h"

#include "DesignSystem/Color.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/Percent.h"
#include "DesignSystem/SystemSymbol.h"
#include "Inspector/SelectionRing.h"
#include "Workspace/FrameSettingsModel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// A swatch is always 44 pixels; the maximum applies to the column around it, which may widen to
// 48.
constexpr int kSwatchSize = 44;
constexpr int kSwatchMaximum = 48;
constexpr int kSwatchGap = 8;

// One backdrop: its gradient from the top-leading to the bottom-trailing
// corner, "nosign" for no backdrop, the ring, and a check mark when chosen.
class BackdropSwatch : public QAbstractButton {
public:
    BackdropSwatch(const GradientBackdrop& backdrop, QWidget* parent)
        : QAbstractButton(parent)
        , m_backdrop(backdrop)
    {
        // The prefix and id form the key by which swatch() and refresh() find this button, so all
        // three must agree.
        setObjectName(QStringLiteral("backdrop-") + backdrop.id);
        setAccessibleName(backdrop.name);
        setToolTip(backdrop.name);
        setCheckable(true);
        setFixedSize(kSwatchSize, kSwatchSize);
        setCursor(Qt::PointingHandCursor);
    }
    const GradientBackdrop& backdrop() const { return m_backdrop; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(0, 0, kSwatchSize, kSwatchSize);
        QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
        // Tested before the stops are looked at: "none" gets a light grey of its own.
        if (m_backdrop.isNone()) {
            fill.setColorAt(0, QColor::fromRgbF(0.9F, 0.9F, 0.9F));
            fill.setColorAt(1, QColor::fromRgbF(0.8F, 0.8F, 0.8F));
        } else if (m_backdrop.stops.size() == 1) {
            // One stop needs its own case, as spreading by index would divide 0 by 0.
            fill.setColorAt(0, opaque(m_backdrop.stops.front()));
            fill.setColorAt(1, opaque(m_backdrop.stops.front()));
        } else {
            // Spreads the stops evenly: three land at 0, 0.5 and 1.
            const auto last = static_cast<double>(m_backdrop.stops.size() - 1);
            for (std::size_t i = 0; i < m_backdrop.stops.size(); ++i)
                fill.setColorAt(static_cast<double>(i) / last, opaque(m_backdrop.stops[i]));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, 8, 8);
        if (m_backdrop.isNone()) {
            const int size = 18;
            painter.drawPixmap((kSwatchSize - size) / 2, (kSwatchSize - size) / 2,
                SystemSymbol::pixmap(QStringLiteral("nosign"), size, DesignPalette::secondary()));
        }
        // Drawn after the fill so that the ring lies on top of it.
        paintSelectionRing(painter, bounds, isChecked(), 8);
        if (isChecked()) {
            // White behind the disc shows through its check mark.
            const int size = 14;
            // The bottom right corner, 2 pixels in: 44 - 14 - 2 puts the disc from 28 to 42.
            const QRectF disc(kSwatchSize - size - 2, kSwatchSize - size - 2, size, size);
            painter.setBrush(Qt::white);
            // One pixel smaller all round, so no white rim shows outside the symbol.
            painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
            painter.drawPixmap(disc.topLeft(),
                SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), size, DesignPalette::accent()));
        }
    }

private:
    // Changes a copy, so the swatch is painted solid while the backdrop keeps its own alpha.
    static QColor opaque(const RGBA& stop)
    {
        RGBA colour = stop;
        colour.alpha = 1;
        return Color::fromRGBA(colour);
    }

    GradientBackdrop m_backdrop;
};

// Lays its swatches out in as many columns of 44 to 48 pixels as fit, 8 apart.
class SwatchGrid : public QWidget {
public:
    explicit SwatchGrid(QWidget* parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(QWidget* swatch) { m_swatches.push_back(swatch); }
    // n columns need n * 44 + (n - 1) * 8 pixels, which solves to (width + 8) / 52. A width of 252
    // fits five, 251 fits four. The minimum of one keeps the divisions by the column count valid
    // in a very narrow panel.
    static int columnsFor(int width) { return std::max(1, (width + kSwatchGap) / (kSwatchSize + kSwatchGap)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int columns = columnsFor(width - 0);
        // Rounds up so that a part-filled row counts: 11 swatches in 5 columns make 3 rows, which
        // gives 4 + 132 + 16 + 4 = 156 pixels.
        const int rows = (static_cast<int>(m_swatches.size()) + columns - 1) / columns;
        return 4 + rows * kSwatchSize + std::max(0, rows - 1) * kSwatchGap + 4;
    }
    // Prefers five columns. The 52 is the swatch size plus the gap, written out, and must follow
    // those constants.
    QSize sizeHint() const override { return { 5 * (kSwatchSize + kSwatchGap), heightForWidth(5 * 52) }; }
    QSize minimumSizeHint() const override { return { kSwatchSize, kSwatchSize + 8 }; }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override
    {
        const int columns = columnsFor(width());
        // Each column is as wide as the room allows, within 44 to 48.
        const int column = std::clamp((width() - (columns - 1) * kSwatchGap) / columns, kSwatchSize, kSwatchMaximum);
        for (std::size_t i = 0; i < m_swatches.size(); ++i) {
            const int c = static_cast<int>(i) % columns;
            const int r = static_cast<int>(i) / columns;
            // Fills row by row: index 7 in five columns goes to column 2, row 1. The 4 pixels at
            // the top and the row step must match heightForWidth(), or the last row is cut off.
            m_swatches[i]->move(c * (column + kSwatchGap), 4 + r * (kSwatchSize + kSwatchGap));
        }
    }

private:
    // In display order. The swatches are owned by the grid as their Qt parent, not by this list.
    std::vector<QWidget*> m_swatches;
};

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(DesignFonts::caption());
    return label;
}

// Turns a ratio into a thumb position, the reverse of the sliders' handlers. Rounding to the
// nearest step brings a position back to itself despite floating-point error, where cutting off
// could lose a step. NaN or infinity gives 0, and ratios outside the range stop at the ends.
int sliderPosition(double ratio, double maximum)
{
    if (!std::isfinite(ratio))
        return 0;
    return static_cast<int>(std::lround(std::clamp(ratio / maximum, 0.0, 1.0) * BackdropControls::sliderSteps));
}

} // namespace

BackdropControls::BackdropControls(FrameSettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("backdropControls"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* grid = new SwatchGrid(this);
    grid->setObjectName(QStringLiteral("backdropSwatches"));
    for (const GradientBackdrop& backdrop : Backgrounds::presets()) {
        auto* swatch = new BackdropSwatch(backdrop, grid);
        grid->add(swatch);
        // The lambda keeps its own copy of the backdrop, as the loop's reference does not last
        // until a click.
        connect(swatch, &QAbstractButton::clicked, this, [this, backdrop] {
            m_model.setBackground(backdrop);
            // Qt toggles a checkable button by itself, so clicking the chosen swatch unchecks it;
            // this restores the mark and clears the previous one.
            refresh();
        });
    }
    m_grid = grid;
    stack->addWidget(grid);

    m_framing = new QWidget(this);
    m_framing->setObjectName(QStringLiteral("backdropFraming"));
    auto* framing = new QVBoxLayout(m_framing);
    framing->setContentsMargins(0, 0, 0, 0);
    framing->setSpacing(6);
    // Builds a title, a percentage and a slider, and hands the percentage label back through the
    // pointer. The range is set before any handler is connected, so it cannot reach the model.
    const auto slider = [this, framing](const QString& title, QLabel** percent) {
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        auto* row = new QHBoxLayout();
        row->addWidget(captionLabel(title, m_framing));
        row->addStretch(1);
        *percent = captionLabel(QString(), m_framing);
        // Digits of equal width at caption size keep the label steady while the thumb moves.
        QFont digits = DesignFonts::monospacedBody();
        digits.setPointSizeF(DesignFonts::caption().pointSizeF());
        (*percent)->setFont(digits);
        DesignPalette::setForeground(*percent, DesignPalette::secondary());
        row->addWidget(*percent);
        column->addLayout(row);
        auto* control = new QSlider(Qt::Horizontal, m_framing);
        control->setRange(0, sliderSteps);
        control->setAccessibleName(title);
        column->addWidget(control);
        framing->addLayout(column);
        return control;
    };
    m_padding = slider(QStringLiteral("Padding"), &m_paddingPercent);
    m_padding->setObjectName(QStringLiteral("paddingSlider"));
    m_corner = slider(QStringLiteral("Corners"), &m_cornerPercent);
    m_corner->setObjectName(QStringLiteral("cornerSlider"));
    // The model follows the thumb as it moves.
    connect(m_padding, &QSlider::valueChanged, this, [this](int value) {
        // Position 0 is ratio 0 and sliderSteps is maximumPadding; the corner slider works alike
        // with its own maximum.
        m_model.setPaddingRatio(maximumPadding * value / sliderSteps);
        refresh();
    });
    connect(m_corner, &QSlider::valueChanged, this, [this](int value) {
        m_model.setCornerRatio(maximumCorner * value / sliderSteps);
        refresh();
    });
    m_window = new QCheckBox(QStringLiteral("macOS window"), m_framing);
    m_window->setObjectName(QStringLiteral("windowFrameSwitch"));
    m_window->setFont(DesignFonts::caption());
    m_window->setToolTip(QStringLiteral("Frame the screenshot in a macOS window with traffic lights"));
    connect(m_window, &QCheckBox::toggled, this, [this](bool on) { m_model.setWindowMockup(on); });
    framing->addWidget(m_window);
    stack->addWidget(m_framing);

    m_model.observeFrame(this, [this] { refresh(); });
    // The marks, thumbs and percentages have not been set yet; this first call fills them from the
    // model.
    refresh();
}

// Gives null when no swatch has this id.
QAbstractButton* BackdropControls::swatch(const QString& id) const
{
    return m_grid->findChild<QAbstractButton*>(QStringLiteral("backdrop-") + id);
}

QString BackdropControls::paddingPercent() const
{
    return m_paddingPercent->text();
}

QString BackdropControls::cornerPercent() const
{
    return m_cornerPercent->text();
}

void BackdropControls::refresh()
{
    const GradientBackdrop& chosen = m_model.background();
    // The buttons are not grouped as exclusive, so this loop is what leaves the chosen one marked.
    // It starts no cycle, because the handlers listen to clicked, which setChecked does not send.
    for (auto* button : m_grid->findChildren<QAbstractButton*>())
        button->setChecked(button->objectName() == QStringLiteral("backdrop-") + chosen.id);
    // Without a backdrop the framing controls are hidden, but their values stay in the model.
    m_framing->setVisible(!chosen.isNone());
    // Held to the end of the function. Otherwise setValue would send valueChanged, and the handler
    // would overwrite the model's ratio with one rounded to a slider step and call refresh()
    // again.
    const QSignalBlocker paddingQuiet(m_padding);
    const QSignalBlocker cornerQuiet(m_corner);
    const QSignalBlocker windowQuiet(m_window);
    // A drag moves the thumb itself; the model's value is placed only when
    // it was changed elsewhere.
    if (!m_padding->isSliderDown())
        m_padding->setValue(sliderPosition(m_model.paddingRatio(), maximumPadding));
    if (!m_corner->isSliderDown())
        m_corner->setValue(sliderPosition(m_model.cornerRatio(), maximumCorner));
    // The share of the maximum, not the ratio itself: a ratio at half the maximum is passed on as
    // 0.5. It comes from the model, so it is current during a drag too.
    m_paddingPercent->setText(Percent::text(m_model.paddingRatio() / maximumPadding));
    m_cornerPercent->setText(Percent::text(m_model.cornerRatio() / maximumCorner));
    m_window->setChecked(m_model.windowMockup());
}

} // namespace veilbrook
