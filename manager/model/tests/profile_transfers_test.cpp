// The profile editor's transfer list and detail group without widgets: the
// entries per target family, the enabled states and option bits, what the
// detail group enables, the browse results, the destination list, "Clear"
// and the "Target default" rule.
#include "model/profile_transfers.h"

#include <uplapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace upl::model {

// gtest finds this PrintTo through the enum's namespace and uses it to show a TransferKind as its
// number in failure output.
void PrintTo(TransferKind kind, std::ostream *os)
{
    *os << "kind " << int(kind);
}

namespace {

using K = TransferKind;
// Bit 0 of a section's flags word is its check box, as the enabled-state test below proves.
constexpr quint32 kOn = UPL_SECTION_ENABLED;

// A profile of the newer family (target 202) with every transfer filled in
// and on, each firmware section with its own values.
ProfileEditorState fullState()
{
    ProfileEditorState s;
    tdefProfile &p = s.profile;
    p.appFile = QStringLiteral("\\apps\\north.vsx");
    p.appName = QStringLiteral("north");
    p.appVersion = 166;
    p.appNewer = 100;
    p.appOlder = 200;
    p.appFlags = kOn | UPL_SECTION_ALLOW_DOWNGRADE | UPL_SECTION_ONLY_NEWER;
    p.fileSource = QStringLiteral("\\data\\report.c");
    p.fileDest = QStringLiteral("B:");
    p.folderSource = QStringLiteral("\\sync\\maps");
    p.folderFlags = kOn | UPL_SECTION_REMOVE_AFTER_TRANSFER;
    p.folderMedia = 1;
    // n numbers the sections 1, 2, 3 in the order system, runtime, monitor, so each gets its own
    // file and versions. For example, runtime gets "\fw\f2.bin", systemVersion 0x010002 and every
    // limit 0x010102.
    quint32 n = 1;
    for (FirmwareSection *f : {&p.system, &p.runtime, &p.monitor}) {
        f->file = QStringLiteral("\\fw\\f%1.bin").arg(n);
        f->flags = kOn | UPL_SECTION_ONLY_OLDER;
        f->target = 202;
        f->systemVersion = 0x010000 + n;
        f->runtimeVersion = 0x020000 + n;
        f->monitorVersion = 0x030000 + n;
        f->newerSystem = f->newerRuntime = f->olderSystem = f->olderRuntime = 0x010100 + n;
        ++n;
    }
    // Target 202 belongs to the newer family, so the state lists all six entries.
    s.target = 202;
    s.options.fileTransfer = true;
    // The texts are what the editor fields show, kept in step with the profile values above.
    s.texts.appName = p.appName;
    s.texts.appVersion = QStringLiteral("1.66");
    // Each limit section gets the same four texts.
    for (LimitTexts &t : s.texts.limits)
        t = {QStringLiteral("1.01.01"), QStringLiteral("1.01.02"), QStringLiteral("1.01.03"),
             QStringLiteral("1.01.04")};
    return s;
}

TEST(ProfileTransfers, EntriesFollowTheTargetFamily)
{
    // The newer list has six entries in this order. The older list has three, and the system
    // section is labelled only "Firmware".
    const std::vector<TransferEntry> newer = {
        {K::Application, QStringLiteral("Application")},          {K::File, QStringLiteral("File transfer")},
        {K::Folder, QStringLiteral("Directory synchronization")}, {K::Runtime, QStringLiteral("Runtime firmware")},
        {K::System, QStringLiteral("System firmware")},           {K::Monitor, QStringLiteral("Monitor firmware")}};
    const std::vector<TransferEntry> older = {{K::Application, QStringLiteral("Application")},
                                              {K::File, QStringLiteral("File transfer")},
                                              {K::System, QStringLiteral("Firmware")}};
    struct Row {
        quint32 target;
        bool newerFamily;
    };
    // The rows pin the family boundary. 0 (no target yet), 200, 202 and larger targets up to
    // 0xFFFFFFFF give the newer list. 1, 102, 199 and 201 give the older list.
    for (const Row row : {Row{0, true}, Row{1, false}, Row{102, false}, Row{199, false}, Row{200, true},
                          Row{201, false}, Row{202, true}, Row{250, true}, Row{331, true}, Row{0xFFFFFFFF, true}}) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(isNewerFamilyList(row.target), row.newerFamily);
        EXPECT_EQ(transferEntries(row.target), row.newerFamily ? newer : older);
    }
}

