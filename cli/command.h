#pragma once

#include "cli/output.h"
#include "cli/uplctl.h"

#include "model/document.h"
#include "model/session.h"
#include "model/settings.h"
#include "model/uplapi_registrar.h"

#include "uplapi.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

// What every uplctl command shares: messages, the common options, the
// connection and its logon, and the end of what the server pushes.
namespace upl::cli {

using namespace std::chrono_literals;
inline constexpr auto kTick = 10ms;
inline constexpr int kDefaultLogonSeconds = 30;

// --- messages ----------------------------------------------------------------

void print(std::FILE *stream, const QString &text);
void printLine(std::FILE *stream, const QString &text);
// A refusal of the command line or of its input: "uplctl: TEXT" on
// standard error, exit 1. Nothing was sent.
int refuse(const Environment &env, const QString &text);
// The end of a command's output: a failed write (a full disk, a closed
// stream) is reported, never taken for a complete list.
int finish(const Environment &env, Sink &sink);
// A device list was written: with exitWhenListed the process ends here,
// logged off, without freeing the fleet.
int listed(const Environment &env, int code);

// With UPLCTL_TIMING set in the environment, "timing WHAT SECONDS" goes to
// standard error: the seconds since the program started. For measuring the
// phases of a command; never part of its output.
void timingPhase(const Environment &env, const char *what);

// --- options -------------------------------------------------------------------

// Every command has these.
extern const QCommandLineOption kHub;
extern const QCommandLineOption kPort;
extern const QCommandLineOption kKey;
extern const QCommandLineOption kTimeout;
extern const QCommandLineOption kFormat;
// Shared by some commands.
extern const QCommandLineOption kSettle;
extern const QCommandLineOption kYes;

// --- running a command -------------------------------------------------------

// The command line of one command, parsed; its positional arguments start
// with the command's own (the command name is not among them).
struct Run {
    const Environment &env;
    QCommandLineParser &parser;
};

// --- the connection ----------------------------------------------------------

// The document, logged on through the logon sequence; logs off and takes the
// callbacks back when it goes.
class Connection {
public:
    Connection(const Environment &env, bool devicesWanted)
        : env_(env), doc_(env.dataFolder.isEmpty() ? model::BookmarkStore::defaultDataFolder() : env.dataFolder),
          session_(doc_)
    {
        session_.setDevicesWanted(devicesWanted);
        doc_.registerCallbacks(model::uplapiRegistrar());
    }
    ~Connection()
    {
        uplDisconnect();
        // A hub-status request of this logon that still runs can get no more
        // items: the next logon in this process (a program running uplctl
        // in process) must start its own instead of sharing it and waiting
        // until it is given up, with no hub names.
        model::HubQueries::instance().logonEnded();
        // Each returns once no delivery uses the callback it replaced.
        uplRegisterLogNotification(nullptr, nullptr, nullptr);
        uplRegisterProfileNotification(nullptr, nullptr, nullptr);
        uplRegisterProfile1Notification(nullptr);
        freezeDevices();
    }

    model::CUPLManagerDoc &doc() { return doc_; }
    model::LogonSession &session() { return session_; }

    // Logs on; false (with the status text on standard error) when the
    // logon was refused or did not come in time.
    bool logOn(model::ConnectionSettings values, std::chrono::seconds limit)
    {
        model::connectWith(values);
        values.password.fill(QLatin1Char('\0'));
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            session_.tick();
            if (session_.loggedOn()) {
                timingPhase(env_, "logon_accepted");
                return true;
            }
            if (model::logonFailed(session_.status()) || std::chrono::steady_clock::now() >= end) {
                printLine(env_.err, QStringLiteral("uplctl: ") + session_.statusText());
                return false;
            }
            std::this_thread::sleep_for(kTick);
        }
    }

    // Ticks until `done` holds; false (with the status text on standard
    // error) when the logon ended first.
    template <typename Done>
    bool tickUntil(Done done)
    {
        for (;;) {
            const model::LogonSession::Step step = session_.tick();
            if (!session_.loggedOn()) {
                printLine(env_.err, QStringLiteral("uplctl: connection lost: ") + session_.statusText());
                return false;
            }
            if (done(step))
                return true;
            std::this_thread::sleep_for(kTick);
        }
    }

    // No device message reaches the document any more: what it holds stays
    // as it is while it is printed.
    void freezeDevices()
    {
        uplRegisterUnitNotification(nullptr, nullptr, nullptr);
        doc_.flushDevices();
    }

private:
    const Environment &env_;
    model::CUPLManagerDoc doc_;
    model::LogonSession session_;
};

// The connection values of the command line over the manager's saved
// settings, and the password; none (exitCode set, the reason on standard
// error) when something is missing.
std::optional<model::ConnectionSettings> connectionSettings(const Run &run, int &exitCode);
// A refusal when the command line holds positional arguments, for commands
// that take none.
std::optional<int> refuseArguments(const Run &run);
// The --timeout of the logon.
std::chrono::seconds logonLimit(const QCommandLineParser &p);

// Logs on with the command line's connection and waits until every profile
// and the hub names are in. None, with exitCode set (the reason on standard
// error), when the settings are refused or the logon fails.
std::unique_ptr<Connection> logOn(const Run &run, bool devicesWanted, int &exitCode);

// The format of a list that prints as table, csv or json; `what` names the
// list in the refusal.
std::optional<Format> listFormat(const Run &run, const QString &what, int &exitCode);

// --- the end of a pushed load ----------------------------------------------

// The end of a list the server pushes without marking its end (the devices,
// the log): the count held has not grown for a quiet time, and the server
// then answers a request. A server the hub cannot reach holds its pushes
// back: that quiet is no end. Once it answers again, a whole quiet time must
// follow, so that what it held back is in first.
class PushedLoadEnd {
public:
    explicit PushedLoadEnd(std::chrono::milliseconds settle) : end_(settle) {}

    void start(std::size_t count)
    {
        end_.start(count, model::DeviceLoadEnd::Clock::now());
        started_ = true;
    }
    bool started() const { return started_; }
    bool ended(std::size_t count)
    {
        if (!started_ || !end_.ended(count, model::DeviceLoadEnd::Clock::now()))
            return false;
        const bool answers = model::serverAnswers();
        if (!answers || unanswered_) {
            unanswered_ = !answers;
            end_.quietAgain(model::DeviceLoadEnd::Clock::now());
            return false;
        }
        return true;
    }

private:
    model::DeviceLoadEnd end_;
    bool started_ = false;
    bool unanswered_ = false;  // the server did not answer at the last quiet time
};

// The --settle option of a pushed list.
std::optional<std::chrono::milliseconds> settleTime(const Run &run, int &exitCode);

// Waits until every device the server pushes is in (see PushedLoadEnd): the
// connection must have been opened with the devices wanted. False (with the
// status text on standard error) when the logon ended first.
bool loadDevices(Connection &connection, std::chrono::milliseconds settle);

}  // namespace upl::cli
