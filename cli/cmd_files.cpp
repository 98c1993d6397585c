#include "cli/commands.h"

namespace upl::cli {

void addFilesOptions(QCommandLineParser &) {}

int runFiles(const Run &run)
{
    return refuse(run.env, QStringLiteral("files is not available yet"));
}

}  // namespace upl::cli
