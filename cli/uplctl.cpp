#include "cli/uplctl.h"

#include "cli/output.h"

#include "model/device_columns.h"
#include "model/device_export.h"
#include "model/device_filter_choices.h"
#include "model/document.h"
#include "model/profile_columns.h"
#include "model/session.h"
#include "model/settings.h"
#include "model/uplapi_registrar.h"

#include "uplapi.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

namespace upl::cli {

namespace {

using namespace std::chrono_literals;
using model::CUPLManagerDoc;
using model::tdefProfile;
using model::tdefUnitInfo;
using model::kDeviceColumns;

constexpr auto kTick = 10ms;
constexpr int kDefaultLogonSeconds = 30;
constexpr qint64 kRowsPerSlice = 4096;

// --- messages ----------------------------------------------------------------

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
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
    sink.flush();
    if (!sink.failed())
        return exit_code::Done;
    printLine(env.err, QStringLiteral("uplctl: writing the output failed"));
    return exit_code::RefusedInput;
}

// A device list was written: with exitWhenListed the process ends here,
// logged off, without freeing the fleet.
int listed(const Environment &env, int code)
{
    if (!env.exitWhenListed)
        return code;
    std::fflush(env.out);
    std::fflush(env.err);
    uplDisconnect();
    std::_Exit(code);
}

// --- the commands ----------------------------------------------------------

struct Command {
    const char *name;
    const char *synopsis;  // after "uplctl NAME"
    const char *summary;
};

constexpr Command kCommands[] = {
    {"status", "[options]", "The connection status, server and library versions, profile and hub counts."},
    {"devices", "[options]",
     "The device list with the manager's columns and texts, filtered and sorted as the devices window does."},
    {"profiles", "[options]", "Every profile of the server with the profiles window's columns."},
    {"profile", "show|delete ID [options]",
     "One profile: 'profile show ID' prints every field of the profile; 'profile delete ID' deletes it unless "
     "devices use it, after a question on the terminal or with --yes."},
    {"log", "[--follow] [options]",
     "The server log as the manager's log view shows it: the local time, ' -> ' and the text, one line each."},
    {"hubs", "[options]",
     "The server's communication hubs and whether each is connected, as the hub status window shows them."},
};

const Command *commandByName(const QString &name)
{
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
const QCommandLineOption kColumns({QStringLiteral("columns")},
                                  QStringLiteral("Comma-separated column names to print, in this order."),
                                  QStringLiteral("names"));
const QCommandLineOption kFilter({QStringLiteral("filter")},
                                 QStringLiteral("COLUMN=VALUE: keep the devices the devices window's filter entry "
                                                "VALUE of the column keeps. May be repeated."),
                                 QStringLiteral("column=value"));
const QCommandLineOption kSort({QStringLiteral("sort")},
                               QStringLiteral("COLUMN or COLUMN:desc: the sort order (default serial)."),
                               QStringLiteral("column[:desc]"));
const QCommandLineOption kSettle({QStringLiteral("settle")},
                                 QStringLiteral("Least quiet time in milliseconds that ends the load of what the "
                                                "server pushes (default 1000)."),
                                 QStringLiteral("ms"));
const QCommandLineOption kYes({QStringLiteral("yes")},
                              QStringLiteral("profile delete: delete without the question (needed when not on a "
                                             "terminal)."));
const QCommandLineOption kFollow({QStringLiteral("follow")},
                                 QStringLiteral("Keep printing new lines until interrupted (SIGINT or SIGTERM)."));

// --- device columns ----------------------------------------------------------

QString deviceColumnNames()
{
    QStringList names;
    for (const auto &c : kDeviceColumns)
        names << QLatin1String(c.name);
    return names.join(QStringLiteral(", "));
}

// The text of a device in a column; the two image columns by their filter
// entry's text.
QString deviceText(const tdefUnitInfo &device, int column, const std::vector<model::FilterChoice> &bookmarkTexts,
                   const std::vector<model::FilterChoice> &stateTexts)
{
    auto choiceText = [](const std::vector<model::FilterChoice> &choices, qint32 value) {
        for (const model::FilterChoice &c : choices)
            if (c.value == value)
                return c.text;
        return QString();
    };
    if (column == model::device_column::Bookmark)
        return choiceText(bookmarkTexts, device.bookmark);
    if (column == model::device_column::State)
        return choiceText(stateTexts, model::deviceStateImage(device));
    return model::deviceCellText(device, column);
}

// The export file's optional columns a device column name stands for.
std::optional<quint32> exportBitOfColumn(int column)
{
    using namespace model;
    switch (column) {
    case device_column::Serial: return 0u;  // always the first field
    case device_column::Profile: return export_column::Profile;
    case device_column::Target: return export_column::Target;
    case device_column::System:
    case device_column::Runtime:
    case device_column::Monitor: return export_column::FirmwareVersion;
    case device_column::AppName: return export_column::AppName;
    case device_column::AppVersion: return export_column::AppVersion;
    case device_column::Status: return export_column::Status;
    case device_column::Hub: return export_column::Hub;
    case device_column::Comment: return export_column::Comment;
    default: return std::nullopt;
    }
}

QByteArray deviceRawJson(const tdefUnitInfo &d)
{
    // The raw values of the record; the device password stays out.
    QByteArray out = QByteArrayLiteral("\"serial\":") + QByteArray::number(d.serial) +
                     QByteArrayLiteral(",\"profile_id\":") + QByteArray::number(d.profileId) +
                     QByteArrayLiteral(",\"flags\":") + QByteArray::number(d.flags) +
                     QByteArrayLiteral(",\"target\":") + QByteArray::number(d.target) +
                     QByteArrayLiteral(",\"app_version\":") + QByteArray::number(d.appVersion) +
                     QByteArrayLiteral(",\"system_version\":") + QByteArray::number(d.systemVersion) +
                     QByteArrayLiteral(",\"runtime_version\":") + QByteArray::number(d.runtimeVersion) +
                     QByteArrayLiteral(",\"monitor_version\":") + QByteArray::number(d.monitorVersion) +
                     QByteArrayLiteral(",\"status\":") + QByteArray::number(d.status) +
                     QByteArrayLiteral(",\"status_time\":") + QByteArray::number(d.statusTime) +
                     QByteArrayLiteral(",\"progress\":") + QByteArray::number(d.progress) +
                     QByteArrayLiteral(",\"hub_index\":") + QByteArray::number(d.hubIndex) +
                     QByteArrayLiteral(",\"bookmark\":") + QByteArray::number(d.bookmark) +
                     QByteArrayLiteral(",\"app_name\":");
    appendJsonString(out, d.appName);
    out.append(",\"comment\":");
    appendJsonString(out, d.comment);
    return out;
}

// What `devices` was asked for, checked before anything is sent.
struct DevicesRequest {
    Format format = Format::Table;
    std::vector<int> columns;  // device_column values in print order
    quint32 exportColumns = model::export_column::All;
    std::vector<std::pair<int, QString>> filters;  // column, entry text
    int sortColumn = model::device_column::Serial;
    bool descending = false;
};

std::optional<QString> readDevicesRequest(const QCommandLineParser &p, DevicesRequest &r)
{
    if (p.isSet(kFormat)) {
        const auto format = formatByName(p.value(kFormat));
        if (!format)
            return QStringLiteral("unknown format '%1' (table, csv, json, export)").arg(p.value(kFormat));
        r.format = *format;
    }
    if (p.isSet(kColumns)) {
        r.exportColumns = 0;
        for (const QString &name : p.value(kColumns).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const auto column = model::deviceColumnByName(name.trimmed());
            if (!column)
                return QStringLiteral("unknown column '%1' (%2)").arg(name, deviceColumnNames());
            if (r.format == Format::Export) {
                const auto bit = exportBitOfColumn(*column);
                if (!bit)
                    return QStringLiteral("column '%1' is not in the export format").arg(name);
                r.exportColumns |= *bit;
            }
            r.columns.push_back(*column);
        }
        if (r.columns.empty())
            return QStringLiteral("--columns names no column");
    } else {
        for (const auto &c : kDeviceColumns)
            r.columns.push_back(c.column);
    }
    for (const QString &filter : p.values(kFilter)) {
        const qsizetype eq = filter.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return QStringLiteral("a filter is written COLUMN=VALUE: '%1'").arg(filter);
        const QString name = filter.left(eq).trimmed();
        const auto column = model::deviceColumnByName(name);
        if (!column)
            return QStringLiteral("unknown column '%1' (%2)").arg(name, deviceColumnNames());
        if (kDeviceColumns[std::size_t(*column)].filterKind == model::ColumnFilterKind::None)
            return QStringLiteral("column '%1' has no filter").arg(name);
        r.filters.emplace_back(*column, filter.mid(eq + 1));
    }
    if (p.isSet(kSort)) {
        QString value = p.value(kSort);
        if (value.endsWith(QStringLiteral(":desc"))) {
            r.descending = true;
            value.chop(5);
        } else if (value.endsWith(QStringLiteral(":asc"))) {
            value.chop(4);
        }
        const auto column = model::deviceColumnByName(value);
        if (!column)
            return QStringLiteral("unknown column '%1' (%2)").arg(value, deviceColumnNames());
        if (!kDeviceColumns[std::size_t(*column)].sortable)
            return QStringLiteral("column '%1' cannot be sorted").arg(value);
        r.sortColumn = *column;
    }
    return std::nullopt;
}

// The filter entries of a column as the devices window's header lists them.
std::vector<model::FilterChoice> filterChoices(CUPLManagerDoc &doc, int column)
{
    using namespace model;
    switch (column) {
    case device_column::Bookmark:
    case device_column::State:
    case device_column::Status: return fixedFilterChoices(column, doc.bookmarksAvailable());
    case device_column::Profile: return profileFilterChoices(doc.allProfiles());
    case device_column::Hub: {
        QStringList names;
        for (qint32 i = 0; i < 256; ++i) {
            const QString name = doc.hubName(i);
            if (name.isEmpty())
                break;
            names << name;
        }
        return hubFilterChoices(names);
    }
    default: {
        DistinctValues values;
        doc.distinctValues(column, values);
        return distinctFilterChoices(column, values);
    }
    }
}

// --- profile columns ---------------------------------------------------------

QString profileColumnName(int column)
{
    // "App. name" -> "app_name"
    QString name = QString::fromLatin1(model::kProfileColumns[std::size_t(column)].title).toLower();
    name.remove(QLatin1Char('.'));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

QByteArray profileRawJson(const tdefProfile &p)
{
    auto firmware = [](const model::FirmwareSection &f) {
        QByteArray out = QByteArrayLiteral("{\"file\":");
        appendJsonString(out, f.file);
        out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(f.flags) + QByteArrayLiteral(",\"target\":") +
               QByteArray::number(f.target) + QByteArrayLiteral(",\"system_version\":") +
               QByteArray::number(f.systemVersion) + QByteArrayLiteral(",\"runtime_version\":") +
               QByteArray::number(f.runtimeVersion) + QByteArrayLiteral(",\"monitor_version\":") +
               QByteArray::number(f.monitorVersion) + QByteArrayLiteral(",\"newer_system\":") +
               QByteArray::number(f.newerSystem) + QByteArrayLiteral(",\"newer_runtime\":") +
               QByteArray::number(f.newerRuntime) + QByteArrayLiteral(",\"older_system\":") +
               QByteArray::number(f.olderSystem) + QByteArrayLiteral(",\"older_runtime\":") +
               QByteArray::number(f.olderRuntime) + '}';
        return out;
    };
    QByteArray out = QByteArrayLiteral("\"id\":") + QByteArray::number(p.id) + QByteArrayLiteral(",\"name\":");
    appendJsonString(out, p.name);
    out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.flags) + QByteArrayLiteral(",\"time_start\":") +
           QByteArray::number(p.timeStart) + QByteArrayLiteral(",\"time_stop\":") + QByteArray::number(p.timeStop);
    out += QByteArrayLiteral(",\"app\":{\"name\":");
    appendJsonString(out, p.appName);
    out += QByteArrayLiteral(",\"file\":");
    appendJsonString(out, p.appFile);
    out += QByteArrayLiteral(",\"version\":") + QByteArray::number(p.appVersion) + QByteArrayLiteral(",\"newer\":") +
           QByteArray::number(p.appNewer) + QByteArrayLiteral(",\"older\":") + QByteArray::number(p.appOlder) +
           QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.appFlags) + '}';
    out += QByteArrayLiteral(",\"system\":") + firmware(p.system) + QByteArrayLiteral(",\"runtime\":") +
           firmware(p.runtime) + QByteArrayLiteral(",\"monitor\":") + firmware(p.monitor);
    out += QByteArrayLiteral(",\"file\":{\"source\":");
    appendJsonString(out, p.fileSource);
    out += QByteArrayLiteral(",\"dest\":");
    appendJsonString(out, p.fileDest);
    out += QByteArrayLiteral("},\"folder\":{\"source\":");
    appendJsonString(out, p.folderSource);
    out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.folderFlags) + QByteArrayLiteral(",\"media\":") +
           QByteArray::number(p.folderMedia) + '}';
    return out;
}

