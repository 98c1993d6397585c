/*
 * Drives CUPLManagerDoc directly through its static library callbacks, feeding it hand-built
 * records and also raw byte buffers laid out at the library's packed offsets. Two message
 * recorders stand in for the profiles and devices windows and capture what the document posts. The
 * fixture gives each test a fresh temporary home, attaches the recorders in its constructor and
 * detaches them in its destructor. Together the tests pin down record decoding, column text
 * formatting, state classes, notifications, list sorting and filtering, log trimming and
 * numbering, and the bookmark file.
 */
#include "model/document.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace upl::model {
namespace {

using test::makeProfile;
using test::makeUnit;
using test::MessageRecorder;
using test::setField;
using Msg = MessageRecorder::Message;

// Message names compared against what the recorders captured; each recorded Msg is a name plus two
// parameters.
const std::string kProfileChanged = "GPRS_UPL_UWM_PROFILE_CHANGED";
const std::string kUpdateProfile = "GPRS_UPL_UWM_UPDATE_PROFILE";
const std::string kUpdateMux = "GPRS_UPL_UWM_UPDATE_MUX";

// 2024-05-01 14:03:09 in the tests' zone (summer time).
constexpr qint64 kMay1 = 1714564989;

class DocumentTest : public testing::Test {
protected:
    // home is declared before doc, so the directory exists by the time the document is constructed
    // with its path.
    DocumentTest() : doc(home.path())
    {
        doc.setProfilesWindow(&profilesWindow);
        doc.setDevicesWindow(&devicesWindow);
    }
    // Members are destroyed after this body runs, the recorders before the document. Detaching
    // them here means the document never holds pointers to recorders that are already gone.
    ~DocumentTest() override
    {
        doc.setProfilesWindow(nullptr);
        doc.setDevicesWindow(nullptr);
    }

    // Builds a record with makeUnit and passes it through the same static callback the library
    // calls, with the document as context.
    void device(const test::UnitFields &fields)
    {
        const uplUnit u = makeUnit(fields);
        CUPLManagerDoc::unitCallback(&doc, &u);
    }
    void profile(const uplProfile1 &p) { CUPLManagerDoc::profile1Callback(&doc, &p); }
    // Expects Found, so a missing device fails the test; in that case the returned info is
    // default-built.
    tdefUnitInfo info(quint32 serial)
    {
        tdefUnitInfo u;
        EXPECT_EQ(doc.deviceBySerial(serial, u), lookup_result::Found);
        return u;
    }
    // A window of 1 << 30 rows returns every visible serial in list order.
    std::vector<quint32> visible() { return doc.visibleSerials(0, 1 << 30); }

    QTemporaryDir home;
    CUPLManagerDoc doc;
    MessageRecorder profilesWindow;
    MessageRecorder devicesWindow;
};

// --- registration ------------------------------------------------------------

struct Registration {
    // Holds what each fake register function received. The fake lambdas capture nothing, so they
    // record into this global instead.
    std::vector<std::string> calls;
    void *logContext = nullptr;
    uplLogLineCallback line = nullptr;
    uplLogClearedCallback cleared = nullptr;
    const void *profileContext = nullptr;
    uplProfileCallback profile = nullptr;
    uplProfileDeletedCallback deleted = nullptr;
    uplProfileCallback profile1 = nullptr;
    void *unitContext = nullptr;
    uplUnitCallback unit = nullptr;
    uplUnitRemovedCallback removed = nullptr;
};
Registration g_registration;

TEST_F(DocumentTest, RegistersItsCallbacksInOrderAndTheyReachTheCaches)
{
    // Reset so that nothing from an earlier run is left in the global.
    g_registration = {};
    LibraryRegistrar fake;
    fake.registerLog = [](void *c, uplLogLineCallback l, uplLogClearedCallback cl) {
        g_registration.calls.push_back("log");
        g_registration.logContext = c;
        g_registration.line = l;
        g_registration.cleared = cl;
    };
    fake.registerProfile = [](const void *c, uplProfileCallback p, uplProfileDeletedCallback d) {
        g_registration.calls.push_back("profile");
        g_registration.profileContext = c;
        g_registration.profile = p;
        g_registration.deleted = d;
    };
    fake.registerProfile1 = [](uplProfileCallback p) {
        g_registration.calls.push_back("profile1");
        g_registration.profile1 = p;
    };
    fake.registerUnit = [](void *c, uplUnitCallback u, uplUnitRemovedCallback r) {
        g_registration.calls.push_back("unit");
        g_registration.unitContext = c;
        g_registration.unit = u;
        g_registration.removed = r;
    };
    doc.registerCallbacks(fake);
    // Takes a snapshot, so the checks below read exactly what registration produced.
    const Registration r = g_registration;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"log", "profile", "profile1", "unit"}));
    EXPECT_EQ(r.logContext, &doc);
    EXPECT_EQ(r.profileContext, &doc);
    EXPECT_EQ(r.unitContext, &doc);
    // The short profile callback is registered as null; only the extended profile1 callback feeds
    // the cache.
    EXPECT_EQ(r.profile, nullptr);  // short records are not wanted
    ASSERT_TRUE(r.line && r.cleared && r.deleted && r.profile1 && r.unit && r.removed);

    r.line(r.logContext, kMay1, "first");
    EXPECT_EQ(doc.logCount(), 1u);
    r.cleared(r.logContext);
    EXPECT_EQ(doc.logCount(), 0u);

    const uplProfile1 p = makeProfile(7, "Seven");
    r.profile1(r.profileContext, &p);
    EXPECT_EQ(doc.profileCount(), 1u);
    r.deleted(r.profileContext, 7);
    EXPECT_EQ(doc.profileCount(), 0u);

    const uplUnit u = makeUnit({.serial = 123456789});
    r.unit(r.unitContext, &u);
    // flushDevices is called before each count, so the count reflects the unit callbacks just
    // made.
    doc.flushDevices();
    EXPECT_EQ(doc.deviceCount(), 1u);
    r.removed(r.unitContext, 123456789);
    doc.flushDevices();
    EXPECT_EQ(doc.deviceCount(), 0u);

    // Null records and texts are ignored rather than read.
    r.unit(r.unitContext, nullptr);
    r.profile1(r.profileContext, nullptr);
    r.line(r.logContext, 1, nullptr);
    doc.flushDevices();
    EXPECT_EQ(doc.deviceCount(), 0u);
    EXPECT_EQ(doc.profileCount(), 0u);
    // The null text still adds a line whose text is not read. Rows 0 to 0 inclusive return that
    // one line even though the log was empty after the clear.
    EXPECT_EQ(doc.logTexts(0, 0).size(), 1);
}

