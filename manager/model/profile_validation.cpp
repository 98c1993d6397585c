/*
 * Translates between the stored profile record (tdefProfile, whose profile-wide flags carry the
 * application and system section bits) and the editor's state of typed texts, options and
 * per-section flags. It also checks an edited profile before it is accepted. openProfileEditor and
 * typedProfileEditor fill the state from a record, and composeProfile turns a state back into a
 * record; profileEditorChanged, profileRequestChanged and checkProfile all work on that composed
 * record. checkProfile runs its checks in a fixed order and stops at the first fault with a
 * caption, message and focus. It also lists the limit inputs it put back, so that
 * applyRestoredLimits can copy them into the editor. Text lengths are measured in UTF-8 bytes
 * against the record's field sizes.
 */
#include "model/profile_validation.h"

#include "model/texts.h"

#include <uplapi.h>

namespace upl::model {
namespace {

// Field sizes of the profile record.
constexpr qsizetype kNameField = sizeof(uplProfile1::Name);
// Each limit in profileTextLimit is one byte less than its field's size here.
constexpr qsizetype kPasswordField = sizeof(uplProfile1::UnitKey);
constexpr qsizetype kAppNameField = sizeof(uplProfileAppSection::Name);
constexpr qsizetype kPathField = sizeof(uplProfileAppSection::File);
constexpr qsizetype kDestinationField = sizeof(uplProfileFileSection::dest);
// The four path fields share one size, so the single Path limit serves application, firmware,
// file-transfer and folder paths.
static_assert(kPathField == sizeof(uplProfileFirmware::File) && kPathField == sizeof(uplProfileFileSection::source) &&
              kPathField == sizeof(uplProfileFolderSection::source));

constexpr int kDaySeconds = 86400;
// 300 seconds is the five minutes named in the time-window message; 1439 is 23:59 counted in
// minutes, the highest start or stop minute.
constexpr int kShortestWindow = 300;  // seconds
constexpr int kLastMinute = 1439;

bool tooLong(QStringView text, ProfileTextField field)
{
    return utf8Size(text) > profileTextLimit(field);
}

// Bytes of one UTF-16 code unit that is not part of a surrogate pair.
qsizetype unitUtf8Size(QChar c)
{
    // For example 'A' takes 1 byte, U+00E9 takes 2 and U+20AC takes 3; surrogate pairs are counted
    // as 4 by the callers before this is reached.
    if (c.unicode() < 0x80)
        return 1;
    if (c.unicode() < 0x800)
        return 2;
    if (c.isSurrogate())  // a lone half: whatever the converter puts in its place
        return QStringView(&c, 1).toUtf8().size();
    return 3;
}

QString appVersionText(quint32 value)
{
    return versionInputText(VersionInput::AppVersion, value);
}

// The section and input a limit belongs to; const with a const profile or texts.
template <typename Profile>
auto &firmwareSection(Profile &p, LimitSection section)
{
    // The application has no firmware section and falls to the system one; limitValue branches
    // away from it first.
    switch (section) {
    case LimitSection::Runtime: return p.runtime;
    case LimitSection::Monitor: return p.monitor;
    default: return p.system;
    }
}

template <typename Profile>
auto &limitValue(Profile &p, LimitInputId id)
{
    // The application has only two limit values: Older reads appOlder, and every other field reads
    // appNewer.
    if (id.section == LimitSection::Application)
        return id.field == LimitField::Older ? p.appOlder : p.appNewer;
    auto &s = firmwareSection(p, id.section);
    switch (id.field) {
    case LimitField::Newer: return s.newerSystem;
    case LimitField::Older: return s.olderSystem;
    case LimitField::NewerRuntime: return s.newerRuntime;
    case LimitField::OlderRuntime: return s.olderRuntime;
    }
    return s.newerSystem;
}

template <typename Texts>
auto &limitText(Texts &texts, LimitInputId id)
{
    // Limit texts are kept per section, indexed by the LimitSection's number.
    auto &t = texts.limits[std::size_t(id.section)];
    switch (id.field) {
    case LimitField::Newer: return t.newer;
    case LimitField::Older: return t.older;
    case LimitField::NewerRuntime: return t.newerRuntime;
    case LimitField::OlderRuntime: return t.olderRuntime;
    }
    return t.newer;
}

quint32 sectionFlags(const tdefProfile &p, LimitSection section)
{
    return section == LimitSection::Application ? p.appFlags : firmwareSection(p, section).flags;
}

// The section flag that makes a limit apply: "Only newer than" or "Only older than".
quint32 limitOption(LimitField field)
{
    // The system and runtime newer limits both depend on the one OnlyNewer bit, and both older
    // limits on OnlyOlder.
    return field == LimitField::Newer || field == LimitField::NewerRuntime ? UPL_SECTION_ONLY_NEWER
                                                                           : UPL_SECTION_ONLY_OLDER;
}

bool enabled(quint32 sectionFlags)
{
    return sectionFlags & UPL_SECTION_ENABLED;
}

ProfilePrompt prompt(const char *caption, const char *text)
{
    return {QString::fromLatin1(caption), QString::fromLatin1(text)};
}

// Sets the profile flags of a section's bits 0 to 3 from its section flags:
// enabled, downgrade NOT allowed, only newer, only older.
quint32 sectionProfileFlags(quint32 section, quint32 enabledFlag, quint32 noDowngrade, quint32 onlyNewer,
                            quint32 onlyOlder)
{
    quint32 flags = 0;
    if (section & UPL_SECTION_ENABLED)
        flags |= enabledFlag;
    // The record stores a no-downgrade bit where the section stores an allow bit, so it is set
    // when the section's bit is clear: ENABLED|ONLY_NEWER gives enabledFlag|noDowngrade|onlyNewer.
    if (!(section & UPL_SECTION_ALLOW_DOWNGRADE))
        flags |= noDowngrade;
    if (section & UPL_SECTION_ONLY_NEWER)
        flags |= onlyNewer;
    if (section & UPL_SECTION_ONLY_OLDER)
        flags |= onlyOlder;
    return flags;
}

// The inverse, for bits 0 to 3 of a section's flags.
quint32 sectionFlagsFrom(quint32 profileFlags, quint32 enabledFlag, quint32 noDowngrade, quint32 onlyNewer,
                         quint32 onlyOlder)
{
    // Round-tripping through sectionProfileFlags keeps bits 0 to 3 as they were, and no other bit
    // is produced.
    quint32 flags = 0;
    if (profileFlags & enabledFlag)
        flags |= UPL_SECTION_ENABLED;
    if (!(profileFlags & noDowngrade))
        flags |= UPL_SECTION_ALLOW_DOWNGRADE;
    if (profileFlags & onlyNewer)
        flags |= UPL_SECTION_ONLY_NEWER;
    if (profileFlags & onlyOlder)
        flags |= UPL_SECTION_ONLY_OLDER;
    return flags;
}

// The four bits that have a profile-flag counterpart; other bits of a section's flags are kept
// whenever these are rebuilt.
constexpr quint32 kSectionBits =
    UPL_SECTION_ENABLED | UPL_SECTION_ALLOW_DOWNGRADE | UPL_SECTION_ONLY_NEWER | UPL_SECTION_ONLY_OLDER;

// A target of the older family keeps one "Firmware" entry with hundredths.
bool olderFamily(quint32 target)
{
    return isTwoNumberVersionTarget(int(target));
}

// Whether a profile other than `id` is the active default for `target`, as
// the document finds one.
bool otherDefaultFor(const std::vector<tdefProfile> &profiles, quint32 id, quint32 target)
{
    // The profile itself and deactivated profiles are skipped, and only each profile's system
    // target is compared.
    for (const tdefProfile &p : profiles)
        if (p.id != id && (p.flags & UPL_PROFILE_FLAG_TARGET_DEFAULT) && !(p.flags & UPL_PROFILE_FLAG_DEACTIVATED) &&
            p.system.target == target)
            return true;
    return false;
}

bool otherNamed(const std::vector<tdefProfile> &profiles, quint32 id, const QString &name)
{
    // Exact, case-sensitive comparison of names.
    for (const tdefProfile &p : profiles)
        if (p.id != id && p.name == name)
            return true;
    return false;
}

// Builds the result of a refusal.
struct Refusal {
    ProfileCheck &check;

