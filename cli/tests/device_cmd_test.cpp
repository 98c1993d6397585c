// uplctl device create|edit|delete|reset|refresh|force against the in-process
// simulator: what each command did is read back from the simulator's store
// and its log, never only through our own client.
#include "cli/tests/cli_fixture.h"
#include "cli/uplctl.h"

#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

namespace upl::cli {
namespace {

// What a device command may change of a device.
struct Fields {
    uint32_t profile = 0;
    uint32_t flags = 0;
    std::string password, comment;
    uint16_t status = 0;
    // Defaulted equality compares all five members, so a store comparison also catches a changed
    // password.
    friend bool operator==(const Fields &, const Fields &) = default;
};

// gtest prints a Fields through this on a failed comparison; the password shows only as empty or
// set, so no failure message carries it.
void PrintTo(const Fields &f, std::ostream *os)
{
    *os << "{profile " << f.profile << ", flags " << f.flags << ", comment \"" << f.comment << "\", status " << f.status
        << ", password " << (f.password.empty() ? "empty" : "set") << "}";
}

// Keeps only what a device command may change, so comparisons of the whole store ignore the
// simulator's other device fields.
Fields fieldsOf(const sim::DeviceSnapshot &d)
{
    return {d.profile, d.flags, d.password, d.comment, d.status};
}

using Fleet = std::vector<sim::DeviceSnapshot>;

// The first index from `from` on of `count` devices whose serials lie in one
// million, so that a range over them is one the device editor takes.
std::size_t runInOneSeries(const Fleet &fleet, std::size_t from, std::size_t count)
{
    // Slides a window of `count` devices along the fleet sorted by serial and takes the first
    // whose first and last serials share the quotient by 1000000; as the fleet is sorted, every
    // device between them shares it too. E.g. with count 22 from 10, indices 10 to 31 are taken if
    // fleet[10] and fleet[31] lie in one million.
    for (std::size_t i = from; i + count <= fleet.size(); ++i)
        if (fleet[i].serial / 1000000 == fleet[i + count - 1].serial / 1000000)
            return i;
    // The test is marked failed, but `from` is returned so that the caller still has an index to
    // go on with.
    ADD_FAILURE() << "no " << count << " devices in one series";
    return from;
}

// The devices from `from` to before `to` as ranges, one for each series.
QString rangesOf(const Fleet &fleet, std::size_t from, std::size_t to)
{
    QStringList ranges;
    // Each pass widens `last` while the next device stays in the million of fleet[i], then writes
    // "first-last"; serials 5000001, 5000007 and 6000002 give "5000001-5000007,6000002-6000002", a
    // lone device being a range of itself.
    for (std::size_t i = from; i < to;) {
        std::size_t last = i;
        while (last + 1 < to && fleet[last + 1].serial / 1000000 == fleet[i].serial / 1000000)
            ++last;
        ranges << QStringLiteral("%1-%2").arg(fleet[i].serial).arg(fleet[last].serial);
        i = last + 1;
    }
    return ranges.join(QLatin1Char(','));
}

// True for targets below 200 and for 201; the forced upgrade test expects Firmware to reach only
// these devices and System only the others.
bool twoNumberTarget(uint16_t target)
{
    return target < 200 || target == 201;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class UplctlDevice : public Uplctl {
protected:
    static constexpr const char *kSettle = "300";

    // Sends one line to the simulator's control interface and fails the test unless the answer
    // starts with "ok"; the ASSERT only leaves this helper, so the calling test goes on.
    static void control(const std::string &line)
    {
        const std::string answer = server_->command(line);
        ASSERT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
    }

    // The simulator's whole store keyed by serial, so a test compares every device before and
    // after a command, not only the ones it named.
    static std::map<uint32_t, Fields> store()
    {
        std::map<uint32_t, Fields> out;
        for (const auto &d : server_->devices())
            out[d.serial] = fieldsOf(d);
        return out;
    }

    // Finds a profile's id by its name on the simulator; 0 with a failure when there is none.
    static uint32_t profileId(const std::string &name)
    {
        for (const auto &p : server_->profiles())
            if (p.name == name)
                return p.id;
        ADD_FAILURE() << "no profile " << name;
        return 0;
    }

    // The server's log lines since `from` that record a device request.
    static std::vector<std::string> requestsSince(std::size_t from)
    {
        const auto log = server_->logLines();
        std::vector<std::string> out;
        // Only lines from `from` on are read, so a test notes the log's size before a command and
        // sees just what that command caused; a line holding several of the phrases is kept once,
        // as the break leaves the inner loop.
        for (std::size_t i = from; i < log.size(); ++i)
            for (const char *what : {"created device", "edited device", "deleted device", "asked for a", "refused"})
                if (contains(log[i], what)) {
                    out.push_back(log[i]);
                    break;
                }
        return out;
    }

    static std::vector<std::string> listRequestsSince(std::size_t from)
    {
        std::vector<std::string> out;
        for (const std::string &line : requestsSince(from)) {
            // Keeps the line from "asked for a" on, dropping what the log puts before it, so
            // expected texts can be compared whole.
            const std::size_t at = line.find("asked for a");
            if (at != std::string::npos)
                out.push_back(line.substr(at));
        }
        return out;
    }

    // Create loads no devices and takes no --settle; the others wait less
    // than the default for the end of the load.
    static QStringList withSettle(QStringList arguments)
    {
        // value(0) is empty for an empty list, which therefore gets --settle too.
        if (arguments.value(0) != QLatin1String("create"))
            arguments << QStringLiteral("--settle") << QLatin1String(kSettle);
        return arguments;
    }

    Result device(QStringList arguments, const Confirm &confirm = {})
    {
        arguments.prepend(QStringLiteral("device"));
        return run(arguments, confirm);
    }

    // A file holding `text`, in the test's home.
    QString file(const QString &name, const QByteArray &text)
    {
        // home_ is new for each test, so file names may repeat across tests; a failed open marks
        // the test failed but still returns the path.
        const QString path = home_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
};

QString number(uint32_t value)
{
    return QString::number(value);
}

// A bulk edit of "a-b,c": the devices of the range and c get what was given
// and keep the rest; a device in none of them, or in a gap of the range, is
// untouched; the same edit again finds nothing to send.
TEST_F(UplctlDevice, EditChangesWhatIsGivenOnEveryDeviceOfTheList)
{
    const auto fleet = fleetBySerial();
    // Each case takes 22 devices from `next` on and moves `next` 30 past its start, so four cases
    // without a series boundary start at 10, 40, 70 and 100; 200 devices leave room for starts
    // pushed further by boundaries.
    ASSERT_GE(fleet.size(), 200u);
    // The file ends in a newline, and the store is expected to hold the password without it.
    const QString secretFile = file(QStringLiteral("device-password"), "Dev-Secret-55\n");
    const uint32_t level = profileId("Level monitors"), metering = profileId("Metering");
    struct Case {
        const char *name;
        QStringList options;
        std::function<void(Fields &)> change;
    };
    // The last case gives an empty QString to --comment, which must clear the comment rather than
    // count as a missing value.
    const Case cases[] = {
        {"comment and profile by name",
         {QStringLiteral("--comment"), QStringLiteral("bulk, \"edited\" \u00e9"), QStringLiteral("--profile"),
          QStringLiteral("Level monitors")},
         [&](Fields &f) {
             // The UTF-8 bytes of é: the store holds the comment as bytes, while the option gave
             // it as a QString.
             f.comment = "bulk, \"edited\" \xc3\xa9";
             f.profile = level;
         }},
        {"profile by id and deactivated",
         {QStringLiteral("--profile"), number(metering), QStringLiteral("--deactivate")},
         [&](Fields &f) {
             f.profile = metering;
             // --deactivate is expected to leave exactly these flags and this status, whatever
             // flags the device had before.
             f.flags = 0x10000;
             f.status = 4;
         }},
        {"the password from a file",
         {QStringLiteral("--device-password-file"), secretFile},
         [](Fields &f) { f.password = "Dev-Secret-55"; }},
        {"an empty comment", {QStringLiteral("--comment"), QString()}, [](Fields &f) { f.comment.clear(); }},
    };
    std::size_t next = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // a-b over 19 devices of the store (and the gaps between them), then c
        // two devices further on.
        const std::size_t first = runInOneSeries(fleet, next, 22);
        // Devices first+19 and first+20 lie outside both the range and the single serial, so the
        // store check shows that the edit stops at b.
        const uint32_t a = fleet[first].serial, b = fleet[first + 18].serial, single = fleet[first + 21].serial;
        std::vector<uint32_t> chosen;
        for (std::size_t i = first; i <= first + 18; ++i)
            chosen.push_back(fleet[i].serial);
        chosen.push_back(single);
        next = first + 30;
        // Devices that already have the value are not sent; so one of the
        // list gets the new values beforehand.
        const auto before = store();
        std::map<uint32_t, Fields> want = before;
        for (uint32_t serial : chosen)
            c.change(want[serial]);
        const bool anyUnchanged =
            std::any_of(chosen.begin(), chosen.end(), [&](uint32_t s) { return want[s] == before.at(s); });

        // The log's size before the command, so requestsSince counts only this edit's requests.
        const std::size_t log = server_->logLines().size();
        // The space after the comma must be accepted too.
        const QString list = QStringLiteral("%1-%2, %3").arg(b).arg(a).arg(single);  // a range may run downwards
        Result r = device(
            QStringList{QStringLiteral("edit"), list, QStringLiteral("--settle"), QLatin1String(kSettle)} + c.options);
        EXPECT_EQ(r.code, exit_code::Done) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "edited ")) << r.out;
        EXPECT_EQ(store(), want);
        // When a chosen device already holds its new values, fewer requests than chosen devices go
        // out, so the count is only checked when none does.
        if (!anyUnchanged) {
            EXPECT_EQ(requestsSince(log).size(), chosen.size());
        }
        EXPECT_FALSE(contains(r.out + r.err, "Dev-Secret-55"));

        const std::size_t again = server_->logLines().size();
        r = device(QStringList{QStringLiteral("edit"), list, QStringLiteral("--settle"), QLatin1String(kSettle)} +
                   c.options);
        EXPECT_EQ(r.code, exit_code::Done) << r.err;
        // Twenty: the nineteen of the range and the single serial; the range's gaps add nothing,
        // as the fleet lists every device of the server in serial order, so no device lies between
        // two neighbours.
        EXPECT_EQ(r.out, "edited 0 devices (20 unchanged)\n");
        EXPECT_EQ(requestsSince(again), std::vector<std::string>{}) << "nothing changes: nothing is sent";
    }
}

TEST_F(UplctlDevice, CreateMakesEverySerialOfTheListAndReportsThoseThatExist)
{
    const uint32_t gates = profileId("Gate sites");
    // The file ends in CR LF, and the store must hold the password without either.
    const QString secretFile = file(QStringLiteral("new-password"), "New-Unit-Key\r\n");
    struct Case {
        const char *name;
        QStringList arguments;
        int code;
        std::vector<uint32_t> created;
        const char *error;  // part of standard error; empty: none
        Fields fields;
    };
    const Case cases[] = {
        {"a range and a single serial, deactivated, with comment and password",
         {QStringLiteral("990000000-990000009, 990000020"), QStringLiteral("--profile"), QStringLiteral("Gate sites"),
          QStringLiteral("--comment"), QStringLiteral("new units"), QStringLiteral("--deactivate"),
          QStringLiteral("--device-password-file"), secretFile},
         exit_code::Done,
         {990000000, 990000001, 990000002, 990000003, 990000004, 990000005, 990000006, 990000007, 990000008, 990000009,
          990000020},
         "",
         {gates, 0x10000, "New-Unit-Key", "new units", 4}},
        {"overlapping serials: the existing one is reported, the others are made",
         {QStringLiteral("990000009-990000011"), QStringLiteral("--profile"), number(gates)},
         exit_code::RequestsRefused,
         {990000010, 990000011},
         "Device (990000009) already exists",
         {gates, 0, "", "", 0}},
        {"a serial twice: the second request is refused as the editor sends it",
         {QStringLiteral("990000030,990000030"), QStringLiteral("--profile"), number(gates)},
         exit_code::RequestsRefused,
         {990000030},
         "Device (990000030) already exists",
         {gates, 0, "", "", 0}},
    };
    // The cases run in order and build on each other: the second overlaps 990000009, made by the
    // first, and every device made stays in the store, since the simulator lives for the whole
    // suite. The third asks for one serial twice and expects it made once.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = store();
        const Result r = device(QStringList{QStringLiteral("create")} + c.arguments);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.error) {
            EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Only devices actually made are counted, with the singular for one: the third case
        // expects "created 1 device".
        EXPECT_EQ(r.out,
                  "created " + std::to_string(c.created.size()) + (c.created.size() == 1 ? " device\n" : " devices\n"));
        auto want = before;
        for (uint32_t serial : c.created) {
            // A serial counted as made must have been missing before, so an existing device cannot
            // pass for a new one.
            EXPECT_EQ(before.count(serial), 0u) << serial;
            want[serial] = c.fields;
        }
        EXPECT_EQ(store(), want);
        EXPECT_FALSE(contains(r.out + r.err, "New-Unit-Key"));
    }
}

