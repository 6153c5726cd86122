#pragma once

#include <QWidget>

namespace veilbrook {

// The privacy badge of the navigation bar: "Local-Only AI", with the detection
// tier in use in its tooltip.
class TrustBadge : public QWidget {
    Q_OBJECT
public:
    explicit TrustBadge(const QString& tier, QWidget* parent = nullptr);

    void setTier(const QString& tier);
    static QString helpText(const QString& tier);
};

} // namespace veilbrook
