/*
 * Sets up the top-level window and makes a ContentView, fed with the services' workspace and
 * history, its whole content at the default size.
 */
#include "MainWindow.h"

#include "AppServices.h"
#include "ContentView.h"

namespace veilbrook {

MainWindow::MainWindow(AppServices& services, UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("VeilBrook"));
    m_content = new ContentView(services.workspace(), services.history(), defaults, this);
    setCentralWidget(m_content);
    resize(defaultWidth, defaultHeight);
}

} // namespace veilbrook