void printProfiles(const std::vector<tdefProfile> &profiles, Format format, Sink &sink)
{
    std::vector<TextRows::Column> columns{{QStringLiteral("id"), QStringLiteral("ID"), 0}};
    for (int c = 0; c < model::kProfileColumnCount; ++c)
        columns.push_back({profileColumnName(c), QString::fromLatin1(model::kProfileColumns[std::size_t(c)].title), 0});
    for (const tdefProfile &p : profiles) {
        columns[0].width = std::max<int>(columns[0].width, int(QString::number(p.id).size()));
        for (int c = 0; c < model::kProfileColumnCount; ++c)
            columns[std::size_t(c) + 1].width =
                std::max<int>(columns[std::size_t(c) + 1].width, int(p.texts[std::size_t(c)].size()));
    }
    TextRows rows(format, std::move(columns), sink);
    rows.begin();
    std::vector<QString> texts(model::kProfileColumnCount + 1);
    for (const tdefProfile &p : profiles) {
        texts[0] = QString::number(p.id);
        for (int c = 0; c < model::kProfileColumnCount; ++c)
            texts[std::size_t(c) + 1] = p.texts[std::size_t(c)];
        rows.row(texts, format == Format::Json ? profileRawJson(p) : QByteArray());
    }
    rows.end();
}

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
        // Each returns once no delivery uses the callback it replaced.
        uplRegisterLogNotification(nullptr, nullptr, nullptr);
        uplRegisterProfileNotification(nullptr, nullptr, nullptr);
        uplRegisterProfile1Notification(nullptr);
        freezeDevices();
    }

    CUPLManagerDoc &doc() { return doc_; }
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
            if (session_.loggedOn())
                return true;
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
    CUPLManagerDoc doc_;
    model::LogonSession session_;
};

