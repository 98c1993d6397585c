// The device commands' rules without a window: the context menu for a
// selection, the forced upgrades a profile offers and the devices each one
// takes, the meaning of a create result, and the commands' texts.
#include "model/device_commands.h"

#include "model/document.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace upl::model {

// Defined in upl::model rather than the unnamed namespace so that GoogleTest's argument-dependent
// lookup finds it. A failed menu comparison then prints shown or removed, on or off, and the text.
void PrintTo(const MenuEntryState &s, std::ostream *os)
{
    *os << '{' << (s.shown ? "shown" : "removed") << ", " << (s.enabled ? "on" : "off") << ", " << s.text.toStdString()
        << '}';
}

// For failed text comparisons, prints the title, the text and the icon as its integer value.
void PrintTo(const CommandText &t, std::ostream *os)
{
    *os << '{' << t.title.toStdString() << " | " << t.text.toStdString() << " | icon " << int(t.icon) << '}';
}

namespace {

using test::makeProfile;
using test::makeUnit;

// One bit per force kind, in the order App, File, Firmware, Runtime, System, Monitor, the same
// order as the count columns further down.
constexpr unsigned kApp = 1u << 0, kFile = 1u << 1, kFirmware = 1u << 2, kRuntime = 1u << 3, kSystem = 1u << 4,
                   kMonitor = 1u << 5;

// Builds a profile with only the transfer flags, system target, runtime flags and monitor flags
// set, leaving every other field at its default.
tdefProfile profile(quint32 flags, quint32 systemTarget = 0, quint32 runtimeFlags = 0, quint32 monitorFlags = 0)
{
    tdefProfile p;
    p.flags = flags;
    p.system.target = systemTarget;
    p.runtime.flags = runtimeFlags;
    p.monitor.flags = monitorFlags;
    return p;
}

// Profile bit 0x08 gives Application, 0x80 gives File, and 0x10 gives a system transfer whose
// target picks the kind: 200, 202 and 250 give System, while 0, 199 and 201 give Firmware. A
// target alone gives nothing, and only bit 0 of the runtime flags counts. 0xFFFFFF67 sets every
// profile bit except those three, so it yields no kind.
TEST(DeviceCommands, ForceKindsOfAProfile)
{
    const struct {
        const char *name;
        tdefProfile profile;
        unsigned kinds;
    } rows[] = {
        {"nothing", profile(0), 0},
        {"application", profile(0x08), kApp},
        {"file", profile(0x80), kFile},
        {"system transfer, target 0", profile(0x10, 0), kFirmware},
        {"system transfer, target 199", profile(0x10, 199), kFirmware},
        {"system transfer, target 200", profile(0x10, 200), kSystem},
        {"system transfer, target 201", profile(0x10, 201), kFirmware},
        {"system transfer, target 202", profile(0x10, 202), kSystem},
        {"target without system transfer", profile(0, 250), 0},
        {"runtime section enabled", profile(0, 0, 0x1), kRuntime},
        {"runtime section, other bits only", profile(0, 0, 0xFE), 0},
        {"monitor section enabled", profile(0, 0, 0, 0x3), kMonitor},
        {"other profile bits", profile(0xFFFFFF67), 0},
        {"everything", profile(0x98, 250, 1, 1), kApp | kFile | kSystem | kRuntime | kMonitor},
    };
    for (const auto &row : rows)
        EXPECT_EQ(forceKindsOfProfile(row.profile), row.kinds) << row.name;
}

// Firmware takes targets 0, 1, 199 and 201, and System takes exactly the other listed targets,
// including 65535. The other four kinds take every listed target.
TEST(DeviceCommands, FirmwareAndSystemTakeTheDevicesOfTheirTargets)
{
    const struct {
        qint32 target;
        bool firmware;
    } rows[] = {{0, true},   {1, true},    {199, true},  {200, false},
                {201, true}, {202, false}, {250, false}, {65535, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(forceTakesTarget(ForceKind::Firmware, row.target), row.firmware);
        EXPECT_EQ(forceTakesTarget(ForceKind::System, row.target), !row.firmware);
        for (ForceKind kind : {ForceKind::Application, ForceKind::File, ForceKind::Runtime, ForceKind::Monitor})
            EXPECT_TRUE(forceTakesTarget(kind, row.target));
    }
    // Firmware and System report target classes 1 and 2, while Application reports 0.
    EXPECT_EQ(forceTargetClass(ForceKind::Firmware), 1);
    EXPECT_EQ(forceTargetClass(ForceKind::System), 2);
    EXPECT_EQ(forceTargetClass(ForceKind::Application), 0);
    // Each force kind maps to its menu entry and back again; entries that are not force entries
    // map to no kind.
    for (ForceKind kind : kForceKinds)
        EXPECT_EQ(forceKindOfEntry(forceEntry(kind)), kind);
    EXPECT_EQ(forceKindOfEntry(MenuEntry::NoUpdates), std::nullopt);
    EXPECT_EQ(forceKindOfEntry(MenuEntry::Refresh), std::nullopt);
}

// The menu as "text=on/off" for the shown entries, in order.
std::vector<std::string> shownEntries(const MenuConditions &c)
{
    std::vector<std::string> out;
    // Removed entries are dropped, so each expected list names just what the user sees, together
    // with its enabled state.
    for (const MenuEntryState &s : deviceMenuState(c))
        if (s.shown)
            out.push_back(s.text.toStdString() + (s.enabled ? "=on" : "=off"));
    return out;
}

// As the row names have it, each row's conditions read as connection, profiles available, bookmark
// store available and the selection. With no selection the device commands are greyed, and a
// single greyed "No updates available" stands in for the force entries. Each force entry with
// devices is labelled with its count, singular or plural.
TEST(DeviceCommands, MenuGreyingRelabellingAndRemoval)
{
    using V = std::vector<std::string>;
    SelectionFacts none;
    SelectionFacts one;
    one.selected = 1;
    one.forceCounts = {1, 0, 0, 0, 0, 0};
    SelectionFacts two;  // two devices, both with every kind
    two.selected = 2;
    two.forceCounts = {2, 2, 2, 2, 2, 2};
    SelectionFacts marked = one;
    marked.anyBookmarked = true;
    // Without a connection everything greys out except Runtime, System and the bookmark entry.
    // Without profiles only Create greys out. A bookmarked device swaps Set Bookmark for Clear
    // Bookmark and Edit Bookmark, and without a store no bookmark entry is shown.
    const struct {
        const char *name;
        MenuConditions conditions;
        V expected;
    } rows[] = {
        {"connected, no selection",
         {true, true, true, none},
         {"Create=on", "Delete=off", "Edit=off", "Reset=off", "Refresh=off", "No updates available=off",
          "Set Bookmark=on"}},
        {"connected, one device with an application transfer",
         {true, true, true, one},
         {"Create=on", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Application (1 device)=on",
          "Set Bookmark=on"}},
        {"connected, two devices with every transfer",
         {true, true, true, two},
         {"Create=on", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Application (2 devices)=on",
          "File (2 devices)=on", "Firmware (2 devices)=on", "Runtime (2 devices)=on", "System (2 devices)=on",
          "Monitor (2 devices)=on", "Set Bookmark=on"}},
        {"not connected: Runtime and System stay usable",
         {false, true, true, two},
         {"Create=off", "Delete=off", "Edit=off", "Reset=off", "Refresh=off", "Application (2 devices)=off",
          "File (2 devices)=off", "Firmware (2 devices)=off", "Runtime (2 devices)=on", "System (2 devices)=on",
          "Monitor (2 devices)=off", "Set Bookmark=on"}},
        {"connected without profiles",
         {true, false, true, one},
         {"Create=off", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Application (1 device)=on",
          "Set Bookmark=on"}},
        {"a bookmarked device in the selection",
         {true, true, true, marked},
         {"Create=on", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Application (1 device)=on",
          "Clear Bookmark=on", "Edit Bookmark=on"}},
        {"no bookmark store",
         {true, true, false, marked},
         {"Create=on", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Application (1 device)=on"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(shownEntries(row.conditions), row.expected) << row.name;

    // Every entry has its text also while removed; the order is the menu's.
    const auto menu = deviceMenuState({true, true, true, none});
    // Even a removed force entry keeps its label, here with count 0 and the singular "device".
    EXPECT_EQ(menu[std::size_t(MenuEntry::ForceSystem)].text, "System (0 device)");
    EXPECT_EQ(menu[std::size_t(MenuEntry::EditBookmark)].text, "Edit Bookmark");
}

// data is declared before doc so the directory exists when doc is constructed from its path.
class SelectionFactsTest : public testing::Test {
protected:
    QTemporaryDir data;
    CUPLManagerDoc doc{data.path()};
};

// Profile 1 offers Application. Profile 2 has flags 0x18 and target 250, so it offers Application
// and System, plus Runtime from runtime flag 1.
TEST_F(SelectionFactsTest, CountsEachSelectedDeviceByItsOwnProfile)
{
    uplProfile1 app = makeProfile(1, "app", 0x08);
    uplProfile1 system = makeProfile(2, "system", 0x18);
    system.system.Target = 250;
    system.runtime.Flags = 1;
    doc.updateProfile(app);
    doc.updateProfile(system);
    doc.updateDevice(makeUnit({.serial = 100000001, .profile = 1, .target = 5}));
    doc.updateDevice(makeUnit({.serial = 100000002, .profile = 2, .target = 250}));
    doc.updateDevice(makeUnit({.serial = 100000003, .profile = 1, .target = 0}));    // no target: no upgrade
    doc.updateDevice(makeUnit({.serial = 100000004, .profile = 9, .target = 5}));    // profile not known
    doc.updateDevice(makeUnit({.serial = 100000005, .profile = 2, .target = 201}));  // the profile decides
    doc.setBookmark(100000004, 1, QString());

    // Trace: Application counts devices 1, 2 and 5, while Runtime and System count 2 and 5, where
    // device 5's own target 201 does not turn System into Firmware. Device 3 with target 0, device
    // 4 with an unknown profile and the absent 100000099 add nothing to the counts, yet each still
    // counts as selected.
    const SelectionFacts all = selectionFacts(doc, {100000001, 100000002, 100000003, 100000004, 100000005, 100000099});
    EXPECT_EQ(all.selected, 6u);
    // Device 4 is bookmarked, so the flag is set even though its profile is unknown.
    EXPECT_TRUE(all.anyBookmarked);
    //                     App File Firmware Runtime System Monitor
    const std::array<int, 6> counts{3, 0, 0, 2, 2, 0};
    EXPECT_EQ(all.forceCounts, counts);

    const SelectionFacts first = selectionFacts(doc, {100000001});
    EXPECT_FALSE(first.anyBookmarked);
    EXPECT_EQ(first.forceCounts, (std::array<int, 6>{1, 0, 0, 0, 0, 0}));
    // An empty selection equals a default-constructed SelectionFacts.
    EXPECT_EQ(selectionFacts(doc, {}), SelectionFacts{});
}

// Result 0 succeeds with no message, and 1 fails as not created. -1 and -2 mean not connected, and
// anything at -3 or below is a communication error. 2 and above still count as success but carry
// the "already exists" message.
TEST(DeviceCommands, CreateResults)
{
    const struct {
        int result;
        CreateOutcome outcome;
    } rows[] = {
        {0, {true, std::nullopt}},
        {1, {false, CommandMessage::CouldNotCreate}},
        {-1, {false, CommandMessage::NotConnected}},
        {-2, {false, CommandMessage::NotConnected}},
        {-3, {false, CommandMessage::CommunicationError}},
        {-4, {false, CommandMessage::CommunicationError}},
        {INT_MIN, {false, CommandMessage::CommunicationError}},
        {2, {true, CommandMessage::AlreadyExists}},
        {11, {true, CommandMessage::AlreadyExists}},
        {INT_MAX, {true, CommandMessage::AlreadyExists}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(createOutcome(row.result), row.outcome) << row.result;
}

// Across -1 to 40, only statuses 5, 6, 7 and 10 count as being upgraded, the case in which
// deleting asks a second question with a warning icon.
TEST(DeviceCommands, DeletingAsksAgainOnlyForATransferPendingOrRunning)
{
    for (qint32 status = -1; status <= 40; ++status)
        EXPECT_EQ(isBeingUpgraded(status), status == 5 || status == 6 || status == 7 || status == 10) << status;
}

// Each question and message is checked as title, text and icon together. The being-upgraded and
// already-exists texts embed the serial passed in, and the cancelled batch text embeds the done
// and total counts.
TEST(DeviceCommands, QuestionsAndMessages)
{
    using I = PromptIcon;
    const struct {
        CommandText actual;
        CommandText expected;
    } rows[] = {
        {commandQuestion(CommandQuestion::Delete),
         {"Delete device(s)", "Are you sure you wish to delete device(s)?", I::Information}},
        {commandQuestion(CommandQuestion::DeleteBeingUpgraded, 123456789),
         {"Delete device", "The device (123456789) is being upgraded!\nAre you sure you wish to delete it?",
          I::Warning}},
        {commandQuestion(CommandQuestion::Reset),
         {"Reset device", "Are you sure you want to reset device(s)?", I::Question}},
        {commandQuestion(CommandQuestion::Refresh),
         {"Refresh device", "Are you sure you want to refresh device(s)?", I::Question}},
        {commandQuestion(CommandQuestion::ClearBookmarks),
         {"Remove bookmarks", "Are you sure you want to remove the selected bookmarks?", I::Question}},
        {commandQuestion(CommandQuestion::RemoveBookmarkWithNote),
         {"Remove bookmark", "Are you sure you want to remove bookmark with note?", I::Question}},
        {commandMessage(CommandMessage::CouldNotCreate), {"Error", "Could not create Device!", I::Error}},
        {commandMessage(CommandMessage::NotConnected), {"Error", "Not connected to UPL!", I::Error}},
        {commandMessage(CommandMessage::CommunicationError), {"Error", "Error in communication!", I::Error}},
        // The serial as a plain number, as the server's own messages have it.
        {commandMessage(CommandMessage::AlreadyExists, 10000001),
         {"Error", "Device (10000001) already exists", I::Error}},
        {commandMessage(CommandMessage::CouldNotDelete), {"Error", "Could not delete Device!", I::Error}},
        {commandMessage(CommandMessage::CouldNotEdit),
         {"Error", "Could not edit one or more Devices!\nPlease see the log for details.", I::Error}},
        {commandMessage(CommandMessage::ResetFailed),
         {"Reset device", "Error while communicating with device!", I::Error}},
        {commandMessage(CommandMessage::RefreshFailed),
         {"Refresh device", "Error while communicating with device!", I::Error}},
        {commandMessage(CommandMessage::ForceFailed),
         {"Initiate Update", "Error while communicating with device!", I::Error}},
        {batchCancelledMessage(BatchCommand::Delete, 3, 200),
         {"Delete device(s)", "Cancelled!\n3 of 200 device(s) done.", I::Information}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.actual, row.expected);
    // The progress text uses the plural and prints a large total without digit grouping.
    EXPECT_EQ(batchProgressText(BatchCommand::Create, 0, 1000000), "0 of 1000000 devices done");
}

}  // namespace
}  // namespace upl::model
