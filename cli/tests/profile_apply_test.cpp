// uplctl profile apply FILE.json against the in-process simulator: what the
// command did is read back from the simulator's own profile store and log.
#include "cli/tests/cli_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace upl::sim {

// Field by field, so that a failed comparison shows what differs.
static void PrintTo(const Profile &p, std::ostream *os)
{
    // Prints one firmware section: its versions as system/runtime/monitor, and its newer and older
    // limits as system/runtime pairs.
    const auto firmware = [os](const char *name, const FirmwareSection &s) {
        *os << ' ' << name << "={file=" << s.file << " flags=" << s.flags << " target=" << s.target
            << " versions=" << s.system << '/' << s.runtime << '/' << s.monitor << " newer=" << s.newerSystem << '/'
            << s.newerRuntime << " older=" << s.olderSystem << '/' << s.olderRuntime << '}';
    };
    *os << "{id=" << p.id << " name=" << p.name << " flags=0x" << std::hex << p.flags << std::dec
        << " window=" << p.timeStart << '-' << p.timeStop << " app={file=" << p.app.file << " name=" << p.app.name
        << " version=" << p.app.version << " newer=" << p.app.newer << " older=" << p.app.older
        << " flags=" << p.app.flags << "} file={" << p.file.source << " -> " << p.file.dest << '}';
    firmware("system", p.system);
    firmware("runtime", p.runtime);
    firmware("monitor", p.monitor);
    *os << " folder={" << p.folder.source << " flags=" << p.folder.flags << " media=" << p.folder.media << "}}";
}

}  // namespace upl::sim

namespace upl::cli {
namespace {

// Bits of a profile's flags word that these tests set, clear or check.
constexpr quint32 kDeactivate = 0x4;
constexpr quint32 kApplication = 0x8;
constexpr quint32 kTargetDefault = 0x40;
constexpr quint32 kAppNoDowngrade = 0x100;
constexpr quint32 kAppFromFile = 0x40000000;

// Packs a three-part version at one byte per part, major highest. packed(1, 20, 0) is 65536 + 5120
// = 70656, and packed(2, 0, 0) is 131072. A middle or last part above 255 would spill into the
// part above it.
constexpr quint32 packed(quint32 major, quint32 middle, quint32 last)
{
    return major << 16 | middle << 8 | last;
}

// Edits a nested member of o by copying it out as an object, editing the copy and writing it back,
// since QJsonObject holds its values by value. A missing member starts as an empty object and is
// created by the write. Returns o.
QJsonObject &section(QJsonObject &o, const char *name, const std::function<void(QJsonObject &)> &edit)
{
    QJsonObject s = o[QLatin1StringView(name)].toObject();
    edit(s);
    o[QLatin1StringView(name)] = s;
    return o;
}

// Runs uplctl profile apply against the fixture's simulator, and reads the outcome back from
// server_'s profile store and log lines. The helpers that touch only server_ are static.
class UplctlProfileApply : public Uplctl {
protected:
    // Returns the stored profile with this id, or nullopt if no profile has it; the first match
    // wins.
    static std::optional<sim::Profile> stored(quint32 id)
    {
        for (const sim::Profile &p : server_->profiles())
            if (p.id == id)
                return p;
        return std::nullopt;
    }
    // Looks a profile up by name. An unknown name records a test failure and returns a
    // default-constructed profile, so the test can go on.
    static sim::Profile storedNamed(const std::string &name)
    {
        for (const sim::Profile &p : server_->profiles())
            if (p.name == name)
                return p;
        ADD_FAILURE() << "no profile " << name;
        return {};
    }
    // The create and edit requests the server has seen, refused ones too.
    static std::size_t profileRequests()
    {
        std::size_t n = 0;
        for (const std::string &line : server_->logLines())
            if (line.find(" created profile ") != std::string::npos ||
                line.find(" edited profile ") != std::string::npos ||
                line.find(" profile create ") != std::string::npos || line.find(" profile edit ") != std::string::npos)
                ++n;
        return n;
    }