// Each entry's check box is its own bit, and writing it touches nothing else.
TEST(ProfileTransfers, EnabledStateIsBitZeroOrTheFileTransferBoolean)
{
    struct Row {
        K kind;
        // Member pointers pick the field each row toggles. A row with both null is the file
        // transfer, which has no flags word of its own.
        quint32 tdefProfile::*flags;             // the section's flags, or
        FirmwareSection tdefProfile::*firmware;  // its firmware section; neither: the file transfer
    };
    const Row rows[] = {
        {K::Application, &tdefProfile::appFlags, nullptr},
        {K::Folder, &tdefProfile::folderFlags, nullptr},
        {K::File, nullptr, nullptr},
        {K::System, nullptr, &tdefProfile::system},
        {K::Runtime, nullptr, &tdefProfile::runtime},
        {K::Monitor, nullptr, &tdefProfile::monitor},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.kind));
        ProfileEditorState s;
        // Every other bit set everywhere: only bit 0 of the kind may change.
        s.profile.appFlags = s.profile.folderFlags = 0xFFFFFFFE;
        for (FirmwareSection *f : {&s.profile.system, &s.profile.runtime, &s.profile.monitor})
            f->flags = 0xFFFFFFFE;
        // The expected state is copied before the change and then altered in one field only, so
        // the whole-state comparison also proves nothing else moved.
        ProfileEditorState expected = s;
        EXPECT_FALSE(transferEnabled(s, row.kind));

        // For the file transfer, turning on sets options.fileTransfer instead of a flag bit.
        setTransferEnabled(s, row.kind, true);
        if (row.flags)
            expected.profile.*row.flags = 0xFFFFFFFF;
        else if (row.firmware)
            (expected.profile.*row.firmware).flags = 0xFFFFFFFF;
        else
            expected.options.fileTransfer = true;
        EXPECT_EQ(s, expected);
        EXPECT_TRUE(transferEnabled(s, row.kind));

        setTransferEnabled(s, row.kind, false);
        EXPECT_FALSE(transferEnabled(s, row.kind));
        // After turning off, the flags word must be exactly 0xFFFFFFFE again; the file transfer
        // row has no word to check.
        if (row.flags) {
            EXPECT_EQ(s.profile.*row.flags, 0xFFFFFFFEu);
        } else if (row.firmware) {
            EXPECT_EQ((s.profile.*row.firmware).flags, 0xFFFFFFFEu);
        }
    }
}

TEST(ProfileTransfers, OptionsSetTheirSectionBitsOnly)
{
    struct Row {
        K kind;
        SectionOption option;
        // The bits used are 0x2 allow downgrade, 0x4 only newer, 0x8 only older and 0x10 remove
        // after transfer. File has none of these options, and Folder has only remove after
        // transfer.
        quint32 bit;  // 0: the kind has no such option
    };
    const Row rows[] = {
        {K::Application, SectionOption::AllowDowngrade, 0x2}, {K::Application, SectionOption::OnlyNewer, 0x4},
        {K::Application, SectionOption::OnlyOlder, 0x8},      {K::Application, SectionOption::RemoveAfterTransfer, 0},
        {K::System, SectionOption::AllowDowngrade, 0x2},      {K::Runtime, SectionOption::OnlyNewer, 0x4},
        {K::Monitor, SectionOption::OnlyOlder, 0x8},          {K::Folder, SectionOption::RemoveAfterTransfer, 0x10},
        {K::Folder, SectionOption::AllowDowngrade, 0},        {K::Folder, SectionOption::OnlyNewer, 0},
        {K::File, SectionOption::AllowDowngrade, 0},          {K::File, SectionOption::RemoveAfterTransfer, 0},
    };
    // Returns a reference to the kind's flags word. File falls to the default, but every File row
    // has bit 0, so the lambda is never called for it.
    const auto flagsOf = [](ProfileEditorState &s, K kind) -> quint32 & {
        switch (kind) {
        case K::Application: return s.profile.appFlags;
        case K::Folder: return s.profile.folderFlags;
        case K::Runtime: return s.profile.runtime.flags;
        case K::Monitor: return s.profile.monitor.flags;
        default: return s.profile.system.flags;
        }
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.kind) << " option " << int(row.option));
        ProfileEditorState s;
        // Starting from a default state, setting an option must change just its bit. For an option
        // the kind lacks, the state must stay equal to a default one, and sectionOption must
        // report false.
        setSectionOption(s, row.kind, row.option, true);
        ProfileEditorState expected;
        if (row.bit != 0)
            flagsOf(expected, row.kind) = row.bit;
        EXPECT_EQ(s, expected);
        EXPECT_EQ(sectionOption(s, row.kind, row.option), row.bit != 0);

        // Off again clears only that bit.
        if (row.bit != 0) {
            flagsOf(s, row.kind) = 0xFFFFFFFF;
            setSectionOption(s, row.kind, row.option, false);
            // From all ones, clearing leaves every other bit. For example, OnlyNewer (0x4) gives
            // 0xFFFFFFFB.
            EXPECT_EQ(flagsOf(s, row.kind), ~row.bit);
        }
    }
}