// --- records at the library boundary ----------------------------------------

template <typename T>
void put(std::vector<unsigned char> &bytes, std::size_t offset, T value)
{
    // Writes the raw bytes of the value at any offset in native byte order. The device record is
    // packed, so fields such as the flags at offset 29 are unaligned.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void putText(std::vector<unsigned char> &bytes, std::size_t offset, const char *text)
{
    // Copies the text without a terminator; the buffer is zero-filled, so the next byte ends it.
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

TEST_F(DocumentTest, ReadsTheDeviceRecordAtItsOffsetsWithSignedBytesAndHalfWords)
{
    // A 178-byte device record. The password occupies offsets 8 to 28, which puts the flags at 29
    // and shows the record has no padding.
    std::vector<unsigned char> bytes(178, 0);
    put<quint32>(bytes, 0, 123456789);  // serial
    put<quint32>(bytes, 4, 0);          // profile
    putText(bytes, 8, "pw\xC3\xA9");    // password (UTF-8)
    put<quint32>(bytes, 29, UPL_UNIT_FLAG_DEACTIVATED);  // flags: deactivated
    putText(bytes, 33, "App");          // application name
    // 0xFFFF read as a signed half-word is -1. Likewise, byte 0xFE becomes progress -2 and byte
    // 0xFF becomes hub -1, which shows no hub text.
    put<quint16>(bytes, 49, 0xFFFF);    // application version -1
    put<quint16>(bytes, 51, 250);       // target
    put<quint32>(bytes, 53, 0x010203);  // system
    put<quint32>(bytes, 57, 0x020304);  // runtime
    put<quint32>(bytes, 61, 0x030405);  // monitor
    bytes[65] = 0xFE;                   // progress -2
    bytes[66] = 0xFF;                   // hub 255: none
    put<quint16>(bytes, 67, 0xFFFF);    // status -1
    put<qint64>(bytes, 69, kMay1);      // time
    putText(bytes, 77, "note");         // comment
    CUPLManagerDoc::unitCallback(&doc, reinterpret_cast<const uplUnit *>(bytes.data()));

    const tdefUnitInfo u = info(123456789);
    EXPECT_EQ(u.password, QStringLiteral("pw\u00e9"));
    EXPECT_EQ(u.flags, UPL_UNIT_FLAG_DEACTIVATED);
    EXPECT_EQ(u.appName, "App");
    EXPECT_EQ(u.appVersion, -1);
    EXPECT_EQ(u.target, 250);
    EXPECT_EQ(u.systemVersion, 0x010203u);
    EXPECT_EQ(u.runtimeVersion, 0x020304u);
    EXPECT_EQ(u.monitorVersion, 0x030405u);
    EXPECT_EQ(u.progress, -2);
    EXPECT_EQ(u.hubIndex, -1);
    EXPECT_EQ(u.status, -1);
    EXPECT_EQ(u.statusTime, kMay1);
    EXPECT_EQ(u.comment, "note");
    // The deactivated flag alone gives state class 1.
    EXPECT_EQ(u.stateClass, 1);
    // Columns are serial, profile, application name, application version, target, system, runtime,
    // monitor, status, hub, progress and comment. Version 0x010203 prints one byte per part as
    // 1.02.03. An unknown target or status prints as "Unknown, n". Application version -1 and hub
    // -1 print as empty.
    EXPECT_EQ(u.texts,
              (std::array<QString, 12>{"123456789", "", "App", "", "Unknown, 250", "1.02.03", "2.03.04", "3.04.05",
                                       "Unknown, -1", "", "-2", "note"}));
}

TEST_F(DocumentTest, ReadsTheExtendedProfileRecordAtItsOffsets)
{
    // A 1461-byte extended profile record; RecordSize at offset 0 is left zero here. The three
    // firmware blocks start at 358, 585 and 812, 227 bytes apart, and each File field sits 36
    // bytes into its block, for example 358 + 36 = 394.
    std::vector<unsigned char> bytes(1461, 0);
    put<quint32>(bytes, 4, 42);                // ID
    putText(bytes, 8, "Caf\xC3\xA9");          // Name
    putText(bytes, 73, "key");                 // UnitKey
    put<quint32>(bytes, 94, 0x8 | 0x80);       // Flags: application, file
    put<qint32>(bytes, 98, 3600);              // TimeStart
    put<qint32>(bytes, 102, 45000);            // TimeStop
    putText(bytes, 106, "src\\f.bin");         // file source
    putText(bytes, 297, "f.bin");              // file dest
    put<quint32>(bytes, 358, 1);               // system Flags
    put<quint32>(bytes, 362, 250);             // system Target
    put<quint32>(bytes, 366, 0x010203);        // system System
    put<quint32>(bytes, 370, 0x040506);        // system Runtime
    put<quint32>(bytes, 374, 0x070809);        // system Monitor
    put<quint32>(bytes, 378, 11);              // newer system
    put<quint32>(bytes, 382, 12);              // newer runtime
    put<quint32>(bytes, 386, 13);              // older system
    put<quint32>(bytes, 390, 14);              // older runtime
    putText(bytes, 394, "fw\\sys.bin");        // system File
    putText(bytes, 585 + 36, "fw\\rt.bin");    // runtime File
    putText(bytes, 812 + 36, "fw\\mon.bin");   // monitor File
    put<quint32>(bytes, 1039, 0x5);            // app Flags
    put<quint32>(bytes, 1043, 100);            // app newer
    put<quint32>(bytes, 1047, 300);            // app older
    put<quint32>(bytes, 1051, 166);            // app Version
    putText(bytes, 1055, "apps\\a.bin");       // app File
    putText(bytes, 1246, "Meter");             // app Name
    put<quint32>(bytes, 1262, 1);              // folder Flags
    put<quint32>(bytes, 1266, 1);              // folder media
    putText(bytes, 1270, "dirs\\d");           // folder source
    CUPLManagerDoc::profile1Callback(&doc, bytes.data());

    tdefProfile p;
    ASSERT_EQ(doc.profileById(42, p), lookup_result::Found);
    EXPECT_EQ(p.id, 42u);
    EXPECT_EQ(p.name, QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(p.unitKey, "key");
    // 0x8 | 0x80 gives 0x88.
    EXPECT_EQ(p.flags, 0x88u);
    EXPECT_EQ(p.timeStart, 3600);
    EXPECT_EQ(p.timeStop, 45000);
    EXPECT_EQ(p.fileSource, "src\\f.bin");
    EXPECT_EQ(p.fileDest, "f.bin");
    EXPECT_EQ(p.system, (FirmwareSection{"fw\\sys.bin", 1, 250, 0x010203, 0x040506, 0x070809, 11, 12, 13, 14}));
    EXPECT_EQ(p.runtime.file, "fw\\rt.bin");
    EXPECT_EQ(p.monitor.file, "fw\\mon.bin");
    EXPECT_EQ(p.appFlags, 5u);
    EXPECT_EQ(p.appNewer, 100u);
    EXPECT_EQ(p.appOlder, 300u);
    EXPECT_EQ(p.appVersion, 166u);
    EXPECT_EQ(p.appFile, "apps\\a.bin");
    EXPECT_EQ(p.appName, "Meter");
    EXPECT_EQ(p.folderFlags, 1u);
    EXPECT_EQ(p.folderMedia, 1u);
    EXPECT_EQ(p.folderSource, "dirs\\d");
    // Only the system block is enabled, so all three versions come from it, including runtime
    // 4.05.06. The application flag lets version 166 print as 1.66. Transfers list File and Sync.
    // TimeStart 3600 s prints as 1:00 and TimeStop 45000 s as 12:30.
    EXPECT_EQ(p.texts, (std::array<QString, 12>{QStringLiteral("Caf\u00e9"), "Meter", "1.66", "Unknown, 250",
                                                 "1.02.03", "4.05.06", "7.08.09", "File, Sync", "1:00", "12:30",
                                                 "", ""}));
}

TEST_F(DocumentTest, ProfileTextsFollowTheEnabledTransfers)
{
    // Each case starts from a fresh makeProfile under a new id, so no case sees another's fields.
    struct Case {
        const char *name;
        void (*setup)(uplProfile1 &);
        std::array<QString, 12> texts;
    };
    const Case cases[] = {
        {"nothing enabled", [](uplProfile1 &) {}, {"P"}},
        {"application without its flag shows no version",
         [](uplProfile1 &p) {
             setField(p.app.Name, "App");
             p.app.Version = 205;
         },
         {"P"}},
        {"only the runtime block: its target and runtime version",
         [](uplProfile1 &p) {
             // Only the runtime block is enabled; its target is shown and only its runtime version
             // is taken, so the system and monitor columns stay empty.
             p.runtime = {1, 202, 0x010101, 0x020202, 0x030303, 0, 0, 0, 0, {}};
         },
         {"P", "", "", "TARVO X202", "", "2.02.02", ""}},
        {"monitor over system, runtime over both",
         [](uplProfile1 &p) {
             p.system = {1, 250, 0x010000, 0x020000, 0x030000, 0, 0, 0, 0, {}};
             // The system block supplies the target and the system and runtime versions, but the
             // enabled monitor block's target 300 replaces target 250 and its monitor version
             // 9.00.00 is added.
             p.monitor = {1, 300, 0, 0, 0x090000, 0, 0, 0, 0, {}};
         },
         {"P", "", "", "TARVO N300", "1.00.00", "2.00.00", "9.00.00"}},
        {"disabled blocks count for nothing",
         [](uplProfile1 &p) {
             p.system = {0, 250, 0x010000, 0, 0, 0, 0, 0, 0, {}};
             // Flags 0 and 2 both leave a block disabled, so only the low bit enables it.
             p.runtime = {2, 250, 0, 0x010000, 0, 0, 0, 0, 0, {}};
         },
         {"P"}},
        {"two-number target", [](uplProfile1 &p) { p.system = {1, 102, 166, 0, 0, 0, 0, 0, 0, {}}; },
         {"P", "", "", "TARVO L102", "1.66"}},
        {"folder only", [](uplProfile1 &p) { p.folder.Flags = 1; }, {"P", "", "", "", "", "", "", "Sync"}},
        {"window from midnight to 23:59",
         [](uplProfile1 &p) {
             p.TimeStart = 0;
             // 86340 s is 23 h 59 min, which prints as 23:59; 0 prints as 0:00.
             p.TimeStop = 86340;
         },
         {"P", "", "", "", "", "", "", "", "0:00", "23:59"}},
    };
    quint32 id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uplProfile1 p = makeProfile(id, "P");
        c.setup(p);
        profile(p);
        tdefProfile stored;
        ASSERT_EQ(doc.profileById(id, stored), lookup_result::Found);
        EXPECT_EQ(stored.texts, c.texts);
        ++id;
    }
}

// --- profile notifications -------------------------------------------------

TEST_F(DocumentTest, PostsProfileMessagesForNewRenamedAndDeletedProfilesAndClearAll)
{
    profile(makeProfile(5, "Five"));
    // A new profile posts a change to the profiles window and an update to the devices window with
    // parameters 1 and the profile id. A rename sends 3 with the id, a deletion 2 with the id, and
    // clear all 2 with 0.
    EXPECT_EQ(profilesWindow.take(), (std::vector<Msg>{{kProfileChanged, 0, 0}}));
    EXPECT_EQ(devicesWindow.take(), (std::vector<Msg>{{kUpdateProfile, 1, 5}}));

    profile(makeProfile(5, "Five", UPL_PROFILE_FLAG_DEACTIVATED));  // same name: an update only
    EXPECT_EQ(profilesWindow.take(), (std::vector<Msg>{{kProfileChanged, 0, 0}}));
    EXPECT_TRUE(devicesWindow.take().empty());

    profile(makeProfile(5, "five"));  // names are case-sensitive
    EXPECT_EQ(profilesWindow.take(), (std::vector<Msg>{{kProfileChanged, 0, 0}}));
    EXPECT_EQ(devicesWindow.take(), (std::vector<Msg>{{kUpdateProfile, 3, 5}}));

    // An unknown id posts nothing, so the following take holds only the messages for the deletion
    // of profile 5.
    CUPLManagerDoc::profileDeletedCallback(&doc, 9);  // unknown: nothing
    CUPLManagerDoc::profileDeletedCallback(&doc, 5);
    EXPECT_EQ(profilesWindow.take(), (std::vector<Msg>{{kProfileChanged, 0, 0}}));
    EXPECT_EQ(devicesWindow.take(), (std::vector<Msg>{{kUpdateProfile, 2, 5}}));
    EXPECT_EQ(doc.profileCount(), 0u);

    doc.clearAll();
    EXPECT_EQ(profilesWindow.take(), (std::vector<Msg>{{kProfileChanged, 0, 0}}));
    EXPECT_EQ(devicesWindow.take(), (std::vector<Msg>{{kUpdateProfile, 2, 0}}));

    doc.addHubNames({"HUB1"});
    EXPECT_EQ(devicesWindow.take(), (std::vector<Msg>{{kUpdateMux, 0, 0}}));
}

TEST_F(DocumentTest, PostsNothingWithoutWindows)
{
    // With both windows detached nothing is posted, so the recorders stay empty.
    doc.setProfilesWindow(nullptr);
    doc.setDevicesWindow(nullptr);
    profile(makeProfile(5, "Five"));
    profile(makeProfile(5, "Renamed"));
    doc.clearAll();
    EXPECT_TRUE(profilesWindow.take().empty());
    EXPECT_TRUE(devicesWindow.take().empty());
}

TEST_F(DocumentTest, MessagesAreQueuedNeverDeliveredOnTheCallingThread)
{
    profile(makeProfile(5, "Five"));
    // Nothing has reached the window before its event loop runs.
    EXPECT_EQ(profilesWindow.take().size(), 1u);
}

TEST_F(DocumentTest, RenameUpdatesTheProfileTextOfItsDevicesAndTheirOrder)
{
    profile(makeProfile(1, "Alpha"));
    profile(makeProfile(2, "Beta"));
    device({.serial = 100000003, .profile = 1});
    device({.serial = 100000002, .profile = 2});
    device({.serial = 100000001, .profile = 1});
    device({.serial = 100000004, .profile = 3});  // its profile is unknown
    // Sorts by profile text. The unknown profile's empty text puts 100000004 first, and devices
    // with equal texts follow in serial order.
    ASSERT_TRUE(doc.setSortColumn(device_column::Profile));
    EXPECT_EQ(visible(), (std::vector<quint32>{100000004, 100000001, 100000003, 100000002}));
    EXPECT_EQ(doc.longestText(device_column::Profile), "Alpha");
    devicesWindow.take();

    // The rename moves the profile-1 devices after "Beta", and the longest text is recomputed.
    profile(makeProfile(1, "Zulu Long"));
    EXPECT_EQ(devicesWindow.take(), (std::vector<Msg>{{kUpdateProfile, 3, 1}}));
    EXPECT_EQ(info(100000001).texts[1], "Zulu Long");
    EXPECT_EQ(info(100000003).texts[1], "Zulu Long");
    EXPECT_EQ(info(100000002).texts[1], "Beta");
    EXPECT_EQ(visible(), (std::vector<quint32>{100000004, 100000002, 100000001, 100000003}));
    EXPECT_EQ(doc.longestText(device_column::Profile), "Zulu Long");

    // The longest profile text is taken again from the visible devices only.
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Profile, 2));
    profile(makeProfile(1, "Z"));
    EXPECT_EQ(doc.longestText(device_column::Profile), "Beta");

    // A deleted profile leaves its name on its devices.
    CUPLManagerDoc::profileDeletedCallback(&doc, 1);
    EXPECT_EQ(info(100000001).texts[1], "Z");
    // An update of a device of an unknown profile keeps its profile text.
    device({.serial = 100000001, .profile = 1, .status = 5});
    EXPECT_EQ(info(100000001).texts[1], "Z");
}

