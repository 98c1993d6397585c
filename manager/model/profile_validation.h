#pragma once

#include "model/profile_versions.h"
#include "model/records.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// The profile editor's rules without its widgets: what the editor shows when
// it opens a profile, when "OK" is enabled, how "OK" checks the inputs in
// their fixed order and composes the profile, and which question it asks
// before it closes. The dialog maps the results to its widgets; the
// command-line client uses the same rules.
namespace upl::model {

// --- Texts of a profile ------------------------------------------------------
// Profile texts travel as UTF-8. Each limit is the record field's size minus
// its NUL, counted in bytes of UTF-8.
enum class ProfileTextField { Name, Password, AppName, Path, Destination };
qsizetype profileTextLimit(ProfileTextField field);

// Bytes of `text` in UTF-8.
qsizetype utf8Size(QStringView text);

// The longest beginning of `text` that takes at most `limit` bytes of UTF-8,
// cut between characters (never inside a surrogate pair).
QString cutUtf8(QStringView text, qsizetype limit);

// --- The editor's inputs -----------------------------------------------------
// The sections with "Only newer than"/"Only older than" inputs, and their
// inputs. The application has Newer and Older only; each firmware section
// has all four (Newer and Older are its system versions).
enum class LimitSection { Application, System, Runtime, Monitor };
enum class LimitField { Newer, Older, NewerRuntime, OlderRuntime };
inline constexpr std::size_t kLimitSectionCount = 4;

struct LimitTexts {
    QString newer;
    QString older;
    QString newerRuntime;
    QString olderRuntime;

    friend bool operator==(const LimitTexts &, const LimitTexts &) = default;
};

// The texts as typed.
struct ProfileEditorTexts {
    QString name;
    QString password;
    QString appName;
    QString appVersion;
    std::array<LimitTexts, kLimitSectionCount> limits;  // by LimitSection

    friend bool operator==(const ProfileEditorTexts &, const ProfileEditorTexts &) = default;
};

// The check boxes and the time spins.
struct ProfileOptions {
    bool timeInterval = false;
    bool resetAfterTransfer = false;
    bool deactivate = false;
    bool setPassword = false;
    bool forceHalt = false;
    bool targetDefault = false;
    bool fileTransfer = false;     // the "File transfer" entry is checked
    bool appInfoFromFile = false;  // application name and version came from the chosen file
    int startMinutes = 0;          // 0 … 1439
    int stopMinutes = 0;

    friend bool operator==(const ProfileOptions &, const ProfileOptions &) = default;
};

// Everything the editor holds. `profile` carries what is not typed: the
// paths, the section flags (bit 0 of each is its entry's check box), the
// firmware files' target and versions, the destination, the folder's media,
// and the newer/older values as they stood when the editor opened.
struct ProfileEditorState {
    tdefProfile profile;
    ProfileEditorTexts texts;
    ProfileOptions options;
    quint32 target = 0;  // the profile's firmware target; 0 = none yet

