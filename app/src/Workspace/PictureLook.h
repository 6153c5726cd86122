#pragma once

#include "VeilbrookAppKit/HistoryEntryBuilder.h"
#include "Workspace/FrameSettingsModel.h"
#include "Workspace/PaintSettingsModel.h"

#include <QObject>

namespace veilbrook {

// How the workspace's picture is painted and framed: the redaction style with
// the box and gradient colours, and the backdrop with its padding, corners
// and window frame. Owned by the workspace model, which paints the output
// again after every assignment of a paint setting and frames it again after
// every assignment of a framing setting, equal or not.
//
// A change signal per property, announced only when the value differs.
// Lives on the GUI thread.
class PictureLook : public QObject, public PaintSettingsModel, public FrameSettingsModel {
    Q_OBJECT

public:
    RedactionStyle redactionStyle() const override { return m_look.style; }
    const RGBA& solidColor() const override { return m_look.solidColor; }
    const RGBA& gradientStart() const override { return m_look.gradientStart; }
    const RGBA& gradientEnd() const override { return m_look.gradientEnd; }
    const GradientBackdrop& background() const override { return m_look.background; }
    double paddingRatio() const override { return m_look.paddingRatio; }
    double cornerRatio() const override { return m_look.cornerRatio; }
    bool windowMockup() const override { return m_look.windowMockup; }
    // All of it, as a history entry records it.
    const EntryLook& entryLook() const { return m_look; }

    // Colours and style repaint the boxes, the framing settings only re-frame;
    // ratios that are not finite numbers are ignored.
    void setRedactionStyle(RedactionStyle style) override;
    void setSolidColor(const RGBA& color) override;
    void setGradientStart(const RGBA& color) override;
    void setGradientEnd(const RGBA& color) override;
    void observePaint(QObject* context, std::function<void()> changed) override;
    void setBackground(const GradientBackdrop& backdrop) override;
    void setPaddingRatio(double ratio) override;
    void setCornerRatio(double ratio) override;
    void setWindowMockup(bool on) override;
    void observeFrame(QObject* context, std::function<void()> changed) override;

    // Take a saved look without painting or framing (the restore that calls
    // them draws once at its end). The colours announce themselves even
    // when equal; ratios that are not finite are left as they are.
    void restore(const EntryLook& look);
    // The look of a finished picture shown as it was saved: solid boxes, no
    // backdrop, no window frame, the default ratios; the colours stay.
    void restoreFinished();
    // No backdrop and no window frame (the pages of a document).
    void restoreUnframed();

signals:
    void redactionStyleChanged();
    void solidColorChanged();
    void gradientStartChanged();
    void gradientEndChanged();
    void backgroundChanged();
    void paddingRatioChanged();
    void cornerRatioChanged();
    void windowMockupChanged();
    // A paint setting or a framing setting was assigned, changed or not.
    void paintAssigned();
    void frameAssigned();

private:
    EntryLook m_look { RedactionStyle::solid, RGBA { 0, 0, 0, 1 }, RGBA { 0.58, 0.58, 0.61, 1 },
        RGBA { 0.88, 0.88, 0.91, 1 }, Backgrounds::none(), 0.08, 0.025, false };
};

} // namespace veilbrook