// --- running a command -------------------------------------------------------

struct Run {
    const Environment &env;
    QCommandLineParser &parser;
};

std::optional<model::ConnectionSettings> connectionSettings(const Run &run, int &exitCode)
{
    std::unique_ptr<QSettings> own;
    QSettings *settings = run.env.settings;
    if (!settings) {
        own = model::openSettings();
        settings = own.get();
    }
    model::ConnectionSettings values = model::readConnectionSettings(*settings);
    const QCommandLineParser &p = run.parser;
    if (p.isSet(kHub))
        values.address = p.value(kHub);
    if (p.isSet(kKey))
        values.key = p.value(kKey);
    if (p.isSet(kPort)) {
        bool ok = false;
        const uint port = p.value(kPort).toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            exitCode = refuse(run.env, QStringLiteral("--port takes a number from 1 to 65535"));
            return std::nullopt;
        }
        values.port = port;
    }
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
    if (values.address.isEmpty() || values.key.isEmpty() || values.password.isEmpty()) {
        exitCode = refuse(run.env, QStringLiteral("the hub address, the hub key and the password must not be empty"));
        return std::nullopt;
    }
    return values;
}

std::chrono::seconds logonLimit(const QCommandLineParser &p)
{
    bool ok = false;
    const int seconds = p.value(kTimeout).toInt(&ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : kDefaultLogonSeconds);
}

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
std::optional<std::chrono::milliseconds> settleTime(const Run &run, int &exitCode)
{
    if (!run.parser.isSet(kSettle))
        return model::DeviceLoadEnd::kDefaultFloor;
    bool ok = false;
    const int ms = run.parser.value(kSettle).toInt(&ok);
    if (!ok || ms < 0) {
        exitCode = refuse(run.env, QStringLiteral("--settle takes milliseconds"));
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}

int runStatus(const Run &run)
{
    Format format = Format::Table;
    if (run.parser.isSet(kFormat)) {
        const auto f = formatByName(run.parser.value(kFormat));
        if (!f || *f == Format::Export || *f == Format::Csv)
            return refuse(run.env, QStringLiteral("status prints as table or json"));
        format = *f;
    }
    int code = exit_code::Done;
    const auto values = connectionSettings(run, code);
    if (!values)
        return code;
    Connection connection(run.env, false);
    if (!connection.logOn(*values, logonLimit(run.parser)))
        return exit_code::NotConnected;
    if (!connection.tickUntil([&](const auto &) { return connection.session().profilesLoaded(); }))
        return exit_code::NotConnected;
    model::LogonSession &session = connection.session();
    QStringList hubs;
    for (qint32 i = 0; i < 256 && !connection.doc().hubName(i).isEmpty(); ++i)
        hubs << connection.doc().hubName(i);
    const auto version = [](int v) {
        return QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
    };
    Sink sink(run.env.out);
    const std::vector<std::pair<QString, QString>> rows{
        {QStringLiteral("status"), session.statusText()},
        {QStringLiteral("server_version"), version(session.serverVersion())},
        {QStringLiteral("library_version"), version(uplGetVersion())},
        {QStringLiteral("profiles"), QString::number(connection.doc().profileCount())},
        {QStringLiteral("hubs"), QString::number(hubs.size())},
        {QStringLiteral("hub_names"), hubs.join(QStringLiteral(", "))},
    };
    QByteArray &out = sink.buffer();
    if (format == Format::Json) {
        out.append('{');
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i)
                out.append(',');
            appendJsonString(out, rows[i].first);
            out.append(':');
            if (rows[i].first == QLatin1String("profiles") || rows[i].first == QLatin1String("hubs"))
                out.append(rows[i].second.toUtf8());
            else
                appendJsonString(out, rows[i].second);
        }
        out.append("}\n");
    } else {
        for (const auto &[key, value] : rows)
            out.append((key + QStringLiteral(": ") + value + QLatin1Char('\n')).toUtf8());
    }
    sink.flush();
    return finish(run.env, sink);
}