TEST_F(DocumentTest, RenamedNameReachesTheDevicesAsUtf8)
{
    profile(makeProfile(1, "Plain"));
    device({.serial = 100000001, .profile = 1});
    // The name bytes are decoded as UTF-8 before they reach the device texts.
    profile(makeProfile(1, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));
    EXPECT_EQ(info(100000001).texts[1], QStringLiteral("Gr\u00fc\u00dfe \u20ac"));
}

// --- devices ---------------------------------------------------------------

TEST_F(DocumentTest, DeviceTextsAndStateClass)
{
    // Hub names are indexed from 0, so hub 1 shows the second name and hub 2 is past the end and
    // shows nothing.
    doc.addHubNames({"HUB1", "HUB2"});
    profile(makeProfile(1, "Active"));
    profile(makeProfile(2, "Off", UPL_PROFILE_FLAG_DEACTIVATED));
    struct Case {
        const char *name;
        test::UnitFields fields;
        qint32 stateClass;
        std::array<QString, 12> texts;
    };
    // State class 3 is active and up to date, 2 is active with another status, and 1 means the
    // device or its profile is deactivated. Progress text appears only for status 2; otherwise it
    // is empty.
    const Case cases[] = {
        {"up to date with time, on a hub",
         {.serial = 201000001,
          .profile = 1,
          .appName = "Meter",
          .appVersion = 166,
          .target = 201,
          .system = 501,
          .status = 2,
          .time = kMay1,
          .progress = 100,
          .hub = 1,
          .comment = "roof"},
         3,
         {"201000001", "Active", "Meter", "1.66", "TARVO X201", "5.01", "", "",
          "Device up to date (2024.05.01, 14:03:09)", "HUB2", "100", "roof"}},
        {"active, not up to date: no progress text, no hub",
         {.serial = 12345678,
          .profile = 1,
          .appVersion = 5,
          .target = 250,
          .runtime = 0x0A0B0C,
          .status = 5,
          .time = kMay1,
          .progress = 40},
         2,
         {"12345678", "Active", "", "0.05", "Unknown, 250", "", "10.11.12", "", "Transfer pending", "", "", ""}},
        {"deactivated device",
         {.serial = 100000001, .profile = 1, .status = 2, .flags = UPL_UNIT_FLAG_DEACTIVATED},
         1,
         {"100000001", "Active", "", "", "", "", "", "", "Device up to date", "", "0", ""}},
        {"deactivated profile",
         {.serial = 100000002, .profile = 2, .status = 2},
         1,
         {"100000002", "Off", "", "", "", "", "", "", "Device up to date", "", "0", ""}},
        {"unknown profile counts as active, hub beyond the list",
         {.serial = 100000003, .profile = 77, .status = 2, .hub = 2},
         3,
         {"100000003", "", "", "", "", "", "", "", "Device up to date", "", "0", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device(c.fields);
        const tdefUnitInfo u = info(c.fields.serial);
        EXPECT_EQ(u.stateClass, c.stateClass);
        EXPECT_EQ(u.texts, c.texts);
        // A device's first arrival never counts as a change.
        EXPECT_EQ(u.changed, 0);
    }
    tdefUnitInfo none;
    EXPECT_EQ(doc.deviceBySerial(999999999, none), lookup_result::Unknown);
    qint32 status = 0;
    EXPECT_EQ(doc.deviceStatusBySerial(12345678, status), lookup_result::Found);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(doc.deviceStatusBySerial(999999999, status), lookup_result::Unknown);
}

TEST_F(DocumentTest, StateFollowsTheProfilesCurrentDeactivateFlag)
{
    // Three devices that came before their profiles; the list shows the
    // inactive ones (state filter 2), sorted by the state column.
    device({.serial = 100000001, .profile = 5, .status = 2, .progress = 100});
    device({.serial = 100000002, .profile = 5, .status = 5, .progress = 40});
    device({.serial = 100000003, .profile = 6, .status = 2});
    ASSERT_TRUE(doc.setFilter(DeviceFilter::State, 2));
    ASSERT_TRUE(doc.setSortColumn(device_column::State));
    // Reading the changed flag clears it, so the final check sees only changes made by the steps.
    doc.changedCheck({100000001});

    const auto deactivated = [](quint32 id, const char *name) {
        return makeProfile(id, name, UPL_PROFILE_FLAG_DEACTIVATED);
    };
    // Steps apply cumulatively. Each one lists the expected class of the three devices, the rows
    // the inactive filter leaves, the profile text of the profile-5 devices and the progress text
    // of 100000002.
    const struct {
        const char *name;
        std::function<void()> step;
        std::array<qint32, 3> stateClasses;
        std::vector<quint32> inactiveRows;
        QString profileText;   // of the devices of profile 5
        QString progressText;  // of 100000002 (none while it waits for a transfer)
    } steps[] = {
        {"no profile yet: active", [] {}, {3, 2, 3}, {}, "", ""},
        {"the profile arrives deactivated",
         [&] { profile(deactivated(5, "Five")); },
         {1, 1, 3},
         {100000001, 100000002},
         "Five",
         "40"},
        {"its other profile arrives active",
         [&] { profile(makeProfile(6, "Six")); },
         {1, 1, 3},
         {100000001, 100000002},
         "Five",
         "40"},
        {"the profile is activated", [&] { profile(makeProfile(5, "Five")); }, {3, 2, 3}, {}, "Five", ""},
        {"deactivated again, renamed",
         [&] { profile(deactivated(5, "Five off")); },
         {1, 1, 3},
         {100000001, 100000002},
         "Five off",
         "40"},
        {"the deactivated profile is deleted",
         [&] { CUPLManagerDoc::profileDeletedCallback(&doc, 5); },
         {3, 2, 3},
         {},
         "Five off",
         ""},
        {"a device update reads the same",
         [&] {
             profile(deactivated(6, "Six"));
             device({.serial = 100000003, .profile = 6, .status = 2, .comment = "new"});
         },
         {3, 2, 1},
         {100000003},
         "Five off",
         ""},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        // Deleting a deactivated profile makes its devices active again, yet they keep its last
        // name.
        s.step();
        const std::array<qint32, 3> classes{info(100000001).stateClass, info(100000002).stateClass,
                                            info(100000003).stateClass};
        EXPECT_EQ(classes, s.stateClasses);
        EXPECT_EQ(visible(), s.inactiveRows);
        EXPECT_EQ(info(100000001).texts[1], s.profileText);
        // Status 5 shows progress "40" only while the device is inactive; once active it shows
        // none.
        EXPECT_EQ(info(100000002).texts[10], s.progressText);
    }
    // A device whose state image changed counts as changed for the window.
    EXPECT_TRUE(doc.changedCheck({100000001}));

    // Sorting by state follows too.
    ASSERT_TRUE(doc.setFilter(DeviceFilter::State, -1));
    // Unfiltered and sorted by state ascending: all three devices are class 1, so they fall back
    // to serial order. Activating profile 5 gives classes 3, 2 and 1, which reverses the order.
    profile(deactivated(5, "Five"));
    EXPECT_EQ(visible(), (std::vector<quint32>{100000001, 100000002, 100000003}));
    profile(makeProfile(5, "Five"));
    EXPECT_EQ(visible(), (std::vector<quint32>{100000003, 100000002, 100000001}));
}

TEST_F(DocumentTest, MonitorOnlyUpdateChangesTextsAndFlagButNotTheList)
{
    device({.serial = 100000001, .target = 250, .monitor = 0x010000, .status = 5});
    device({.serial = 100000002, .target = 250, .monitor = 0x020000, .status = 5});
    // Initial arrivals are not changes, so nothing is reported yet.
    ASSERT_FALSE(doc.changedCheck({100000001, 100000002}));
    const auto before = visible();

    // Only the monitor changes. The text and the changed flag update, but the default serial order
    // and the membership of the list stay the same.
    device({.serial = 100000001, .target = 250, .monitor = 0x030000, .status = 5});
    EXPECT_EQ(info(100000001).texts[7], "3.00.00");
    EXPECT_EQ(info(100000001).changed, 1);
    EXPECT_EQ(visible(), before);
    EXPECT_TRUE(doc.changedCheck({100000001}));
    EXPECT_EQ(info(100000001).changed, 0);
    EXPECT_FALSE(doc.changedCheck({100000001, 100000002}));
}

// The list always shows what its filters and sort order say about the
// devices as they are now, also for fields that do not count as a change of
// the device (monitor version, hub, status time).
TEST_F(DocumentTest, ListFollowsFieldsThatDoNotCountAsChange)
{
    device({.serial = 100000001, .target = 250, .monitor = 0x010000});
    device({.serial = 100000002, .target = 250, .monitor = 0x020000});
    // Sorted by monitor version, 0x030000 moves device 100000001 behind 0x020000.
    ASSERT_TRUE(doc.setSortColumn(device_column::Monitor));
    EXPECT_EQ(visible(), (std::vector<quint32>{100000001, 100000002}));
    device({.serial = 100000001, .target = 250, .monitor = 0x030000});
    EXPECT_EQ(visible(), (std::vector<quint32>{100000002, 100000001}));

    ASSERT_TRUE(doc.setFilter(DeviceFilter::Monitor, qint32(0x80020000)));
    EXPECT_EQ(visible(), (std::vector<quint32>{100000002}));
    // The filter drops the device after its monitor update, even though a monitor change does not
    // mark the device as changed.
    device({.serial = 100000002, .target = 250, .monitor = 0x040000});
    EXPECT_TRUE(visible().empty());
    EXPECT_EQ(doc.visibleCount(), 0u);
}

TEST_F(DocumentTest, DeletedDeviceLeavesMapListAndCounts)
{
    device({.serial = 100000001, .appVersion = 100});
    device({.serial = 100000002, .appVersion = 200});
    // distinctValues gathers the drop-down values per column; removing the device removes its 200.
    DistinctValues values;
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, values));
    CUPLManagerDoc::unitRemovedCallback(&doc, 100000002);
    CUPLManagerDoc::unitRemovedCallback(&doc, 100000009);  // unknown: nothing
    EXPECT_EQ(doc.deviceCount(), 1u);
    EXPECT_EQ(visible(), (std::vector<quint32>{100000001}));
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, values));
    EXPECT_EQ(values.numbers, (std::vector<qint32>{100}));
    // The serial comes back as a new device.
    device({.serial = 100000002, .appVersion = 200});
    EXPECT_EQ(visible(), (std::vector<quint32>{100000001, 100000002}));
    // The returning serial is treated as a new arrival, so it is not flagged as changed.
    EXPECT_EQ(info(100000002).changed, 0);
}

