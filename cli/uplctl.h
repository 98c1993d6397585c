#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

// uplctl: the deployment server from the command line. The program's whole
// run is run(); main() only gives it the process's arguments and streams,
// so that the tests run the same code in process.
namespace upl::cli {

// The program's exit codes.
namespace exit_code {
inline constexpr int Done = 0;
inline constexpr int RefusedInput = 1;     // the command line or its input was refused; nothing was sent
inline constexpr int NotConnected = 2;     // no logon (the status text went to standard error)
inline constexpr int RequestsRefused = 3;  // the server refused some requests (each was reported)
}  // namespace exit_code

struct Environment {
    std::FILE *in = stdin;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    // Asks for the password without echo when neither UPL_PASSWORD nor the
    // saved settings hold one; none when nobody can be asked.
    std::function<std::optional<QString>(const QString &prompt)> askPassword;
    // Asks a yes-or-no question on the terminal: true for yes; none when
    // nobody answered. Null when the program does not run on a terminal:
    // a question is then never asked and --yes is needed instead.
    std::function<std::optional<bool>(const QString &question)> confirm;
    // The manager's settings the connection defaults come from; null: the
    // manager's own store.
    QSettings *settings = nullptr;
    // The folder of the bookmark file; empty: the manager's own.
    QString dataFolder;
    // The process ends as soon as a device list was written (after the
    // logoff): the memory of a large fleet is left to the system at once
    // instead of being freed device by device. Only for the program itself.
    bool exitWhenListed = false;
};

// Runs the command line `arguments` (the program's name first) and returns
// the exit code.
int run(const QStringList &arguments, const Environment &environment);

// Ends a running `log --follow` as SIGINT does, from any thread: for
// programs that run uplctl in process.
void stopFollowingLog();

// Reads a line from the terminal with echo off; none when there is no
// terminal. The prompt goes to the terminal, never to standard output.
std::optional<QString> askPasswordOnTerminal(const QString &prompt);
// Asks a question on the terminal and reads the answer: true for "y" or
// "yes" (any case), false for anything else; none when there is no terminal
// or no answer came.
std::optional<bool> askYesNoOnTerminal(const QString &question);

}  // namespace upl::cli
