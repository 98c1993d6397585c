#include "cli/uplctl.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    upl::cli::Environment environment;
    environment.askPassword = upl::cli::askPasswordOnTerminal;
    // Questions only for someone at a terminal; a script says --yes.
    if (::isatty(STDIN_FILENO))
        environment.confirm = upl::cli::askYesNoOnTerminal;
    environment.exitWhenListed = true;
    return upl::cli::run(QCoreApplication::arguments(), environment);
}
