#include "cli/commands.h"

namespace upl::cli {

void addDeviceOptions(QCommandLineParser &parser)
{
    parser.addOptions({kYes, kSettle});
}

int runDevice(const Run &run)
{
    return refuse(run.env, QStringLiteral("device commands are not available yet"));
}

}  // namespace upl::cli