TEST_F(DocumentTest, ClearAllEmptiesTheCachesAndKeepsSettingsAndBookmarks)
{
    doc.addHubNames({"HUB1"});
    profile(makeProfile(1, "P"));
    device({.serial = 100000001, .profile = 1, .appName = "App", .appVersion = 100, .hub = 0});
    device({.serial = 100000002, .profile = 1, .appVersion = 300});
    doc.addLogLine(kMay1, "line");
    ASSERT_EQ(doc.setBookmark(100000001, 1, {}), 1);
    ASSERT_TRUE(doc.setSortColumn(device_column::AppVersion));
    // Selecting the same column again switches the direction to 0, which clear all keeps.
    ASSERT_TRUE(doc.setSortColumn(device_column::AppVersion));
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Status, 0));
    DistinctValues values;
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, values));
    ASSERT_TRUE(doc.distinctValues(device_column::AppName, values));

    doc.clearAll();
    EXPECT_EQ(doc.profileCount(), 0u);
    EXPECT_EQ(doc.deviceCount(), 0u);
    EXPECT_EQ(doc.visibleCount(), 0u);
    EXPECT_TRUE(visible().empty());
    EXPECT_EQ(doc.logCount(), 0u);
    EXPECT_EQ(doc.hubName(0), "");
    // The longest text of every column is reset by clear all.
    for (int column = 0; column < device_column::Count; ++column)
        EXPECT_EQ(doc.longestText(column), "") << column;
    EXPECT_EQ(doc.sortColumn(), device_column::AppVersion);
    EXPECT_EQ(doc.sortDirection(), 0);
    EXPECT_EQ(doc.filter(DeviceFilter::Status), 0);
    EXPECT_EQ(doc.bookmarkState(100000001), 1u);

    // The drop-down values of the dropped devices are gone, and the windows
    // are told so; loading the same devices again counts them once.
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, values));
    EXPECT_TRUE(values.numbers.empty());
    ASSERT_TRUE(doc.distinctValues(device_column::AppName, values));
    EXPECT_TRUE(values.texts.empty());
    device({.serial = 100000001, .appVersion = 100});
    // The reloaded device takes its bookmark from the store, which clear all kept.
    EXPECT_EQ(info(100000001).bookmark, 1);
    CUPLManagerDoc::unitRemovedCallback(&doc, 100000001);
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, values));
    // After the reload and the removal no value is left, so the reload counted 100 once.
    EXPECT_TRUE(values.numbers.empty());
}

