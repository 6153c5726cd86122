#include "MainWindow.h"

#include <QWidget>

namespace veilbrook {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("VeilBrook"));
    setCentralWidget(new QWidget(this));
    resize(defaultWidth, defaultHeight);
}

} // namespace veilbrook
