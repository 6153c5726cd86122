/*
 * Offers the redaction style and its colours as custom-painted buttons on top of a paint settings
 * model. A click writes to the model and then calls refresh(), which reads the model back and sets
 * the checked marks, the colours of the wells and which groups are visible. The widgets thus hold
 * no settings of their own, and the same refresh() is registered with the model as its paint
 * observer. Colours come from the fixed presets or from askColor(), whose result is made opaque
 * before it is stored.
 */
#include "Inspector/RedactionStyleControls.h"

#include "DesignSystem/Color.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Inspector/SelectionRing.h"
#include "Workspace/PaintSettingsModel.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace veilbrook {

namespace {

// The switch has no default, so a style added to the enumeration without a case here would get the
// grid symbol of pixelate.
QString cardSymbol(RedactionStyle style)
{
    switch (style) {
    case RedactionStyle::solid:
        return QStringLiteral("rectangle.fill");
    case RedactionStyle::gradient:
        return QStringLiteral("square.righthalf.filled");
    case RedactionStyle::blur:
        return QStringLiteral("camera.filters");
    case RedactionStyle::pixelate:
        break;
    }
    return QStringLiteral("square.grid.3x3.fill");
}

// One style: its symbol over its title on a tinted rounded card.
class StyleCard : public QAbstractButton {
public:
    StyleCard(RedactionStyle style, QWidget* parent)
        : QAbstractButton(parent)
        , m_style(style)
    {
        setText(label(style));
        setAccessibleName(label(style));
        setObjectName(QStringLiteral("styleCard-") + rawValue(style));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The height adds up the offsets used in paintEvent(): with text 12 pixels high it is 8 + 18 +
    // 4 + 12 + 8 = 50. The width is the title plus 8 but at least 60, so a title of 70 gives 78.
    // Change both methods together.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(DesignFonts::caption2());
        return { std::max(60, metrics.horizontalAdvance(text()) + 8), 8 + 18 + 4 + metrics.height() + 8 };
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool chosen = isChecked();
        QColor fill = chosen ? DesignPalette::accent() : DesignPalette::secondary();
        fill.setAlphaF(chosen ? 0.15F : 0.06F);
        const QRectF bounds = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, 8, 8);
        paintSelectionRing(painter, bounds, chosen, 8);
        const QColor ink = chosen ? DesignPalette::accent() : DesignPalette::primary();
        const int symbol = 18;
        painter.drawPixmap((width() - symbol) / 2, 8, SystemSymbol::pixmap(cardSymbol(m_style), symbol, ink));
        painter.setPen(ink);
        painter.setFont(DesignFonts::caption2());
        // The title starts at 8 + 18 + 4 = 30 and leaves 8 below; on a card 50 high that is a
        // strip of 12 pixels, the text height counted in sizeHint().
        painter.drawText(QRect(0, 8 + symbol + 4, width(), height() - 8 - symbol - 4 - 8),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text());
    }

private:
    RedactionStyle m_style;
};

// A preset box colour: a 22-pixel rounded square with a faint edge, and a
// stronger ring while it is the chosen colour.
class PresetSwatch : public QAbstractButton {
public:
    // The index goes into the object name only; the colour is copied, so the swatch does not
    // depend on the preset table.
    PresetSwatch(const RGBA& colour, int index, QWidget* parent)
        : QAbstractButton(parent)
        , m_colour(colour)
    {
        setObjectName(QStringLiteral("boxColorPreset%1").arg(index));
        setCheckable(true);
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::fromRGBA(m_colour));
        painter.drawRoundedRect(bounds, 4, 4);
        QColor edge = DesignPalette::primary();
        edge.setAlphaF(0.15F);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(edge, 1));
        // A pen is centred on its path, so a 1-pixel edge is inset by half a pixel to stay inside
        // the widget instead of being cut off. The 2-pixel ring below is inset by 1 for the same
        // reason, and each radius shrinks by its inset.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
        if (isChecked()) {
            QColor ring = DesignPalette::primary();
            ring.setAlphaF(0.5F);
            painter.setPen(QPen(ring, 2));
            painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), 3, 3);
        }
    }

private:
    RGBA m_colour;
};