    friend bool operator==(const ProfileEditorState &, const ProfileEditorState &) = default;
};

// Whether a profile has no transfer file, source or folder: the editor then
// creates a new profile.
bool isNewProfile(const tdefProfile &profile);

// "Create Profile" for a new profile, else "Edit Profile".
QString profileEditorTitle(const tdefProfile &profile);

// The first nonzero firmware target of the system, runtime and monitor
// sections (0 = none).
quint32 profileTarget(const tdefProfile &profile);

// The editor's state when it opens `copy`. A new profile starts with the
// application info taken from the file and the times at 00:00; an existing
// one shows its texts, options, times and limits (the firmware limits in the
// target's version format), and the application and system section flags
// are rebuilt from the profile flags. An empty destination becomes "A:".
ProfileEditorState openProfileEditor(const tdefProfile &copy);

// The editor's state with every input holding `profile`'s values, as though
// the operator had typed them: what openProfileEditor shows for an existing
// profile, here for any profile, also one without a transfer yet.
ProfileEditorState typedProfileEditor(const tdefProfile &profile);

// The profile as the inputs make it, without reading the version inputs: the
// name, password and application name as typed, the flags composed from the
// options and the application and system section flags, the time window
// from the spins (-1 in both without "Time interval").
tdefProfile composeProfile(const ProfileEditorState &state);

// "OK" is enabled when the recomposed profile or any typed text differs from
// what the editor opened with, and the connection status is 4 (logged on).
bool profileEditorChanged(const ProfileEditorState &opened, const ProfileEditorState &current);
bool profileEditorOkEnabled(const ProfileEditorState &opened, const ProfileEditorState &current, int connectionStatus);

// Whether `result` (what "OK" composed) differs from the profile the editor
// opened with in any field a request carries: the profiles window's texts do
// not count, and a firmware section without file carries no target or
// versions. An edit that changes nothing is not sent.
bool profileRequestChanged(const ProfileEditorState &opened, const tdefProfile &result);

// --- Single rules ------------------------------------------------------------
// Whether the file name of a server path (after its last "\") is 8.3: a "."
// at position 0 to 8, and at most 3 characters after the first ".".
bool isEightDotThreeName(QStringView path);

// Whether a daily window from `start` to `stop` (seconds since midnight)
// is shorter than 5 minutes, either way round midnight.
bool isTimeWindowTooShort(qint32 start, qint32 stop);

// --- "OK" --------------------------------------------------------------------
// The checks in their order; each refused input has its own value.
enum class ProfileFault {
    None,
    NameEmpty,           // 1
    NameTaken,           // 2
    NameTooLong,         // 3
    AppVersion,          // 4
    AppFileEmpty,        // 5
    AppFileTooLong,      // 6
    AppNameEmpty,        // 7
    AppNameTooLong,      // 8
    AppNewer,            // 9
    AppOlder,            // 10
    SystemFileEmpty,     // 11
    SystemFileTooLong,   // 11
    RuntimeFileEmpty,    // 12
    RuntimeFileTooLong,  // 12
    MonitorFileEmpty,    // 13
    MonitorFileTooLong,  // 13
    FirmwareLimit,       // 15: a firmware limit of the newer target family
    OlderFirmwareLimit,  // 15: the "Firmware" limits of the older family
    FileSourceEmpty,     // 16
    FileNameNot83,       // 17
    FileSourceTooLong,   // 18
    FolderEmpty,         // 19
    FolderTooLong,       // 19
    NoTransfer,          // 20
    TimeWindowTooShort,  // 21
    TargetDefaultTaken,  // 22
    PasswordTooLong,     // 23
};

// The number of the check that refuses with this fault (0 for None).
int profileCheckStep(ProfileFault fault);

// Where the dialog puts the focus after a refusal.
enum class ProfileFocus { None, Name, AppVersion, AppName, AppNewer, AppOlder };

struct LimitInputId {
    LimitSection section = LimitSection::Application;
    LimitField field = LimitField::Newer;

    friend bool operator==(const LimitInputId &, const LimitInputId &) = default;
};

// A limit whose text failed to parse while its option was off: its value
// went back to the opening value and the input shows `text` again.
struct RestoredLimit {
    LimitInputId input;
    QString text;

    friend bool operator==(const RestoredLimit &, const RestoredLimit &) = default;
};

// The question asked before the editor closes with "OK" (Yes/No, warning
// icon, caption "Profile"; "No" keeps the editor open).
enum class ProfileQuestion { None, Activated, DisabledTargetDefault };

struct ProfilePrompt {
    QString caption;
    QString text;  // shown with a warning icon

    friend bool operator==(const ProfilePrompt &, const ProfilePrompt &) = default;
};
ProfilePrompt profileQuestionPrompt(ProfileQuestion question);

struct ProfileCheck {
    ProfileFault fault = ProfileFault::None;
    ProfilePrompt message;  // the refusal's (empty without fault)
    ProfileFocus focus = ProfileFocus::None;
    // For the version faults: the parser's code and the refused input.
    VersionError versionError = VersionError::None;
    std::optional<LimitInputId> limit;
    // Inputs restored on the way, also when a later check refused.
    std::vector<RestoredLimit> restored;
    // The composed profile; complete only without fault.
    tdefProfile profile;
    ProfileQuestion question = ProfileQuestion::None;  // without fault

    bool ok() const { return fault == ProfileFault::None; }
};

// Checks the editor's inputs as "OK" does, in order, and composes the
// profile. `opened` is the state the editor opened with (its limit values
// and texts are what a restore brings back); `profiles` are the document's
// profiles, among which the edited one (same id) is not counted as another.
ProfileCheck checkProfile(const ProfileEditorState &opened, const ProfileEditorState &current,
                          const std::vector<tdefProfile> &profiles);

// Writes the restored texts and values of a check into the editor's state.
void applyRestoredLimits(ProfileEditorState &state, const ProfileEditorState &opened, const ProfileCheck &check);

}  // namespace upl::model
