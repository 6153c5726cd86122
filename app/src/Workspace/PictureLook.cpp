/*
 * Keeps the look in one EntryLook and reports changes on two levels. A property signal tells
 * observers that a value differs, and then paintAssigned or frameAssigned asks for a new drawing
 * even when nothing changed. The restore functions write the same fields but send only property
 * signals, leaving the drawing to their caller.
 */
#include "Workspace/PictureLook.h"

#include "Foundation/PropertyAssign.h"

#include <cmath>

namespace veilbrook {

namespace {

// Compares the components exactly, with no tolerance, so the slightest difference counts as
// another colour.
bool sameColor(const RGBA& a, const RGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

void assignColor(PictureLook* look, void (PictureLook::*signal)(), RGBA& member, const RGBA& color)
{
    if (!sameColor(member, color)) {
        // Stored before the signal goes out, so a slot that reads the colour back gets the new
        // one.
        member = color;
        emit(look->*signal)();
    }
}

} // namespace

void PictureLook::setRedactionStyle(RedactionStyle style)
{
    assignAndNotify(this, &PictureLook::redactionStyleChanged, m_look.style, style);
    emit paintAssigned();
}

void PictureLook::setSolidColor(const RGBA& color)
{
    assignColor(this, &PictureLook::solidColorChanged, m_look.solidColor, color);
    emit paintAssigned();
}

void PictureLook::setGradientStart(const RGBA& color)
{
    assignColor(this, &PictureLook::gradientStartChanged, m_look.gradientStart, color);
    emit paintAssigned();
}

void PictureLook::setGradientEnd(const RGBA& color)
{
    assignColor(this, &PictureLook::gradientEndChanged, m_look.gradientEnd, color);
    emit paintAssigned();
}

void PictureLook::observePaint(QObject* context, std::function<void()> changed)
{
    // Each signal gets its own connection with a copy of `changed`. One restore therefore calls it
    // three times for the colours, and a fourth time if the style differs.
    for (auto signal : { &PictureLook::redactionStyleChanged, &PictureLook::solidColorChanged,
             &PictureLook::gradientStartChanged, &PictureLook::gradientEndChanged })
        connect(this, signal, context, changed);
}

void PictureLook::setBackground(const GradientBackdrop& backdrop)
{
    assignAndNotify(this, &PictureLook::backgroundChanged, m_look.background, backdrop);
    emit frameAssigned();
}

void PictureLook::setPaddingRatio(double ratio)
{
    // A number that is not finite could not be written to the history.
    if (!std::isfinite(ratio))
        return;
    assignAndNotify(this, &PictureLook::paddingRatioChanged, m_look.paddingRatio, ratio);
    emit frameAssigned();
}

void PictureLook::setCornerRatio(double ratio)
{
    // Returning here also skips frameAssigned, so a ratio of NaN or infinity causes no new
    // framing.
    if (!std::isfinite(ratio))
        return;
    assignAndNotify(this, &PictureLook::cornerRatioChanged, m_look.cornerRatio, ratio);
    emit frameAssigned();
}

void PictureLook::setWindowMockup(bool on)
{
    assignAndNotify(this, &PictureLook::windowMockupChanged, m_look.windowMockup, on);
    emit frameAssigned();
}

void PictureLook::observeFrame(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &PictureLook::backgroundChanged, &PictureLook::paddingRatioChanged,
             &PictureLook::cornerRatioChanged, &PictureLook::windowMockupChanged })
        connect(this, signal, context, changed);
}

void PictureLook::restore(const EntryLook& look)
{
    assignAndNotify(this, &PictureLook::redactionStyleChanged, m_look.style, look.style);
    // Assigned directly instead of through assignColor, which would stay silent for an equal
    // colour.
    m_look.solidColor = look.solidColor;
    emit solidColorChanged();
    m_look.gradientStart = look.gradientStart;
    emit gradientStartChanged();
    m_look.gradientEnd = look.gradientEnd;
    emit gradientEndChanged();
    assignAndNotify(this, &PictureLook::backgroundChanged, m_look.background, look.background);
    // A saved ratio that is not finite is passed over by itself; the rest of the look is still
    // taken.
    if (std::isfinite(look.paddingRatio))
        assignAndNotify(this, &PictureLook::paddingRatioChanged, m_look.paddingRatio, look.paddingRatio);
    if (std::isfinite(look.cornerRatio))
        assignAndNotify(this, &PictureLook::cornerRatioChanged, m_look.cornerRatio, look.cornerRatio);
    assignAndNotify(this, &PictureLook::windowMockupChanged, m_look.windowMockup, look.windowMockup);
}

void PictureLook::restoreFinished()
{
    assignAndNotify(this, &PictureLook::redactionStyleChanged, m_look.style, RedactionStyle::solid);
    assignAndNotify(this, &PictureLook::backgroundChanged, m_look.background, Backgrounds::none());
    assignAndNotify(this, &PictureLook::windowMockupChanged, m_look.windowMockup, false);
    // These two ratios repeat the initial values of m_look in the header, so both places have to
    // change together.
    assignAndNotify(this, &PictureLook::paddingRatioChanged, m_look.paddingRatio, 0.08);
    assignAndNotify(this, &PictureLook::cornerRatioChanged, m_look.cornerRatio, 0.025);
}

void PictureLook::restoreUnframed()
{
    // The ratios keep their values: without a backdrop ImageRoad::paddingPixels gives 0 whatever
    // the ratio, and a backdrop chosen later uses them again.
    assignAndNotify(this, &PictureLook::backgroundChanged, m_look.background, Backgrounds::none());
    assignAndNotify(this, &PictureLook::windowMockupChanged, m_look.windowMockup, false);
}

} // namespace veilbrook
