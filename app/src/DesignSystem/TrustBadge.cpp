/*
 * Lays out a small picture and a fixed caption in one row, both in the palette's secondary colour.
 * The row is built once in the constructor; setTier() afterwards changes just the tooltip, whose
 * text helpText() composes.
 */
#include "DesignSystem/TrustBadge.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>

namespace veilbrook {

TrustBadge::TrustBadge(const QString& tier, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* symbol = new QLabel(this);
    // The colour is painted into the pixmap here, at construction, so a later colour change needs
    // a new pixmap.
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("sparkles"), 14, DesignPalette::secondary()));
    row->addWidget(symbol);
    auto* text = new QLabel(QStringLiteral("Local-Only AI"), this);
    text->setFont(DesignFonts::caption());
    DesignPalette::setForeground(text, DesignPalette::secondary());
    row->addWidget(text);
    setAccessibleName(QStringLiteral("Local-only AI. Nothing leaves your device."));
    setTier(tier);
}

void TrustBadge::setTier(const QString& tier)
{
    setToolTip(helpText(tier));
}

QString TrustBadge::helpText(const QString& tier)
{
    // The tier goes in before a closing full stop, so it should be passed without one.
    return QStringLiteral("Everything runs locally on this computer — on-device Apple Intelligence when available, "
                          "deterministic detectors otherwise. Nothing leaves your device: no network, no account. "
                          "Detection tier: ")
        + tier + QLatin1Char('.');
}

} // namespace veilbrook
