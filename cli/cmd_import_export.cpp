#include "cli/commands.h"

namespace upl::cli {

void addImportOptions(QCommandLineParser &) {}

int runImport(const Run &run)
{
    return refuse(run.env, QStringLiteral("import is not available yet"));
}

void addExportOptions(QCommandLineParser &) {}

int runExport(const Run &run)
{
    return refuse(run.env, QStringLiteral("export is not available yet"));
}

}  // namespace upl::cli
