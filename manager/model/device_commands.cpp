/*
 * Implements the window-free rules of the device commands. A profile's flags become a bitmask of
 * forced-upgrade kinds, and selectionFacts counts those kinds and any bookmark over a selection
 * through the document. deviceMenuState then turns the counts and the connection state into each
 * context-menu entry's visibility, greying and label. The remaining functions map questions,
 * messages, create results, statuses and batch commands to fixed texts and icons.
 */
#include "model/device_commands.h"

#include "model/document.h"
#include "model/texts.h"

namespace upl::model {

namespace {

// Bits of tdefProfile::flags that name the sections a profile includes; kSectionEnabled is tested
// in the runtime and monitor sections' own flags instead.
constexpr quint32 kProfileApplication = 0x08;
constexpr quint32 kProfileSystem = 0x10;
constexpr quint32 kProfileFile = 0x80;
constexpr quint32 kSectionEnabled = 0x1;

// One bit per kind by enum position: Application 1, File 2, Firmware 4, Runtime 8, System 16,
// Monitor 32. This is the mask forceKindsOfProfile returns and selectionFacts tests.
unsigned bit(ForceKind kind)
{
    return 1u << unsigned(kind);
}

}  // namespace

QString forceKindName(ForceKind kind)
{
    switch (kind) {
    case ForceKind::Application: return QStringLiteral("Application");
    case ForceKind::File: return QStringLiteral("File");
    case ForceKind::Firmware: return QStringLiteral("Firmware");
    case ForceKind::Runtime: return QStringLiteral("Runtime");
    case ForceKind::System: return QStringLiteral("System");
    case ForceKind::Monitor: return QStringLiteral("Monitor");
    }
    return {};
}

unsigned forceKindsOfProfile(const tdefProfile &profile)
{
    unsigned kinds = 0;
    if (profile.flags & kProfileApplication)
        kinds |= bit(ForceKind::Application);
    if (profile.flags & kProfileFile)
        kinds |= bit(ForceKind::File);
    // The system flag yields exactly one of Firmware or System, chosen by the system section's
    // target, so a profile never counts for both.
    if (profile.flags & kProfileSystem)
        kinds |= bit(isTwoNumberVersionTarget(int(profile.system.target)) ? ForceKind::Firmware : ForceKind::System);
    if (profile.runtime.flags & kSectionEnabled)
        kinds |= bit(ForceKind::Runtime);
    if (profile.monitor.flags & kSectionEnabled)
        kinds |= bit(ForceKind::Monitor);
    return kinds;
}

// Complements the single Firmware/System bit above: between them the two kinds take every target
// exactly once.
bool forceTakesTarget(ForceKind kind, qint32 target)
{
    switch (kind) {
    case ForceKind::Firmware: return isTwoNumberVersionTarget(target);
    case ForceKind::System: return !isTwoNumberVersionTarget(target);
    default: return true;
    }
}

int forceTargetClass(ForceKind kind)
{
    switch (kind) {
    case ForceKind::Firmware: return 1;
    case ForceKind::System: return 2;
    default: return 0;
    }
}

SelectionFacts selectionFacts(const CUPLManagerDoc &doc, const std::vector<quint32> &serials)
{
    SelectionFacts facts;
    facts.selected = serials.size();
    // Devices of one profile are common: its kinds are looked up once.
    quint32 lastProfile = 0;
    std::optional<unsigned> lastKinds;
    tdefUnitInfo device;
    tdefProfile profile;
    for (quint32 serial : serials) {
        // The bookmark test runs before the record lookup, so a serial with no cached device can
        // still mark the selection as bookmarked; once one is found, further bookmark lookups are
        // skipped.
        if (!facts.anyBookmarked && doc.bookmarkState(serial) != 0)
            facts.anyBookmarked = true;
        if (doc.deviceBySerial(serial, device) != lookup_result::Found || device.target == 0)
            continue;
        // lastKinds is empty before the first device, so the first cached device always looks up
        // its profile. A profile that cannot be found caches 0, and its devices count for no kind.
        if (!lastKinds || lastProfile != device.profileId) {
            lastProfile = device.profileId;
            lastKinds =
                doc.profileById(device.profileId, profile) == lookup_result::Found ? forceKindsOfProfile(profile) : 0u;
        }
        // Each counted device adds one to every kind in its profile's mask, so a single device can
        // count for several kinds.
        for (ForceKind kind : kForceKinds)
            if (*lastKinds & bit(kind))
                ++facts.forceCounts[std::size_t(kind)];
    }
    return facts;
}

MenuEntry forceEntry(ForceKind kind)
{
    // Relies on the force entries being consecutive in MenuEntry in ForceKind order: Firmware (2)
    // gives ForceApplication + 2, which is ForceFirmware.
    return MenuEntry(int(MenuEntry::ForceApplication) + int(kind));
}

std::optional<ForceKind> forceKindOfEntry(MenuEntry entry)
{
    // Inverse of forceEntry; any entry outside ForceApplication to ForceMonitor gives no kind, for
    // example NoUpdates at index 6.
    const int index = int(entry) - int(MenuEntry::ForceApplication);
    if (index < 0 || index >= int(kForceKindCount))
        return std::nullopt;
    return ForceKind(index);
}

std::array<MenuEntryState, kMenuEntryCount> deviceMenuState(const MenuConditions &c)
{
    // Entries start shown, enabled and without text from MenuEntryState's defaults; the steps
    // below only switch them off or label them.
    std::array<MenuEntryState, kMenuEntryCount> menu;
    auto at = [&](MenuEntry entry) -> MenuEntryState & { return menu[std::size_t(entry)]; };
    at(MenuEntry::Create).text = QStringLiteral("Create");
    at(MenuEntry::Delete).text = QStringLiteral("Delete");
    at(MenuEntry::Edit).text = QStringLiteral("Edit");
    at(MenuEntry::Reset).text = QStringLiteral("Reset");
    at(MenuEntry::Refresh).text = QStringLiteral("Refresh");
    at(MenuEntry::NoUpdates).text = QStringLiteral("No updates available");
    at(MenuEntry::SetBookmark).text = QStringLiteral("Set Bookmark");
    at(MenuEntry::ClearBookmark).text = QStringLiteral("Clear Bookmark");
    at(MenuEntry::EditBookmark).text = QStringLiteral("Edit Bookmark");

    const bool withSelection = c.connected && c.selection.selected > 0;
    at(MenuEntry::Create).enabled = c.connected && c.anyProfile;
    for (MenuEntry entry : {MenuEntry::Delete, MenuEntry::Edit, MenuEntry::Reset, MenuEntry::Refresh})
        at(entry).enabled = withSelection;

    bool anyForce = false;
    for (ForceKind kind : kForceKinds) {
        MenuEntryState &state = at(forceEntry(kind));
        const int count = c.selection.forceCounts[std::size_t(kind)];
        // Runtime and System stay enabled even without a connection or a selection; whether they
        // appear still depends on their count.
        state.enabled = withSelection || kind == ForceKind::Runtime || kind == ForceKind::System;
        state.shown = count > 0;
        // Firmware with count 1 gives "Firmware (1 device)" and with count 3 "Firmware (3
        // devices)"; a count of 0 still gets a text, but the entry is hidden.
        state.text = QStringLiteral("%1 (%2 %3)")
                         .arg(forceKindName(kind))
                         .arg(count)
                         .arg(count < 2 ? QStringLiteral("device") : QStringLiteral("devices"));
        anyForce = anyForce || state.shown;
    }
    // When every kind has count 0, NoUpdates is the submenu's only visible entry, and it is never
    // clickable.
    at(MenuEntry::NoUpdates).shown = !anyForce;
    at(MenuEntry::NoUpdates).enabled = false;

    // Without a store, all three bookmark entries go. With one, a single bookmarked device in the
    // selection switches the menu from offering Set to offering Clear and Edit.
    if (!c.bookmarksAvailable) {
        for (MenuEntry entry : {MenuEntry::SetBookmark, MenuEntry::ClearBookmark, MenuEntry::EditBookmark})
            at(entry).shown = false;
    } else if (c.selection.anyBookmarked) {
        at(MenuEntry::SetBookmark).shown = false;
    } else {
        at(MenuEntry::ClearBookmark).shown = false;
        at(MenuEntry::EditBookmark).shown = false;
    }
    return menu;
}

CommandText commandQuestion(CommandQuestion question, quint32 serial)
{
    switch (question) {
    case CommandQuestion::Delete:
        return {QStringLiteral("Delete device(s)"), QStringLiteral("Are you sure you wish to delete device(s)?"),
                PromptIcon::Information};
    case CommandQuestion::DeleteBeingUpgraded:
        return {QStringLiteral("Delete device"),
                QStringLiteral("The device (%1) is being upgraded!\nAre you sure you wish to delete it?").arg(serial),
                PromptIcon::Warning};
    case CommandQuestion::Reset:
        return {QStringLiteral("Reset device"), QStringLiteral("Are you sure you want to reset device(s)?"),
                PromptIcon::Question};
    case CommandQuestion::Refresh:
        return {QStringLiteral("Refresh device"), QStringLiteral("Are you sure you want to refresh device(s)?"),
                PromptIcon::Question};
    case CommandQuestion::ClearBookmarks:
        return {QStringLiteral("Remove bookmarks"),
                QStringLiteral("Are you sure you want to remove the selected bookmarks?"), PromptIcon::Question};
    case CommandQuestion::RemoveBookmarkWithNote:
        return {QStringLiteral("Remove bookmark"),
                QStringLiteral("Are you sure you want to remove bookmark with note?"), PromptIcon::Question};
    }
    // Reached only for a value outside the enumerators; the empty CommandText keeps the default
    // Error icon.
    return {};
}

CommandText commandMessage(CommandMessage message, quint32 serial)
{
    // Every message is built from a title and a text only, so each one keeps CommandText's default
    // Error icon.
    const QString error = QStringLiteral("Error");
    switch (message) {
    case CommandMessage::CouldNotCreate: return {error, QStringLiteral("Could not create Device!")};
    case CommandMessage::NotConnected: return {error, QStringLiteral("Not connected to UPL!")};
    case CommandMessage::CommunicationError: return {error, QStringLiteral("Error in communication!")};
    case CommandMessage::AlreadyExists: return {error, QStringLiteral("Device (%1) already exists").arg(serial)};
    case CommandMessage::CouldNotDelete: return {error, QStringLiteral("Could not delete Device!")};
    case CommandMessage::CouldNotEdit:
        return {error, QStringLiteral("Could not edit one or more Devices!\nPlease see the log for details.")};
    case CommandMessage::ResetFailed:
        return {QStringLiteral("Reset device"), QStringLiteral("Error while communicating with device!")};
    case CommandMessage::RefreshFailed:
        return {QStringLiteral("Refresh device"), QStringLiteral("Error while communicating with device!")};
    case CommandMessage::ForceFailed:
        return {QStringLiteral("Initiate Update"), QStringLiteral("Error while communicating with device!")};
    }
    return {};
}

CreateOutcome createOutcome(int result)
{
    // Result 0 goes on silently. Result 1 and every negative result stop the command with a
    // message. Any other positive result, such as 3, shows AlreadyExists but still goes on to the
    // next serial.
    if (result == 0)
        return {true, std::nullopt};
    if (result == 1)
        return {false, CommandMessage::CouldNotCreate};
    if (result == -1 || result == -2)
        return {false, CommandMessage::NotConnected};
    if (result < 0)
        return {false, CommandMessage::CommunicationError};
    return {true, CommandMessage::AlreadyExists};
}

bool isBeingUpgraded(qint32 status)
{
    return status == 5 || status == 6 || status == 7 || status == 10;
}

QString batchTitle(BatchCommand command)
{
    switch (command) {
    case BatchCommand::Create: return QStringLiteral("Create devices");
    case BatchCommand::Delete: return QStringLiteral("Delete device(s)");
    case BatchCommand::Edit: return QStringLiteral("Edit devices");
    case BatchCommand::Reset: return QStringLiteral("Reset device");
    case BatchCommand::Refresh: return QStringLiteral("Refresh device");
    case BatchCommand::Force: return QStringLiteral("Initiate Update");
    }
    return {};
}

QString batchProgressText(BatchCommand, qint64 done, qint64 total)
{
    // The line is the same for every batch command.
    return QStringLiteral("%1 of %2 devices done").arg(done).arg(total);
}

CommandText batchCancelledMessage(BatchCommand command, qint64 done, qint64 total)
{
    // Uses the batch's own title, so a cancelled forced upgrade shows "Initiate Update" with a
    // text such as "Cancelled!\n5 of 12 device(s) done."
    return {batchTitle(command), QStringLiteral("Cancelled!\n%1 of %2 device(s) done.").arg(done).arg(total),
            PromptIcon::Information};
}

}  // namespace upl::model
