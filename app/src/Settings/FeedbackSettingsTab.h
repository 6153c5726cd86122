#pragma once

#include <QWidget>

namespace veilbrook {

// The Feedback tab: a button that opens the feedback form in the browser, and
// the support address and version a report needs.
class FeedbackSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackSettingsTab(QWidget* parent = nullptr);
};

} // namespace veilbrook