    // Writes the fault, message and focus into the check and hands it back, so each refusal also
    // carries the composed profile and any limits restored before it.
    ProfileCheck &operator()(ProfileFault fault, ProfilePrompt message, ProfileFocus focus = ProfileFocus::None)
    {
        check.fault = fault;
        check.message = std::move(message);
        check.focus = focus;
        return check;
    }
};

}  // namespace

qsizetype profileTextLimit(ProfileTextField field)
{
    switch (field) {
    case ProfileTextField::Name: return kNameField - 1;
    case ProfileTextField::Password: return kPasswordField - 1;
    case ProfileTextField::AppName: return kAppNameField - 1;
    case ProfileTextField::Path: return kPathField - 1;
    case ProfileTextField::Destination: return kDestinationField - 1;
    }
    // Returns 0 for a field outside the enumerators.
    return 0;
}

qsizetype utf8Size(QStringView text)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // For example "a", U+20AC and an emoji's surrogate pair give 1 + 3 + 4 = 8 bytes; a high
        // surrogate with no low one after it is sized alone.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            size += 4;
            ++i;
        } else {
            size += unitUtf8Size(text[i]);
        }
    }
    return size;
}

QString cutUtf8(QStringView text, qsizetype limit)
{
    qsizetype size = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype next = pair ? 4 : unitUtf8Size(text[i]);
        // Whole characters are kept while they fit: "ab" followed by U+20AC with a limit of 4
        // gives "ab", since the third character would bring the size to 5. A surrogate pair is
        // kept or dropped as one, and a limit of 0 gives an empty string.
        if (size + next > limit)
            break;
        size += next;
        i += pair ? 2 : 1;
    }
    return text.first(i).toString();
}

