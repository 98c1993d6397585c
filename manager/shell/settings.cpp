#include "shell/settings.h"

#include <QStringList>

namespace upl::shell {

bool wantsFullDump(const QStringList &arguments)
{
    // The first argument is the program's own path, which may well hold
    // "/dump" (a program kept in a folder named so): only what follows counts.
    return arguments.mid(1).join(QLatin1Char(' ')).toLower().contains(QLatin1String("/dump"));
}

}  // namespace upl::shell