TEST_F(DocumentTest, HubNamesAppendAndIndexSafely)
{
    doc.addHubNames({"A", "B"});
    doc.addHubNames({"C"});
    EXPECT_EQ(doc.hubName(0), "A");
    EXPECT_EQ(doc.hubName(2), "C");
    EXPECT_EQ(doc.hubName(3), "");
    // Indexes outside the list on either side return an empty name.
    EXPECT_EQ(doc.hubName(-1), "");
    device({.serial = 100000001, .hub = 2});
    EXPECT_EQ(info(100000001).texts[9], "C");
}

// --- profiles for the windows ---------------------------------------------

TEST_F(DocumentTest, ProfileLookups)
{
    uplProfile1 def = makeProfile(1, "Default 250", 0x40);
    def.system.Target = 250;
    profile(def);
    uplProfile1 off = makeProfile(2, "Default 300 off", UPL_PROFILE_FLAG_TARGET_DEFAULT | UPL_PROFILE_FLAG_DEACTIVATED);
    off.system.Target = 300;
    profile(off);
    profile(makeProfile(3, "Plain"));

    // Matches only an active profile whose default flag is set and whose system target equals the
    // argument.
    EXPECT_TRUE(doc.findDefaultProfile(250));
    EXPECT_FALSE(doc.findDefaultProfile(300));  // deactivated
    EXPECT_FALSE(doc.findDefaultProfile(0));    // "Plain" is no default
    EXPECT_TRUE(doc.findProfileByName("Plain"));
    EXPECT_FALSE(doc.findProfileByName("plain"));

    quint32 flags = 0;
    EXPECT_EQ(doc.profileFlagsById(2, flags), lookup_result::Found);
    // 0x44 is the default-target and deactivated flags set on profile 2.
    EXPECT_EQ(flags, 0x44u);
    EXPECT_EQ(doc.profileFlagsById(9, flags), lookup_result::Unknown);
    QString name;
    EXPECT_EQ(doc.profileNameById(3, name), lookup_result::Found);
    EXPECT_EQ(name, "Plain");
    EXPECT_EQ(doc.profileNameById(9, name), lookup_result::Unknown);
    tdefProfile p;
    EXPECT_EQ(doc.profileById(9, p), lookup_result::Unknown);
    // Ids come back in ascending order.
    EXPECT_EQ(doc.profileIds(), (std::vector<quint32>{1, 2, 3}));
    const auto all = doc.allProfiles();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].name, "Plain");

    EXPECT_EQ(doc.profileSortColumn(), 0);
    EXPECT_EQ(doc.profileSortDirection(), 1);
    // The profile sort starts at column 0, direction 1, and repeating a column toggles the
    // direction. A new column starts at 1, so column 4 twice ends at 0. Columns 10 and -1 are
    // ignored while 9 is accepted, so the valid range is 0 to 9.
    doc.setProfileSortColumn(0);
    EXPECT_EQ(doc.profileSortDirection(), 0);
    doc.setProfileSortColumn(0);
    EXPECT_EQ(doc.profileSortDirection(), 1);
    doc.setProfileSortColumn(4);
    doc.setProfileSortColumn(4);
    doc.setProfileSortColumn(10);  // ignored
    doc.setProfileSortColumn(-1);  // ignored
    EXPECT_EQ(doc.profileSortColumn(), 4);
    EXPECT_EQ(doc.profileSortDirection(), 0);
    doc.setProfileSortColumn(9);
    EXPECT_EQ(doc.profileSortColumn(), 9);
    EXPECT_EQ(doc.profileSortDirection(), 1);
}

