/*
 * Holds what every uplctl command shares: messages on the standard streams, the common options,
 * the connection settings, the logon, the list format and the wait for devices the server pushes.
 * A command calls logOn, which reads connectionSettings, builds a Connection, logs on within
 * --timeout and ticks until the profiles are in. Each refusal prints on standard error and passes
 * its exit code back through the `exitCode` out-parameter. finish and listed end a command's
 * output. gProgramStart and gTiming are set once at static initialization and read only by
 * timingPhase.
 */
#include "cli/command.h"

#include "model/uplapi_registrar.h"

#include "uplapi.h"

#include <cstdlib>

namespace upl::cli {

namespace {
// Taken during static initialization, so the timings count from about the start of the process.
const auto gProgramStart = std::chrono::steady_clock::now();
// Read once; setting UPLCTL_TIMING later in the process changes nothing.
const bool gTiming = qEnvironmentVariableIsSet("UPLCTL_TIMING");
}  // namespace

void timingPhase(const Environment &env, const char *what)
{
    if (gTiming)
        std::fprintf(env.err, "timing %s %.3f s\n", what,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - gProgramStart).count());
}

// --- messages ----------------------------------------------------------------

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Each message is flushed at once, so what goes to standard error keeps its order with the
    // output.
    std::fflush(stream);
}

void printLine(std::FILE *stream, const QString &text)
{
    print(stream, text + QLatin1Char('\n'));
}

// A refusal of the command line: nothing is sent.
int refuse(const Environment &env, const QString &text)
{
    printLine(env.err, QStringLiteral("uplctl: ") + text);
    return exit_code::RefusedInput;
}

// The end of a command's output: a failed write (a full disk, a closed
// stream) is reported, never taken for a complete list.
int finish(const Environment &env, Sink &sink)
{
    // Flushing before the failure check lets a write error that shows only on the flush count as a
    // failure.
    sink.flush();
    if (!sink.failed())
        return exit_code::Done;
    printLine(env.err, QStringLiteral("uplctl: writing the output failed"));
    // A failed write uses the same exit code as a refused command line.
    return exit_code::RefusedInput;
}

// A device list was written: with exitWhenListed the process ends here,
// logged off, without freeing the fleet.
int listed(const Environment &env, int code)
{
    if (!env.exitWhenListed)
        return code;
    // std::_Exit runs no destructors and no atexit handlers, so both streams are flushed and the
    // logoff is done here by hand; the Connection's destructor never runs.
    std::fflush(env.out);
    std::fflush(env.err);
    uplDisconnect();
    std::_Exit(code);
}

// --- options -----------------------------------------------------------------

const QCommandLineOption kHub({QStringLiteral("hub")}, QStringLiteral("Address of the communication hub."),
                              QStringLiteral("address"));
const QCommandLineOption kPort({QStringLiteral("port")}, QStringLiteral("Port of the communication hub."),
                               QStringLiteral("port"));
const QCommandLineOption kKey({QStringLiteral("key")}, QStringLiteral("The hub key."), QStringLiteral("key"));
const QCommandLineOption kTimeout({QStringLiteral("timeout")},
                                  QStringLiteral("Seconds to wait for the logon (default 30)."),
                                  QStringLiteral("seconds"));
const QCommandLineOption kFormat({QStringLiteral("format")},
                                 QStringLiteral("table (default), csv, json, or export (devices only)."),
                                 QStringLiteral("format"));
const QCommandLineOption kSettle({QStringLiteral("settle")},
                                 QStringLiteral("Least quiet time in milliseconds that ends the load of what the "
                                                "server pushes (default 1000)."),
                                 QStringLiteral("ms"));
const QCommandLineOption kYes({QStringLiteral("yes")},
                              QStringLiteral("Go ahead without the question (needed when not on a terminal)."));