bool isNewProfile(const tdefProfile &p)
{
    // A profile counts as new when no transfer has a file, source or folder path, whatever its
    // name or flags hold.
    return p.appFile.isEmpty() && p.system.file.isEmpty() && p.runtime.file.isEmpty() && p.monitor.file.isEmpty() &&
           p.fileSource.isEmpty() && p.folderSource.isEmpty();
}

QString profileEditorTitle(const tdefProfile &profile)
{
    return isNewProfile(profile) ? QStringLiteral("Create Profile") : QStringLiteral("Edit Profile");
}

quint32 profileTarget(const tdefProfile &p)
{
    // The first nonzero target in system, runtime, monitor order; 0 when no firmware section has
    // one.
    for (const FirmwareSection *s : {&p.system, &p.runtime, &p.monitor})
        if (s->target != 0)
            return s->target;
    return 0;
}

ProfileEditorState openProfileEditor(const tdefProfile &copy)
{
    // A new profile keeps the record as given, without reading its flags into options, texts or
    // section bits; only the application-info option and the destination default are set.
    if (!isNewProfile(copy))
        return typedProfileEditor(copy);
    ProfileEditorState state;
    state.profile = copy;
    state.options.appInfoFromFile = true;
    if (state.profile.fileDest.isEmpty())
        state.profile.fileDest = QStringLiteral("A:");
    return state;
}

