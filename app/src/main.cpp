#include "MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeilBrook"));
    QApplication::setOrganizationDomain(QStringLiteral("quorvat.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.quorvat.veilbrook"));

    veilbrook::MainWindow window;
    window.show();
    return QApplication::exec();
}