    // `profile show ID --format json`: the one object of its array.
    QJsonObject shown(quint32 id)
    {
        const Result r = run({QStringLiteral("profile"), QStringLiteral("show"), QString::number(id),
                              QStringLiteral("--format"), QStringLiteral("json")});
        EXPECT_EQ(r.code, 0) << r.err;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
        EXPECT_EQ(document.array().size(), 1) << r.out;
        return document.array().first().toObject();
    }

    // Writes json to profile.json in home_, truncating whatever an earlier call left there, and
    // runs profile apply on that path. The bytes go out exactly as given, so malformed JSON can be
    // fed in.
    Result apply(const QByteArray &json)
    {
        const QString path = home_.filePath(QStringLiteral("profile.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        return run({QStringLiteral("profile"), QStringLiteral("apply"), path});
    }
    // Wraps the object in an array of one, the same form that show prints.
    Result apply(const QJsonObject &profile) { return apply(QJsonDocument(QJsonArray{profile}).toJson()); }

    // What `profile show` printed holds the store's profile, member by member.
    static void expectShows(const QJsonObject &json, const sim::Profile &p)
    {
        // toString and toInteger give an empty text and 0 for a missing member. So a member that
        // show leaves out passes only if the store's value is empty or 0 too.
        const auto text = [](const QJsonObject &o, const char *key) {
            return o[QLatin1StringView(key)].toString().toStdString();
        };
        const auto number = [](const QJsonObject &o, const char *key) { return o[QLatin1StringView(key)].toInteger(); };
        EXPECT_EQ(number(json, "id"), p.id);
        EXPECT_EQ(text(json, "name"), p.name);
        EXPECT_EQ(number(json, "flags"), p.flags);
        EXPECT_EQ(number(json, "time_start"), p.timeStart);
        EXPECT_EQ(number(json, "time_stop"), p.timeStop);
        const QJsonObject app = json[QLatin1StringView("app")].toObject();
        EXPECT_EQ(text(app, "name"), p.app.name);
        EXPECT_EQ(text(app, "file"), p.app.file);
        EXPECT_EQ(number(app, "version"), p.app.version);
        EXPECT_EQ(number(app, "newer"), p.app.newer);
        EXPECT_EQ(number(app, "older"), p.app.older);
        EXPECT_EQ(number(app, "flags"), p.app.flags);
        // The three firmware sections share one layout and are compared in one loop; SCOPED_TRACE
        // names the section in any failure.
        const std::pair<const char *, const sim::FirmwareSection *> firmware[] = {
            {"system", &p.system}, {"runtime", &p.runtime}, {"monitor", &p.monitor}};
        for (const auto &[name, s] : firmware) {
            SCOPED_TRACE(name);
            const QJsonObject f = json[QLatin1StringView(name)].toObject();
            EXPECT_EQ(text(f, "file"), s->file);
            EXPECT_EQ(number(f, "flags"), s->flags);
            EXPECT_EQ(number(f, "target"), s->target);
            EXPECT_EQ(number(f, "system_version"), s->system);
            EXPECT_EQ(number(f, "runtime_version"), s->runtime);
            EXPECT_EQ(number(f, "monitor_version"), s->monitor);
            EXPECT_EQ(number(f, "newer_system"), s->newerSystem);
            EXPECT_EQ(number(f, "newer_runtime"), s->newerRuntime);
            EXPECT_EQ(number(f, "older_system"), s->olderSystem);
            EXPECT_EQ(number(f, "older_runtime"), s->olderRuntime);
        }
        const QJsonObject file = json[QLatin1StringView("file")].toObject();
        EXPECT_EQ(text(file, "source"), p.file.source);
        EXPECT_EQ(text(file, "dest"), p.file.dest);
        const QJsonObject folder = json[QLatin1StringView("folder")].toObject();
        EXPECT_EQ(text(folder, "source"), p.folder.source);
        EXPECT_EQ(number(folder, "flags"), p.folder.flags);
        EXPECT_EQ(number(folder, "media"), p.folder.media);
    }

    // The store's profile after an edit of `before` as the editor sends it:
    // a firmware section without file carries no target or versions.
    static sim::Profile asEdited(sim::Profile p)
    {
        // Only the target and the three versions are cleared; the section's flags and its newer
        // and older limits stay. p is taken by value, so the caller's profile is untouched.
        for (sim::FirmwareSection *s : {&p.system, &p.runtime, &p.monitor})
            if (s->file.empty())
                s->target = s->system = s->runtime = s->monitor = 0;
        return p;
    }
};

// show -> edit the JSON -> apply -> the store holds the edit and nothing
// else changed; show prints the store; the same JSON again is no change and
// sends nothing.
TEST_F(UplctlProfileApply, EditsRoundTripThroughTheServersStore)
{
    // Each case names a seeded profile, edits the JSON that show prints for it, and states how the
    // store's profile should differ from before.
    struct Case {
        const char *profile;
        std::function<void(QJsonObject &)> edit;
        std::function<void(sim::Profile &)> expected;
    };
    // The first case checks that a name with a comma, quotes and a non-ASCII letter reaches the
    // store unchanged.
    const Case cases[] = {
        {"Irrigation",
         [](QJsonObject &o) { o[QStringLiteral("name")] = QStringLiteral("Irrigation, \"north\" \u00e9"); },
         [](sim::Profile &p) { p.name = "Irrigation, \"north\" \u00e9"; }},
        {"Level monitors",
         [](QJsonObject &o) { o[QStringLiteral("flags")] = o[QStringLiteral("flags")].toInteger() | kDeactivate; },
         [](sim::Profile &p) { p.flags |= kDeactivate; }},
        // A firmware limit of the newer family, with the runtime limit its
        // "Only newer than" needs as well.
        {"Gateways",
         [](QJsonObject &o) {
             section(o, "system", [](QJsonObject &s) {
                 s[QStringLiteral("newer_system")] = qint64(packed(1, 20, 0));
                 s[QStringLiteral("newer_runtime")] = qint64(packed(2, 0, 0));
             });
         },
         [](sim::Profile &p) {
             p.system.newerSystem = packed(1, 20, 0);
             p.system.newerRuntime = packed(2, 0, 0);
         }},
        {"Heating", [](QJsonObject &o) { section(o, "app", [](QJsonObject &a) { a[QStringLiteral("older")] = 195; }); },
         [](sim::Profile &p) { p.app.older = 195; }},
        {"Flow logging",
         [](QJsonObject &o) {
             // Times are seconds after midnight: 7200 is 02:00 and 16200 is 04:30.
             o[QStringLiteral("time_start")] = 2 * 3600;
             o[QStringLiteral("time_stop")] = 4 * 3600 + 30 * 60;
         },
         [](sim::Profile &p) {
             p.timeStart = 2 * 3600;
             p.timeStop = 4 * 3600 + 30 * 60;
         }},
        // The device password, which show leaves out, is kept unless given.
        {"Substation firmware", [](QJsonObject &o) { o[QStringLiteral("password")] = QStringLiteral("Sub-9000"); },
         [](sim::Profile &p) { p.unitKey = "Sub-9000"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        // The JSON to edit is what show prints of the stored profile, so every member the case
        // does not edit is sent back as shown.
        const sim::Profile before = storedNamed(c.profile);
        QJsonObject json = shown(before.id);
        c.edit(json);
        // Counted just before apply, so exactly one more request after it means one edit was sent.
        const std::size_t requests = profileRequests();
        const Result r = apply(json);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "edited profile " + std::to_string(before.id) + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(profileRequests(), requests + 1);
        // The expected store is before as the editor sends it, with the case's change applied on
        // top.
        sim::Profile expected = asEdited(before);
        c.expected(expected);
        const std::optional<sim::Profile> after = stored(before.id);
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, expected);
        // show must print the changed store as well, member by member.
        expectShows(shown(before.id), *after);

        // Applying the same JSON again must report unchanged, send nothing and leave the store as
        // it was after the first apply.
        const Result again = apply(json);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(again.out, "unchanged profile " + std::to_string(before.id) + "\n");
        EXPECT_EQ(profileRequests(), requests + 1);
        EXPECT_EQ(stored(before.id), after);
    }
}

// Every seeded profile that the editor takes as it is, shown and applied
// unchanged: nothing is sent.
TEST_F(UplctlProfileApply, AnUnchangedProfileSendsNothing)
{
    for (const char *name : {"Pump control 2.15", "Gate sites", "Telemetry 3.10", "Stations", "RTU recipes",
                             "Edge cores", "Analyzers", "Meter rollback"}) {
        SCOPED_TRACE(name);
        const sim::Profile before = storedNamed(name);
        const std::size_t requests = profileRequests();
        const Result r = apply(shown(before.id));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "unchanged profile " + std::to_string(before.id) + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(profileRequests(), requests);
        // The store must equal before itself, not asEdited(before), because no request went out.
        EXPECT_EQ(stored(before.id), before);
    }
}

TEST_F(UplctlProfileApply, ShowLeavesThePasswordOutAndApplyKeepsIt)
{
    const sim::Profile before = storedNamed("Substation firmware");
    // The seeded profile must have a password, so the searches for its text below have something
    // to find.
    ASSERT_FALSE(before.unitKey.empty());
    QJsonObject json = shown(before.id);
    EXPECT_FALSE(json.contains(QStringLiteral("password")));
    // The key's text must appear nowhere in the shown document, not just under a password member.
    EXPECT_EQ(QJsonDocument(json).toJson().indexOf(QByteArray::fromStdString(before.unitKey)), -1);
    // XOR with kDeactivate flips that one bit, giving an edit whose JSON carries no password.
    json[QStringLiteral("flags")] = qint64(before.flags ^ kDeactivate);
    const Result r = apply(json);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(stored(before.id)->flags, before.flags ^ kDeactivate);
    EXPECT_EQ(stored(before.id)->unitKey, before.unitKey);
    // Neither output of apply may echo the password.
    EXPECT_EQ(r.out.find(before.unitKey), std::string::npos);
    EXPECT_EQ(r.err.find(before.unitKey), std::string::npos);

    // A JSON of the id and the password alone changes the password only.
    const sim::Profile now = *stored(before.id);
    const Result set = apply("{\"id\":" + QByteArray::number(before.id) + ",\"password\":\"Sub-5555\"}");
    EXPECT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.out, "edited profile " + std::to_string(before.id) + "\n");
    // expected starts from asEdited(now) because this edit also sends the firmware sections the
    // way the editor does.
    sim::Profile expected = asEdited(now);
    expected.unitKey = "Sub-5555";
    EXPECT_EQ(stored(before.id), expected);
}

// A create: from a hand-written bare object with only some members (the rest
// stay empty), from standard input, and from another profile's JSON with an
// id the server does not have.
TEST_F(UplctlProfileApply, CreatesAProfileWhenTheIdIsNoneOrUnknown)
{
    // A hand-written object with no id, so apply creates a profile. Members left out stay default
    // in the new profile, as expected shows below.
    QJsonObject app{{QStringLiteral("file"), QStringLiteral("Applications\\PumpCtrl\\PUMP_215.VSX")},
                    {QStringLiteral("name"), QStringLiteral("PumpCtrl")},
                    {QStringLiteral("version"), 215},
                    {QStringLiteral("flags"), 1}};
    // The window runs from 22:00 (79200) to 05:00 (18000). A start after the stop is accepted: the
    // window crosses midnight.
    QJsonObject json{{QStringLiteral("name"), QStringLiteral("Night pumps")},
                     {QStringLiteral("flags"), qint64(kApplication | kAppNoDowngrade | kDeactivate)},
                     {QStringLiteral("time_start"), 22 * 3600},
                     {QStringLiteral("time_stop"), 5 * 3600},
                     {QStringLiteral("app"), app}};
    std::size_t requests = profileRequests();
    Result r = apply(QJsonDocument(json).toJson());
    ASSERT_EQ(r.code, 0) << r.err;
    // The server chooses the new profile's id, so the profile is found by name and the output is
    // checked against that id.
    const sim::Profile night = storedNamed("Night pumps");
    EXPECT_EQ(r.out, "created profile " + std::to_string(night.id) + "\n");
    EXPECT_EQ(profileRequests(), requests + 1);
    // A default Profile with only the members the JSON gave, so any member that apply filled in on
    // its own would fail the comparison.
    sim::Profile expected;
    expected.id = night.id;
    expected.name = "Night pumps";
    expected.flags = kApplication | kAppNoDowngrade | kDeactivate;
    expected.timeStart = 22 * 3600;
    expected.timeStop = 5 * 3600;
    expected.app.flags = 1;
    expected.app.file = "Applications\\PumpCtrl\\PUMP_215.VSX";
    expected.app.name = "PumpCtrl";
    expected.app.version = 215;
    EXPECT_EQ(night, expected);

    // From standard input, as an array of one, with a device password.
    json[QStringLiteral("name")] = QStringLiteral("Day pumps");
    json[QStringLiteral("password")] = QStringLiteral("Day-1234");
    const QByteArray bytes = QJsonDocument(QJsonArray{json}).toJson();
    // in_ is the stream the fixture's run reads as standard input for "-". fmemopen reads bytes in
    // place, so bytes must outlive the run. in_ is then closed and reset to nullptr so no later
    // run reads a closed stream.
    in_ = fmemopen(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()), "r");
    ASSERT_NE(in_, nullptr);
    r = run({QStringLiteral("profile"), QStringLiteral("apply"), QStringLiteral("-")});
    std::fclose(in_);
    in_ = nullptr;
    ASSERT_EQ(r.code, 0) << r.err;
    const sim::Profile day = storedNamed("Day pumps");
    EXPECT_EQ(r.out, "created profile " + std::to_string(day.id) + "\n");
    EXPECT_EQ(day.unitKey, "Day-1234");
    // The password reaches the store but is not echoed in the output.
    EXPECT_EQ(r.out.find("Day-1234"), std::string::npos);

    // Another profile's JSON under an id nobody has and a new name: a copy.
    const sim::Profile rtu = storedNamed("Edge cores");
    QJsonObject copy = shown(rtu.id);
    // 999999 is an id the server does not have, so the copy is created under an id the server
    // picks, which is neither 999999 nor the original's.
    copy[QStringLiteral("id")] = 999999;
    copy[QStringLiteral("name")] = QStringLiteral("Edge cores (copy)");
    requests = profileRequests();
    r = apply(copy);
    ASSERT_EQ(r.code, 0) << r.err;
    const sim::Profile created = storedNamed("Edge cores (copy)");
    EXPECT_NE(created.id, 999999u);
    EXPECT_NE(created.id, rtu.id);
    EXPECT_EQ(r.out, "created profile " + std::to_string(created.id) + "\n");
    sim::Profile expectedCopy = rtu;
    expectedCopy.id = created.id;
    expectedCopy.name = "Edge cores (copy)";
    // Unlike asEdited, a create from this JSON keeps a section's versions when it has no file, and
    // clears only its target.
    for (sim::FirmwareSection *s : {&expectedCopy.system, &expectedCopy.runtime, &expectedCopy.monitor})
        if (s->file.empty())
            s->target = 0;
    EXPECT_EQ(created, expectedCopy);
    // The profile that was copied is left as it was.
    EXPECT_EQ(stored(rtu.id), rtu);
}

// The editor's checks in their order, each with its message: nothing is sent
// and the store stays as it was.
TEST_F(UplctlProfileApply, RefusesWhatTheEditorRefusesWithItsMessage)
{
    // Sets the bits in set, then clears those in clear, on the JSON's flags word; a bit named in
    // both ends up cleared.
    const auto flags = [](QJsonObject &o, quint32 set, quint32 clear) {
        o[QStringLiteral("flags")] = qint64((quint32(o[QStringLiteral("flags")].toInteger()) | set) & ~clear);
    };
    struct Case {
        const char *profile;
        std::function<void(QJsonObject &)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"Metering", [](QJsonObject &o) { o[QStringLiteral("name")] = QString(); },
         "Profile name: Please type a name for the profile"},
        {"Metering", [](QJsonObject &o) { o[QStringLiteral("name")] = QStringLiteral("Heating"); },
         "Profile name: A profile with this name already exsist"},
        {"Metering", [](QJsonObject &o) { o[QStringLiteral("name")] = QString(65, QLatin1Char('n')); },
         "Profile name: The profile name is too long"},
        {"Metering",
         [&](QJsonObject &o) {
             // kAppFromFile is cleared before the version is set to 30000, one past 29999, which
             // is the 299.99 of the message read in hundredths.
             flags(o, 0, kAppFromFile);
             section(o, "app", [](QJsonObject &a) { a[QStringLiteral("version")] = 30000; });
         },
         "Application version: The application version must be\nbetween 0.00 and 299.99"},
        {"Heating",
         [](QJsonObject &o) { section(o, "app", [](QJsonObject &a) { a[QStringLiteral("newer")] = 123456; }); },
         "Application - Only newer than: The version must be\nbetween 0.00 and 299.99"},
        {"Metering",
         [](QJsonObject &o) {
             section(o, "file",
                     [](QJsonObject &f) { f[QStringLiteral("source")] = QStringLiteral("Files\\config.json"); });
         },
         "Filename: The selected file must\nfollow the 8.3 format."},
        // Only the system limit typed: its runtime limit is still 0.00.00.
        {"Gateways",
         [](QJsonObject &o) {
             section(o, "system", [](QJsonObject &s) {
                 // The system limit is packed(1, 20, 0), but newer_runtime is 0, below the 1.00.00
                 // the message asks for.
                 s[QStringLiteral("newer_system")] = qint64(packed(1, 20, 0));
                 s[QStringLiteral("newer_runtime")] = 0;
             });
         },
         "System-firmware - Only newer than: The system runtime must be\nbetween 1.00.00 and 255.99.99"},
        {"Telemetry 3.10", [&](QJsonObject &o) { flags(o, 0, kApplication); },
         "Profile: The profile must contain either:\n   an application transfer\n   a firmware transfer\n   a file "
         "transfer\n   or a directory synch!"},
        {"Flow logging",
         [](QJsonObject &o) {
             // 23:58 (86280) to 00:02 (120) wraps past midnight: 86400 - 86280 + 120 = 240
             // seconds, four minutes, under the five required.
             o[QStringLiteral("time_start")] = 23 * 3600 + 58 * 60;
             o[QStringLiteral("time_stop")] = 2 * 60;
         },
         "Profile: The start and stop time must be at least 5 minutes apart!"},
        // A copy of a target's default, active, is a second default.
        {"Gateways",
         [&](QJsonObject &o) {
             // Without an id the JSON is a create, and the new name keeps the name checks from
             // refusing it. Setting kTargetDefault and clearing kDeactivate make it an active
             // default. newer_runtime gives the runtime limit that the Gateways case in the first
             // test shows is needed.
             o.remove(QStringLiteral("id"));
             o[QStringLiteral("name")] = QStringLiteral("Gateways 2");
             flags(o, kTargetDefault, kDeactivate);
             section(o, "system", [](QJsonObject &s) { s[QStringLiteral("newer_runtime")] = qint64(packed(2, 0, 0)); });
         },
         "Profile default target: A profile is already default for this target"},
        {"Metering", [](QJsonObject &o) { o[QStringLiteral("password")] = QString(21, QLatin1Char('p')); },
         "Password: The Password is too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The whole store is kept, so the checks show that a refusal changes no profile at all,
        // not just the edited one.
        const auto before = server_->profiles();
        QJsonObject json = shown(storedNamed(c.profile).id);
        c.edit(json);
        const std::size_t requests = profileRequests();
        const Result r = apply(json);
        EXPECT_EQ(r.code, 1);
        // The message makes up the whole of standard error, after the uplctl: prefix.
        EXPECT_EQ(r.err, "uplctl: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(profileRequests(), requests);
        EXPECT_EQ(server_->profiles(), before);
    }

    // A new profile with a name only: its name is taken as typed, and the
    // missing transfer is what is refused.
    const std::size_t requests = profileRequests();
    // No id, so this is a create. The name is new, so the first check to fail is the missing
    // transfer, and only the start of the message is compared.
    const Result r = apply(QByteArray("{\"name\":\"Draft\"}"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("uplctl: Profile: The profile must contain either:", 0), 0u) << r.err;
    EXPECT_EQ(profileRequests(), requests);
}

// JSON that is no profile, members unknown, of the wrong type or out of
// range, and edits the editor would silently turn into something else: the
// member is named and nothing is sent.
TEST_F(UplctlProfileApply, RefusesMalformedJsonNamingTheMember)
{
    const sim::Profile metering = storedNamed("Metering");
    const sim::Profile substation = storedNamed("Substation firmware");
    // Builds JSON with p's id plus the given members, so apply lays them over the stored profile;
    // over(metering, "") is just the id.
    const auto over = [](const sim::Profile &p, const QByteArray &members) {
        return "{\"id\":" + QByteArray::number(p.id) + (members.isEmpty() ? "" : "," + members) + "}";
    };
    struct Case {
        QByteArray json;
        std::string error;
    };
    // Numbers must be whole and within 0 to 4294967295, the range of 32 bits. time_start must be a
    // multiple of 60, and 86340 is 23:59, the last minute of a day. A nested member is named by
    // its path, as in app.verison.
    const Case cases[] = {
        {"{\"name\":", "not JSON: "},
        {"{\"name\":\"x\"}\n[1]", "at line 2, column 1"},
        {"[]", "the JSON holds 0 profiles; one is applied at a time"},
        {"[{},{}]", "the JSON holds 2 profiles; one is applied at a time"},
        {"[5]", "the array's element is not a profile object"},
        {"{\"nmae\":\"Metering\"}", ": nmae: unknown member"},
        {"{\"app\":{\"verison\":166}}", ": app.verison: unknown member"},
        {"{\"name\":5}", ": name: must be a text"},
        {"{\"flags\":\"8\"}", ": flags: must be a number"},
        {"{\"flags\":-1}", ": flags: must be a whole number from 0 to 4294967295"},
        {"{\"id\":4294967296}", ": id: must be a whole number from 0 to 4294967295"},
        {"{\"app\":{\"version\":1.5}}", ": app.version: must be a whole number"},
        {"{\"time_start\":100}", ": time_start: must be -1 (no time window) or whole minutes"},
        {"{\"time_stop\":86400}", ": time_stop: must be a whole number from -1 to 86340"},
        {"{\"folder\":{\"media\":2}}", ": folder.media: must be a whole number from 0 to 1"},
        {"{\"system\":[]}", ": system: must be an object"},
        {"{\"name\":\"a\\u0000b\"}", ": name: holds a NUL character"},
        {"{\"name\":\"\\ud800\"}", ": name: holds a lone UTF-16 surrogate"},
        {"{\"app\":{\"file\":\"\\ufeffA.VSX\"}}", ": app.file: begins with U+FEFF"},
        {"{\"name\":\"\xff\"}", "not JSON: "},
        // Laid over the server's profile.
        {over(metering, "\"time_start\":600"),
         ": time_start, time_stop: -1 (no time window) at both ends or at neither"},
        {over(metering, "\"flags\":" + QByteArray::number(metering.flags | 0x4000)), ": flags: unknown bits 0x4000"},
        // Allow downgrade in the section only: the editor takes it from the flags.
        {over(metering, "\"app\":{\"flags\":3}"), ": app.flags: bits 0x1 to 0x8 must agree with flags"},
        {over(substation, "\"system\":{\"flags\":0}"), ": system.flags: bits 0x1 to 0x8 must agree with flags"},
        // A text the editor does not count while its transfer is off.
        {over(metering, "\"folder\":{\"source\":\"" + QByteArray(191, 'f') + "\"}"),
         ": folder.source: longer than 190 bytes of UTF-8"},
        {over(metering, "\"file\":{\"dest\":\"" + QByteArray(61, 'd') + "\"}"),
         ": file.dest: longer than 60 bytes of UTF-8"},
    };
    // The error only has to contain the expected text, since parse errors carry more, and it must
    // begin with uplctl:.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.left(80).toStdString());
        const auto before = server_->profiles();
        const std::size_t requests = profileRequests();
        const Result r = apply(c.json);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("uplctl: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(profileRequests(), requests);
        EXPECT_EQ(server_->profiles(), before);
    }

    // A byte order mark before the JSON is no fault.
    const sim::Profile analyzers = storedNamed("Analyzers");
    // With only the id after the mark, the profile must come out unchanged.
    const Result marked = apply("\xEF\xBB\xBF{\"id\":" + QByteArray::number(analyzers.id) + "}");
    EXPECT_EQ(marked.code, 0) << marked.err;
    EXPECT_EQ(marked.out, "unchanged profile " + std::to_string(analyzers.id) + "\n");

    // A path with no file behind it gives exit 1, with the file's name in the message.
    const Result missing =
        run({QStringLiteral("profile"), QStringLiteral("apply"), home_.filePath(QStringLiteral("missing.json"))});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("missing.json"), std::string::npos) << missing.err;
}

// A limit that is no version while its option is off goes back to the
// server's value, as the editor puts it back; the command says so.
TEST_F(UplctlProfileApply, SaysWhenALimitGoesBackAsTheEditorPutsItBack)
{
    const sim::Profile metering = storedNamed("Metering");
    // The assertion message takes 0x400 as app's Only newer than option, which must be off here
    // for the limit to be put back.
    ASSERT_EQ(metering.flags & 0x400, 0u) << "Only newer than is off";
    QJsonObject json = shown(metering.id);
    // 123456 is no version the editor takes, as the refusal case for Heating in the test above
    // shows.
    section(json, "app", [](QJsonObject &a) { a[QStringLiteral("newer")] = 123456; });
    const std::size_t requests = profileRequests();
    const Result r = apply(json);
    EXPECT_EQ(r.code, 0) << r.err;
    // The command still succeeds: the warning goes to standard error, the limit keeps the server's
    // value, and nothing is sent.
    EXPECT_EQ(r.err, "uplctl: app.newer: 123456 is not a version the editor takes, and its option is off: it stays " +
                         std::to_string(metering.app.newer) + "\n");
    EXPECT_EQ(r.out, "unchanged profile " + std::to_string(metering.id) + "\n");
    EXPECT_EQ(profileRequests(), requests);
}

// The server's refusal is reported with the profiles window's text for the
// request (the codes of create and edit differ), exit code 3.
TEST_F(UplctlProfileApply, ReportsTheServersRefusalWithTheWindowsText)
{
    const sim::Profile heating = storedNamed("Heating");
    QJsonObject json = shown(heating.id);
    // The simulator refuses this application file, so apply ends with exit 3 and the store keeps
    // Heating as it was.
    section(json, "app", [](QJsonObject &a) { a[QStringLiteral("file")] = QStringLiteral("Applications\\NONE.VSX"); });
    Result r = apply(json);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "uplctl: Application file is missing or illegal!\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(stored(heating.id), heating);

    // The same JSON without an id becomes a create. The request differs, but the reported text
    // does not, and no profile of the new name appears.
    json.remove(QStringLiteral("id"));
    json[QStringLiteral("name")] = QStringLiteral("Heating without file");
    r = apply(json);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "uplctl: Application file is missing or illegal!\n");
    for (const sim::Profile &p : server_->profiles())
        EXPECT_NE(p.name, "Heating without file");
}

TEST_F(UplctlProfileApply, ALogonRefusedIsExitCodeTwoWithNothingSent)
{
    const sim::Profile metering = storedNamed("Metering");
    QJsonObject json = shown(metering.id);
    json[QStringLiteral("name")] = QStringLiteral("Metering east");
    // The simulator is set to refuse with "refuse 1" and set back before any EXPECT runs, so a
    // failed check cannot leave it refusing for later tests.
    ASSERT_EQ(server_->command("refuse 1").rfind("ok", 0), 0u);
    const Result r = apply(json);
    ASSERT_EQ(server_->command("refuse off").rfind("ok", 0), 0u);
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(r.err.empty());
    // Exit code 2 and some error text; the store keeps the old name, so nothing was sent.
    EXPECT_EQ(stored(metering.id), metering);
}

}  // namespace
}  // namespace upl::cli