ProfileEditorState typedProfileEditor(const tdefProfile &copy)
{
    ProfileEditorState state;
    state.profile = copy;
    tdefProfile &p = state.profile;
    ProfileEditorTexts &t = state.texts;
    ProfileOptions &o = state.options;
    t.name = copy.name;
    t.appName = copy.appName;
    t.appVersion = appVersionText(copy.appVersion);
    t.password = copy.unitKey;
    // The value -1 means no time window. Seconds become minutes clamped to 0..1439, so 3600 opens
    // as minute 60, and an out-of-range value opens as 0 or 23:59.
    if (copy.timeStart != -1) {
        o.timeInterval = true;
        o.startMinutes = qBound(0, copy.timeStart / 60, kLastMinute);
        o.stopMinutes = qBound(0, copy.timeStop / 60, kLastMinute);
    }
    t.limits[std::size_t(LimitSection::Application)].newer = appVersionText(copy.appNewer);
    t.limits[std::size_t(LimitSection::Application)].older = appVersionText(copy.appOlder);

    o.resetAfterTransfer = copy.flags & UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER;
    o.forceHalt = copy.flags & UPL_PROFILE_FLAG_FORCE_HALT;
    o.setPassword = copy.flags & UPL_PROFILE_FLAG_SET_PASSWORD;
    o.deactivate = copy.flags & UPL_PROFILE_FLAG_DEACTIVATED;
    o.appInfoFromFile = copy.flags & UPL_PROFILE_FLAG_APP_FROM_FILE;
    o.targetDefault = copy.flags & UPL_PROFILE_FLAG_TARGET_DEFAULT;
    o.fileTransfer = copy.flags & UPL_PROFILE_FLAG_FILE;

    state.target = profileTarget(copy);
    // The older family shows only the system limits, in the target's own version format. The newer
    // family fills all four limit texts of each firmware section, in the system-limit format.
    if (olderFamily(state.target)) {
        LimitTexts &s = t.limits[std::size_t(LimitSection::System)];
        s.newer = versionText(int(state.target), copy.system.newerSystem);
        s.older = versionText(int(state.target), copy.system.olderSystem);
    } else {
        for (const LimitSection section : {LimitSection::System, LimitSection::Runtime, LimitSection::Monitor}) {
            const FirmwareSection &f = firmwareSection(p, section);
            LimitTexts &s = t.limits[std::size_t(section)];
            s.newer = versionInputText(VersionInput::SystemLimit, f.newerSystem);
            s.newerRuntime = versionInputText(VersionInput::SystemLimit, f.newerRuntime);
            s.older = versionInputText(VersionInput::SystemLimit, f.olderSystem);
            s.olderRuntime = versionInputText(VersionInput::SystemLimit, f.olderRuntime);
        }
    }

    // Bits 0 to 3 of the application flags are replaced from the profile flags; the other bits of
    // appFlags are kept.
    p.appFlags = (p.appFlags & ~kSectionBits) |
                 sectionFlagsFrom(copy.flags, UPL_PROFILE_FLAG_APP, UPL_PROFILE_FLAG_APP_NO_DOWNGRADE,
                                  UPL_PROFILE_FLAG_APP_ONLY_NEWER, UPL_PROFILE_FLAG_APP_ONLY_OLDER);
    // Only newer/older of the system section follow the profile flags
    // only while the section holds no monitor version.
    const quint32 systemBits =
        sectionFlagsFrom(copy.flags, UPL_PROFILE_FLAG_SYSTEM, UPL_PROFILE_FLAG_SYSTEM_NO_DOWNGRADE,
                         UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER, UPL_PROFILE_FLAG_SYSTEM_ONLY_OLDER);
    const quint32 rebuilt =
        copy.system.monitorVersion == 0 ? kSectionBits : UPL_SECTION_ENABLED | UPL_SECTION_ALLOW_DOWNGRADE;
    // For example, with monitorVersion 5 rebuilt is ENABLED|ALLOW_DOWNGRADE, so the section's own
    // OnlyNewer and OnlyOlder bits survive whatever the profile flags say. Runtime and monitor
    // flags are taken from the record unchanged.
    p.system.flags = (p.system.flags & ~rebuilt) | (systemBits & rebuilt);
    if (p.fileDest.isEmpty())
        p.fileDest = QStringLiteral("A:");
    return state;
}

tdefProfile composeProfile(const ProfileEditorState &state)
{
    tdefProfile p = state.profile;
    const ProfileOptions &o = state.options;
    // Name and password come from the texts, but the application version and the limits are not
    // parsed here; the values already in state.profile are used as they stand.
    p.name = state.texts.name;
    p.unitKey = state.texts.password;
    p.appName = state.texts.appName;

    // Flags are built from scratch, so any profile flag not set below is dropped; runtime, monitor
    // and folder sections keep their own flag words instead.
    quint32 flags = 0;
    if (o.resetAfterTransfer)
        flags |= UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER;
    if (o.forceHalt)
        flags |= UPL_PROFILE_FLAG_FORCE_HALT;
    if (o.setPassword)
        flags |= UPL_PROFILE_FLAG_SET_PASSWORD;
    if (o.deactivate)
        flags |= UPL_PROFILE_FLAG_DEACTIVATED;
    if (o.appInfoFromFile)
        flags |= UPL_PROFILE_FLAG_APP_FROM_FILE;
    if (o.targetDefault)
        flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT;
    if (o.fileTransfer)
        flags |= UPL_PROFILE_FLAG_FILE;
    flags |= sectionProfileFlags(p.system.flags, UPL_PROFILE_FLAG_SYSTEM, UPL_PROFILE_FLAG_SYSTEM_NO_DOWNGRADE,
                                 UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER, UPL_PROFILE_FLAG_SYSTEM_ONLY_OLDER);
    flags |= sectionProfileFlags(p.appFlags, UPL_PROFILE_FLAG_APP, UPL_PROFILE_FLAG_APP_NO_DOWNGRADE,
                                 UPL_PROFILE_FLAG_APP_ONLY_NEWER, UPL_PROFILE_FLAG_APP_ONLY_OLDER);
    p.flags = flags;

    // Minutes go back to seconds; both are -1 when there is no window.
    if (o.timeInterval) {
        p.timeStart = o.startMinutes * 60;
        p.timeStop = o.stopMinutes * 60;
    } else {
        p.timeStart = -1;
        p.timeStop = -1;
    }
    return p;
}

