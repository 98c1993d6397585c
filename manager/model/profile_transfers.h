#pragma once

#include "model/profile_validation.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

// The rules of the profile editor's transfer list and of the detail group
// beside it, without widgets: which entries the list holds for a target
// family, which detail inputs are enabled, the section flag bits of the
// options, what a browse result, a destination choice and "Clear" do to the
// editor's state, and the "Target default" check box. Everything works on
// the editor's state (openProfileEditor) in place.
namespace upl::model {

// The kind number each list entry carries.
enum class TransferKind : int {
    System = 0,  // "System firmware"; the single "Firmware" of the older target family
    Application = 1,
    File = 2,
    Runtime = 3,
    Monitor = 4,
    Folder = 5,
};

// Whether a target code lists the transfers of the newer family (separate
// system, runtime and monitor firmware, directory synchronisation): no target
// yet, or 200 and above except 201.
bool isNewerFamilyList(quint32 target);

struct TransferEntry {
    TransferKind kind;
    QString text;

    friend bool operator==(const TransferEntry &, const TransferEntry &) = default;
};

// The list's entries in their order for a target code.
std::vector<TransferEntry> transferEntries(quint32 target);

// An entry's check box: section flag bit 0, the file-transfer boolean for
// the file transfer.
bool transferEnabled(const ProfileEditorState &state, TransferKind kind);
void setTransferEnabled(ProfileEditorState &state, TransferKind kind, bool enabled);

// The check boxes of the detail group: bits 1, 2 and 3 of the application's
// or a firmware section's flags, and the folder's 0x10. An option that the
// kind does not have reads false and is not written.
enum class SectionOption { AllowDowngrade, OnlyNewer, OnlyOlder, RemoveAfterTransfer };
bool sectionOption(const ProfileEditorState &state, TransferKind kind, SectionOption option);
void setSectionOption(ProfileEditorState &state, TransferKind kind, SectionOption option, bool on);

// Which detail inputs of the shown kind are enabled. All are off while the
// kind's transfer is off; inputs the kind does not show are off.
struct DetailEnabling {
    bool browse = false;   // "..."
    bool appName = false;  // application name and version
    bool appVersion = false;
    bool appReadOnly = false;     // name and version came from the file
    bool firmwareFields = false;  // the read-only "Target:", "System:", "Runtime:", "Monitor:"
    bool allowDowngrade = false;
    bool onlyNewer = false;
    bool onlyOlder = false;
    bool newer = false;  // the version input(s) of "Only newer than": system (or application) version
    bool newerRuntime = false;
    bool older = false;
    bool olderRuntime = false;
    bool path = false;                 // file transfer source or folder, as typed
    bool destination = false;          // "Destination:" list (file transfer) or media (folder)
    bool removeAfterTransfer = false;  // with its note

    friend bool operator==(const DetailEnabling &, const DetailEnabling &) = default;
};
DetailEnabling detailEnabling(const ProfileEditorState &state, TransferKind kind);

// The limit section of a kind (none for the file transfer and the folder),
// and the kind that shows a limit section.
std::optional<LimitSection> limitSectionOf(TransferKind kind);
TransferKind kindOfLimitSection(LimitSection section);

// The read-only texts of a firmware section: the target's name and the
// three versions in the target's version format (empty for 0).
struct FirmwareFieldTexts {
    QString target;
    QString system;
    QString runtime;
    QString monitor;

    friend bool operator==(const FirmwareFieldTexts &, const FirmwareFieldTexts &) = default;
};
FirmwareFieldTexts firmwareFieldTexts(const ProfileEditorState &state, TransferKind kind);

// --- Browsing -----------------------------------------------------------------
// The file browser's type for a kind's "..." button: 0 application file,
// 1 firmware file, 2 any file (file transfer), 3 folder.
int browseType(TransferKind kind);

// The previous choice of a kind: its file, source or folder.
QString browsePath(const ProfileEditorState &state, TransferKind kind);

// A firmware choice is held to the target of the other firmware transfers
// that are already on with a file (0 = any target), and to the firmware
// kind of the shown section.
struct FirmwareRestriction {
    quint32 targetFilter = 0;
    bool allowSystem = false;
    bool allowRuntime = false;
    bool allowMonitor = false;

    friend bool operator==(const FirmwareRestriction &, const FirmwareRestriction &) = default;
};
FirmwareRestriction firmwareRestriction(const ProfileEditorState &state, TransferKind kind);

// An application file: its path; with a name and a version of 1 or more the
// name (cut to the record's field) and version come from the file and the
// inputs become read-only, otherwise they stay as typed and editable.
void applyApplicationFile(ProfileEditorState &state, const QString &path, const QString &name, qint32 version);

struct FirmwareFile {
    QString path;
    quint32 target = 0;
    quint32 system = 0;
    quint32 runtime = 0;
    quint32 monitor = 0;
};

struct FirmwareApplied {
    TransferKind shown;  // the kind to show now
    bool familyChanged;  // the list must be rebuilt for state.target
};

// A firmware file chosen for the shown firmware kind: its target becomes the
// profile's. The section takes the path, target and versions and is turned
// on. A file that moves the profile into the older family, chosen for the
// runtime or monitor firmware, goes to the single "Firmware" entry (the
// system section) instead; the transfers that family has no entry for
// (runtime, monitor, directory synchronisation) are turned off, so that
// nothing the list does not show is sent or checked.
FirmwareApplied applyFirmwareFile(ProfileEditorState &state, TransferKind shown, const FirmwareFile &file);

// The file transfer's source or the folder, typed or chosen. Kept whole: a
// path longer than the record's field is refused by the editor's "OK", never
// cut into a path to another file.
void applyPath(ProfileEditorState &state, TransferKind kind, const QString &path);

// --- Destination and media -------------------------------------------------------
// The texts of the "Destination:" list.
QStringList destinationChoices();
// The chosen text's first two characters become the file transfer's
// destination ("A:" or "B:"); the chosen index becomes the folder's media.
void chooseDestination(ProfileEditorState &state, TransferKind kind, int index);
// The list's index for the state; -1 when the destination or media is none
// of the choices.
int destinationIndex(const ProfileEditorState &state, TransferKind kind);

// --- Clear -------------------------------------------------------------------------
// The question before an entry is cleared (Yes/No).
ProfilePrompt clearQuestion(const QString &entryText);

// Empties a kind's section: path, values, texts and flags (the file
// transfer: source, destination back to "A:", and off). Clearing a firmware
// section takes the profile's target from the firmware that is left; true
// when that moves the profile to the other family.
bool clearTransfer(ProfileEditorState &state, TransferKind kind);

// --- Help and "Target default" ---------------------------------------------------------
// 21100 application, 21200 runtime, 21300 system, 21400 monitor, 21500 file
// transfer, 21600 directory synchronisation.
int transferHelpContext(TransferKind kind);

// "Target default" is enabled only when the system firmware transfer is
// on with a file, or else the runtime firmware transfer is; its text then
// names that section's target ("Target default (<name>)"), else it reads
// "Target default".
struct TargetDefaultState {
    bool enabled = false;
    QString text;

    friend bool operator==(const TargetDefaultState &, const TargetDefaultState &) = default;
};
TargetDefaultState targetDefaultState(const ProfileEditorState &state);

}  // namespace upl::model