std::optional<model::ConnectionSettings> connectionSettings(const Run &run, int &exitCode)
{
    // An Environment without settings gets its own opened here, freed when this function returns.
    std::unique_ptr<QSettings> own;
    QSettings *settings = run.env.settings;
    if (!settings) {
        own = model::openSettings();
        settings = own.get();
    }
    model::ConnectionSettings values = model::readConnectionSettings(*settings);
    const QCommandLineParser &p = run.parser;
    // Each option given on the command line overrides the saved value.
    if (p.isSet(kHub))
        values.address = p.value(kHub);
    if (p.isSet(kKey))
        values.key = p.value(kKey);
    if (p.isSet(kPort)) {
        bool ok = false;
        const uint port = p.value(kPort).toUInt(&ok);
        // Text that is not a number, 0 and anything above 65535 are refused: `--port 70000` fails,
        // `--port 8080` passes.
        if (!ok || port == 0 || port > 65535) {
            exitCode = refuse(run.env, QStringLiteral("--port takes a number from 1 to 65535"));
            return std::nullopt;
        }
        values.port = port;
    }
    // UPL_PASSWORD wins over everything; otherwise a saved password is kept, and only when none is
    // saved is the user asked through askPassword, and refused when it is unset or gives nothing.
    if (qEnvironmentVariableIsSet("UPL_PASSWORD")) {
        values.password = qEnvironmentVariable("UPL_PASSWORD");
    } else if (!values.savePassword) {
        std::optional<QString> typed;
        if (run.env.askPassword)
            typed = run.env.askPassword(QStringLiteral("Password for %1:%2: ").arg(values.address).arg(values.port));
        if (!typed) {
            exitCode = refuse(run.env, QStringLiteral("no password: set UPL_PASSWORD or run on a terminal"));
            return std::nullopt;
        }
        values.password = *typed;
    }
    // The check comes after the overrides, so an empty value given on the command line is refused
    // as well.
    if (values.address.isEmpty() || values.key.isEmpty() || values.password.isEmpty()) {
        exitCode = refuse(run.env, QStringLiteral("the hub address, the hub key and the password must not be empty"));
        return std::nullopt;
    }
    return values;
}

std::optional<int> refuseArguments(const Run &run)
{
    const QStringList positional = run.parser.positionalArguments();
    if (positional.isEmpty())
        return std::nullopt;
    return refuse(run.env, QStringLiteral("unexpected argument '%1'").arg(positional.first()));
}

std::chrono::seconds logonLimit(const QCommandLineParser &p)
{
    bool ok = false;
    const int seconds = p.value(kTimeout).toInt(&ok);
    // Text that is not a number, 0 and negative values fall back to kDefaultLogonSeconds:
    // `--timeout -5` waits 30 seconds.
    return std::chrono::seconds(ok && seconds > 0 ? seconds : kDefaultLogonSeconds);
}

std::unique_ptr<Connection> logOn(const Run &run, bool devicesWanted, int &exitCode)
{
    const auto values = connectionSettings(run, exitCode);
    if (!values)
        return nullptr;
    auto connection = std::make_unique<Connection>(run.env, devicesWanted);
    // The logon has a time limit, but the wait for the profiles has none of its own: it ends only
    // when they are loaded or the connection is lost.
    if (!connection->logOn(*values, logonLimit(run.parser)) ||
        !connection->tickUntil([&](const auto &) { return connection->session().profilesLoaded(); })) {
        exitCode = exit_code::NotConnected;
        return nullptr;
    }
    timingPhase(run.env, "profiles_loaded");
    return connection;
}

std::optional<Format> listFormat(const Run &run, const QString &what, int &exitCode)
{
    if (!run.parser.isSet(kFormat))
        return Format::Table;
    const auto f = formatByName(run.parser.value(kFormat));
    // Export is a device format only, so every other list refuses it.
    if (!f || *f == Format::Export) {
        exitCode = refuse(run.env, QStringLiteral("%1 print as table, csv or json").arg(what));
        return std::nullopt;
    }
    return f;
}

// The --settle option of a pushed list.
std::optional<std::chrono::milliseconds> settleTime(const Run &run, int &exitCode)
{
    if (!run.parser.isSet(kSettle))
        return model::DeviceLoadEnd::kDefaultFloor;
    bool ok = false;
    const int ms = run.parser.value(kSettle).toInt(&ok);
    // Zero is accepted and means no least quiet time; negative values and text are refused.
    if (!ok || ms < 0) {
        exitCode = refuse(run.env, QStringLiteral("--settle takes milliseconds"));
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}

bool loadDevices(Connection &connection, std::chrono::milliseconds settle)
{
    model::CUPLManagerDoc &doc = connection.doc();
    PushedLoadEnd loadEnd(settle);
    // Devices requested before the loop start the count at once; otherwise the step that reports
    // the request starts it.
    if (connection.session().devicesRequested())
        loadEnd.start(doc.deviceCount());
    return connection.tickUntil([&](const model::LogonSession::Step &step) {
        if (step.devicesRequested) {
            // Each new request restarts the quiet time from the current count, and that step never
            // ends the wait.
            loadEnd.start(doc.deviceCount());
            return false;
        }
        return loadEnd.ended(doc.deviceCount());
    });
}

}  // namespace upl::cli