// --- log -------------------------------------------------------------------

TEST_F(DocumentTest, LogKeepsTheNewestLinesAndFlagsTheTrim)
{
    // Exactly kLogLimit lines fit, so no trim has happened yet.
    for (std::size_t i = 0; i < CUPLManagerDoc::kLogLimit; ++i)
        CUPLManagerDoc::logLineCallback(&doc, kMay1, "x");
    EXPECT_EQ(doc.logCount(), CUPLManagerDoc::kLogLimit);
    EXPECT_FALSE(doc.takeLogTrimmed());

    // One more line drops the oldest. The trimmed flag is set once and reading it through
    // takeLogTrimmed clears it.
    CUPLManagerDoc::logLineCallback(&doc, kMay1 + 1, "newest");
    EXPECT_EQ(doc.logCount(), CUPLManagerDoc::kLogLimit);
    // The end of the range is clamped to the last row.
    const auto last = doc.logTexts(CUPLManagerDoc::kLogLimit - 1, CUPLManagerDoc::kLogLimit + 5);
    EXPECT_EQ(last, QStringList{"2024.05.01, 14:03:10 -> newest"});
    EXPECT_TRUE(doc.takeLogTrimmed());
    EXPECT_FALSE(doc.takeLogTrimmed());

    // Line numbers go on past the limit, so that a reader that follows the
    // log by number still finds each new line once the log is full.
    const quint64 limit = CUPLManagerDoc::kLogLimit;
    // logAdded counts every line ever added, not just the lines held.
    EXPECT_EQ(doc.logAdded(), limit + 1);
    quint64 next = 0;
    // Returns the lines numbered from the start argument onward and sets next to one past the last
    // returned. A start older than the oldest held line begins at the oldest.
    EXPECT_EQ(doc.logTextsFrom(limit, next), QStringList{"2024.05.01, 14:03:10 -> newest"});
    EXPECT_EQ(next, limit + 1);
    EXPECT_EQ(doc.logTextsFrom(next, next), QStringList{});
    EXPECT_EQ(doc.logTextsFrom(0, next).size(), qsizetype(limit));  // from the oldest held

    // The server clearing its log empties it here; the flag is not touched,
    // and the numbers go on.
    CUPLManagerDoc::logLineCallback(&doc, kMay1, "y");
    CUPLManagerDoc::logClearedCallback(&doc);
    EXPECT_EQ(doc.logCount(), 0u);
    EXPECT_TRUE(doc.takeLogTrimmed());
    CUPLManagerDoc::logLineCallback(&doc, kMay1, "z");
    EXPECT_EQ(doc.logTextsFrom(limit + 2, next), QStringList{"2024.05.01, 14:03:09 -> z"});
    EXPECT_EQ(next, limit + 3);
}

