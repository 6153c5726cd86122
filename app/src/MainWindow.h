#pragma once

#include <QMainWindow>

namespace veilbrook {

// The application's main window: identifier "main", title "VeilBrook".
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 720;

    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace veilbrook