int runDevices(const Run &run)
{
    DevicesRequest request;
    if (const auto fault = readDevicesRequest(run.parser, request))
        return refuse(run.env, *fault);
    int code = exit_code::Done;
    const auto settle = settleTime(run, code);
    if (!settle)
        return code;
    const auto values = connectionSettings(run, code);
    if (!values)
        return code;

    const auto started = std::chrono::steady_clock::now();
    const bool timing = qEnvironmentVariableIsSet("UPLCTL_TIMING");
    auto phase = [&](const char *what) {
        if (timing)
            std::fprintf(run.env.err, "timing %s %.3f s\n", what,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    };
    Connection connection(run.env, true);
    CUPLManagerDoc &doc = connection.doc();
    if (!connection.logOn(*values, logonLimit(run.parser)))
        return exit_code::NotConnected;
    PushedLoadEnd loadEnd(*settle);
    const bool loaded = connection.tickUntil([&](const model::LogonSession::Step &step) {
        if (step.devicesRequested) {
            phase("devices_requested");
            loadEnd.start(doc.deviceCount());
            return false;
        }
        return loadEnd.ended(doc.deviceCount());
    });
    if (!loaded)
        return exit_code::NotConnected;
    phase("load_ended");
    connection.freezeDevices();

    // The filters by their entries' texts, then the order.
    for (const auto &[column, text] : request.filters) {
        const auto choices = filterChoices(doc, column);
        const auto choice = model::filterChoiceByText(choices, text);
        if (!choice) {
            QStringList entries;
            for (const model::FilterChoice &c : choices)
                entries << c.text;
            return refuse(run.env, QStringLiteral("the filter of column '%1' has no entry '%2'; its entries: %3")
                                       .arg(QLatin1String(kDeviceColumns[std::size_t(column)].name), text,
                                            entries.join(QStringLiteral(" | "))));
        }
        model::applyDeviceColumnFilter(doc, column, choice->value, choice->text);
    }
    if (doc.sortColumn() != request.sortColumn)
        doc.setSortColumn(request.sortColumn);
    if ((doc.sortDirection() == 0) != request.descending)
        doc.setSortColumn(request.sortColumn);  // the same column again turns the direction

    Sink sink(run.env.out);
    phase("filtered");
    const qint64 total = qint64(doc.visibleCount());
    phase("listed");
    if (request.format == Format::Export) {
        QHash<quint32, QString> names;
        for (const tdefProfile &p : doc.allProfiles())
            names.insert(p.id, p.name);
        model::DeviceExportFormatter formatter(request.exportColumns, std::move(names));
        for (qint64 first = 0; first < total; first += kRowsPerSlice) {
            for (const tdefUnitInfo &d : doc.visibleDevices(first, std::min(total, first + kRowsPerSlice) - 1))
                formatter.appendLine(model::ExportDevice::of(d), sink.buffer());
            sink.spill();
        }
        sink.flush();
        return finish(run.env, sink);
    }

    const auto bookmarkTexts = model::fixedFilterChoices(model::device_column::Bookmark, true);
    const auto stateTexts = model::fixedFilterChoices(model::device_column::State, true);
    std::vector<TextRows::Column> columns;
    for (const int c : request.columns) {
        const model::DeviceColumnInfo &info = kDeviceColumns[std::size_t(c)];
        TextRows::Column column{QLatin1String(info.name), QLatin1String(info.title).trimmed(), 0};
        if (column.title.isEmpty())
            column.title = column.name;
        if (request.format == Format::Table) {
            if (c == model::device_column::Bookmark || c == model::device_column::State) {
                for (const auto &choice : c == model::device_column::State ? stateTexts : bookmarkTexts)
                    column.width = std::max<int>(column.width, int(choice.text.size()));
            } else {
                column.width = int(doc.longestText(c).size());
            }
        }
        columns.push_back(std::move(column));
    }
    TextRows rows(request.format, std::move(columns), sink);
    rows.begin();
    std::vector<QString> texts(request.columns.size());
    for (qint64 first = 0; first < total; first += kRowsPerSlice) {
        for (const tdefUnitInfo &d : doc.visibleDevices(first, std::min(total, first + kRowsPerSlice) - 1)) {
            for (std::size_t i = 0; i < request.columns.size(); ++i)
                texts[i] = deviceText(d, request.columns[i], bookmarkTexts, stateTexts);
            rows.row(texts, request.format == Format::Json ? deviceRawJson(d) : QByteArray());
        }
    }
    rows.end();
    phase("printed");
    return listed(run.env, finish(run.env, sink));
}

int runProfiles(const Run &run, std::optional<quint32> onlyId)
{
    Format format = Format::Table;
    if (run.parser.isSet(kFormat)) {
        const auto f = formatByName(run.parser.value(kFormat));
        if (!f || *f == Format::Export)
            return refuse(run.env, QStringLiteral("profiles print as table, csv or json"));
        format = *f;
    }
    int code = exit_code::Done;
    const auto values = connectionSettings(run, code);
    if (!values)
        return code;
    Connection connection(run.env, false);
    if (!connection.logOn(*values, logonLimit(run.parser)))
        return exit_code::NotConnected;
    if (!connection.tickUntil([&](const auto &) { return connection.session().profilesLoaded(); }))
        return exit_code::NotConnected;
    std::vector<tdefProfile> profiles = connection.doc().allProfiles();
    if (onlyId) {
        std::erase_if(profiles, [&](const tdefProfile &p) { return p.id != *onlyId; });
        if (profiles.empty()) {
            printLine(run.env.err, QStringLiteral("uplctl: the server has no profile %1").arg(*onlyId));
            return exit_code::RequestsRefused;
        }
    }
    Sink sink(run.env.out);
    printProfiles(profiles, format, sink);
    return finish(run.env, sink);
}

// The format of a list that prints as table, csv or json.
std::optional<Format> listFormat(const Run &run, const QString &what, int &exitCode)
{
    if (!run.parser.isSet(kFormat))
        return Format::Table;
    const auto f = formatByName(run.parser.value(kFormat));
    if (!f || *f == Format::Export) {
        exitCode = refuse(run.env, QStringLiteral("%1 print as table, csv or json").arg(what));
        return std::nullopt;
    }
    return f;
}

int runHubs(const Run &run)
{
    int code = exit_code::Done;
    const auto format = listFormat(run, QStringLiteral("hubs"), code);
    if (!format)
        return code;
    const auto values = connectionSettings(run, code);
    if (!values)
        return code;
    Connection connection(run.env, false);
    if (!connection.logOn(*values, logonLimit(run.parser)))
        return exit_code::NotConnected;
    // The program's one hub-status request, as the hub status window asks it
    // (after the logon's own request for the hub names has ended).
    std::shared_ptr<const model::HubQuery> query;
    if (!connection.tickUntil([&](const auto &) {
            if (connection.session().hubNamesPending())
                return false;
            if (!query)
                query = model::HubQueries::instance().ask();
            return query->ended();
        }))
        return exit_code::NotConnected;
    if (!query->complete()) {
        printLine(run.env.err, QStringLiteral("uplctl: the server did not give the state of its hubs"));
        return exit_code::RequestsRefused;
    }
    const std::vector<model::HubQuery::Item> items = query->items();
    std::vector<TextRows::Column> columns{{QStringLiteral("name"), QStringLiteral("Hub"), 3},
                                          {QStringLiteral("state"), QStringLiteral("State"), 0}};
    for (const auto &item : items) {
        columns[0].width = std::max<int>(columns[0].width, int(item.name.size()));
        columns[1].width = std::max<int>(columns[1].width, int(model::hubStateText(item.connected).size()));
    }
    Sink sink(run.env.out);
    TextRows rows(*format, std::move(columns), sink);
    rows.begin();
    for (const auto &item : items) {
        QByteArray raw;
        if (*format == Format::Json) {
            raw = QByteArrayLiteral("\"name\":");
            appendJsonString(raw, item.name);
            raw += item.connected ? QByteArrayLiteral(",\"connected\":true")
                                  : QByteArrayLiteral(",\"connected\":false");
        }
        rows.row({item.name, model::hubStateText(item.connected)}, raw);
    }
    rows.end();
    return finish(run.env, sink);
}

// --- the log -----------------------------------------------------------------

// Set by SIGINT and SIGTERM while `log --follow` runs. The handler may run
// on any of the process's threads, so the flag is a lock-free atomic (which
// a handler may write) rather than a plain sig_atomic_t.
std::atomic<bool> gStopFollowing{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void stopFollowing(int)
{
    gStopFollowing.store(true);
}

// SIGINT and SIGTERM end the follow instead of the process while it lives.
class FollowSignals {
public:
    FollowSignals()
    {
        gStopFollowing.store(false);
        struct sigaction action {};
        action.sa_handler = stopFollowing;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~FollowSignals()
    {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    FollowSignals(const FollowSignals &) = delete;
    FollowSignals &operator=(const FollowSignals &) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Prints the log lines from `next` on as the log view shows them; a log that
// was cleared (it holds fewer lines than were printed) is printed from its
// start.
void printLogFrom(CUPLManagerDoc &doc, std::size_t &next, Sink &sink)
{
    const std::size_t count = doc.logCount();
    if (count < next)
        next = 0;
    if (count == next)
        return;
    QStringEncoder utf8(QStringEncoder::Utf8);
    const QStringList texts = doc.logTexts(qint64(next), qint64(count) - 1);
    for (const QString &text : texts) {
        appendUtf8(sink.buffer(), text, utf8);
        sink.buffer().append('\n');
        sink.spill();
    }
    next += std::size_t(texts.size());
    sink.flush();
}

int runLog(const Run &run)
{
    if (run.parser.isSet(kFormat))
        return refuse(run.env, QStringLiteral("the log prints its lines as text; it has no --format"));
    int code = exit_code::Done;
    const auto settle = settleTime(run, code);
    if (!settle)
        return code;
    const bool follow = run.parser.isSet(kFollow);
    const auto values = connectionSettings(run, code);
    if (!values)
        return code;
    std::optional<FollowSignals> stopSignals;
    if (follow)
        stopSignals.emplace();
    Connection connection(run.env, false);
    CUPLManagerDoc &doc = connection.doc();
    if (!connection.logOn(*values, logonLimit(run.parser)))
        return exit_code::NotConnected;
    Sink sink(run.env.out);
    std::size_t next = 0;
    if (follow) {
        // Every line as it comes, until interrupted.
        const bool ok = connection.tickUntil([&](const auto &) {
            printLogFrom(doc, next, sink);
            return gStopFollowing.load() || sink.failed();
        });
        printLogFrom(doc, next, sink);
        if (!ok && !gStopFollowing.load())
            return exit_code::NotConnected;
        return finish(run.env, sink);
    }
    // The log the server pushed at logon, once it stopped growing.
    PushedLoadEnd end(*settle);
    end.start(doc.logCount());
    if (!connection.tickUntil([&](const auto &) { return end.ended(doc.logCount()); }))
        return exit_code::NotConnected;
    uplRegisterLogNotification(nullptr, nullptr, nullptr);
    printLogFrom(doc, next, sink);
    return finish(run.env, sink);
}

// --- deleting a profile --------------------------------------------------------

// `profile delete ID` with the profiles window's rules: a profile that
// devices use is refused unsent (so the devices are loaded first), the
// question is asked unless --yes says yes, and the result is reported with
// the window's texts.
int runProfileDelete(const Run &run, quint32 id)
{
    if (run.parser.isSet(kFormat))
        return refuse(run.env, QStringLiteral("profile delete prints no list; it has no --format"));
    const bool yes = run.parser.isSet(kYes);
    if (!yes && !run.env.confirm)
        return refuse(run.env, QStringLiteral("not on a terminal: give --yes to delete profile %1").arg(id));
    int code = exit_code::Done;
    const auto settle = settleTime(run, code);
    if (!settle)
        return code;
    const auto values = connectionSettings(run, code);
    if (!values)
        return code;
    Connection connection(run.env, true);
    CUPLManagerDoc &doc = connection.doc();
    if (!connection.logOn(*values, logonLimit(run.parser)))
        return exit_code::NotConnected;
    // Whether devices use the profile is known only once every device is in.
    PushedLoadEnd loadEnd(*settle);
    if (!connection.tickUntil([&](const model::LogonSession::Step &step) {
            if (step.devicesRequested) {
                loadEnd.start(doc.deviceCount());
                return false;
            }
            return loadEnd.ended(doc.deviceCount());
        }))
        return exit_code::NotConnected;
    tdefProfile profile;
    const bool known = doc.profileById(id, profile) == model::lookup_result::Found;
    if (model::profileInUse(doc, id)) {
        printLine(run.env.err, QStringLiteral("uplctl: ") + model::profileInUseText());
        return exit_code::RefusedInput;
    }
    if (!yes) {
        const QString question = known ? QStringLiteral("Are you sure you wish to delete profile? (%1 \"%2\")")
                                             .arg(id)
                                             .arg(profile.name)
                                       : QStringLiteral("Are you sure you wish to delete profile? (%1)").arg(id);
        const std::optional<bool> answer = run.env.confirm(question);
        if (!answer || !*answer) {
            printLine(run.env.err, QStringLiteral("uplctl: profile %1 was not deleted").arg(id));
            return exit_code::RefusedInput;
        }
    }
    const int result = uplProfileDelete(qint32(id));
    if (result != 0) {
        printLine(run.env.err,
                  QStringLiteral("uplctl: ") + model::profileResultText(model::ProfileRequest::Delete, result));
        return result == -1 || result == -2 ? exit_code::NotConnected : exit_code::RequestsRefused;
    }
    Sink sink(run.env.out);
    sink.buffer().append(QStringLiteral("deleted profile %1\n").arg(id).toUtf8());
    return finish(run.env, sink);
}

}  // namespace

int run(const QStringList &arguments, const Environment &env)
{
    if (arguments.size() < 2) {
        print(env.err, topHelp());
        return exit_code::RefusedInput;
    }
    const QString name = arguments[1];
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        print(env.out, topHelp());
        return exit_code::Done;
    }
    const Command *command = commandByName(name);
    if (!command)
        return refuse(env, QStringLiteral("unknown command '%1'; 'uplctl --help' lists them").arg(name));

    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(command->summary));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This help."));
    parser.addOption(help);
    parser.addOptions({kHub, kPort, kKey, kTimeout, kFormat});
    const bool devices = name == QLatin1String("devices");
    if (devices)
        parser.addOptions({kColumns, kFilter, kSort, kSettle});
    if (name == QLatin1String("log"))
        parser.addOptions({kSettle, kFollow});
    if (name == QLatin1String("profile")) {
        parser.addOptions({kYes, kSettle});
        parser.addPositionalArgument(QStringLiteral("show|delete"),
                                     QStringLiteral("show ID: one profile; delete ID: delete it."),
                                     QStringLiteral("show|delete ID"));
    }

    if (!parser.parse(arguments.mid(1)))
        return refuse(env, parser.errorText());
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The usage line names the program and the command.
        text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                     QStringLiteral("Usage: uplctl %1").arg(QLatin1String(command->name)));
        print(env.out, text);
        return exit_code::Done;
    }
    const QStringList positional = parser.positionalArguments();
    const Run run{env, parser};
    if (name == QLatin1String("profile")) {
        bool ok = false;
        const uint id = positional.size() == 2 ? positional[1].toUInt(&ok) : 0;
        const bool show = !positional.isEmpty() && positional[0] == QLatin1String("show");
        const bool remove = !positional.isEmpty() && positional[0] == QLatin1String("delete");
        if (positional.size() != 2 || !(show || remove) || !ok)
            return refuse(env, QStringLiteral("usage: uplctl profile show ID | uplctl profile delete ID [--yes]"));
        if (remove)
            return runProfileDelete(run, id);
        if (parser.isSet(kYes))
            return refuse(env, QStringLiteral("--yes is for profile delete"));
        return runProfiles(run, id);
    }
    if (!positional.isEmpty())
        return refuse(env, QStringLiteral("unexpected argument '%1'").arg(positional.first()));
    if (name == QLatin1String("status"))
        return runStatus(run);
    if (devices)
        return runDevices(run);
    if (name == QLatin1String("hubs"))
        return runHubs(run);
    if (name == QLatin1String("log"))
        return runLog(run);
    return runProfiles(run, std::nullopt);
}

}  // namespace upl::cli