TEST_F(UplctlDevice, DeleteAsksOnceAndAgainForADeviceBeingUpgraded)
{
    // Six fresh devices, so the cases delete nothing of the shared fleet; 990100005 is named by no
    // case and must survive all three.
    ASSERT_EQ(device({QStringLiteral("create"), QStringLiteral("990100000-990100005"), QStringLiteral("--profile"),
                      QStringLiteral("Metering")})
                  .code,
              exit_code::Done);
    control("set 990100002 status=6");  // transferring an application
    QStringList questions;
    // Makes a confirm callback that records each question in `questions` and answers from `given`
    // in order, saying no once `given` runs out; every such callback writes to the same
    // `questions`, which each case clears first.
    auto answers = [&questions](std::vector<bool> given) {
        return [&questions, given](const QString &question) -> std::optional<bool> {
            const std::size_t at = std::size_t(questions.size());
            questions << question;
            return at < given.size() ? given[at] : false;
        };
    };
    struct Case {
        const char *name;
        QStringList arguments;
        Confirm confirm;
        int code;
        std::vector<QString> questions;  // the start of each
        std::vector<uint32_t> deleted;
        const char *out;
    };
    // The cases build on each other: the first sends nothing, the second deletes 990100000 and
    // 990100001, so the third finds 990100002 to 990100004 still there.
    const Case cases[] = {
        {"answered no: nothing is sent",
         {QStringLiteral("990100000-990100002")},
         answers({false}),
         exit_code::RefusedInput,
         {QStringLiteral("Are you sure you wish to delete device(s)? (3 devices)")},
         {},
         ""},
        {"yes, then no for the device being upgraded",
         {QStringLiteral("990100000-990100002")},
         answers({true, false}),
         exit_code::Done,
         {QStringLiteral("Are you sure you wish to delete device(s)?"),
          QStringLiteral("The device (990100002) is being upgraded!\nAre you sure you wish to delete it?")},
         {990100000, 990100001},
         "deleted 2 devices\n"},
        {"--yes deletes a device being upgraded without asking",
         {QStringLiteral("990100002-990100004"), QStringLiteral("--yes")},
         {},
         exit_code::Done,
         {},
         {990100002, 990100003, 990100004},
         "deleted 3 devices\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        const auto before = store();
        const Result r = device(QStringList{QStringLiteral("delete")} + c.arguments +
                                    QStringList{QStringLiteral("--settle"), QLatin1String(kSettle)},
                                c.confirm);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
        // ASSERT stops here when the number of questions differs, before the loop indexes both
        // lists.
        ASSERT_EQ(std::size_t(questions.size()), c.questions.size());
        for (std::size_t i = 0; i < c.questions.size(); ++i)
            EXPECT_TRUE(questions[qsizetype(i)].startsWith(c.questions[i])) << questions[qsizetype(i)].toStdString();
        auto want = before;
        for (uint32_t serial : c.deleted)
            want.erase(serial);
        EXPECT_EQ(store(), want);
    }
    EXPECT_EQ(store().count(990100005), 1u);
}

// Reset, refresh and the forced upgrades go out in the window's slices of
// 127 serials; a forced upgrade goes to the devices whose own target takes
// it, once a device of the list has a profile that includes it.
TEST_F(UplctlDevice, ListCommandsGoOutInTheWindowsSlices)
{
    const auto fleet = fleetBySerial();
    // Three devices of two-number targets and five of the other family; one
    // of each on a profile with firmware for two-number targets, the others
    // on one with firmware of the family (and runtime and monitor).
    std::vector<uint32_t> twoNumber, family;
    // Devices of target 0 are left out; the first three of the one family and the first five of
    // the other are taken in serial order.
    for (const auto &d : fleet) {
        if (d.target == 0)
            continue;
        if (twoNumberTarget(d.target) && twoNumber.size() < 3)
            twoNumber.push_back(d.serial);
        else if (!twoNumberTarget(d.target) && family.size() < 5)
            family.push_back(d.serial);
    }
    ASSERT_EQ(twoNumber.size(), 3u);
    ASSERT_EQ(family.size(), 5u);
    const uint32_t level = profileId("Level monitors"), substation = profileId("Substation firmware");
    QStringList mixed;
    for (std::size_t i = 0; i < twoNumber.size(); ++i) {
        // The first device of each group goes on "Level monitors" and the rest on "Substation
        // firmware", so the list mixes both profiles.
        control("set " + std::to_string(twoNumber[i]) + " profile=" + std::to_string(i == 0 ? level : substation));
        mixed << number(twoNumber[i]);
    }
    for (std::size_t i = 0; i < family.size(); ++i) {
        control("set " + std::to_string(family[i]) + " profile=" + std::to_string(i == 0 ? level : substation));
        mixed << number(family[i]);
    }
    // 150 devices as a range of each series.
    const QString range = rangesOf(fleet, 100, 250);

    struct Case {
        const char *name;
        QStringList arguments;
        std::vector<std::string> requests;
        const char *out;
    };
    // 150 devices in slices of 127 give one request of 127 and one of 150 − 127 = 23; the forced
    // upgrades, of at most 8 devices, fit in one request each.
    const Case cases[] = {
        {"reset",
         {QStringLiteral("reset"), range, QStringLiteral("--yes")},
         {"asked for a reset of 127 device(s)", "asked for a reset of 23 device(s)"},
         "reset 150 devices\n"},
        {"refresh",
         {QStringLiteral("refresh"), range, QStringLiteral("--yes")},
         {"asked for a refresh of 127 device(s)", "asked for a refresh of 23 device(s)"},
         "refreshed 150 devices\n"},
        {"application: every device of the list",
         {QStringLiteral("force"), QStringLiteral("application"), mixed.join(QLatin1Char(','))},
         {"asked for a forced application transfer of 8 device(s)"},
         "forced Application on 8 devices\n"},
        {"firmware: the devices of two-number targets",
         {QStringLiteral("force"), QStringLiteral("Firmware"), mixed.join(QLatin1Char(','))},
         {"asked for a forced firmware transfer of 3 device(s)"},
         "forced Firmware on 3 devices\n"},
        {"system: the devices of the other targets",
         {QStringLiteral("force"), QStringLiteral("system"), mixed.join(QLatin1Char(','))},
         {"asked for a forced firmware transfer of 5 device(s)"},
         "forced System on 5 devices\n"},
        {"monitor",
         {QStringLiteral("force"), QStringLiteral("monitor"), mixed.join(QLatin1Char(','))},
         {"asked for a forced monitor transfer of 8 device(s)"},
         "forced Monitor on 8 devices\n"},
    };
    // The cases run in order on the same devices, so the range is reset before it is refreshed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t log = server_->logLines().size();
        const Result r = device(c.arguments + QStringList{QStringLiteral("--settle"), QLatin1String(kSettle)});
        EXPECT_EQ(r.code, exit_code::Done) << r.err;
        EXPECT_EQ(r.err, "") << "no progress line off a terminal";
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(listRequestsSince(log), c.requests);
    }
    // What the server made of them.
    const auto now = store();
    // Status 0 or 1 is what the test accepts on each device of the range afterwards.
    for (std::size_t i = 100; i < 250; ++i)
        EXPECT_TRUE(now.at(fleet[i].serial).status == 0 || now.at(fleet[i].serial).status == 1)
            << "reset, then refreshed: " << fleet[i].serial;
}

