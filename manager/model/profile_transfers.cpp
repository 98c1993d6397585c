/*
 * Answers the profile editor's questions about its transfer list and detail group, and applies
 * browse results, destination choices and clears to a ProfileEditorState in place. Each transfer
 * kind maps to a flag word: the application's, the folder's, or one of the three firmware sections
 * reached through firmware(). The file transfer instead maps to the fileTransfer option. Enabling,
 * options and the detail inputs are all read from those bits. The target code in state.target
 * decides the family through isNewerFamilyList, which in turn decides the list's entries and the
 * runtime limit inputs. applyFirmwareFile and clearTransfer change that target and report a family
 * change, so the caller can rebuild the list from transferEntries.
 */
#include "model/profile_transfers.h"

#include "model/texts.h"

#include <uplapi.h>

namespace upl::model {
namespace {

constexpr quint32 kOptionBits = UPL_SECTION_ALLOW_DOWNGRADE | UPL_SECTION_ONLY_NEWER | UPL_SECTION_ONLY_OLDER;

// Built once, on the first call; clearTransfer puts this back as the file transfer's destination.
const QString &defaultDestination()
{
    static const QString a = QStringLiteral("A:");
    return a;
}

// True for the three kinds that own a FirmwareSection; firmwareFieldTexts and firmwareRestriction
// return their empty results for every other kind.
bool isFirmware(TransferKind kind)
{
    return kind == TransferKind::System || kind == TransferKind::Runtime || kind == TransferKind::Monitor;
}

// Keeps the constness of State, so the same helper serves readers and writers. Every kind but
// Runtime and Monitor lands on the system section, so callers pass only firmware kinds here or
// have already branched away from the others.
template <typename State>
auto &firmware(State &state, TransferKind kind)
{
    switch (kind) {
    case TransferKind::Runtime: return state.profile.runtime;
    case TransferKind::Monitor: return state.profile.monitor;
    default: return state.profile.system;
    }
}

// The section flags that carry a kind's options; null for the file transfer.
template <typename State>
auto *sectionFlags(State &state, TransferKind kind)
{
    switch (kind) {
    case TransferKind::Application: return &state.profile.appFlags;
    case TransferKind::Folder: return &state.profile.folderFlags;
    // A null pointer cast to the other branches' type so that auto deduces one return type;
    // callers either handle File first or never reach the dereference, because optionBit gives
    // File no bit.
    case TransferKind::File: return static_cast<decltype(&state.profile.appFlags)>(nullptr);
    default: return &firmware(state, kind).flags;
    }
}

// File has no option bits and Folder has only RemoveAfterTransfer; the application and firmware
// kinds have the three version options but not RemoveAfterTransfer.
std::optional<quint32> optionBit(TransferKind kind, SectionOption option)
{
    if (kind == TransferKind::File)
        return std::nullopt;
    if (kind == TransferKind::Folder) {
        if (option == SectionOption::RemoveAfterTransfer)
            return UPL_SECTION_REMOVE_AFTER_TRANSFER;
        return std::nullopt;
    }
    switch (option) {
    case SectionOption::AllowDowngrade: return UPL_SECTION_ALLOW_DOWNGRADE;
    case SectionOption::OnlyNewer: return UPL_SECTION_ONLY_NEWER;
    case SectionOption::OnlyOlder: return UPL_SECTION_ONLY_OLDER;
    case SectionOption::RemoveAfterTransfer: return std::nullopt;
    }
    // Reached only for an option value outside the enumerators.
    return std::nullopt;
}

// A section counts only with both its enabled bit and a file path; an enabled section with no file
// is ignored by the target lookups.
bool onWithFile(const FirmwareSection &s)
{
    return (s.flags & UPL_SECTION_ENABLED) && !s.file.isEmpty();
}

}  // namespace

// For example 0 and 200 give true, while 150 and 201 give false; 0 counts as newer, so a profile
// with no target yet shows the full list.
bool isNewerFamilyList(quint32 target)
{
    return target == 0 || (target >= 200 && target != 201);
}

std::vector<TransferEntry> transferEntries(quint32 target)
{
    if (isNewerFamilyList(target))
        return {{TransferKind::Application, QStringLiteral("Application")},
                {TransferKind::File, QStringLiteral("File transfer")},
                {TransferKind::Folder, QStringLiteral("Directory synchronization")},
                {TransferKind::Runtime, QStringLiteral("Runtime firmware")},
                {TransferKind::System, QStringLiteral("System firmware")},
                {TransferKind::Monitor, QStringLiteral("Monitor firmware")}};
    // The older family lists three entries, with the system section shown as the single
    // "Firmware".
    return {{TransferKind::Application, QStringLiteral("Application")},
            {TransferKind::File, QStringLiteral("File transfer")},
            {TransferKind::System, QStringLiteral("Firmware")}};
}

bool transferEnabled(const ProfileEditorState &state, TransferKind kind)
{
    if (kind == TransferKind::File)
        return state.options.fileTransfer;
    return *sectionFlags(state, kind) & UPL_SECTION_ENABLED;
}

void setTransferEnabled(ProfileEditorState &state, TransferKind kind, bool enabled)
{
    if (kind == TransferKind::File) {
        state.options.fileTransfer = enabled;
        return;
    }
    quint32 &flags = *sectionFlags(state, kind);
    // Only the enabled bit changes, so options set before a transfer was turned off are still
    // there when it is turned on again.
    flags = enabled ? flags | UPL_SECTION_ENABLED : flags & ~UPL_SECTION_ENABLED;
}

bool sectionOption(const ProfileEditorState &state, TransferKind kind, SectionOption option)
{
    const std::optional<quint32> bit = optionBit(kind, option);
    // The short-circuit keeps the file transfer's null flags pointer from being read, since
    // optionBit never gives it a bit.
    return bit && (*sectionFlags(state, kind) & *bit);
}

void setSectionOption(ProfileEditorState &state, TransferKind kind, SectionOption option, bool on)
{
    const std::optional<quint32> bit = optionBit(kind, option);
    // An option the kind lacks is dropped without effect, which also keeps the null pointer of the
    // file transfer from being dereferenced.
    if (!bit)
        return;
    quint32 &flags = *sectionFlags(state, kind);
    flags = on ? flags | *bit : flags & ~*bit;
}

DetailEnabling detailEnabling(const ProfileEditorState &state, TransferKind kind)
{
    DetailEnabling e;
    // A transfer that is off gets the default object, with every input disabled.
    if (!transferEnabled(state, kind))
        return e;
    e.browse = true;
    switch (kind) {
    case TransferKind::Application:
        e.appName = e.appVersion = true;
        // Name and version stay enabled but become read-only when they came from the application
        // file.
        e.appReadOnly = state.options.appInfoFromFile;
        e.allowDowngrade = e.onlyNewer = e.onlyOlder = true;
        // The version inputs follow the option bits: with OnlyNewer on and OnlyOlder off, newer is
        // true and older is false.
        e.newer = sectionOption(state, kind, SectionOption::OnlyNewer);
        e.older = sectionOption(state, kind, SectionOption::OnlyOlder);
        break;
    case TransferKind::File: e.path = e.destination = true; break;
    case TransferKind::Folder: e.path = e.destination = e.removeAfterTransfer = true; break;
    case TransferKind::System:
    case TransferKind::Runtime:
    case TransferKind::Monitor: {
        const bool newerFamily = isNewerFamilyList(state.target);
        e.firmwareFields = e.allowDowngrade = true;
        // The monitor firmware's limits are never switched here, but a
        // profile that has them on still shows their inputs enabled.
        e.onlyNewer = e.onlyOlder = kind != TransferKind::Monitor;
        e.newer = sectionOption(state, kind, SectionOption::OnlyNewer);
        // Runtime limit inputs exist only in the newer family; the older family's single Firmware
        // entry shows only the system limits.
        e.newerRuntime = e.newer && newerFamily;
        e.older = sectionOption(state, kind, SectionOption::OnlyOlder);
        e.olderRuntime = e.older && newerFamily;
        break;
    }
    }
    return e;
}

std::optional<LimitSection> limitSectionOf(TransferKind kind)
{
    switch (kind) {
    case TransferKind::Application: return LimitSection::Application;
    case TransferKind::System: return LimitSection::System;
    case TransferKind::Runtime: return LimitSection::Runtime;
    case TransferKind::Monitor: return LimitSection::Monitor;
    case TransferKind::File:
    case TransferKind::Folder: return std::nullopt;
    }
    return std::nullopt;
}

TransferKind kindOfLimitSection(LimitSection section)
{
    switch (section) {
    case LimitSection::Application: return TransferKind::Application;
    case LimitSection::System: return TransferKind::System;
    case LimitSection::Runtime: return TransferKind::Runtime;
    case LimitSection::Monitor: return TransferKind::Monitor;
    }
    // Reached only for a section value outside the enumerators.
    return TransferKind::Application;
}

FirmwareFieldTexts firmwareFieldTexts(const ProfileEditorState &state, TransferKind kind)
{
    if (!isFirmware(kind))
        return {};
    const FirmwareSection &s = firmware(state, kind);
    // The section's own target, not state.target, picks the name and the version format, so each
    // section's texts match the file it was read from.
    const int target = int(s.target);
    return {targetName(target), versionText(target, s.systemVersion), versionText(target, s.runtimeVersion),
            versionText(target, s.monitorVersion)};
}

int browseType(TransferKind kind)
{
    switch (kind) {
    case TransferKind::Application: return 0;
    case TransferKind::File: return 2;
    case TransferKind::Folder: return 3;
    // Every firmware kind shares browser type 1.
    default: return 1;
    }
}

QString browsePath(const ProfileEditorState &state, TransferKind kind)
{
    switch (kind) {
    case TransferKind::Application: return state.profile.appFile;
    case TransferKind::File: return state.profile.fileSource;
    case TransferKind::Folder: return state.profile.folderSource;
    default: return firmware(state, kind).file;
    }
}

FirmwareRestriction firmwareRestriction(const ProfileEditorState &state, TransferKind kind)
{
    FirmwareRestriction r;
    // Non-firmware kinds get the default: every firmware kind refused and no target filter.
    if (!isFirmware(kind))
        return r;
    r.allowSystem = kind == TransferKind::System;
    r.allowRuntime = kind == TransferKind::Runtime;
    r.allowMonitor = kind == TransferKind::Monitor;
    // Takes the target of the first other section, in system, runtime, monitor order, that is on
    // with a file and has a nonzero target. For example, browsing for runtime firmware while the
    // system section holds a file for target 210 gives targetFilter 210.
    for (const TransferKind other : {TransferKind::System, TransferKind::Runtime, TransferKind::Monitor}) {
        const FirmwareSection &s = firmware(state, other);
        if (other != kind && onWithFile(s) && s.target != 0) {
            r.targetFilter = s.target;
            break;
        }
    }
    return r;
}

void applyApplicationFile(ProfileEditorState &state, const QString &path, const QString &name, qint32 version)
{
    state.profile.appFile = path;
    // Needs both a nonempty name and a version of at least 1. The name is cut to the record's byte
    // limit and written to both the texts and the profile, so the inputs and composeProfile agree.
    if (!name.isEmpty() && version >= 1) {
        state.options.appInfoFromFile = true;
        state.texts.appName = cutUtf8(name, profileTextLimit(ProfileTextField::AppName));
        state.profile.appName = state.texts.appName;
        state.profile.appVersion = quint32(version);
        state.texts.appVersion = profileAppVersionText(quint32(version));
    } else {
        // The typed name and version are left as they were; only their read-only state is dropped.
        state.options.appInfoFromFile = false;
    }
}

FirmwareApplied applyFirmwareFile(ProfileEditorState &state, TransferKind shown, const FirmwareFile &file)
{
    // For example, state.target 0 (newer) with a file for target 150 (older) gives familyChanged
    // true, and the caller rebuilds the list.
    const bool wasNewer = isNewerFamilyList(state.target);
    const bool newer = isNewerFamilyList(file.target);
    state.target = file.target;
    FirmwareApplied applied{shown, wasNewer != newer};
    // In the older family the file always lands in the system section, whatever kind was shown.
    if (!newer) {
        applied.shown = TransferKind::System;
        for (const TransferKind hidden : {TransferKind::Runtime, TransferKind::Monitor, TransferKind::Folder})
            setTransferEnabled(state, hidden, false);
    }
    FirmwareSection &s = firmware(state, applied.shown);
    s.file = file.path;
    s.target = file.target;
    s.systemVersion = file.system;
    s.runtimeVersion = file.runtime;
    s.monitorVersion = file.monitor;
    // Only the enabled bit is added; the section's option bits are kept.
    s.flags |= UPL_SECTION_ENABLED;
    return applied;
}

void applyPath(ProfileEditorState &state, TransferKind kind, const QString &path)
{
    // Only the file transfer and the folder take a typed path; other kinds are ignored.
    if (kind == TransferKind::File)
        state.profile.fileSource = path;
    else if (kind == TransferKind::Folder)
        state.profile.folderSource = path;
}

QStringList destinationChoices()
{
    return {QStringLiteral("A: SD-CARD"), QStringLiteral("B: Internal")};
}

void chooseDestination(ProfileEditorState &state, TransferKind kind, int index)
{
    const QStringList choices = destinationChoices();
    // An index outside the list, such as -1 for no selection, leaves the state untouched.
    if (index < 0 || index >= choices.size())
        return;
    if (kind == TransferKind::File)
        state.profile.fileDest = choices[index].left(2);
    else if (kind == TransferKind::Folder)
        state.profile.folderMedia = quint32(index);
}

int destinationIndex(const ProfileEditorState &state, TransferKind kind)
{
    const QStringList choices = destinationChoices();
    if (kind == TransferKind::File) {
        for (int i = 0; i < choices.size(); ++i)
            if (state.profile.fileDest.compare(choices[i].left(2), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    if (kind == TransferKind::Folder)
        return state.profile.folderMedia < quint32(choices.size()) ? int(state.profile.folderMedia) : -1;
    return -1;
}

ProfilePrompt clearQuestion(const QString &entryText)
{
    return {QStringLiteral("Clear"), QStringLiteral("Are you sure you wish to clear ") + entryText + QLatin1Char('?')};
}

bool clearTransfer(ProfileEditorState &state, TransferKind kind)
{
    tdefProfile &p = state.profile;
    // The limit texts of a kind that has a limit section are emptied first, before the kind's own
    // fields.
    if (const std::optional<LimitSection> section = limitSectionOf(kind))
        state.texts.limits[std::size_t(*section)] = {};
    switch (kind) {
    case TransferKind::Application:
        p.appFile.clear();
        p.appName.clear();
        // Zeroing appFlags also drops the enabled bit and every option.
        p.appVersion = p.appNewer = p.appOlder = p.appFlags = 0;
        state.texts.appName.clear();
        state.texts.appVersion.clear();
        return false;
    case TransferKind::File:
        p.fileSource.clear();
        p.fileDest = defaultDestination();
        state.options.fileTransfer = false;
        return false;
    case TransferKind::Folder:
        p.folderSource.clear();
        p.folderFlags = p.folderMedia = 0;
        return false;
    case TransferKind::System:
    case TransferKind::Runtime:
    case TransferKind::Monitor: {
        // The section returns to its defaults; the target is then taken again from the remaining
        // firmware. For example, clearing the only section with target 150 leaves target 0, which
        // moves the profile from the older family to the newer one, so the call returns true.
        firmware(state, kind) = FirmwareSection{};
        const bool wasNewer = isNewerFamilyList(state.target);
        state.target = profileTarget(p);
        return wasNewer != isNewerFamilyList(state.target);
    }
    }
    return false;
}

int transferHelpContext(TransferKind kind)
{
    switch (kind) {
    case TransferKind::Application: return 21100;
    case TransferKind::Runtime: return 21200;
    case TransferKind::System: return 21300;
    case TransferKind::Monitor: return 21400;
    case TransferKind::File: return 21500;
    case TransferKind::Folder: return 21600;
    }
    // Reached only for a kind outside the enumerators.
    return 21000;
}

TargetDefaultState targetDefaultState(const ProfileEditorState &state)
{
    const tdefProfile &p = state.profile;
    const FirmwareSection *section = nullptr;
    // The system section is preferred, the runtime section is used only when the system is not on
    // with a file, and the monitor section is never consulted.
    if (onWithFile(p.system))
        section = &p.system;
    else if (onWithFile(p.runtime))
        section = &p.runtime;
    if (section == nullptr)
        return {false, QStringLiteral("Target default")};
    return {true, QStringLiteral("Target default (") + targetName(int(section->target)) + QLatin1Char(')')};
}

}  // namespace upl::model
