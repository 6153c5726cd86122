/*
 * Paints a small clickable badge for one finding and opens an explanatory popover from it. The
 * constructor keeps the type and the confidence and hands the prefix to the button's own text,
 * which sizing and painting both read back. Sizing and painting also share one font and the same
 * paddings, so a change to either has to reach both. A click goes to showGlossary(), which holds
 * at most one popover at a time and passes its request on as the badge's own signal.
 */
#include "Inspector/TypeBadgeButton.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/Percent.h"
#include "DesignSystem/SystemSymbol.h"
#include "Inspector/GlossaryPopover.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

constexpr int kSymbolSize = 10;
constexpr int kSpacing = 3;
constexpr int kPaddingX = 6;
constexpr int kPaddingY = 2;
constexpr qreal kCornerRadius = 4;

// Measuring and painting both take the font from here; with two different fonts the width would no
// longer fit the text.
QFont prefixFont()
{
    QFont font = DesignFonts::caption2();
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

TypeBadgeButton::TypeBadgeButton(const DetectedEntity& entity, QWidget* parent)
    : QAbstractButton(parent)
    , m_type(entity.type)
    , m_confidence(entity.confidence)
{
    setObjectName(QStringLiteral("typeBadge"));
    setText(entity.type.tokenPrefix());
    setToolTip(toolTipText(entity));
    setAccessibleName(entity.type.tokenPrefix());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &TypeBadgeButton::showGlossary);
}

QString TypeBadgeButton::symbolName(const EntityType& type)
{
    using K = EntityType::Kind;
    switch (type.kind()) {
    case K::name:
        return QStringLiteral("person");
    case K::address:
        return QStringLiteral("mappin.and.ellipse");
    case K::dateOfBirth:
    case K::date:
        return QStringLiteral("calendar");
    case K::phone:
    case K::fax:
        return QStringLiteral("phone");
    case K::email:
        return QStringLiteral("envelope");
    case K::ssn:
    case K::mrn:
    case K::beneficiary:
    case K::account:
    case K::license:
        return QStringLiteral("number");
    case K::device:
    case K::ipAddress:
        return QStringLiteral("network");
    case K::url:
        return QStringLiteral("link");
    case K::face:
        return QStringLiteral("face.dashed");
    case K::vehicle:
    case K::biometric:
    case K::other:
        break;
    }
    // Vehicle, biometric and other kinds leave the switch by break and share this symbol.
    return QStringLiteral("eye.slash");
}

bool TypeBadgeButton::hasSolidOutline(double confidence)
{
    // The finite check matters for positive infinity, which would pass the comparison; exactly 0.8
    // counts as solid.
    return std::isfinite(confidence) && confidence >= solidOutlineConfidence;
}

QString TypeBadgeButton::toolTipText(const DetectedEntity& entity)
{
    const auto percent = Percent::whole(entity.confidence);
    // When no whole percentage can be given, a dash stands in its place.
    return rawValue(entity.source) + QStringLiteral(" · ")
        + (percent ? QString::number(*percent) + QStringLiteral("%") : QStringLiteral("—"))
        + QStringLiteral(" — click: why is this PHI?");
}

int TypeBadgeButton::widthFor(const QString& prefix)
{
    // One pixel to spare: advances are rounded, and the text is elided at
    // the first pixel short.
    return kPaddingX + kSymbolSize + kSpacing + QFontMetrics(prefixFont()).horizontalAdvance(prefix) + kPaddingX + 1;
}

QSize TypeBadgeButton::sizeHint() const
{
    const QFontMetrics metrics(prefixFont());
    const int width = widthFor(text());
    // The taller of symbol and text sets the height: a font 14 pixels high gives 18 with the
    // padding.
    const int height = kPaddingY + std::max(kSymbolSize, metrics.height()) + kPaddingY;
    return { width, height };
}

void TypeBadgeButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = DesignPalette::primary();
    const int symbolTop = (height() - kSymbolSize) / 2;
    painter.drawPixmap(kPaddingX, symbolTop, SystemSymbol::pixmap(symbolName(m_type), kSymbolSize, ink));
    painter.setFont(prefixFont());
    painter.setPen(ink);
    const QRect textRect(
        kPaddingX + kSymbolSize + kSpacing, 0, width() - kPaddingX * 2 - kSymbolSize - kSpacing, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetrics(prefixFont()).elidedText(text(), Qt::ElideRight, textRect.width()));

    // The outline lies inside the bounds: a one-pixel line half a pixel in.
    QPen pen(DesignPalette::accent(), 1);
    if (!hasSolidOutline(m_confidence)) {
        pen.setStyle(Qt::CustomDashLine);
        // Dash lengths count in pen widths, so at width 1 this is three pixels drawn and two left
        // open.
        pen.setDashPattern({ 3, 2 });
        pen.setDashOffset(0);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    // The keyboard focus thickens the outline to a solid two-pixel ring.
    if (hasFocus()) {
        // Set one pixel in, this stroke reaches from the edge to two pixels inside and so covers
        // the gaps of a dashed outline.
        painter.setPen(QPen(DesignPalette::accent(), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
    }
}

GlossaryPopover* TypeBadgeButton::popover() const
{
    return m_popover;
}

void TypeBadgeButton::showGlossary()
{
    // The guarded pointer turns null once the popover is destroyed, and the next click then builds
    // a new one.
    if (m_popover) {
        m_popover->raise();
        return;
    }
    m_popover = new GlossaryPopover(m_type, this);
    connect(m_popover, &GlossaryPopover::glossaryRequested, this, &TypeBadgeButton::glossaryRequested);
    // The size has to be settled first, because centring and clamping below read the popover's
    // width and height.
    m_popover->adjustSize();
    // Beside the badge on its trailing side, centred on it, kept on screen.
    QPoint place = mapToGlobal(QPoint(width() + 4, height() / 2 - m_popover->height() / 2));
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A popover wider than the screen therefore starts at the left edge.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - m_popover->width())));
        place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - m_popover->height())));
    }
    m_popover->move(place);
    m_popover->show();
}

} // namespace veilbrook
