#pragma once

#include <QGroupBox>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veilbrook {

class WatermarkStore;

// The General tab's section for the mark stamped on exported images: the logo
// with its chooser and removal button, the wording, and the last failure.
class WatermarkSection : public QGroupBox {
    Q_OBJECT
public:
    // Asks the user for a logo file; nothing when the user cancelled.
    using PickFile = std::function<std::optional<QString>(QWidget* parent)>;

    explicit WatermarkSection(WatermarkStore& store, QWidget* parent = nullptr);

    // Tests replace the open panel.
    void setFilePicker(PickFile pick) { m_pick = std::move(pick); }

    // The last failure message; empty when none is shown.
    QString problem() const;

    void chooseLogo();
    void removeLogo();

private:
    void showStore();
    void setProblem(const QString& text);

    WatermarkStore& m_store;
    PickFile m_pick;
    QLabel* m_logo = nullptr;
    QPushButton* m_remove = nullptr;
    QLineEdit* m_wording = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace veilbrook