bool profileEditorChanged(const ProfileEditorState &opened, const ProfileEditorState &current)
{
    // Texts are compared first because typed version and limit texts reach the profile only when
    // checkProfile parses them.
    if (opened.texts != current.texts)
        return true;
    tdefProfile before = composeProfile(opened);
    tdefProfile after = composeProfile(current);
    before.texts = {};  // the profiles window's texts are not the editor's
    after.texts = {};
    return before != after;
}

bool profileEditorOkEnabled(const ProfileEditorState &opened, const ProfileEditorState &current, int connectionStatus)
{
    // OK needs both connection status 4 and a change.
    return connectionStatus == 4 && profileEditorChanged(opened, current);
}

namespace {

// What a request carries of a profile.
tdefProfile requestFields(tdefProfile p)
{
    p.texts = {};
    // Firmware sections without a file lose their target and versions, as checkProfile does to its
    // result, so leftovers from an emptied choice do not count as a change.
    for (FirmwareSection *s : {&p.system, &p.runtime, &p.monitor}) {
        if (s->file.isEmpty()) {
            s->target = 0;
            s->systemVersion = 0;
            s->runtimeVersion = 0;
            s->monitorVersion = 0;
        }
    }
    return p;
}

}  // namespace

bool profileRequestChanged(const ProfileEditorState &opened, const tdefProfile &result)
{
    // Compares the checked result with what the opened state composes to, both cut down to request
    // fields.
    return requestFields(result) != requestFields(composeProfile(opened));
}

bool isEightDotThreeName(QStringView path)
{
    // The name is the part after the last backslash, or the whole path when there is none. The
    // first dot must sit within 8 characters and at most 3 may follow it: "C:\DATA\REPORT.TXT"
    // passes, and "README" fails for want of a dot.
    const QStringView name = path.sliced(path.lastIndexOf(u'\\') + 1);
    const qsizetype dot = name.indexOf(u'.');
    return dot >= 0 && dot <= 8 && name.size() - dot - 1 <= 3;
}

bool isTimeWindowTooShort(qint32 start, qint32 stop)
{
    // Both directions are measured in 64 bits. Start 86300 with stop 100 gives a forward span of
    // -86200 and an over-midnight span of 200, so it is too short. Start 3600 with stop 3900 gives
    // 300 and passes, and equal times give 0 and are too short.
    const qint64 forward = qint64(stop) - start;
    const qint64 overMidnight = kDaySeconds - qint64(start) + stop;
    return (forward >= 0 && forward < kShortestWindow) || (overMidnight >= 0 && overMidnight < kShortestWindow);
}

