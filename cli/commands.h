#pragma once

#include "cli/command.h"

#include <QCommandLineParser>

// The commands of uplctl. Each has a function that adds its own options to
// the parser (the common ones are added for every command) and one that runs
// it; the table in uplctl.cpp names them.
namespace upl::cli {

// status, devices, hubs (cmd_lists.cpp)
void addStatusOptions(QCommandLineParser &parser);
int runStatus(const Run &run);
void addDevicesOptions(QCommandLineParser &parser);
int runDevices(const Run &run);
void addHubsOptions(QCommandLineParser &parser);
int runHubs(const Run &run);

// log [--follow] (cmd_log.cpp)
void addLogOptions(QCommandLineParser &parser);
int runLog(const Run &run);

// profiles; profile show|apply|delete (cmd_profile.cpp)
void addProfilesOptions(QCommandLineParser &parser);
int runProfilesList(const Run &run);
void addProfileOptions(QCommandLineParser &parser);
int runProfile(const Run &run);
// profile apply FILE.json (cmd_profile_apply.cpp)
int runProfileApply(const Run &run, const QString &file);

// device create|edit|delete|reset|refresh|force KIND (cmd_device.cpp)
void addDeviceOptions(QCommandLineParser &parser);
int runDevice(const Run &run);

// import FILE, export FILE|- (cmd_import_export.cpp)
void addImportOptions(QCommandLineParser &parser);
int runImport(const Run &run);
void addExportOptions(QCommandLineParser &parser);
int runExport(const Run &run);

// files TYPE [FOLDER] (cmd_files.cpp)
void addFilesOptions(QCommandLineParser &parser);
int runFiles(const Run &run);

}  // namespace upl::cli