TEST(ProfileTransfers, DetailEnablingByKind)
{
    // A default-constructed DetailEnabling is used as the expected value wherever the rows expect
    // nothing in the group enabled.
    DetailEnabling none;
    struct Row {
        const char *what;
        K kind;
        std::function<void(ProfileEditorState &)> set;
        DetailEnabling expected;
    };
    // make fills a default DetailEnabling through the given lambda, so each row names only the
    // controls it expects on.
    const auto make = [](auto fill) {
        DetailEnabling e;
        fill(e);
        return e;
    };
    const std::vector<Row> rows = {
        {"application off", K::Application, [](ProfileEditorState &s) { s.profile.appFlags = 0xE; }, none},
        {"application on", K::Application, [](ProfileEditorState &s) { s.profile.appFlags = kOn; },
         make([](DetailEnabling &e) {
             // With only bit 0 on, browse, name, version and the three option boxes enable. The
             // newer and older limit fields stay off because neither limit bit is set.
             e.browse = e.appName = e.appVersion = e.allowDowngrade = e.onlyNewer = e.onlyOlder = true;
         })},
        {"application on, newer and older on, info from file", K::Application,
         [](ProfileEditorState &s) {
             // Taking the info from the file adds appReadOnly, and each set limit bit enables its
             // own limit field.
             s.profile.appFlags = kOn | UPL_SECTION_ONLY_NEWER | UPL_SECTION_ONLY_OLDER;
             s.options.appInfoFromFile = true;
         },
         make([](DetailEnabling &e) {
             e.browse = e.appName = e.appVersion = e.allowDowngrade = e.onlyNewer = e.onlyOlder = true;
             e.appReadOnly = e.newer = e.older = true;
         })},
        {"file transfer on", K::File, [](ProfileEditorState &s) { s.options.fileTransfer = true; },
         make([](DetailEnabling &e) { e.browse = e.path = e.destination = true; })},
        {"file transfer off", K::File, [](ProfileEditorState &s) { s.profile.folderFlags = kOn; }, none},
        {"folder on", K::Folder, [](ProfileEditorState &s) { s.profile.folderFlags = kOn; },
         make([](DetailEnabling &e) { e.browse = e.path = e.destination = e.removeAfterTransfer = true; })},
        {"system on, newer family, only newer", K::System,
         [](ProfileEditorState &s) {
             // In the newer family, the only-newer limit enables both its system part and its
             // runtime part.
             s.target = 202;
             s.profile.system.flags = kOn | UPL_SECTION_ONLY_NEWER;
         },
         make([](DetailEnabling &e) {
             e.browse = e.firmwareFields = e.allowDowngrade = e.onlyNewer = e.onlyOlder = true;
             e.newer = e.newerRuntime = true;
         })},
        {"system on, older family, both limits: no runtime limits", K::System,
         [](ProfileEditorState &s) {
             // With target 102, both limits enable but without their runtime parts.
             s.target = 102;
             s.profile.system.flags = kOn | UPL_SECTION_ONLY_NEWER | UPL_SECTION_ONLY_OLDER;
         },
         make([](DetailEnabling &e) {
             e.browse = e.firmwareFields = e.allowDowngrade = e.onlyNewer = e.onlyOlder = true;
             e.newer = e.older = true;
         })},
        {"runtime off with limits on", K::Runtime,
         [](ProfileEditorState &s) { s.profile.runtime.flags = UPL_SECTION_ONLY_NEWER | UPL_SECTION_ONLY_OLDER; },
         none},
        {"runtime on, only older, no target yet", K::Runtime,
         [](ProfileEditorState &s) { s.profile.runtime.flags = kOn | UPL_SECTION_ONLY_OLDER; },
         make([](DetailEnabling &e) {
             // With no target yet (0), the newer-family rule applies, so only-older enables older
             // and olderRuntime.
             e.browse = e.firmwareFields = e.allowDowngrade = e.onlyNewer = e.onlyOlder = true;
             e.older = e.olderRuntime = true;
         })},
        {"monitor on: its limits stay off", K::Monitor,
         [](ProfileEditorState &s) {
             // For the monitor, the option boxes for the limits stay disabled even when the
             // section is on.
             s.target = 202;
             s.profile.monitor.flags = kOn;
         },
         make([](DetailEnabling &e) { e.browse = e.firmwareFields = e.allowDowngrade = true; })},
        {"monitor on with limits held by the profile", K::Monitor,
         [](ProfileEditorState &s) {
             s.target = 202;
             // A limit bit already held by the profile still enables its limit fields, although
             // its check box stays disabled.
             s.profile.monitor.flags = kOn | UPL_SECTION_ONLY_NEWER;
         },
         make([](DetailEnabling &e) {
             e.browse = e.firmwareFields = e.allowDowngrade = true;
             e.newer = e.newerRuntime = true;
         })},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProfileEditorState s;
        row.set(s);
        const DetailEnabling e = detailEnabling(s, row.kind);
        // On a mismatch, the streamed text names each field of the computed value, so the wrong
        // control can be read off.
        EXPECT_EQ(e, row.expected) << "browse " << e.browse << " name " << e.appName << " readOnly " << e.appReadOnly
                                   << " fw " << e.firmwareFields << " down " << e.allowDowngrade << " onlyNewer "
                                   << e.onlyNewer << " onlyOlder " << e.onlyOlder << " newer " << e.newer << '/'
                                   << e.newerRuntime << " older " << e.older << '/' << e.olderRuntime << " path "
                                   << e.path << " dest " << e.destination << " remove " << e.removeAfterTransfer;
    }
}

