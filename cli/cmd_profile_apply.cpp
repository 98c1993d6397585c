#include "cli/commands.h"

namespace upl::cli {

int runProfileApply(const Run &run, const QString &)
{
    return refuse(run.env, QStringLiteral("profile apply is not available yet"));
}

}  // namespace upl::cli
