/*
 * Dispatches the uplctl command line to one of a fixed table of commands. Each entry pairs a name,
 * usage text and summary with a function that adds its options and a function that runs it. run()
 * reads the second argument as help or a command name. It then builds a parser holding the shared
 * connection options plus the command's own, and parses everything after the program name. The
 * parsed options and the environment go to the command's run function, whose return becomes the
 * exit code. The top help is built from the same table, so a new entry shows up there with no
 * other change.
 */
#include "cli/uplctl.h"

#include "cli/commands.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace upl::cli {

namespace {

// --- the commands ----------------------------------------------------------

struct Command {
    const char *name;
    const char *synopsis;  // after "uplctl NAME"
    const char *summary;
    // Called after the help and shared options were added, so a command adds only its own; a name
    // it repeats would clash in the parser.
    void (*addOptions)(QCommandLineParser &parser);
    int (*run)(const Run &run);
};

// The order here is the order of the top help listing, and commandByName stops at the first match,
// so a later entry with a repeated name is never reached.
constexpr Command kCommands[] = {
    {"status", "[options]", "The connection status, server and library versions, profile and hub counts.",
     addStatusOptions, runStatus},
    {"devices", "[options]",
     "The device list with the manager's columns and texts, filtered and sorted as the devices window does.",
     addDevicesOptions, runDevices},
    {"device", "create|edit|delete|reset|refresh|force KIND SERIALS|- [options]",
     "Sends a device command to the devices of a serial list (ranges and commas as in the device editor, or '-' "
     "for standard input), with the devices window's rules, questions and result texts.",
     addDeviceOptions, runDevice},
    {"import", "FILE|- --default-profile NAME [--overwrite] [--check] [options]",
     "Imports devices from a file in the manager's import format; --check lists every error line and imports "
     "nothing.",
     addImportOptions, runImport},
    {"export", "FILE|- [options]", "Writes the devices to a file (or standard output) in the manager's export format.",
     addExportOptions, runExport},
    {"profiles", "[options]", "Every profile of the server with the profiles window's columns.", addProfilesOptions,
     runProfilesList},
    {"profile", "show ID | apply FILE.json | delete ID [options]",
     "One profile: 'profile show ID' prints every field of the profile; 'profile apply FILE.json' creates or edits "
     "a profile from what 'profile show --format json' prints ('-': standard input; members left out keep the "
     "server's values, the device password too), with the profile editor's checks; 'profile delete "
     "ID' deletes it unless devices use it, after a question on the terminal or with --yes.",
     addProfileOptions, runProfile},
    {"files", "TYPE [FOLDER] [--recursive] [options]",
     "The server's files of a type (applications, firmware, files, folders) as the file browser lists them.",
     addFilesOptions, runFiles},
    {"log", "[--follow] [options]",
     "The server log as the manager's log view shows it: the local time, ' -> ' and the text, one line each.",
     addLogOptions, runLog},
    {"hubs", "[options]",
     "The server's communication hubs and whether each is connected, as the hub status window shows them.",
     addHubsOptions, runHubs},
};

const Command *commandByName(const QString &name)
{
    // A linear, case-sensitive match: "Devices" is an unknown command.
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString topHelp()
{
    QString text = QStringLiteral(
        "Usage: uplctl COMMAND [options]\n"
        "The TARVO deployment server from the command line.\n\n"
        "Commands:\n");
    // Each command gives two lines, the name and synopsis, then the summary indented by six
    // spaces, e.g. "  status [options]" then the status summary.
    for (const Command &c : kCommands)
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(QLatin1String(c.name), QLatin1String(c.synopsis), QLatin1String(c.summary));
    text += QStringLiteral(
        "\n'uplctl COMMAND --help' describes a command's options.\n"
        "The connection comes from --hub, --port and --key, else from the manager's saved settings; the "
        "password from the environment variable UPL_PASSWORD, else from the manager's saved settings when it "
        "keeps the password, else from a prompt on the terminal.\n\n"
        "Exit codes: 0 done, 1 refused input (nothing sent), 2 not connected or logon refused, 3 the server "
        "refused some requests.\n");
    return text;
}

}  // namespace

int run(const QStringList &arguments, const Environment &env)
{
    // A bare "uplctl" is treated as refused input: the help goes to standard error with exit code
    // 1, not to standard output with 0.
    if (arguments.size() < 2) {
        print(env.err, topHelp());
        return exit_code::RefusedInput;
    }
    const QString name = arguments[1];
    // Checked before the lookup so that these words are not refused as an unknown command.
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        print(env.out, topHelp());
        return exit_code::Done;
    }
    const Command *command = commandByName(name);
    if (!command)
        return refuse(env, QStringLiteral("unknown command '%1'; 'uplctl --help' lists them").arg(name));

    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(command->summary));
    // A single dash then starts a long name: "-hub" is read as "--hub", not as the letters h, u,
    // b.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This help."));
    parser.addOption(help);
    parser.addOptions({kHub, kPort, kKey, kTimeout, kFormat});
    command->addOptions(parser);

    // Dropping the program name puts the command name where the parser expects a program name, so
    // a command's positional arguments start after it.
    if (!parser.parse(arguments.mid(1)))
        return refuse(env, parser.errorText());
    // Help is looked at only after a successful parse, so a bad option is refused even when --help
    // is also given.
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The usage line names the program and the command.
        text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                     QStringLiteral("Usage: uplctl %1").arg(QLatin1String(command->name)));
        print(env.out, text);
        return exit_code::Done;
    }
    return command->run(Run{env, parser});
}

}  // namespace upl::cli
