// uplManager: the operator's desktop program for the TARVO deployment server.
#include "shell/app.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    upl::shell::CUPLManagerApp app;
    if (!app.initInstance(QCoreApplication::arguments()))
        return 1;
    return app.run();
}
