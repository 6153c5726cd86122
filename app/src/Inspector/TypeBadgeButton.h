#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QAbstractButton>
#include <QPointer>

namespace veilbrook {

class GlossaryPopover;

// The badge of a finding: the type's symbol and token prefix in a rounded
// outline, solid at a confidence of 0.8 or more and dashed below. Its tooltip
// names the detector and the confidence; a click opens the type's glossary
// popover beside it.
class TypeBadgeButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double solidOutlineConfidence = 0.8;

    explicit TypeBadgeButton(const DetectedEntity& entity, QWidget* parent = nullptr);

    // The symbol shown for a type.
    static QString symbolName(const EntityType& type);
    // Whether the outline is solid for a confidence (a value that is not a
    // number counts as low).
    static bool hasSolidOutline(double confidence);
    // "regex · 95% — click: why is this PHI?".
    static QString toolTipText(const DetectedEntity& entity);

    const EntityType& type() const { return m_type; }
    // The open popover, if any.
    GlossaryPopover* popover() const;
    void showGlossary();

    QSize sizeHint() const override;
    // The width a badge needs to show `prefix` whole.
    static int widthFor(const QString& prefix);

signals:
    // "Open in glossary" was pressed in the popover.
    void glossaryRequested(const QString& term);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EntityType m_type;
    double m_confidence;
    QPointer<GlossaryPopover> m_popover;
};

} // namespace veilbrook