TEST_F(UplctlDevice, RefusedInputSendsNothing)
{
    const auto fleet = fleetBySerial();
    const QString known = number(fleet[3].serial);
    // The first device of the first ten with a nonzero target, other than index 3, is put on
    // profile 0 below, so forcing the File upgrade on it finds no profile to take it from.
    uint32_t withoutProfile = 0;
    for (std::size_t i = 0; i < 10 && !withoutProfile; ++i)
        if (fleet[i].target != 0 && i != 3)
            withoutProfile = fleet[i].serial;
    ASSERT_NE(withoutProfile, 0u);
    control("set " + std::to_string(withoutProfile) + " profile=0");
    // Says no to any question, for the reset that is asked and refused.
    const auto no = [](const QString &) -> std::optional<bool> { return false; };
    struct Case {
        const char *name;
        QStringList arguments;
        Confirm confirm;
        const char *error;
    };
    // The error texts are matched as substrings of standard error, exactly as written. Worked
    // sizes: 100000000-102000000 spans 2000001 serials, over the 1000000 the message names; 101
    // 'c' exceed 100 characters; 60 'é' are 60 characters but 120 UTF-8 bytes, which also exceed
    // the 100 of the field.
    const Case cases[] = {
        {"a letter in the list",
         {QStringLiteral("edit"), QStringLiteral("212000001,12a"), QStringLiteral("--comment"), QStringLiteral("x")},
         {},
         "Device serial number(s): The serial number can only contain Numbers. Use '-' to select a rang. Use ',' "
         "to select multible numbers. (\"12a\")"},
        {"a serial out of range",
         {QStringLiteral("reset"), QStringLiteral("5-6"), QStringLiteral("--yes")},
         {},
         "The serial number must be larger than 10000000"},
        {"an empty list",
         {QStringLiteral("refresh"), QStringLiteral(" , "), QStringLiteral("--yes")},
         {},
         "Please type a serial number for the device"},
        {"too many serials",
         {QStringLiteral("create"), QStringLiteral("100000000-102000000"), QStringLiteral("--profile"),
          QStringLiteral("Metering")},
         {},
         "more than 1000000 devices"},
        {"create without profile",
         {QStringLiteral("create"), QStringLiteral("990200000")},
         {},
         "Device profile: Please select a profile"},
        {"an unknown profile",
         {QStringLiteral("create"), QStringLiteral("990200000"), QStringLiteral("--profile"),
          QStringLiteral("No such profile")},
         {},
         "the server has no profile 'No such profile'"},
        {"edit without anything to change", {QStringLiteral("edit"), known}, {}, "nothing to change"},
        {"a comment longer than the field",
         {QStringLiteral("edit"), known, QStringLiteral("--comment"), QString(101, QLatin1Char('c'))},
         {},
         "at most 100 characters"},
        {"a comment that fits in characters but not in bytes",
         {QStringLiteral("edit"), known, QStringLiteral("--comment"), QString(60, QChar(0x00e9))},
         {},
         "at most 100 characters"},
        {"the editor's keep text as a comment",
         {QStringLiteral("edit"), known, QStringLiteral("--comment"), QStringLiteral("[Various]")},
         {},
         "keeps each device's own text"},
        {"a serial given alone that the server lacks",
         {QStringLiteral("edit"), known + QStringLiteral(",990300000"), QStringLiteral("--comment"),
          QStringLiteral("x")},
         {},
         "not on the server: 990300000"},
        {"a range without any device",
         {QStringLiteral("reset"), QStringLiteral("990300000-990300100"), QStringLiteral("--yes")},
         {},
         "no device of the list is on the server"},
        {"delete off a terminal without --yes", {QStringLiteral("delete"), known}, {}, "give --yes"},
        {"reset off a terminal without --yes", {QStringLiteral("reset"), known}, {}, "give --yes"},
        {"refresh off a terminal without --yes", {QStringLiteral("refresh"), known}, {}, "give --yes"},
        {"reset answered no", {QStringLiteral("reset"), known}, no, "nothing was sent"},
        {"an unknown kind", {QStringLiteral("force"), QStringLiteral("warp"), known}, {}, "force takes a kind"},
        {"a kind no profile of the list includes",
         {QStringLiteral("force"), QStringLiteral("file"), number(withoutProfile)},
         {},
         "no device of the list has a profile with the File upgrade"},
        {"an unknown action", {QStringLiteral("rename"), known}, {}, "usage: uplctl device"},
        {"no serials", {QStringLiteral("delete"), QStringLiteral("--yes")}, {}, "usage: uplctl device"},
        {"'-' with more",
         {QStringLiteral("reset"), QStringLiteral("-"), known, QStringLiteral("--yes")},
         {},
         "stands alone"},
        {"an option of another action",
         {QStringLiteral("reset"), known, QStringLiteral("--comment"), QStringLiteral("x"), QStringLiteral("--yes")},
         {},
         "--comment is for device create and edit"},
        {"--yes where nothing is asked",
         {QStringLiteral("edit"), known, QStringLiteral("--comment"), QStringLiteral("x"), QStringLiteral("--yes")},
         {},
         "--yes is for device delete, reset and refresh"},
    };
    // Each case goes through withSettle, so every action but create gets --settle, and must be
    // refused before any request: no request line in the log and the store as before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = store();
        const std::size_t log = server_->logLines().size();
        const Result r = device(withSettle(c.arguments), c.confirm);
        EXPECT_EQ(r.code, exit_code::RefusedInput) << r.err;
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(requestsSince(log), std::vector<std::string>{});
        EXPECT_EQ(store(), before);
    }
}

