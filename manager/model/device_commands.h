#pragma once

#include "model/records.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// The rules of the device commands that need no window: which entries of the
// devices' context menu are shown, greyed or relabelled for a selection, which
// devices each forced upgrade takes, and the texts, titles and icons of every
// question and message of the commands, with the meaning of each result code.
// The devices window and the command-line client share them.
namespace upl::model {

class CUPLManagerDoc;

// The forced upgrades, in the order of the "Force Upgrade" submenu.
enum class ForceKind { Application, File, Firmware, Runtime, System, Monitor };
inline constexpr std::size_t kForceKindCount = 6;
inline constexpr std::array<ForceKind, kForceKindCount> kForceKinds = {ForceKind::Application, ForceKind::File,
                                                                       ForceKind::Firmware,    ForceKind::Runtime,
                                                                       ForceKind::System,      ForceKind::Monitor};

// "Application", "File", "Firmware", "Runtime", "System", "Monitor".
QString forceKindName(ForceKind kind);

// The forced upgrades a profile includes, one bit per kind (1 << int(kind)):
// Application (flag 0x08), File (0x80), Firmware (0x10 with a system section
// target below 200 or 201), System (0x10 with any other system target),
// Runtime (bit 0 of the runtime section's flags), Monitor (bit 0 of the
// monitor section's flags).
unsigned forceKindsOfProfile(const tdefProfile &profile);

// Whether a forced upgrade is sent to a device of this target: "Firmware"
// only to targets below 200 or 201, "System" only to the others, every other
// kind to every device.
bool forceTakesTarget(ForceKind kind, qint32 target);

// The same as the target class of the document's collectSerials (0 all,
// 1 below 200 or 201, 2 the others).
int forceTargetClass(ForceKind kind);

// Reset, refresh and the forced upgrades send the serials in slices of this
// many, the size of one request on the wire, so that a long list can be
// cancelled between two requests without changing what the server gets.
inline constexpr std::size_t kSerialSlice = 127;

// What the context menu needs to know about the selected devices.
struct SelectionFacts {
    std::size_t selected = 0;
    bool anyBookmarked = false;
    // Per ForceKind: the selected devices whose record is cached, whose
    // target is not 0 and whose profile is cached and includes the kind.
    std::array<int, kForceKindCount> forceCounts{};

    friend bool operator==(const SelectionFacts &, const SelectionFacts &) = default;
};

// Reads the selected devices' records, profiles and bookmarks from the
// document.
SelectionFacts selectionFacts(const CUPLManagerDoc &doc, const std::vector<quint32> &serials);

// The entries of the context menu in their order ("Force Upgrade" holds
// ForceApplication to NoUpdates).
enum class MenuEntry {
    Create,
    Delete,
    Edit,
    Reset,
    Refresh,
    ForceApplication,
    ForceFile,
    ForceFirmware,
    ForceRuntime,
    ForceSystem,
    ForceMonitor,
    NoUpdates,
    SetBookmark,
    ClearBookmark,
    EditBookmark,
};
inline constexpr std::size_t kMenuEntryCount = 15;

MenuEntry forceEntry(ForceKind kind);
std::optional<ForceKind> forceKindOfEntry(MenuEntry entry);

struct MenuEntryState {
    bool shown = true;
    bool enabled = true;
    QString text;

    friend bool operator==(const MenuEntryState &, const MenuEntryState &) = default;
};

struct MenuConditions {
    bool connected = false;   // the main window's connected flag
    bool anyProfile = false;  // the document holds a profile
    bool bookmarksAvailable = false;
    SelectionFacts selection;
};

// Every entry's state: "Create" greyed unless connected with a profile;
// "Delete", "Edit", "Reset", "Refresh" and the forced "Application", "File",
// "Firmware" and "Monitor" greyed unless connected with a selection
// ("Runtime" and "System" are never greyed); a forced upgrade with the count
// 0 removed, any other one labelled "Name (n device)" / "Name (n devices)";
// "No updates available" shown, greyed, only when all six are removed; the
// bookmark entries removed without bookmark store, "Set Bookmark" removed
// when a selected device is bookmarked, else "Clear Bookmark" and "Edit
// Bookmark".
std::array<MenuEntryState, kMenuEntryCount> deviceMenuState(const MenuConditions &conditions);

// The icons of the questions and messages.
enum class PromptIcon { Question, Information, Warning, Error };

struct CommandText {
    QString title;
    QString text;
    PromptIcon icon = PromptIcon::Error;

    friend bool operator==(const CommandText &, const CommandText &) = default;
};

// The Yes/No questions of the commands.
enum class CommandQuestion {
    Delete,                  // "Delete device(s)", information icon
    DeleteBeingUpgraded,     // "Delete device" with the serial, warning icon
    Reset,                   // "Reset device"
    Refresh,                 // "Refresh device"
    ClearBookmarks,          // "Remove bookmarks"
    RemoveBookmarkWithNote,  // "Remove bookmark"
};
CommandText commandQuestion(CommandQuestion question, quint32 serial = 0);

// The messages of the commands (OK only).
enum class CommandMessage {
    CouldNotCreate,      // create result 1
    NotConnected,        // create result -1 or -2
    CommunicationError,  // any other negative create result
    AlreadyExists,       // any other positive create result, with the serial
    CouldNotDelete,      // any nonzero delete result
    CouldNotEdit,        // one or more edits failed
    ResetFailed,         // nonzero reset result
    RefreshFailed,       // nonzero refresh result
    ForceFailed,         // nonzero result of a forced upgrade
};
CommandText commandMessage(CommandMessage message, quint32 serial = 0);

// What the create command does after one uplUnitCreate result: go on with
// the next serial or stop, and which message it shows first, if any.
struct CreateOutcome {
    bool next = true;
    std::optional<CommandMessage> message;

    friend bool operator==(const CreateOutcome &, const CreateOutcome &) = default;
};
CreateOutcome createOutcome(int result);

// Whether a device of this status is in the middle of an upgrade (a
// transfer pending or running: 5, 6, 7, 10), so that deleting it asks again.
bool isBeingUpgraded(qint32 status);

// The commands that work through a list of devices, for their progress
// dialog and the message after a cancel.
enum class BatchCommand { Create, Delete, Edit, Reset, Refresh, Force };

// The progress dialog's title and its line "3 of 200 devices done".
QString batchTitle(BatchCommand command);
QString batchProgressText(BatchCommand command, qint64 done, qint64 total);
// The message after the operator cancelled: how many devices were done.
CommandText batchCancelledMessage(BatchCommand command, qint64 done, qint64 total);

}  // namespace upl::model
