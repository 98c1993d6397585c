#include "cli/uplctl.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    upl::cli::Environment environment;
    environment.askPassword = upl::cli::askPasswordOnTerminal;
    environment.exitWhenListed = true;
    return upl::cli::run(QCoreApplication::arguments(), environment);
}
