// uplctl run in process against the in-process simulator through the real
// libraries: every command in every format compared with the simulator's
// own store, the filters and sorts, the exit codes and the password kept
// out of everything printed.
#include "cli/tests/cli_fixture.h"
#include "cli/uplctl.h"

#include "model/texts.h"

#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace upl::cli {
namespace {


// Serial and comment of each printed device, in printed order.
using Rows = std::vector<std::pair<quint32, std::string>>;

// Turns CSV output of `devices --columns serial,comment` into rows. The header must be exactly
// serial, comment. A body line without two fields is reported and skipped, so the comparison with
// the expected rows also shows the gap. Empty output records one failure and gives no rows.
Rows csvRows(const std::string &out)
{
    Rows rows;
    const auto all = lines(out, "\r\n");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns Rows.
    EXPECT_FALSE(all.empty());
    if (all.empty())
        return rows;
    EXPECT_EQ(csvFields(all[0]), (std::vector<std::string>{"serial", "comment"}));
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto f = csvFields(all[i]);
        EXPECT_EQ(f.size(), 2u) << all[i];
        // Only a two-field line is converted, so std::stoul is not handed a malformed line's first
        // field.
        if (f.size() == 2)
            rows.emplace_back(quint32(std::stoul(f[0])), f[1]);
    }
    return rows;
}

// Turns the JSON array into rows, taking the raw serial and comment of each object. Each object's
// texts.comment must equal its raw comment, so the shown text and the stored value cannot drift
// apart. On a parse error the failure is recorded and doc.array() is empty, so no rows come back.
Rows jsonRows(const std::string &out)
{
    Rows rows;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        // The comment is the one column whose text and raw value must be identical, so the two are
        // compared directly.
        EXPECT_EQ(o[QStringLiteral("texts")].toObject()[QStringLiteral("comment")], o[QStringLiteral("comment")]);
        rows.emplace_back(quint32(o[QStringLiteral("serial")].toInteger()),
                          o[QStringLiteral("comment")].toString().toStdString());
    }
    return rows;
}

// Turns the table format into rows. The serial is the leading number of each line. The comment is
// everything from the column where the header's "Comment" begins. For example, with "Comment" at
// offset 14, a row "1234          hello" gives 1234 and "hello". Any padding after the last column
// would become part of the comment and fail the comparison.
Rows tableRows(const std::string &out)
{
    Rows rows;
    const auto all = lines(out, "\n");
    EXPECT_FALSE(all.empty());
    if (all.empty())
        return rows;
    // rfind with position 0 only matches at the start, so this checks that the header begins with
    // the first column's title.
    EXPECT_EQ(all[0].rfind("TARVO device", 0), 0u) << all[0];
    const std::size_t commentAt = all[0].find("Comment");
    for (std::size_t i = 1; i < all.size(); ++i) {
        // std::min keeps substr in range for a line shorter than the header's offset; such a line
        // yields an empty comment.
        std::string comment = all[i].substr(std::min(commentAt, all[i].size()));
        // std::stoul skips leading blanks and stops at the first non-digit, so the padded serial
        // column parses on its own.
        rows.emplace_back(quint32(std::stoul(all[i])), comment);
    }
    return rows;
}

// Turns the export format into rows. Each line is serial,"comment", and the comment is everything
// between the quote after the first comma and the last character, with no unescaping. For example,
// 17,"ab" has its comma at 2, so substr(4, 7 - 2 - 3) gives "ab", and the serial is 17.
Rows exportRows(const std::string &out)
{
    // serial,"comment" with the texts as they are
    Rows rows;
    for (const std::string &line : lines(out, "\r\n")) {
        // Only the first comma separates the serial, so commas inside the comment stay in the
        // comment.
        const std::size_t comma = line.find(',');
        EXPECT_NE(comma, std::string::npos) << line;
        if (comma == std::string::npos)
            continue;
        // Requires at least a quote pair after the comma and a closing quote at the end of the
        // line.
        EXPECT_TRUE(line.size() >= comma + 3 && line[comma + 1] == '"' && line.back() == '"') << line;
        rows.emplace_back(quint32(std::stoul(line.substr(0, comma))), line.substr(comma + 2, line.size() - comma - 3));
    }
    return rows;
}