// A server lost in the middle of a command stops it with the window's text
// and exit code 2 (the server's own refusals: create of a device that exists,
// above).
TEST_F(UplctlDevice, AServerLostInTheMiddleStopsTheCommand)
{
    const auto fleet = fleetBySerial();
    // Two fresh devices; the first is then marked as transferring firmware, so delete asks about
    // it separately.
    ASSERT_EQ(device({QStringLiteral("create"), QStringLiteral("990400000-990400001"), QStringLiteral("--profile"),
                      QStringLiteral("Metering")})
                  .code,
              exit_code::Done);
    control("set 990400000 status=7");  // transferring firmware
    // Yes to every question; the server is detached from the hub at the
    // question that starts with `at`.
    const auto detachAt = [](QString at) {
        return [at](const QString &question) -> std::optional<bool> {
            if (question.startsWith(at))
                server_->command("detach");
            return true;
        };
    };
    struct Case {
        const char *name;
        QStringList arguments;
        Confirm confirm;
        const char *error;
        const char *out;
    };
    const Case cases[] = {
        {"reset, detached while the question was open",
         {QStringLiteral("reset"), rangesOf(fleet, 260, 270)},
         detachAt(QStringLiteral("Are you sure")),
         "Reset device: Error while communicating with device! (devices ",
         "reset 0 devices\n"},
        {"delete, detached while asked about a device being upgraded",
         {QStringLiteral("delete"), QStringLiteral("990400000-990400001")},
         detachAt(QStringLiteral("The device (990400000)")),
         "Could not delete Device! (device 990400000)",
         "deleted 0 devices\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = store();
        const Result r = device(withSettle(c.arguments), c.confirm);
        // Attached again right after the command and before the checks, so the next case and later
        // tests find the server attached even if an expectation fails.
        control("attach");
        EXPECT_EQ(r.code, exit_code::NotConnected) << r.err;
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Detached while a question was open, the command must change nothing on the server.
        EXPECT_EQ(store(), before);
    }
}

TEST_F(UplctlDevice, SerialsFromStandardInput)
{
    const auto fleet = fleetBySerial();
    // Eleven devices in one million from index 170 on; at(i) maps the labels 170 to 180 onto
    // fleet[f + i - 170], so the cases read as if the run started at index 170.
    const std::size_t f = runInOneSeries(fleet, 170, 11);
    const auto at = [&](std::size_t i) { return std::to_string(fleet[f + i - 170].serial); };
    struct Case {
        const char *name;
        std::string input;
        int code;
        const char *error;
        std::vector<std::size_t> edited;  // fleet indices
    };
    // In the first case 173-175 is a range, so 174 is edited though not named, while 176 to 179
    // are not.
    const Case cases[] = {
        {"white space, commas, a range, empty lines and CR LF",
         at(170) + " " + at(171) + "\r\n\n" + at(172) + "," + at(173) + "-" + at(175) + "\n\t" + at(180),
         exit_code::Done,
         "",
         {170, 171, 172, 173, 174, 175, 180}},
        {"a faulty line is named",
         at(181) + "\n" + at(182) + " 99x\n",
         exit_code::RefusedInput,
         "(\"99x\", standard input line 2)",
         {}},
        {"nothing but white space",
         " \n\t\n",
         exit_code::RefusedInput,
         "Please type a serial number for the device (standard input)",
         {}},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new comment each round, so the store check shows which round edited a device.
        const std::string comment = "from standard input " + std::to_string(++round);
        std::string input = c.input;
        // fmemopen reads straight from `input`'s buffer, which therefore stays alive until the
        // stream is closed below.
        std::FILE *in = fmemopen(input.data(), input.size(), "r");
        ASSERT_NE(in, nullptr);
        in_ = in;
        const auto before = store();
        const Result r = device(withSettle({QStringLiteral("edit"), QStringLiteral("-"), QStringLiteral("--comment"),
                                            QString::fromStdString(comment)}));
        // Cleared before the stream is closed, so no later run() gets a closed stream.
        in_ = nullptr;
        std::fclose(in);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.error) {
            EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        }
        auto want = before;
        for (std::size_t i : c.edited)
            want[fleet[f + i - 170].serial].comment = comment;
        EXPECT_EQ(store(), want);
    }
}