TEST(ProfileTransfers, ApplicationFileTakesItsInfoOnlyWithNameAndVersion)
{
    // Each row has the file's name and version, whether the info should be taken, and the texts
    // expected to show afterwards.
    struct Row {
        const char *what;
        QString name;
        qint32 version;
        bool fromFile;
        QString shownName, shownVersion;
    };
    const QString typedName = QStringLiteral("typed");
    const QString typedVersion = QStringLiteral("2.50");
    // The version shows as version/100 with two decimals: 105 gives "1.05", 1 gives "0.01" and
    // 29999 gives "299.99". A zero or negative version, or an empty name, keeps the typed texts
    // and leaves profile.appVersion at 250.
    const std::vector<Row> rows = {
        {"name and version", QStringLiteral("north"), 105, true, QStringLiteral("north"), QStringLiteral("1.05")},
        {"version 1", QStringLiteral("n"), 1, true, QStringLiteral("n"), QStringLiteral("0.01")},
        {"version 0", QStringLiteral("north"), 0, false, typedName, typedVersion},
        {"negative version", QStringLiteral("north"), -5, false, typedName, typedVersion},
        {"no name", QString(), 105, false, typedName, typedVersion},
        // The record holds 15 bytes of UTF-8: 14 of them, as the next "Ü" takes two.
        {"long name", QString::fromUtf8("Ünïcødé-xyÜz"), 29999, true, QString::fromUtf8("Ünïcødé-xy"),
         QStringLiteral("299.99")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProfileEditorState s;
        // appInfoFromFile starts as the opposite of the expected result, so every row proves the
        // flag was written.
        s.options.appInfoFromFile = !row.fromFile;
        s.texts.appName = typedName;
        s.texts.appVersion = typedVersion;
        s.profile.appVersion = 250;
        applyApplicationFile(s, QStringLiteral("\\apps\\a.vsx"), row.name, row.version);
        EXPECT_EQ(s.profile.appFile, QStringLiteral("\\apps\\a.vsx"));
        EXPECT_EQ(s.options.appInfoFromFile, row.fromFile);
        EXPECT_EQ(s.texts.appName, row.shownName);
        EXPECT_EQ(s.texts.appVersion, row.shownVersion);
        EXPECT_EQ(s.profile.appVersion, row.fromFile ? quint32(row.version) : 250u);
        // Whatever is shown, the name's UTF-8 size stays within the AppName limit of the record.
        EXPECT_LE(utf8Size(s.texts.appName), profileTextLimit(ProfileTextField::AppName));
    }
}

TEST(ProfileTransfers, FirmwareFileWithinTheSameFamily)
{
    // A default state has target 0 and the six entries. A target-250 file stays in the newer
    // family, so Runtime remains shown and familyChanged stays false.
    ProfileEditorState s;  // a new profile: no target yet, six entries
    s.profile.runtime.flags = kOn | UPL_SECTION_ALLOW_DOWNGRADE;
    const FirmwareApplied applied =
        applyFirmwareFile(s, K::Runtime, {QStringLiteral("\\fw\\r.bin"), 250, 0x010203, 0x020304, 0x030405});
    EXPECT_EQ(applied.shown, K::Runtime);
    EXPECT_FALSE(applied.familyChanged);
    EXPECT_EQ(s.target, 250u);
    FirmwareSection expected;
    expected.file = QStringLiteral("\\fw\\r.bin");
    // The flags are kept as they were. The file, target and versions come from the browse result,
    // and the limits stay zero.
    expected.flags = kOn | UPL_SECTION_ALLOW_DOWNGRADE;
    expected.target = 250;
    expected.systemVersion = 0x010203;
    expected.runtimeVersion = 0x020304;
    expected.monitorVersion = 0x030405;
    EXPECT_EQ(s.profile.runtime, expected);
    // Only the browsed section changes; the system section is still default.
    EXPECT_EQ(s.profile.system, FirmwareSection{});
    // Each version word shows as "major.minor.build" with two-digit parts: 0x010203 gives
    // "1.02.03". Target 250 shows as "Unknown, 250".
    EXPECT_EQ(firmwareFieldTexts(s, K::Runtime),
              (FirmwareFieldTexts{QStringLiteral("Unknown, 250"), QStringLiteral("1.02.03"), QStringLiteral("2.03.04"),
                                  QStringLiteral("3.04.05")}));
}

// A file of the older family chosen from the six entries: the list becomes
// three entries and the file lands in the checked "Firmware" entry, whatever
// firmware entry was shown; the transfers the older list cannot show are off.
TEST(ProfileTransfers, FirmwareFileOfTheOlderFamilyFallsBackToFirmware)
{
    // Whichever firmware entry was shown, the result must land in System.
    for (const K shown : {K::System, K::Runtime, K::Monitor}) {
        SCOPED_TRACE(int(shown));
        ProfileEditorState s;
        s.profile.folderFlags = kOn;
        s.profile.folderSource = QStringLiteral("\\sync");
        // Runtime is on with only-newer. After the move, only bit 0 may go, and its only-newer bit
        // must stay.
        s.profile.runtime.flags = kOn | UPL_SECTION_ONLY_NEWER;
        s.profile.monitor.flags = kOn;
        const FirmwareApplied applied = applyFirmwareFile(s, shown, {QStringLiteral("\\fw\\old.bin"), 102, 166, 0, 0});
        EXPECT_EQ(applied.shown, K::System);
        EXPECT_TRUE(applied.familyChanged);
        EXPECT_EQ(s.target, 102u);
        EXPECT_EQ(s.profile.system.file, QStringLiteral("\\fw\\old.bin"));
        EXPECT_EQ(s.profile.system.target, 102u);
        EXPECT_EQ(s.profile.system.systemVersion, 166u);
        EXPECT_TRUE(transferEnabled(s, K::System));
        for (const K hidden : {K::Runtime, K::Monitor, K::Folder})
            EXPECT_FALSE(transferEnabled(s, hidden)) << int(hidden);
        EXPECT_TRUE(s.profile.runtime.file.isEmpty());
        EXPECT_EQ(s.profile.runtime.flags, quint32(UPL_SECTION_ONLY_NEWER));  // only bit 0 went
        // The folder's path survives; only its on bit is cleared.
        EXPECT_EQ(s.profile.folderSource, QStringLiteral("\\sync"));
        // An older-family file shows one version word: 166 gives "1.66". The runtime and monitor
        // texts are empty.
        EXPECT_EQ(firmwareFieldTexts(s, K::System),
                  (FirmwareFieldTexts{QStringLiteral("TARVO L102"), QStringLiteral("1.66"), {}, {}}));
        EXPECT_EQ(targetDefaultState(s).text, QStringLiteral("Target default (TARVO L102)"));
    }
    // And back: a newer file in "Firmware" brings the six entries again.
    ProfileEditorState s;
    // This is an older-family state with Firmware on. A target-202 file moves back to six entries,
    // still showing System.
    s.target = 102;
    s.profile.system.flags = kOn;
    const FirmwareApplied applied = applyFirmwareFile(s, K::System, {QStringLiteral("\\fw\\new.bin"), 202, 1, 2, 3});
    EXPECT_EQ(applied.shown, K::System);
    EXPECT_TRUE(applied.familyChanged);
    EXPECT_EQ(s.target, 202u);
}

// What the older family's list cannot show must neither stop "OK" with a
// message about it nor travel with the profile.
TEST(ProfileTransfers, NoHiddenTransferAfterAMoveToTheOlderFamily)
{
    // An empty profile opens as a new one. opened is kept as the state at opening, which
    // checkProfile needs next to the edited one.
    const ProfileEditorState opened = openProfileEditor({});
    ProfileEditorState s = opened;
    s.texts.name = QStringLiteral("Old devices");
    // Runtime (checked with no file) and Folder (with a path) are both entries the three-entry
    // list drops after the older file arrives.
    setTransferEnabled(s, K::Runtime, true);  // checked, no file chosen yet
    setTransferEnabled(s, K::Folder, true);
    applyPath(s, K::Folder, QStringLiteral("\\sync"));
    setTransferEnabled(s, K::System, true);
    applyFirmwareFile(s, K::System, {QStringLiteral("\\fw\\old.bin"), 102, 166, 0, 0});
    ASSERT_EQ(transferEntries(s.target).size(), 3u);

    // The returned profile is what would be sent. It must carry neither hidden transfer as on, and
    // the check must pass.
    const ProfileCheck check = checkProfile(opened, s, {});
    // On failure, the output shows the failing step and its message text.
    EXPECT_TRUE(check.ok()) << "step " << profileCheckStep(check.fault) << ": " << check.message.text.toStdString();
    EXPECT_FALSE(check.profile.runtime.flags & kOn);
    EXPECT_FALSE(check.profile.folderFlags & kOn);
    EXPECT_TRUE(check.profile.system.flags & kOn);
}

TEST(ProfileTransfers, FirmwareBrowseIsHeldToTheOtherChosenTarget)
{
    struct Row {
        const char *what;
        K kind;
        std::function<void(ProfileEditorState &)> set;
        FirmwareRestriction expected;
    };
    // withFile gives a section a file and target, with its on bit set or cleared.
    const auto withFile = [](FirmwareSection &f, quint32 target, bool on) {
        f.file = QStringLiteral("\\fw\\x.bin");
        f.target = target;
        f.flags = on ? kOn : 0;
    };
    // The expected fields are targetFilter, allowSystem, allowRuntime and allowMonitor. The filter
    // is the target of another firmware section that is on and has a file, or 0 when there is
    // none. Each row allows only the browsed kind. A non-firmware kind gets a default value.
    const std::vector<Row> rows = {
        {"nothing chosen", K::System, [](ProfileEditorState &) {}, {0, true, false, false}},
        {"own target does not count",
         K::System,
         [&](ProfileEditorState &s) { withFile(s.profile.system, 250, true); },
         {0, true, false, false}},
        {"runtime chosen",
         K::System,
         [&](ProfileEditorState &s) { withFile(s.profile.runtime, 250, true); },
         {250, true, false, false}},
        {"system chosen",
         K::Monitor,
         [&](ProfileEditorState &s) { withFile(s.profile.system, 302, true); },
         {302, false, false, true}},
        {"monitor chosen",
         K::Runtime,
         [&](ProfileEditorState &s) { withFile(s.profile.monitor, 331, true); },
         {331, false, true, false}},
        {"a transfer that is off does not count",
         K::System,
         [&](ProfileEditorState &s) { withFile(s.profile.runtime, 250, false); },
         {0, true, false, false}},
        {"on without file does not count",
         K::System,
         [](ProfileEditorState &s) {
             // Runtime is on and has a target but no file, so it does not count.
             s.profile.runtime.flags = kOn;
             s.profile.runtime.target = 250;
         },
         {0, true, false, false}},
        {"not a firmware kind",
         K::Application,
         [&](ProfileEditorState &s) { withFile(s.profile.system, 250, true); },
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProfileEditorState s;
        row.set(s);
        const FirmwareRestriction r = firmwareRestriction(s, row.kind);
        EXPECT_EQ(r, row.expected) << r.targetFilter << ' ' << r.allowSystem << r.allowRuntime << r.allowMonitor;
    }
    // browseType gives 0 for the application, 1 for each firmware kind, 2 for the file transfer
    // and 3 for the folder.
    for (const auto &[kind, type] : {std::pair{K::Application, 0}, std::pair{K::System, 1}, std::pair{K::Runtime, 1},
                                     std::pair{K::Monitor, 1}, std::pair{K::File, 2}, std::pair{K::Folder, 3}})
        EXPECT_EQ(browseType(kind), type) << int(kind);
}

TEST(ProfileTransfers, PathsAndBrowseStartingPoints)
{
    // browsePath starts each browse at the path the profile already holds for that kind.
    ProfileEditorState s = fullState();
    EXPECT_EQ(browsePath(s, K::Application), s.profile.appFile);
    EXPECT_EQ(browsePath(s, K::File), s.profile.fileSource);
    EXPECT_EQ(browsePath(s, K::Folder), s.profile.folderSource);
    EXPECT_EQ(browsePath(s, K::Runtime), s.profile.runtime.file);
    EXPECT_EQ(browsePath(s, K::Monitor), s.profile.monitor.file);

    // A path longer than the record holds stays whole, for "OK" to refuse.
    const QString longPath = QStringLiteral("\\") + QString::fromUtf8("ü").repeated(100) + QStringLiteral(".c");
    applyPath(s, K::File, longPath);
    applyPath(s, K::Folder, QStringLiteral("\\other"));
    EXPECT_EQ(s.profile.fileSource, longPath);
    EXPECT_EQ(s.profile.folderSource, QStringLiteral("\\other"));
    const ProfileEditorState before = s;
    // For a firmware kind (System here), applyPath changes nothing; its files arrive through
    // applyFirmwareFile.
    applyPath(s, K::System, QStringLiteral("\\x"));
    EXPECT_EQ(s, before);
}

TEST(ProfileTransfers, DestinationListSetsDestinationOrMedia)
{
    // Index 0 is drive A: and index 1 is drive B:.
    EXPECT_EQ(destinationChoices(), (QStringList{QStringLiteral("A: SD-CARD"), QStringLiteral("B: Internal")}));

    ProfileEditorState s;
    // For File, the index picks the fileDest drive; for Folder, it becomes folderMedia. Neither
    // choice touches the other's field.
    chooseDestination(s, K::File, 1);
    EXPECT_EQ(s.profile.fileDest, QStringLiteral("B:"));
    EXPECT_EQ(s.profile.folderMedia, 0u);
    chooseDestination(s, K::Folder, 1);
    EXPECT_EQ(s.profile.folderMedia, 1u);
    EXPECT_EQ(s.profile.fileDest, QStringLiteral("B:"));
    chooseDestination(s, K::File, 0);
    chooseDestination(s, K::Folder, 0);
    EXPECT_EQ(s.profile.fileDest, QStringLiteral("A:"));
    EXPECT_EQ(s.profile.folderMedia, 0u);
    const ProfileEditorState before = s;
    // Index -1 and index 2 lie outside the two choices and are ignored.
    chooseDestination(s, K::File, -1);  // no choice: nothing changes
    chooseDestination(s, K::Folder, 2);
    EXPECT_EQ(s, before);

    struct Row {
        QString dest;
        quint32 media;
        int fileIndex, folderIndex;
    };
    // For File, the index comes from the drive text ("b:" matches like "B:"), and any other text,
    // empty included, gives -1. For Folder, media 0 and 1 map to themselves and anything else
    // gives -1.
    for (const Row &row :
         {Row{QStringLiteral("A:"), 0, 0, 0}, Row{QStringLiteral("B:"), 1, 1, 1}, Row{QStringLiteral("b:"), 2, 1, -1},
          Row{QStringLiteral("C:\\app"), 7, -1, -1}, Row{QString(), 0, -1, 0}}) {
        SCOPED_TRACE(row.dest.toStdString());
        s.profile.fileDest = row.dest;
        s.profile.folderMedia = row.media;
        EXPECT_EQ(destinationIndex(s, K::File), row.fileIndex);
        EXPECT_EQ(destinationIndex(s, K::Folder), row.folderIndex);
    }
}

// "Clear" empties the one section and leaves every other one as it was.
TEST(ProfileTransfers, ClearEmptiesOnlyThatSection)
{
    const ProfileEditorState full = fullState();
    struct Row {
        K kind;
        std::function<void(ProfileEditorState &)> expect;
    };
    // Each row edits a copy of the full state into exactly what clearTransfer should leave.
    const std::vector<Row> rows = {
        {K::Application,
         [](ProfileEditorState &s) {
             tdefProfile &p = s.profile;
             p.appFile.clear();
             p.appName.clear();
             p.appVersion = p.appNewer = p.appOlder = p.appFlags = 0;
             s.texts.appName.clear();
             s.texts.appVersion.clear();
             s.texts.limits[std::size_t(LimitSection::Application)] = {};
         }},
        {K::File,
         [](ProfileEditorState &s) {
             s.profile.fileSource.clear();
             // After the clear, fileDest becomes "A:", the first destination choice, not an empty
             // string.
             s.profile.fileDest = QStringLiteral("A:");  // what the list shows after the clear
             s.options.fileTransfer = false;
         }},
        {K::Folder,
         [](ProfileEditorState &s) {
             s.profile.folderSource.clear();
             s.profile.folderFlags = s.profile.folderMedia = 0;
         }},
        {K::System,
         [](ProfileEditorState &s) {
             // A cleared firmware section goes back to default, together with its limit texts.
             s.profile.system = {};
             s.texts.limits[std::size_t(LimitSection::System)] = {};
         }},
        {K::Runtime,
         [](ProfileEditorState &s) {
             s.profile.runtime = {};
             s.texts.limits[std::size_t(LimitSection::Runtime)] = {};
         }},
        {K::Monitor,
         [](ProfileEditorState &s) {
             s.profile.monitor = {};
             s.texts.limits[std::size_t(LimitSection::Monitor)] = {};
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.kind));
        ProfileEditorState s = full;
        ProfileEditorState expected = full;
        row.expect(expected);
        // clearTransfer returns false here. In the full state the remaining firmware still holds
        // target 202, so the list of entries stays the same.
        EXPECT_FALSE(clearTransfer(s, row.kind));
        EXPECT_EQ(s, expected);
        EXPECT_FALSE(transferEnabled(s, row.kind));
    }
    // The prompt's title is "Clear", and its question names the entry being cleared.
    EXPECT_EQ(
        clearQuestion(QStringLiteral("Runtime firmware")),
        (ProfilePrompt{QStringLiteral("Clear"), QStringLiteral("Are you sure you wish to clear Runtime firmware?")}));
}

// Clearing the last firmware takes the target with it, and the list follows.
TEST(ProfileTransfers, ClearingFirmwareTakesTheTargetFromWhatIsLeft)
{
    ProfileEditorState s;
    // System is the only firmware. Clearing it drops the target to 0, which lists six entries
    // instead of three, and clearTransfer reports true.
    s.target = 102;
    // The section is filled in order as file, flags, target and systemVersion.
    s.profile.system = {QStringLiteral("\\fw\\old.bin"), kOn, 102, 166};
    EXPECT_TRUE(clearTransfer(s, K::System));
    EXPECT_EQ(s.target, 0u);
    EXPECT_EQ(transferEntries(s.target).size(), 6u);

    s = fullState();
    // With system cleared, the target is taken from runtime first (250), ahead of monitor (202).
    // Both are newer family, so the list stays and the call returns false.
    s.profile.runtime.target = 250;
    EXPECT_FALSE(clearTransfer(s, K::System));
    EXPECT_EQ(s.target, 250u);  // the runtime's, first of those left
}

TEST(ProfileTransfers, TargetDefaultNeedsSystemOrRuntimeOnWithAFile)
{
    struct Row {
        const char *what;
        std::function<void(ProfileEditorState &)> set;
        TargetDefaultState expected;
    };
    // When unavailable, the choice is disabled and shows the bare label.
    const TargetDefaultState off{false, QStringLiteral("Target default")};
    // fw sets a section's target, its on bit, and either a file or an empty path.
    const auto fw = [](FirmwareSection &f, quint32 target, bool on, bool file) {
        f.target = target;
        f.flags = on ? kOn : 0;
        f.file = file ? QStringLiteral("\\fw\\f.bin") : QString();
    };
    // The choice enables only for system or runtime that is on with a file. System is tried before
    // runtime, monitor never counts, and the label adds the chosen section's target name in
    // parentheses.
    const std::vector<Row> rows = {
        {"nothing", [](ProfileEditorState &) {}, off},
        {"system on with file",
         [&](ProfileEditorState &s) { fw(s.profile.system, 202, true, true); },
         {true, QStringLiteral("Target default (TARVO X202)")}},
        {"system on without file, runtime on with file",
         [&](ProfileEditorState &s) {
             fw(s.profile.system, 0, true, false);
             fw(s.profile.runtime, 300, true, true);
         },
         {true, QStringLiteral("Target default (TARVO N300)")}},
        {"system off with file", [&](ProfileEditorState &s) { fw(s.profile.system, 202, false, true); }, off},
        {"runtime on without file", [&](ProfileEditorState &s) { fw(s.profile.runtime, 202, true, false); }, off},
        {"monitor only", [&](ProfileEditorState &s) { fw(s.profile.monitor, 202, true, true); }, off},
        {"system before runtime",
         [&](ProfileEditorState &s) {
             fw(s.profile.system, 102, true, true);
             fw(s.profile.runtime, 300, true, true);
         },
         {true, QStringLiteral("Target default (TARVO L102)")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProfileEditorState s;
        row.set(s);
        EXPECT_EQ(targetDefaultState(s), row.expected) << targetDefaultState(s).text.toStdString();
    }
}

TEST(ProfileTransfers, HelpContextsAndLimitSections)
{
    struct Row {
        K kind;
        int help;
        std::optional<LimitSection> section;
    };
    // The help contexts run from 21100 in steps of 100 in this order. Only the application and
    // firmware kinds have a limit section, and kindOfLimitSection maps each section back to its
    // kind.
    for (const Row &row :
         {Row{K::Application, 21100, LimitSection::Application}, Row{K::Runtime, 21200, LimitSection::Runtime},
          Row{K::System, 21300, LimitSection::System}, Row{K::Monitor, 21400, LimitSection::Monitor},
          Row{K::File, 21500, std::nullopt}, Row{K::Folder, 21600, std::nullopt}}) {
        SCOPED_TRACE(int(row.kind));
        EXPECT_EQ(transferHelpContext(row.kind), row.help);
        EXPECT_EQ(limitSectionOf(row.kind), row.section);
        if (row.section) {
            EXPECT_EQ(kindOfLimitSection(*row.section), row.kind);
        }
    }
}

}  // namespace
}  // namespace upl::model