int profileCheckStep(ProfileFault fault)
{
    // The steps follow the order in which checkProfile tests; the empty-path and too-long-path
    // faults of one transfer share a step.
    switch (fault) {
    case ProfileFault::None: return 0;
    case ProfileFault::NameEmpty: return 1;
    case ProfileFault::NameTaken: return 2;
    case ProfileFault::NameTooLong: return 3;
    case ProfileFault::AppVersion: return 4;
    case ProfileFault::AppFileEmpty: return 5;
    case ProfileFault::AppFileTooLong: return 6;
    case ProfileFault::AppNameEmpty: return 7;
    case ProfileFault::AppNameTooLong: return 8;
    case ProfileFault::AppNewer: return 9;
    case ProfileFault::AppOlder: return 10;
    case ProfileFault::SystemFileEmpty:
    case ProfileFault::SystemFileTooLong: return 11;
    case ProfileFault::RuntimeFileEmpty:
    case ProfileFault::RuntimeFileTooLong: return 12;
    case ProfileFault::MonitorFileEmpty:
    case ProfileFault::MonitorFileTooLong: return 13;
    case ProfileFault::FirmwareLimit:
    case ProfileFault::OlderFirmwareLimit: return 15;
    case ProfileFault::FileSourceEmpty: return 16;
    case ProfileFault::FileNameNot83: return 17;
    case ProfileFault::FileSourceTooLong: return 18;
    case ProfileFault::FolderEmpty:
    case ProfileFault::FolderTooLong: return 19;
    case ProfileFault::NoTransfer: return 20;
    case ProfileFault::TimeWindowTooShort: return 21;
    case ProfileFault::TargetDefaultTaken: return 22;
    case ProfileFault::PasswordTooLong: return 23;
    }
    return 0;
}

ProfilePrompt profileQuestionPrompt(ProfileQuestion question)
{
    switch (question) {
    case ProfileQuestion::None: return {};
    case ProfileQuestion::Activated: return prompt("Profile", "The Profile is activated!\nDo you wish to continue?");
    case ProfileQuestion::DisabledTargetDefault:
        return prompt("Profile",
                      "The Profile is disabled and\ncannot be used to auto-create devices!\nDo you wish to continue?");
    }
    return {};
}