// On a terminal the window's progress text is rewritten in place on standard
// error; off a terminal (every other test) standard error stays empty.
TEST_F(UplctlDevice, AProgressLineOnATerminal)
{
    const auto fleet = fleetBySerial();
    int master = -1, slave = -1;
    // Standard error goes to the slave side of a pseudo-terminal, so the program finds a terminal
    // there; standard output stays a memory stream and must hold only the result line.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string shown;
    // The master side is drained on a thread while the program runs, so a filled pseudo-terminal
    // buffer cannot block the program's writes.
    std::thread reader([&] {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;  // EIO once the terminal's other end is closed
            shown.append(buffer, std::size_t(n));
        }
    });
    // fdopen hands `slave` to the stream, so fclose(err) below closes it, which ends the reader's
    // loop; that is why err is closed before the join.
    std::FILE *err = ::fdopen(slave, "w");
    ASSERT_NE(err, nullptr);
    char *outBuffer = nullptr;
    std::size_t outSize = 0;
    std::FILE *out = open_memstream(&outBuffer, &outSize);
    Environment env;
    env.out = out;
    env.err = err;
    env.askPassword = [](const QString &) { return std::nullopt; };
    env.settings = settings_.get();
    env.dataFolder = home_.path();
    // 150 devices, more than one slice of 127.
    const QString range = rangesOf(fleet, 0, 150);
    const int code = cli::run({QStringLiteral("uplctl"), QStringLiteral("device"), QStringLiteral("reset"), range,
                               QStringLiteral("--yes"), QStringLiteral("--settle"), QLatin1String(kSettle)},
                              env);
    std::fclose(err);
    reader.join();
    ::close(master);
    std::fclose(out);
    const std::string printed(outBuffer, outSize);
    std::free(outBuffer);
    EXPECT_EQ(code, exit_code::Done) << shown;
    EXPECT_EQ(printed, "reset 150 devices\n");
    // Each progress text starts with a carriage return so the next one overwrites it; both the
    // count before any device and the full count must have been shown.
    EXPECT_TRUE(contains(shown, "\rReset device: 0 of 150 devices done")) << shown;
    EXPECT_TRUE(contains(shown, "\rReset device: 150 of 150 devices done")) << shown;
    EXPECT_FALSE(contains(shown, kPassword));
}

}  // namespace
}  // namespace upl::cli