// A colour well: the colour in a rounded rectangle; a click asks for another.
class ColorWell : public QAbstractButton {
public:
    explicit ColorWell(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(40, 20);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is a dynamic property set by refresh(), so the well paints whatever was last
        // put there and keeps no member for it.
        painter.setBrush(property("colour").value<QColor>());
        QColor edge = DesignPalette::primary();
        edge.setAlphaF(0.25F);
        painter.setPen(QPen(edge, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

// What a picker writes: the picked colour, always opaque.
RGBA opaque(const QColor& colour)
{
    RGBA rgba = Color::rgba(colour);
    // A picked colour with a lower alpha would let what it is painted over show through.
    rgba.alpha = 1;
    return rgba;
}

QLabel* caption(const QString& text, QWidget* parent, bool secondary)
{
    auto* label = new QLabel(text, parent);
    label->setFont(DesignFonts::caption());
    if (secondary)
        DesignPalette::setForeground(label, DesignPalette::secondary());
    return label;
}

} // namespace

// The position in this table is the index that preset() takes and that the swatch's object name
// ends in, so reordering the entries changes both. Channels run from 0 to 1.
const std::array<RGBA, 9>& RedactionStyleControls::solidColorPresets()
{
    static const std::array<RGBA, 9> presets = { {
        { 0, 0, 0, 1 },
        { 1, 1, 1, 1 },
        { 0.5, 0.5, 0.5, 1 },
        { 0.86, 0.15, 0.15, 1 },
        { 0.95, 0.6, 0.1, 1 },
        { 0.95, 0.85, 0.2, 1 },
        { 0.2, 0.65, 0.3, 1 },
        { 0.15, 0.45, 0.9, 1 },
        { 0.55, 0.25, 0.8, 1 },
    } };
    return presets;
}

// The tolerance lets a colour rounded to eight bits per channel still match: 0.86 becomes 219/255,
// about 0.859, which is off by 0.001. Alpha is not compared.
bool RedactionStyleControls::presetMatches(const RGBA& preset, const RGBA& chosen)
{
    return std::abs(preset.red - chosen.red) < 0.01 && std::abs(preset.green - chosen.green) < 0.01
        && std::abs(preset.blue - chosen.blue) < 0.01;
}

RedactionStyleControls::RedactionStyleControls(PaintSettingsModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("redactionStyleControls"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* cards = new QHBoxLayout();
    cards->setContentsMargins(0, 2, 0, 2);
    cards->setSpacing(8);
    // m_cards follows the order of allRedactionStyles(); card() and refresh() use one index for
    // both, so the two must have the same length.
    for (std::size_t i = 0; i < allRedactionStyles().size(); ++i) {
        const RedactionStyle style = allRedactionStyles()[i];
        m_cards[i] = new StyleCard(style, this);
        // A checkable button flips its own state before clicked is emitted, so pressing the chosen
        // card would leave it unchecked. refresh() puts the mark back from the model, which also
        // unchecks the other cards, as no button group does it.
        connect(m_cards[i], &QAbstractButton::clicked, this, [this, style] {
            m_model.setRedactionStyle(style);
            refresh();
        });
        cards->addWidget(m_cards[i]);
    }
    stack->addLayout(cards);

    m_solid = new QWidget(this);
    m_solid->setObjectName(QStringLiteral("boxColorControls"));
    auto* solid = new QVBoxLayout(m_solid);
    solid->setContentsMargins(0, 0, 0, 0);
    solid->setSpacing(6);
    solid->addWidget(caption(QStringLiteral("Box color"), m_solid, true));
    auto* swatches = new QHBoxLayout();
    swatches->setSpacing(6);
    for (std::size_t i = 0; i < solidColorPresets().size(); ++i) {
        const RGBA preset = solidColorPresets()[i];
        m_presets[i] = new PresetSwatch(preset, static_cast<int>(i), m_solid);
        // The preset is captured by value because the loop variable is gone by the time the swatch
        // is clicked.
        connect(m_presets[i], &QAbstractButton::clicked, this, [this, preset] {
            m_model.setSolidColor(preset);
            refresh();
        });
        swatches->addWidget(m_presets[i]);
    }
    auto* custom = new QPushButton(QStringLiteral("Custom colour…"), m_solid);
    custom->setObjectName(QStringLiteral("customBoxColor"));
    custom->setFlat(true);
    custom->setFont(DesignFonts::caption());
    DesignPalette::setForeground(custom, DesignPalette::secondary());
    custom->setToolTip(QStringLiteral("Pick a custom box colour — the colour panel has a hex field"));
    custom->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The picker opens on the model's present colour, and an empty result leaves the model alone.
    // A picked colour close to a preset marks that swatch: a grey of 128/255, about 0.502, lies
    // within 0.01 of 0.5.
    connect(custom, &QPushButton::clicked, this, [this] {
        if (const auto picked = askColor(Color::fromRGBA(m_model.solidColor()), QStringLiteral("Box color"))) {
            m_model.setSolidColor(opaque(*picked));
            refresh();
        }
    });
    m_custom = custom;
    swatches->addWidget(custom);
    swatches->addStretch(1);
    solid->addLayout(swatches);
    stack->addWidget(m_solid);

    m_gradient = new QWidget(this);
    m_gradient->setObjectName(QStringLiteral("gradientControls"));
    auto* gradient = new QVBoxLayout(m_gradient);
    gradient->setContentsMargins(0, 0, 0, 0);
    gradient->setSpacing(6);
    // Builds one labelled row with its well; `start` selects which end of the gradient the row
    // reads and writes. The colour is read at the click, not when the row is built, so the picker
    // starts from the current value.
    const auto gradientRow = [this, gradient](const QString& title, bool start) {
        auto* row = new QHBoxLayout();
        row->addWidget(caption(title, m_gradient, false));
        row->addStretch(1);
        auto* well = new ColorWell(m_gradient);
        well->setObjectName(start ? QStringLiteral("gradientStartColor") : QStringLiteral("gradientEndColor"));
        well->setAccessibleName(title);
        connect(well, &QAbstractButton::clicked, this, [this, title, start] {
            const RGBA current = start ? m_model.gradientStart() : m_model.gradientEnd();
            if (const auto picked = askColor(Color::fromRGBA(current), title)) {
                start ? m_model.setGradientStart(opaque(*picked)) : m_model.setGradientEnd(opaque(*picked));
                refresh();
            }
        });
        row->addWidget(well);
        gradient->addLayout(row);
        return well;
    };
    m_gradientStart = gradientRow(QStringLiteral("Gradient start color"), true);
    m_gradientEnd = gradientRow(QStringLiteral("Gradient end color"), false);
    stack->addWidget(m_gradient);

    m_warning = new QWidget(this);
    m_warning->setObjectName(QStringLiteral("reversibleWarning"));
    auto* warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    const QColor orange = DesignPalette::warning();
    auto* symbol = new QLabel(m_warning);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, orange));
    warning->addWidget(symbol, 0, Qt::AlignTop);
    auto* text = caption(
        QStringLiteral(
            "Blur and pixelate can be partially reversible — black box and gradient fully remove the pixels."),
        m_warning, false);
    text->setWordWrap(true);
    DesignPalette::setForeground(text, orange);
    warning->addWidget(text, 1);
    stack->addWidget(m_warning);

    // The observer and the first refresh() come last because refresh() uses the cards, swatches,
    // wells and all three groups. Without that first call no card would be checked and every group
    // would be showing.
    m_model.observePaint(this, [this] { refresh(); });
    refresh();
}

// Finds the card by the position of its style in allRedactionStyles(); a style not listed there
// gives null.
QAbstractButton* RedactionStyleControls::card(RedactionStyle style) const
{
    for (std::size_t i = 0; i < allRedactionStyles().size(); ++i)
        if (allRedactionStyles()[i] == style)
            return m_cards[i];
    return nullptr;
}

// The range is tested while the index is still signed; cast first, -1 would become a huge unsigned
// number. An index out of range gives null.
QAbstractButton* RedactionStyleControls::preset(int index) const
{
    return index >= 0 && index < static_cast<int>(m_presets.size()) ? m_presets[static_cast<std::size_t>(index)]
                                                                    : nullptr;
}

// Asks through m_prompt when one is set, otherwise through the modal colour dialog, and blocks
// until there is an answer. The dialog reports a cancel as an invalid colour, which becomes
// nullopt here so that callers have one test for "no change".
std::optional<QColor> RedactionStyleControls::askColor(const QColor& current, const QString& title)
{
    if (m_prompt)
        return m_prompt(current, title);
    // Opacity is not offered: what a picker writes is always opaque.
    const QColor picked = QColorDialog::getColor(current, window(), title);
    if (!picked.isValid())
        return std::nullopt;
    return picked;
}

// Only reads the model, and setChecked() emits toggled rather than clicked, so the click handlers
// do not run from here and nothing is written back. It can therefore run from the observer and
// again after a click with the same result.
void RedactionStyleControls::refresh()
{
    const RedactionStyle style = m_model.redactionStyle();
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setChecked(allRedactionStyles()[i] == style);
    // The presets lie further apart than the tolerance, so at most one swatch is marked, and none
    // for a custom colour that is near no preset.
    for (std::size_t i = 0; i < m_presets.size(); ++i)
        m_presets[i]->setChecked(presetMatches(solidColorPresets()[i], m_model.solidColor()));
    m_gradientStart->setProperty("colour", Color::fromRGBA(m_model.gradientStart()));
    m_gradientEnd->setProperty("colour", Color::fromRGBA(m_model.gradientEnd()));
    // Setting a dynamic property does not repaint a widget, so the wells need an explicit update()
    // to show the new colours.
    m_gradientStart->update();
    m_gradientEnd->update();
    // At most one of the two colour groups shows; for blur and pixelate both are hidden. The
    // warning depends on isReversible() alone.
    m_solid->setVisible(style == RedactionStyle::solid);
    m_gradient->setVisible(style == RedactionStyle::gradient);
    m_warning->setVisible(isReversible(style));
}

} // namespace veilbrook