ProfileCheck checkProfile(const ProfileEditorState &opened, const ProfileEditorState &current,
                          const std::vector<tdefProfile> &profiles)
{
    ProfileCheck check;
    Refusal refuse{check};
    // The check starts from the composed profile and refines it; each refusal returns it as it
    // stands at that point.
    check.profile = composeProfile(current);
    tdefProfile &p = check.profile;
    const ProfileEditorTexts &texts = current.texts;
    const ProfileOptions &o = current.options;

    if (p.name.isEmpty())
        return refuse(ProfileFault::NameEmpty, prompt("Profile name", "Please type a name for the profile"),
                      ProfileFocus::Name);
    if (otherNamed(profiles, p.id, p.name))
        return refuse(ProfileFault::NameTaken, prompt("Profile name", "A profile with this name already exsist"),
                      ProfileFocus::Name);
    if (tooLong(p.name, ProfileTextField::Name))
        return refuse(ProfileFault::NameTooLong, prompt("Profile name", "The profile name is too long"),
                      ProfileFocus::Name);

    const bool app = enabled(p.appFlags);
    // The typed version is parsed only when the info does not come from the file. A bad text is
    // refused when the application transfer is on or the text is not empty; an empty text with the
    // transfer off keeps the version already in the profile.
    if (!o.appInfoFromFile) {
        const VersionParse version = parseVersion(VersionInput::AppVersion, texts.appVersion);
        if (version.ok()) {
            p.appVersion = version.value;
        } else if (app || !texts.appVersion.isEmpty()) {
            check.versionError = version.error;
            return refuse(
                ProfileFault::AppVersion,
                {QStringLiteral("Application version"), versionMessage(VersionInput::AppVersion, version.error)},
                ProfileFocus::AppVersion);
        }
    }
    if (app && p.appFile.isEmpty())
        return refuse(ProfileFault::AppFileEmpty, prompt("Application filename", "Please select an application file"));
    if (app && tooLong(p.appFile, ProfileTextField::Path))
        return refuse(ProfileFault::AppFileTooLong,
                      prompt("Application filename", "The path to the application file is too long"));
    // The name checks apply only while the name is typed rather than taken from the file.
    if (app && !o.appInfoFromFile && p.appName.isEmpty())
        return refuse(ProfileFault::AppNameEmpty, prompt("Application name", "Please type a name for the application"),
                      ProfileFocus::AppName);
    if (app && !o.appInfoFromFile && tooLong(p.appName, ProfileTextField::AppName))
        return refuse(ProfileFault::AppNameTooLong, prompt("Application name", "The application name is too long"),
                      ProfileFocus::AppName);

    // One limit input: its value when it parses; its opening value and text
    // back when it does not and its option is off; a refusal when it does not
    // and its option is on.
    const auto takeLimit = [&](LimitInputId id, VersionInput input, quint32 target) -> bool {
        const VersionParse parsed = parseVersion(input, limitText(texts, id), int(target));
        if (parsed.ok()) {
            limitValue(p, id) = parsed.value;
            return true;
        }
        // For example, a bad application Only-newer text with OnlyNewer off is replaced by the
        // opened value and text and recorded in check.restored, and the checks go on; with
        // OnlyNewer on it is refused.
        if (!(sectionFlags(p, id.section) & limitOption(id.field))) {
            limitValue(p, id) = limitValue(opened.profile, id);
            check.restored.push_back({id, limitText(opened.texts, id)});
            return true;
        }
        check.versionError = parsed.error;
        check.limit = id;
        return false;
    };

    const LimitInputId appNewer{LimitSection::Application, LimitField::Newer};
    if (!takeLimit(appNewer, VersionInput::AppLimit, 0))
        return refuse(ProfileFault::AppNewer,
                      {QStringLiteral("Application - Only newer than"),
                       versionMessage(VersionInput::AppLimit, check.versionError)},
                      ProfileFocus::AppNewer);
    const LimitInputId appOlder{LimitSection::Application, LimitField::Older};
    if (!takeLimit(appOlder, VersionInput::AppLimit, 0))
        return refuse(ProfileFault::AppOlder,
                      {QStringLiteral("Application - Only older than"),
                       versionMessage(VersionInput::AppLimit, check.versionError)},
                      ProfileFocus::AppOlder);

    // Holds references into check.profile's sections, so the clearing below changes the profile
    // that is returned.
    struct FirmwareFile {
        FirmwareSection &section;
        ProfileFault empty;
        ProfileFault tooLong;
        const char *emptyText;
        const char *tooLongText;
    };
    const FirmwareFile files[] = {
        {p.system, ProfileFault::SystemFileEmpty, ProfileFault::SystemFileTooLong, "Please select a firmware file",
         "The path to the Firmware file is too long"},
        {p.runtime, ProfileFault::RuntimeFileEmpty, ProfileFault::RuntimeFileTooLong,
         "Please select a runtime-firmware file", "The path to the Runtime-firmware file is too long"},
        {p.monitor, ProfileFault::MonitorFileEmpty, ProfileFault::MonitorFileTooLong,
         "Please select a monitor-firmware file", "The path to the Monitor-firmware file is too long"},
    };
    for (const FirmwareFile &f : files) {
        // Only enabled sections must have a file, tested in system, runtime, monitor order.
        if (!enabled(f.section.flags))
            continue;
        if (f.section.file.isEmpty())
            return refuse(f.empty, prompt("Firmware filename", f.emptyText));
        if (tooLong(f.section.file, ProfileTextField::Path))
            return refuse(f.tooLong, prompt("Firmware filename", f.tooLongText));
    }
    // Every section without a file, enabled or not, drops its target and versions.
    for (const FirmwareFile &f : files) {
        if (f.section.file.isEmpty()) {
            f.section.target = 0;
            f.section.systemVersion = 0;
            f.section.runtimeVersion = 0;
            f.section.monitorVersion = 0;
        }
    }

    // The family comes from the editor's target, not from one recomputed from the cleaned
    // sections.
    const quint32 target = current.target;
    if (!olderFamily(target)) {
        struct Limits {
            LimitSection section;
            const char *caption;
        };
        const Limits sections[] = {{LimitSection::System, "System-firmware - Only newer than"},
                                   {LimitSection::Runtime, "Runtime-firmware - Only newer than"},
                                   {LimitSection::Monitor, "Monitor-firmware - Only newer than"}};
        const std::pair<LimitField, VersionInput> fields[] = {{LimitField::Newer, VersionInput::SystemLimit},
                                                              {LimitField::NewerRuntime, VersionInput::RuntimeNewer},
                                                              {LimitField::Older, VersionInput::SystemLimit},
                                                              {LimitField::OlderRuntime, VersionInput::RuntimeOlder}};
        // Each section's inputs are tried newer, newer runtime, older, older runtime, and the
        // first bad one is refused with that section's caption.
        for (const Limits &s : sections)
            for (const auto &[field, input] : fields)
                if (!takeLimit({s.section, field}, input, target))
                    return refuse(
                        ProfileFault::FirmwareLimit,
                        {QString::fromLatin1(s.caption), versionMessage(input, check.versionError, int(target))});
    } else {
        // The older family has only the system section's two limits, parsed in the Firmware
        // format.
        for (const LimitField field : {LimitField::Newer, LimitField::Older})
            if (!takeLimit({LimitSection::System, field}, VersionInput::Firmware, target))
                return refuse(ProfileFault::OlderFirmwareLimit,
                              {QStringLiteral("Firmware"), versionMessage(VersionInput::Firmware, check.versionError)});
    }

    // With file transfer on, the source is checked for emptiness, then for an 8.3 name, then for
    // length.
    if (o.fileTransfer && p.fileSource.isEmpty())
        return refuse(ProfileFault::FileSourceEmpty, prompt("Filename", "Please select a file"));
    if (o.fileTransfer && !isEightDotThreeName(p.fileSource))
        return refuse(ProfileFault::FileNameNot83,
                      prompt("Filename", "The selected file must\nfollow the 8.3 format."));
    if (o.fileTransfer && tooLong(p.fileSource, ProfileTextField::Path))
        return refuse(ProfileFault::FileSourceTooLong, prompt("filename", "The path to the selected file is too long"));

    const bool folder = enabled(p.folderFlags);
    if (folder && p.folderSource.isEmpty())
        return refuse(ProfileFault::FolderEmpty, prompt("Folder", "Please select a folder"));
    if (folder && tooLong(p.folderSource, ProfileTextField::Path))
        return refuse(ProfileFault::FolderTooLong, prompt("Folder", "The path to the selected folder is too long"));

    const auto withFile = [](const FirmwareSection &s) { return enabled(s.flags) && !s.file.isEmpty(); };
    // At least one transfer must be both on and have its path; an enabled section with no file
    // does not count.
    const bool anyTransfer = (app && !p.appFile.isEmpty()) || (o.fileTransfer && !p.fileSource.isEmpty()) ||
                             (folder && !p.folderSource.isEmpty()) || withFile(p.system) || withFile(p.runtime) ||
                             withFile(p.monitor);
    if (!anyTransfer)
        return refuse(ProfileFault::NoTransfer,
                      prompt("Profile",
                             "The profile must contain either:\n   an application transfer\n   a firmware "
                             "transfer\n   a file transfer\n   or a directory synch!"));

    // Uses the seconds composeProfile wrote, so a four-minute window is refused.
    if (o.timeInterval && isTimeWindowTooShort(p.timeStart, p.timeStop))
        return refuse(ProfileFault::TimeWindowTooShort,
                      prompt("Profile", "The start and stop time must be at least 5 minutes apart!"));

    // Only an active target default is checked. Its target comes from the system section when that
    // is enabled, else from the runtime section, and is matched against other profiles' system
    // targets; with neither enabled, no check is made.
    if (o.targetDefault && !o.deactivate) {
        std::optional<quint32> defaultTarget;
        if (enabled(p.system.flags))
            defaultTarget = p.system.target;
        else if (enabled(p.runtime.flags))
            defaultTarget = p.runtime.target;
        if (defaultTarget && otherDefaultFor(profiles, p.id, *defaultTarget))
            return refuse(ProfileFault::TargetDefaultTaken,
                          prompt("Profile default target", "A profile is already default for this target"));
    }

    // Tested last, so every other fault is reported before the password's length.
    if (tooLong(p.unitKey, ProfileTextField::Password))
        return refuse(ProfileFault::PasswordTooLong, prompt("Password", "The Password is too long"));

    // A profile that passes still raises a question: always for an active profile, and for a
    // deactivated one only when it is the target default.
    if (!o.deactivate)
        check.question = ProfileQuestion::Activated;
    else if (o.targetDefault)
        check.question = ProfileQuestion::DisabledTargetDefault;
    return check;
}

void applyRestoredLimits(ProfileEditorState &state, const ProfileEditorState &opened, const ProfileCheck &check)
{
    // Puts each restored text and its opened value back into the editor, so the editor shows what
    // the checked profile holds.
    for (const RestoredLimit &r : check.restored) {
        limitText(state.texts, r.input) = r.text;
        limitValue(state.profile, r.input) = limitValue(opened.profile, r.input);
    }
}

}  // namespace upl::model