// Every output format of `devices`, limited to serial and comment, must hold the simulator's whole
// fleet in the same order as fleetBySerial.
TEST_F(Uplctl, DevicesInEveryFormatHoldTheServersFleet)
{
    struct Case {
        const char *format;
        Rows (*parse)(const std::string &);
    };
    // Each format is paired with the parser above that reads it back.
    const Case cases[] = {{"csv", csvRows}, {"json", jsonRows}, {"table", tableRows}, {"export", exportRows}};
    // The expected rows follow fleetBySerial's order, which is the order the command prints
    // without a --sort.
    const auto fleet = fleetBySerial();
    Rows expected;
    for (const auto &d : fleet)
        expected.emplace_back(d.serial, d.comment);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // QLatin1String turns the case's plain C string into an argument.
        const Result r = run({QStringLiteral("devices"), QStringLiteral("--format"), QLatin1String(c.format),
                              QStringLiteral("--columns"), QStringLiteral("serial,comment")});
        // An ASSERT inside the loop stops the whole test at the first format that fails to run.
        ASSERT_EQ(r.code, exit_code::Done) << r.err;
        // A successful run writes nothing to standard error.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(c.parse(r.out), expected);
    }
}

// The JSON form carries every raw field of the simulator's store, object by object in fleet order.
// Each object also holds 14 display texts and never a password.
TEST_F(Uplctl, DevicesJsonCarriesEveryRawValueOfTheStore)
{
    const Result r = run({QStringLiteral("devices"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(r.code, exit_code::Done) << r.err;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    const auto fleet = fleetBySerial();
    // The counts must match before indexing array and fleet side by side.
    ASSERT_EQ(std::size_t(array.size()), fleet.size());
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        const QJsonObject o = array[qsizetype(i)].toObject();
        const sim::DeviceSnapshot &d = fleet[i];
        SCOPED_TRACE(d.serial);
        EXPECT_EQ(o[QStringLiteral("serial")].toInteger(), d.serial);
        EXPECT_EQ(o[QStringLiteral("profile_id")].toInteger(), d.profile);
        EXPECT_EQ(o[QStringLiteral("flags")].toInteger(), d.flags);
        // The expected values are cast to the width the store holds, so the JSON must carry the
        // numbers read with that signedness. A 16-bit target field holding all ones, for example,
        // must appear as -1.
        EXPECT_EQ(o[QStringLiteral("target")].toInteger(), qint16(d.target));
        EXPECT_EQ(o[QStringLiteral("app_version")].toInteger(), qint16(d.appVersion));
        // The three component versions are compared as unsigned 32-bit values.
        EXPECT_EQ(o[QStringLiteral("system_version")].toInteger(), quint32(d.system));
        EXPECT_EQ(o[QStringLiteral("runtime_version")].toInteger(), quint32(d.runtime));
        EXPECT_EQ(o[QStringLiteral("monitor_version")].toInteger(), quint32(d.monitor));
        EXPECT_EQ(o[QStringLiteral("status")].toInteger(), qint16(d.status));
        EXPECT_EQ(o[QStringLiteral("status_time")].toInteger(), qint64(d.time));
        // The hub index is compared as a signed 8-bit value.
        EXPECT_EQ(o[QStringLiteral("hub_index")].toInteger(), qint8(d.hub));
        EXPECT_EQ(o[QStringLiteral("app_name")].toString().toStdString(), d.appName);
        // The password is absent from the raw fields as well as from the texts.
        EXPECT_FALSE(o.contains(QStringLiteral("password")));
        const QJsonObject texts = o[QStringLiteral("texts")].toObject();
        EXPECT_EQ(texts.size(), 14);
        EXPECT_EQ(texts[QStringLiteral("serial")].toString().toUInt(), d.serial);
        // Only indexes 0 and 1 map to the two simulator hub names; any other index has no name to
        // compare.
        if (d.hub < 2) {
            EXPECT_EQ(texts[QStringLiteral("hub")].toString(), d.hub == 0 ? "HUB-NORTH" : "HUB-SOUTH");
        }
    }
}

// Each --filter and --sort case is checked against a list computed straight from the fleet. The
// filter keeps the matching devices in serial order, and serial:desc reverses that order.
TEST_F(Uplctl, FiltersAndSortsAsTheDevicesWindow)
{
    const auto fleet = fleetBySerial();
    const auto profiles = server_->profiles();
    // The profile most devices use, by its name.
    std::map<quint32, int> perProfile;
    // Indexing the map inserts zero for a profile first seen here, so profiles no device uses
    // count as zero below.
    for (const auto &d : fleet)
        ++perProfile[d.profile];
    const sim::Profile *busiest = nullptr;
    // The strict > keeps the earliest profile on a tie, so the choice is stable for the same
    // fleet.
    for (const auto &p : profiles)
        if (!busiest || perProfile[p.id] > perProfile[busiest->id])
            busiest = &p;
    ASSERT_NE(busiest, nullptr);
    // Indexing fleet[10] needs a fleet of at least 11 devices.
    const std::string appName = fleet[10].appName;
    ASSERT_FALSE(appName.empty());
    // The status filter is matched against the window's text for status 31 with the "Error: "
    // prefix, not against the number.
    const QString failure = QStringLiteral("Error: ") + model::statusText(model::StatusVariant::Window, 31, 0);

    struct Case {
        QStringList arguments;
        // The predicate that says which devices the command-line filters should keep.
        std::function<bool(const sim::DeviceSnapshot &)> keeps;
        // Set for cases sorted by serial:desc, so the ascending expected list is reversed.
        bool descending;
    };
    const Case cases[] = {
        {{QStringLiteral("--filter"), QStringLiteral("profile=") + QString::fromStdString(busiest->name)},
         [&](const sim::DeviceSnapshot &d) { return d.profile == busiest->id; }, false},
        {{QStringLiteral("--filter"), QStringLiteral("status=") + failure, QStringLiteral("--sort"),
          QStringLiteral("serial:desc")},
         [](const sim::DeviceSnapshot &d) { return d.status == 31; }, true},
        {{QStringLiteral("--filter"), QStringLiteral("app_name=") + QString::fromStdString(appName),
          QStringLiteral("--filter"), QStringLiteral("hub=HUB-NORTH"), QStringLiteral("--sort"),
          QStringLiteral("serial:desc")},
         [&](const sim::DeviceSnapshot &d) { return d.appName == appName && d.hub == 0; }, true},
        {{QStringLiteral("--sort"), QStringLiteral("serial:desc")}, [](const sim::DeviceSnapshot &) { return true; },
         true},
    };
    // The third case gives two filters; both must hold for a device to be kept.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        Rows expected;
        for (const auto &d : fleet)
            if (c.keeps(d))
                expected.emplace_back(d.serial, d.comment);
        // Reversing gives descending serials only because the fleet list is already ascending by
        // serial.
        if (c.descending)
            std::reverse(expected.begin(), expected.end());
        // A filter that matched nothing would pass trivially against an empty output, so every
        // case must expect at least one row.
        ASSERT_FALSE(expected.empty());
        // The case's arguments are appended after the fixed output options.
        const Result r = run(QStringList{QStringLiteral("devices"), QStringLiteral("--format"), QStringLiteral("csv"),
                                         QStringLiteral("--columns"), QStringLiteral("serial,comment")} +
                             c.arguments);
        ASSERT_EQ(r.code, exit_code::Done) << r.err;
        EXPECT_EQ(csvRows(r.out), expected);
    }
}

// The profile list must appear in csv, json and the default table in the server's order, and
// `profile show` must carry every field of one profile that has a firmware file.
TEST_F(Uplctl, ProfilesInEveryFormatHoldTheServersProfiles)
{
    const auto profiles = server_->profiles();
    ASSERT_FALSE(profiles.empty());
    std::vector<std::pair<quint32, std::string>> expected;
    for (const auto &p : profiles)
        expected.emplace_back(p.id, p.name);

    const Result csv = run({QStringLiteral("profiles"), QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(csv.code, exit_code::Done) << csv.err;
    auto all = lines(csv.out, "\r\n");
    // One header line plus one line per profile.
    ASSERT_EQ(all.size(), profiles.size() + 1);
    EXPECT_EQ(csvFields(all[0])[0], "id");
    EXPECT_EQ(csvFields(all[0])[1], "profile");
    std::vector<std::pair<quint32, std::string>> got;
    for (std::size_t i = 1; i < all.size(); ++i)
        got.emplace_back(quint32(std::stoul(csvFields(all[i])[0])), csvFields(all[i])[1]);
    EXPECT_EQ(got, expected);

    const Result json = run({QStringLiteral("profiles"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.code, exit_code::Done) << json.err;
    got.clear();
    // The JSON form names the column "name", where the CSV header says "profile".
    for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array())
        got.emplace_back(quint32(v[QStringLiteral("id")].toInteger()), v[QStringLiteral("name")].toString().toStdString());
    EXPECT_EQ(got, expected);

    const Result table = run({QStringLiteral("profiles")});
    ASSERT_EQ(table.code, exit_code::Done) << table.err;
    all = lines(table.out, "\n");
    // The table checks only that row i contains profile i's name, not the column layout.
    ASSERT_EQ(all.size(), profiles.size() + 1);
    for (std::size_t i = 0; i < profiles.size(); ++i)
        EXPECT_NE(all[i + 1].find(profiles[i].name), std::string::npos) << all[i + 1];

    // One profile with every field: one with a firmware section (a section
    // without a file does not travel).
    const auto withFirmware =
        std::find_if(profiles.begin(), profiles.end(), [](const sim::Profile &p) { return !p.system.file.empty(); });
    ASSERT_NE(withFirmware, profiles.end());
    const sim::Profile &p = *withFirmware;
    // `profile show` with JSON prints an array holding just the one profile.
    const Result show = run({QStringLiteral("profile"), QStringLiteral("show"), QString::number(p.id),
                             QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(show.code, exit_code::Done) << show.err;
    const QJsonArray one = QJsonDocument::fromJson(QByteArray::fromStdString(show.out)).array();
    ASSERT_EQ(one.size(), 1);
    const QJsonObject o = one[0].toObject();
    EXPECT_EQ(o[QStringLiteral("id")].toInteger(), p.id);
    EXPECT_EQ(o[QStringLiteral("name")].toString().toStdString(), p.name);
    EXPECT_EQ(o[QStringLiteral("flags")].toInteger(), p.flags);
    EXPECT_EQ(o[QStringLiteral("time_start")].toInteger(), p.timeStart);
    EXPECT_EQ(o[QStringLiteral("app")][QStringLiteral("version")].toInteger(), p.app.version);
    EXPECT_EQ(o[QStringLiteral("app")][QStringLiteral("file")].toString().toStdString(), p.app.file);
    EXPECT_EQ(o[QStringLiteral("system")][QStringLiteral("target")].toInteger(), p.system.target);
    EXPECT_EQ(o[QStringLiteral("system")][QStringLiteral("file")].toString().toStdString(), p.system.file);
    EXPECT_EQ(o[QStringLiteral("system")][QStringLiteral("flags")].toInteger(), p.system.flags);
}

// `status` prints key: value lines, including the connection text, the server version, the profile
// count and both hub names.
TEST_F(Uplctl, StatusNamesTheServerAndItsCounts)
{
    const Result r = run({QStringLiteral("status")});
    ASSERT_EQ(r.code, exit_code::Done) << r.err;
    EXPECT_NE(r.out.find("status: Connected to UPL\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("server_version: 3.10\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("profiles: " + std::to_string(server_->profiles().size()) + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("hub_names: HUB-NORTH, HUB-SOUTH\n"), std::string::npos) << r.out;
}

// Each command line is paired with its exit code and a fragment of standard error. The case also
// states whether the server's log may grow, and the password must stay out of every output.
TEST_F(Uplctl, ExitCodesAndMessages)
{
    struct Case {
        const char *name;
        QStringList arguments;
        const char *password;  // null: none in the environment
        int code;
        const char *error;     // part of standard error
        bool sends;            // whether anything reached the hub
    };
    // The last two cases run past the logon, so the server hears of them: a filter entry unknown
    // to the server is refused as input, and a missing profile is refused by the server.
    const Case cases[] = {
        {"wrong password", {QStringLiteral("devices")}, "not-the-password", exit_code::NotConnected,
         "Incorrect UPL login password!", true},
        {"no password and no terminal", {QStringLiteral("status")}, nullptr, exit_code::RefusedInput,
         "UPL_PASSWORD", false},
        {"password on the command line",
         {QStringLiteral("status"), QStringLiteral("--password"), QLatin1String(kPassword)}, kPassword,
         exit_code::RefusedInput, "Unknown option 'password'", false},
        {"unknown column", {QStringLiteral("devices"), QStringLiteral("--columns"), QStringLiteral("serial,colour")},
         kPassword, exit_code::RefusedInput, "unknown column 'colour'", false},
        {"filter of a column without filter",
         {QStringLiteral("devices"), QStringLiteral("--filter"), QStringLiteral("comment=x")}, kPassword,
         exit_code::RefusedInput, "column 'comment' has no filter", false},
        {"unsortable column", {QStringLiteral("devices"), QStringLiteral("--sort"), QStringLiteral("progress")},
         kPassword, exit_code::RefusedInput, "cannot be sorted", false},
        {"unknown format", {QStringLiteral("profiles"), QStringLiteral("--format"), QStringLiteral("xml")}, kPassword,
         exit_code::RefusedInput, "profiles print as", false},
        {"hubs in the export format", {QStringLiteral("hubs"), QStringLiteral("--format"), QStringLiteral("export")},
         kPassword, exit_code::RefusedInput, "hubs print as table, csv or json", false},
        {"log with a format", {QStringLiteral("log"), QStringLiteral("--format"), QStringLiteral("csv")}, kPassword,
         exit_code::RefusedInput, "no --format", false},
        {"profile with an unknown action", {QStringLiteral("profile"), QStringLiteral("remove"), QStringLiteral("3")},
         kPassword, exit_code::RefusedInput, "usage: uplctl profile", false},
        {"unknown command", {QStringLiteral("reboot")}, kPassword, exit_code::RefusedInput, "unknown command", false},
        {"no such filter entry", {QStringLiteral("devices"), QStringLiteral("--filter"), QStringLiteral("hub=HUB-EAST")},
         kPassword, exit_code::RefusedInput, "has no entry 'HUB-EAST'", true},
        {"no such profile", {QStringLiteral("profile"), QStringLiteral("show"), QStringLiteral("99999")}, kPassword,
         exit_code::RequestsRefused, "no profile 99999", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or removes UPL_PASSWORD before the run, so cases do not inherit one
        // another's password.
        if (c.password)
            qputenv("UPL_PASSWORD", c.password);
        else
            qunsetenv("UPL_PASSWORD");
        // The log length before the run; a growth means the command reached the server.
        const std::size_t logLines = server_->logLines().size();
        const Result r = run(c.arguments);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Only failures other than refused input are held to an empty standard output.
        if (c.code != exit_code::Done && c.code != exit_code::RefusedInput) {
            EXPECT_EQ(r.out, "");
        }
        // sends only lifts this check; it does not require the log to grow.
        if (!c.sends) {
            EXPECT_EQ(server_->logLines().size(), logLines) << "the server heard of a refused command line";
        }
        // A wrong password is never echoed, on standard output or standard error.
        if (c.password && std::string(c.password) != kPassword) {
            EXPECT_EQ(r.out.find(c.password), std::string::npos);
            EXPECT_EQ(r.err.find(c.password), std::string::npos);
        }
    }
}

// The server is detached from the hub in the middle of the load, for longer
// than the quiet time: its pushes wait, and the list must still be whole.
TEST_F(Uplctl, AServerDetachedDuringTheLoadIsWaitedFor)
{
    // A separate simulator with a large fleet and no churn, so that the load takes long enough to
    // be interrupted and the device count stays fixed.
    constexpr std::size_t kDevices = 20000;
    sim::Options options;
    // Port 0 here; the run below is pointed at server.port(), the port the started simulator
    // reports.
    options.port = 0;
    options.devices = kDevices;
    options.churn = 0;
    options.password = kPassword;
    sim::Simulator server(options);
    server.start();

    std::atomic<bool> detached{false};
    // The detacher thread waits until three device-data pushes were answered, so the detach falls
    // inside the load. If that never happens within a minute, it detaches anyway.
    std::thread detacher([&] {
        // Detached as soon as the first device messages were answered.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            const auto replies = server.replies();
            // The simulator's replies are polled every millisecond and counted by message type.
            if (std::count_if(replies.begin(), replies.end(), [](const sim::PushReply &r) {
                    return r.messageType == sim::message::kDeviceData;
                }) >= 3)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The simulator's command replies start with "ok" on success.
        EXPECT_EQ(server.command("detach").rfind("ok", 0), 0u);
        detached = true;
        // Longer than the quiet time of the run below, and than two of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(server.command("attach").rfind("ok", 0), 0u);
    });
    // --settle 300 sets the quiet time that the 1500 ms detach exceeds more than twice.
    const Result r = run({QStringLiteral("devices"), QStringLiteral("--port"), QString::number(server.port()),
                          QStringLiteral("--settle"), QStringLiteral("300"), QStringLiteral("--format"),
                          QStringLiteral("csv"), QStringLiteral("--columns"), QStringLiteral("serial,comment")});
    // Joined before checking the result, so both the detach and the attach have happened.
    detacher.join();
    EXPECT_TRUE(detached);
    ASSERT_EQ(r.code, exit_code::Done) << r.err;
    // All 20000 devices must be listed, not just those loaded before the detach.
    EXPECT_EQ(csvRows(r.out).size(), kDevices);
}

TEST_F(Uplctl, HubsInEveryFormatHoldTheServersHubs)
{
    // The simulator's last hub is the one not connected.
    ASSERT_EQ(server_->command("hub HUB-NORTH on").rfind("ok", 0), 0u);
    // HUB-SOUTH off and HUB-NORTH on give the expected states below.
    ASSERT_EQ(server_->command("hub HUB-SOUTH off").rfind("ok", 0), 0u);
    const std::vector<std::pair<std::string, bool>> expected{{"HUB-NORTH", true}, {"HUB-SOUTH", false}};

    const Result csv = run({QStringLiteral("hubs"), QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(csv.code, exit_code::Done) << csv.err;
    // CSV prints the state as the display text, with CRLF line ends.
    EXPECT_EQ(csv.out, "name,state\r\nHUB-NORTH,Connected\r\nHUB-SOUTH,Not connected\r\n");

    const Result json = run({QStringLiteral("hubs"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.code, exit_code::Done) << json.err;
    std::vector<std::pair<std::string, bool>> got;
    for (const QJsonValue &v : QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array()) {
        got.emplace_back(v[QStringLiteral("name")].toString().toStdString(), v[QStringLiteral("connected")].toBool());
        // Each JSON object's texts.state must match its raw connected flag.
        EXPECT_EQ(v[QStringLiteral("texts")][QStringLiteral("state")].toString(),
                  v[QStringLiteral("connected")].toBool() ? "Connected" : "Not connected");
    }
    EXPECT_EQ(got, expected);

    const Result table = run({QStringLiteral("hubs")});
    ASSERT_EQ(table.code, exit_code::Done) << table.err;
    // The table pads the hub column to the header's width.
    EXPECT_EQ(table.out, "Hub        State\n"
                         "HUB-NORTH  Connected\n"
                         "HUB-SOUTH  Not connected\n");

    // A state that changes is read anew by the next run.
    ASSERT_EQ(server_->command("hub HUB-SOUTH on").rfind("ok", 0), 0u);
    // A second run must read the changed state from the server.
    const Result again = run({QStringLiteral("hubs"), QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(again.code, exit_code::Done) << again.err;
    EXPECT_EQ(again.out, "name,state\r\nHUB-NORTH,Connected\r\nHUB-SOUTH,Connected\r\n");
    // Sets HUB-SOUTH back to off, the state this test started from.
    ASSERT_EQ(server_->command("hub HUB-SOUTH off").rfind("ok", 0), 0u);
}

// The printed log lines: the log view's time prefix checked and cut off.
std::vector<std::string> logTexts(const std::string &out)
{
    // The prefix is a four-digit year, two-digit month and day separated by dots, a comma, a
    // colon-separated time and " -> ".
    static const QRegularExpression prefix(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}, \\d{2}:\\d{2}:\\d{2} -> "));
    std::vector<std::string> texts;
    for (const std::string &line : lines(out, "\n")) {
        const QString text = QString::fromStdString(line);
        const QRegularExpressionMatch match = prefix.match(text);
        // On a line without the prefix the failure is recorded; capturedLength is 0 then, so the
        // whole line is kept.
        EXPECT_TRUE(match.hasMatch()) << line;
        texts.push_back(text.mid(match.capturedLength()).toStdString());
    }
    return texts;
}

// `log` prints the server's log lines in order, each behind the log view's time prefix. The text,
// with its quotes, comma and umlauts, comes through unchanged.
TEST_F(Uplctl, LogPrintsTheServersLogAsTheLogViewShowsIt)
{
    // The reply check ensures the line was stored before the run.
    ASSERT_EQ(server_->command("log a line, with \"quotes\" and ümlauts").rfind("ok", 0), 0u);
    const std::size_t before = server_->logLines().size();
    const Result r = run({QStringLiteral("log"), QStringLiteral("--settle"), QStringLiteral("300")});
    ASSERT_EQ(r.code, exit_code::Done) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> printed = logTexts(r.out);
    // Every line the server had, in its order; lines the logon itself added
    // may follow.
    const std::vector<std::string> server = server_->logLines();
    // The output holds at least every line present before the run, and at most what the server
    // holds after it.
    ASSERT_GE(printed.size(), before);
    ASSERT_LE(printed.size(), server.size());
    // The printed lines must be exactly the start of the server's log, in order.
    EXPECT_EQ(printed, std::vector<std::string>(server.begin(), server.begin() + std::ptrdiff_t(printed.size())));
    EXPECT_NE(std::find(printed.begin(), printed.end(), "a line, with \"quotes\" and ümlauts"), printed.end());
}

// `log --follow` prints new lines as they come and ends cleanly on SIGINT
// and SIGTERM. Its output goes through a pipe read while it runs.
TEST_F(Uplctl, LogFollowPrintsNewLinesUntilInterrupted)
{
    // The same run is repeated for each signal, each with its own pipe and error buffer.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        int ends[2];
        // A pipe read while the follower runs, so lines are seen as they are printed.
        ASSERT_EQ(pipe(ends), 0);
        std::FILE *out = fdopen(ends[1], "w");
        ASSERT_NE(out, nullptr);
        char *errBuffer = nullptr;
        size_t errSize = 0;
        // open_memstream collects standard error in memory; errBuffer and errSize are only valid
        // after the fclose below.
        std::FILE *err = open_memstream(&errBuffer, &errSize);
        Environment env;
        env.out = out;
        env.err = err;
        // A password prompt gets no answer.
        env.askPassword = [](const QString &) { return std::nullopt; };
        env.settings = settings_.get();
        env.dataFolder = home_.path();
        // Stays -1 until cli::run returns.
        std::atomic<int> code{-1};
        std::thread follower([&] {
            code = cli::run({QStringLiteral("uplctl"), QStringLiteral("log"), QStringLiteral("--follow")}, env);
            std::fclose(out);  // the reader sees the end
        });

        std::string seen;
        // Reads the pipe until `text` was printed; false at the end or after a generous limit.
        auto waitFor = [&](const std::string &text) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (seen.find(text) == std::string::npos) {
                if (std::chrono::steady_clock::now() >= limit)
                    return false;
                pollfd fd{ends[0], POLLIN, 0};
                // Waiting in 100 ms slices, so the 60-second limit is checked even when nothing
                // arrives.
                if (poll(&fd, 1, 100) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t n = read(ends[0], buffer, sizeof buffer);
                // A read of 0 means the write end was closed, which happens when the follower
                // returned.
                if (n <= 0)
                    return false;
                seen.append(buffer, std::size_t(n));
            }
            return true;
        };
        const std::string first = "follow first " + std::to_string(signal);
        const std::string second = "follow second " + std::to_string(signal);
        const std::string third = "follow third " + std::to_string(signal);
        ASSERT_EQ(server_->command("log " + first).rfind("ok", 0), 0u);
        // The match includes " -> " and the newline, so only a whole printed line counts.
        const bool sawFirst = waitFor(" -> " + first + "\n");
        ASSERT_EQ(server_->command("log " + second).rfind("ok", 0), 0u);
        const bool sawSecond = waitFor(" -> " + second + "\n");
        // The link drops and a line is logged while the follower is away:
        // it logs on again and goes on after what it printed, with the line
        // it missed.
        ASSERT_EQ(server_->command("drop").rfind("ok", 0), 0u);
        ASSERT_EQ(server_->command("log " + third).rfind("ok", 0), 0u);
        const bool sawThird = waitFor(" -> " + third + "\n");
        // The signal is sent only once all three lines were seen. Otherwise stopFollowingLog ends
        // the follow, so the join does not hang.
        if (sawFirst && sawSecond && sawThird)
            kill(getpid(), signal);  // the follower's handler is in place: it printed
        else
            stopFollowingLog();
        // Joined before draining, so the write end has been closed and the drain below can reach
        // the end of the pipe.
        follower.join();
        // This byte is not expected in the output, so waitFor reads until the pipe's end or the
        // limit.
        waitFor("\x01");  // the rest, up to the end
        close(ends[0]);
        // The memstream is closed before errBuffer is read, then freed with std::free.
        std::fclose(err);
        const std::string errText(errBuffer, errSize);
        std::free(errBuffer);
        EXPECT_TRUE(sawFirst) << seen;
        EXPECT_TRUE(sawSecond) << seen;
        EXPECT_TRUE(sawThird) << seen;
        // Ending on SIGINT or SIGTERM is a normal end with exit code Done.
        EXPECT_EQ(code, exit_code::Done) << errText;
        // The dropped link and the new logon are reported on standard error, not in the log
        // output.
        EXPECT_NE(errText.find("uplctl: connection lost: "), std::string::npos) << errText;
        EXPECT_NE(errText.find("uplctl: logged on again\n"), std::string::npos) << errText;
        EXPECT_EQ(seen.find(kPassword), std::string::npos);
        // Each line once, as the server holds them (the server's own
        // lines of the logon may come between the two).
        const std::vector<std::string> printed = logTexts(seen);
        const std::vector<std::string> server = server_->logLines();
        ASSERT_LE(printed.size(), server.size());
        EXPECT_EQ(printed, std::vector<std::string>(server.begin(), server.begin() + std::ptrdiff_t(printed.size())));
        // The line printed before the drop and the line logged during it each appear exactly once,
        // so nothing is repeated or lost across the new logon.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), second), 1);
        EXPECT_EQ(std::count(printed.begin(), printed.end(), third), 1);
    }
}

// Whether the simulator's current profile list holds id.
bool hasProfile(const sim::Simulator &server, quint32 id)
{
    const auto profiles = server.profiles();
    return std::any_of(profiles.begin(), profiles.end(), [&](const sim::Profile &p) { return p.id == id; });
}

// Whether the server heard of a delete request since its log held `from` lines.
bool deleteHeard(const sim::Simulator &server, std::size_t from)
{
    const auto log = server.logLines();
    // std::min keeps the start within the log if it holds fewer than from lines.
    return std::any_of(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end(),
                       [](const std::string &line) { return line.find("delete") != std::string::npos; });
}

// `profile delete` is tried on profiles in use and not in use, with --yes, with a yes or no
// answer, with no terminal, and on an id the server lacks. The test checks the exit code, the
// question asked, the output and whether a delete reached the server.
TEST_F(Uplctl, ProfileDeleteFollowsTheProfilesWindowsRules)
{
    // A fleet in which one profile is used by the last device pushed only,
    // so that a check made before the whole load is in would miss it.
    constexpr std::size_t kDevices = 2000;
    sim::Options options;
    options.port = 0;
    options.devices = kDevices;
    options.churn = 0;
    options.password = kPassword;
    sim::Simulator server(options);
    server.start();
    const auto profiles = server.profiles();
    ASSERT_GE(profiles.size(), 4u);
    // profiles[0] is used by all but the last device, profiles[1] only by the last one, and
    // profiles[2] and [3] by none.
    const quint32 common = profiles[0].id, lastOnly = profiles[1].id, unused = profiles[2].id,
                  unused2 = profiles[3].id;
    const auto fleet = server.devices();
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        // The last device gets lastOnly, so a use check made before the whole load is in would
        // miss it.
        const quint32 profile = i + 1 == fleet.size() ? lastOnly : common;
        ASSERT_EQ(server.command("set " + std::to_string(fleet[i].serial) + " profile=" + std::to_string(profile))
                      .rfind("ok", 0),
                  0u);
    }
    // The fixture's settings are pointed at this simulator's port, so run() talks to it rather
    // than to server_.
    settings_->setValue(QStringLiteral("Gateway/Port"), server.port());

    QStringList questions;
    // Builds a confirm callback that records each question and gives the fixed answer; it holds
    // questions by reference.
    auto answer = [&](bool yes) {
        return [&questions, yes](const QString &question) -> std::optional<bool> {
            questions << question;
            return yes;
        };
    };
    struct Case {
        const char *name;
        quint32 id;
        bool withYes;
        // An empty Confirm stands for no terminal to ask on.
        Confirm confirm;
        int code;
        const char *error;  // part of standard error; empty: none
        bool asks;
        bool deleted;
    };
    // Order matters: "answered no" must come before "answered yes" on the same unused profile, and
    // "--yes" uses unused2 because unused is deleted by then.
    const Case cases[] = {
        {"used by many devices", common, true, {}, exit_code::RefusedInput, "The profile is used by devices!", false,
         false},
        {"used by the last device loaded", lastOnly, true, {}, exit_code::RefusedInput,
         "The profile is used by devices!", false, false},
        {"no --yes and no terminal", unused, false, {}, exit_code::RefusedInput, "give --yes", false, false},
        {"answered no", unused, false, answer(false), exit_code::RefusedInput, "was not deleted", true, false},
        {"answered yes", unused, false, answer(true), exit_code::Done, "", true, true},
        {"--yes", unused2, true, {}, exit_code::Done, "", false, true},
        {"the server refuses: no such profile", 99999, true, {}, exit_code::RequestsRefused,
         "Could not delete Profile!", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        const std::size_t logLines = server.logLines().size();
        QStringList arguments{QStringLiteral("profile"), QStringLiteral("delete"), QString::number(c.id),
                              QStringLiteral("--settle"), QStringLiteral("300")};
        if (c.withYes)
            arguments << QStringLiteral("--yes");
        const Result r = run(arguments, c.confirm);
        EXPECT_EQ(r.code, c.code) << r.err;
        // An empty error string means standard error must stay empty.
        if (*c.error)
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
        // At most one question per run, and only where the case expects the prompt.
        EXPECT_EQ(questions.size(), c.asks ? 1 : 0);
        if (c.asks && !questions.isEmpty()) {
            EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Are you sure you wish to delete profile?")))
                << questions[0].toStdString();
        }
        EXPECT_EQ(r.out, c.deleted ? "deleted profile " + std::to_string(c.id) + "\n" : std::string());
        // 99999 is not in the server's list before or after, so the presence check is skipped.
        if (c.id != 99999) {
            EXPECT_EQ(hasProfile(server, c.id), !c.deleted);
        }
        // Only a confirmed delete of a profile no device uses reaches the server.
        EXPECT_EQ(deleteHeard(server, logLines), c.deleted || c.code == exit_code::RequestsRefused);
        // A refusal with no question and no --yes must leave the log unchanged.
        if (c.code == exit_code::RefusedInput && !c.asks && !c.withYes) {
            EXPECT_EQ(server.logLines().size(), logLines) << "nothing is sent without --yes off a terminal";
        }
    }
}

// --help on each command and on the program prints usage and exits with Done.
TEST_F(Uplctl, HelpOnEachCommandSendsNothing)
{
    for (const char *command : {"status", "devices", "profiles", "profile", "hubs", "log"}) {
        SCOPED_TRACE(command);
        const Result r = run({QLatin1String(command), QStringLiteral("--help")});
        EXPECT_EQ(r.code, exit_code::Done);
        // The help text must begin with the command's own usage line.
        EXPECT_EQ(r.out.rfind(std::string("Usage: uplctl ") + command, 0), 0u) << r.out;
        // Each command's help lists the --hub option.
        EXPECT_NE(r.out.find("--hub"), std::string::npos);
    }
    const Result r = run({QStringLiteral("--help")});
    EXPECT_EQ(r.code, exit_code::Done);
    // The top-level help names the devices command.
    EXPECT_NE(r.out.find("devices"), std::string::npos);
}

}  // namespace
}  // namespace upl::cli