TEST_F(DocumentTest, LogRowsAndSavedFile)
{
    CUPLManagerDoc::logLineCallback(&doc, kMay1, "caf\xC3\xA9");
    // A euro sign on bytes 3997 to 3999 of the second line.
    const std::string longLine = std::string(3973, 'a') + "\xE2\x82\xAC" + "tail";
    CUPLManagerDoc::logLineCallback(&doc, kMay1 + 60, longLine.c_str());
    // A negative start clamps to row 0, and the inclusive end 0 returns the first line only.
    EXPECT_EQ(doc.logTexts(-3, 0), QStringList{QStringLiteral("2024.05.01, 14:03:09 -> caf\u00e9")});
    EXPECT_TRUE(doc.logTexts(5, 9).isEmpty());

    const QString path = home.filePath("log.txt");
    ASSERT_TRUE(doc.saveLog(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The long line keeps its line end within 4000 bytes and is cut before
    // the euro sign rather than through it.
    const QByteArray expected = QByteArray("2024.05.01, 14:03:09 -> caf\xC3\xA9\r\n") +
                                QByteArray("2024.05.01, 14:04:09 -> ") + QByteArray(3973, 'a') + "\r\n";
    EXPECT_EQ(file.readAll(), expected);
    // Saving into a directory that does not exist returns false.
    EXPECT_FALSE(doc.saveLog(home.filePath("missing/dir/log.txt")));
}

// --- bookmarks -------------------------------------------------------------

TEST_F(DocumentTest, BookmarksReachDevicesListAndFile)
{
    // The bookmark store under the temporary home must have loaded successfully before bookmarks
    // are used.
    ASSERT_EQ(doc.bookmarkLoadResult(), bookmark_result::Ok);
    ASSERT_TRUE(doc.bookmarksAvailable());
    device({.serial = 100000001});
    device({.serial = 100000002});
    device({.serial = 100000003});
    ASSERT_TRUE(doc.setSortColumn(device_column::Bookmark));
    // With no bookmarks set, the descending sort orders the devices by serial, highest first.
    ASSERT_TRUE(doc.setSortColumn(device_column::Bookmark));  // descending
    EXPECT_EQ(visible(), (std::vector<quint32>{100000003, 100000002, 100000001}));

    EXPECT_EQ(doc.setBookmark(100000001, 2, "a \"note\""), 1);
    EXPECT_EQ(info(100000001).bookmark, 2);
    EXPECT_EQ(visible(), (std::vector<quint32>{100000001, 100000003, 100000002}));

    // Filter value 3 keeps devices with bookmark 1 or 2, as the following steps show, and bookmark
    // 0 drops a device.
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Bookmark, 3));
    EXPECT_EQ(visible(), (std::vector<quint32>{100000001}));
    doc.setBookmark(100000003, 1, {});
    EXPECT_EQ(visible(), (std::vector<quint32>{100000001, 100000003}));
    doc.setBookmark(100000001, 0, {});
    EXPECT_EQ(visible(), (std::vector<quint32>{100000003}));
    // A bookmark can be stored for a serial that has no device yet.
    doc.setBookmark(123456789, 1, {});  // a serial without device
    EXPECT_EQ(doc.bookmarkState(123456789), 1u);

    // A device that arrives later takes its bookmark from the store.
    device({.serial = 123456789});
    EXPECT_EQ(visible(), (std::vector<quint32>{123456789, 100000003}));

    doc.setBookmark(100000002, 2, "second");
    EXPECT_EQ(doc.bookmarkNote(100000002, 2), "second");
    EXPECT_EQ(doc.bookmarkNote(100000002, 1), "");
    // Three bookmarks remain: 100000002, 100000003 and 123456789, since 100000001 was set back to
    // 0.
    ASSERT_EQ(doc.listBookmarks().size(), 3u);

    QFile file(home.filePath("Veltrac/TARVO Deployment Server Manager/bookmarks.bmrk"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds one line per bookmark, sorted by serial: serial, state and the note in
    // quotes, separated by semicolons and ended with CRLF. An empty note leaves the last field
    // empty.
    EXPECT_EQ(file.readAll(), QByteArray("100000002;2;\"second\"\r\n100000003;1;\r\n123456789;1;\r\n"));
}

}  // namespace
}  // namespace upl::model
