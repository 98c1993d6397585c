// The profile editor's rules: opening, the "OK" state, the checks of "OK" in
// their order with their messages, the composed profile and the closing
// question; profile texts counted and cut as UTF-8.
#include "model/profile_validation.h"

#include <uplapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace upl::model {

// Google Test finds this PrintTo through the namespace of ProfileFault, so failure messages and
// SCOPED_TRACE show a fault as its check step from profileCheckStep followed by its raw enum
// value, not as bare bytes.
void PrintTo(const ProfileFault &fault, std::ostream *os)
{
    *os << "step " << profileCheckStep(fault) << " (" << int(fault) << ')';
}

namespace {

// Reads the literal's bytes as UTF-8, so the non-ASCII texts in the tables reach the code under
// test as the intended characters; the expected results are built the same way, so both sides
// compare alike.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds texts of a known byte size: repeat("ü", 32) is 32 characters but 64 UTF-8 bytes, which is
// how the tables reach a byte limit with fewer characters.
QString repeat(const char *text, int times)
{
    return u8(text).repeated(times);
}

// An active profile that transfers an application; its "Firmware" limits
// (older family, no target yet) read 1.00 and 2.00.
tdefProfile appProfile()
{
    // Id 7 is checked again after composing, to show that the id passes through "OK" unchanged;
    // appVersion 166 opens as the text "1.66".
    tdefProfile p;
    p.id = 7;
    p.name = QStringLiteral("North");
    p.unitKey = QStringLiteral("pw");
    p.flags = UPL_PROFILE_FLAG_APP;
    p.appFile = QStringLiteral("\\apps\\north.bin");
    p.appName = QStringLiteral("north");
    p.appVersion = 166;
    p.appNewer = 100;
    p.appOlder = 200;
    p.system.newerSystem = 100;
    p.system.olderSystem = 200;
    return p;
}

// A profile of target 250 (newer family) with a system firmware transfer
// and every firmware limit at 1.00.00.
tdefProfile firmwareProfile()
{
    // The firmware values are written in the three-number form, where 0x010000 opens as "1.00.00"
    // for a newer-family target such as 250.
    tdefProfile p;
    p.id = 8;
    p.name = QStringLiteral("Firmware 250");
    p.flags = UPL_PROFILE_FLAG_SYSTEM;
    p.system.file = QStringLiteral("\\fw\\s250.bin");
    p.system.target = 250;
    p.system.systemVersion = 0x020000;
    // Sets all four limits of all three sections, so every firmware limit text parses and lies in
    // range; each row then fails only on what it changes itself.
    for (FirmwareSection *s : {&p.system, &p.runtime, &p.monitor})
        s->newerSystem = s->newerRuntime = s->olderSystem = s->olderRuntime = 0x010000;
    return p;
}

// Holds the state the dialog opened with next to the state the test edits; checkProfile needs
// both, because it compares them and restores limit texts from the opened one.
struct Editor {
    // Never edited after construction; it is the reference for restored limits and for change
    // detection.
    ProfileEditorState opened;
    // Starts as a copy of opened; each test row edits only this one.
    ProfileEditorState current;

    // opened is declared before current, so it is built first, and current can safely copy it in
    // the initializer list.
    explicit Editor(const tdefProfile &copy) : opened(openProfileEditor(copy)), current(opened) {}

    // The list of other profiles is empty by default, so a name or a target default can only clash
    // when a test passes profiles in.
    ProfileCheck check(const std::vector<tdefProfile> &profiles = {}) const
    {
        // The edited state is checked against the opened one and against the given profiles.
        return checkProfile(opened, current, profiles);
    }
};

TEST(ProfileTexts, CountedAndCutAsUtf8)
{
    // Each limit is a count of UTF-8 bytes, not of characters; the later tables depend on that.
    EXPECT_EQ(profileTextLimit(ProfileTextField::Name), 64);
    EXPECT_EQ(profileTextLimit(ProfileTextField::Password), 20);
    EXPECT_EQ(profileTextLimit(ProfileTextField::AppName), 15);
    EXPECT_EQ(profileTextLimit(ProfileTextField::Path), 190);
    EXPECT_EQ(profileTextLimit(ProfileTextField::Destination), 60);

    // An unpaired high surrogate followed by 'a'; its size is compared with whatever toUtf8
    // writes, so the test holds for any encoding the converter chooses.
    const QString lone = QString(QChar(0xD800)) + u'a';
    struct Row {
        QString text;
        qsizetype limit;
        QString cut;
    };
    // "Zürich – Ünïcødé" has 16 characters: 10 of them take 1 byte, ü Ü ï ø é take 2 each, and the
    // dash takes 3, for 23 bytes. At limit 10, "Zürich " is 8 bytes; adding the 3-byte dash would
    // make 11, so the cut stops there.
    const Row rows[] = {
        {u8("Zürich – Ünïcødé"), 23, u8("Zürich – Ünïcødé")},
        {u8("Zürich – Ünïcødé"), 22, u8("Zürich – Ünïcød")},  // é takes 2 bytes
        {u8("Zürich – Ünïcødé"), 10, u8("Zürich ")},          // – takes 3
        {u8("aü"), 2, u8("a")},
        {u8("a😀b"), 4, u8("a")},  // the surrogate pair stays whole
        {u8("a😀b"), 5, u8("a😀")},
        {lone, 1, QString(QChar(0xD800))},  // a lone half counts as the converter writes it
        {u8("abc"), 0, QString()},
    };
    // Each row checks three things: the byte count agrees with the converter, the cut text is the
    // expected one, and the cut never goes over the limit.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " to " + std::to_string(row.limit));
        EXPECT_EQ(utf8Size(row.text), row.text.toUtf8().size());
        const QString cut = cutUtf8(row.text, row.limit);
        EXPECT_EQ(cut, row.cut);
        // The cut may stop below the limit, because it never splits a character or a surrogate
        // pair.
        EXPECT_LE(utf8Size(cut), row.limit);
    }
    // 23 bytes is exactly the first row's limit, which is why that row keeps the whole text.
    EXPECT_EQ(utf8Size(u8("Zürich – Ünïcødé")), 23);
}

// Each limit is in bytes of UTF-8: a text of fewer characters than the limit
// but more bytes is refused.
TEST(ProfileCheck, LimitsAreBytesOfUtf8)
{
    // Each row applies one change to a profile that otherwise passes, and names the fault it
    // expects.
    struct Row {
        const char *name;
        std::function<void(ProfileEditorState &)> change;
        ProfileFault fault;
    };
    // 32 ü make 64 bytes, accepted; 33 make 66, refused. A € is 3 bytes: 7 of them make 21, over
    // 20, while 6 plus "ab" make exactly 20. 8 ø make 16, over 15. The file path "\" + 94 ä + "x"
    // is 1+188+1 = 190 bytes; "\" + 95 ä is 191.
    const Row rows[] = {
        {"name of 64 bytes", [](auto &s) { s.texts.name = repeat("ü", 32); }, ProfileFault::None},
        {"name of 33 letters in 66 bytes", [](auto &s) { s.texts.name = repeat("ü", 33); }, ProfileFault::NameTooLong},
        {"name of 65 ASCII", [](auto &s) { s.texts.name = repeat("a", 65); }, ProfileFault::NameTooLong},
        {"password of 7 euro signs", [](auto &s) { s.texts.password = repeat("€", 7); }, ProfileFault::PasswordTooLong},
        {"password of 20 bytes", [](auto &s) { s.texts.password = repeat("€", 6) + u8("ab"); }, ProfileFault::None},
        {"application name of 8 letters", [](auto &s) { s.texts.appName = repeat("ø", 8); },
         ProfileFault::AppNameTooLong},
        {"application file of 190 bytes", [](auto &s) { s.profile.appFile = u8("\\") + repeat("ä", 94) + u8("x"); },
         ProfileFault::None},
        {"application file of 191 bytes", [](auto &s) { s.profile.appFile = u8("\\") + repeat("ä", 95); },
         ProfileFault::AppFileTooLong},
    };
    for (const Row &row : rows) {
        // A fresh editor for each row, so no change carries over into the next row.
        Editor e(appProfile());
        row.change(e.current);
        EXPECT_EQ(e.check().fault, row.fault) << row.name;
    }
}

TEST(ProfileCheck, EachCheckWithItsMessage)
{
    // Another profile named "Taken" that is also the default for target 250, the same target as
    // firmwareProfile; this lets the NameTaken and TargetDefaultTaken rows clash with it.
    const tdefProfile other = [] {
        tdefProfile p = firmwareProfile();
        // An id other than 7 or 8, so this profile never matches the edited one.
        p.id = 99;
        p.name = QStringLiteral("Taken");
        p.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT;
        return p;
    }();
    // The focus defaults to None for faults that put the cursor on no input, and firmware selects
    // which starting profile the row uses.
    struct Row {
        ProfileFault fault;
        std::function<void(ProfileEditorState &)> change;
        const char *caption;
        const char *text;
        ProfileFocus focus = ProfileFocus::None;
        bool firmware = false;  // starts from the firmware profile
    };
    // Each row breaks exactly one rule of a profile that otherwise passes, so the fault, caption,
    // text and focus shown are those of that one check.
    const Row rows[] = {
        {ProfileFault::NameEmpty, [](auto &s) { s.texts.name.clear(); }, "Profile name",
         "Please type a name for the profile", ProfileFocus::Name},
        {ProfileFault::NameTaken, [](auto &s) { s.texts.name = QStringLiteral("Taken"); }, "Profile name",
         "A profile with this name already exsist", ProfileFocus::Name},
        {ProfileFault::NameTooLong, [](auto &s) { s.texts.name = repeat("x", 65); }, "Profile name",
         "The profile name is too long", ProfileFocus::Name},
        {ProfileFault::AppVersion, [](auto &s) { s.texts.appVersion = QStringLiteral("1.6"); }, "Application version",
         "The application version must be\nbetween 0.00 and 299.99", ProfileFocus::AppVersion},
        {ProfileFault::AppFileEmpty, [](auto &s) { s.profile.appFile.clear(); }, "Application filename",
         "Please select an application file"},
        {ProfileFault::AppFileTooLong, [](auto &s) { s.profile.appFile = repeat("f", 191); }, "Application filename",
         "The path to the application file is too long"},
        {ProfileFault::AppNameEmpty, [](auto &s) { s.texts.appName.clear(); }, "Application name",
         "Please type a name for the application", ProfileFocus::AppName},
        {ProfileFault::AppNameTooLong, [](auto &s) { s.texts.appName = repeat("n", 16); }, "Application name",
         "The application name is too long", ProfileFocus::AppName},
        {ProfileFault::AppNewer,
         [](auto &s) {
             // Only-newer must be on; otherwise an unreadable limit is restored rather than
             // refused. The comma in "1,5" is what brings the message about numbers and '.'.
             s.profile.appFlags |= UPL_SECTION_ONLY_NEWER;
             s.texts.limits[0].newer = QStringLiteral("1,5");
         },
         "Application - Only newer than", "The version can only contain\nNumbers and '.'. eg. 1.66",
         ProfileFocus::AppNewer},
        {ProfileFault::AppOlder,
         [](auto &s) {
             // An empty limit text, with the option on, gives the message "Please type a version"
             // instead of the message about characters.
             s.profile.appFlags |= UPL_SECTION_ONLY_OLDER;
             s.texts.limits[0].older.clear();
         },
         "Application - Only older than", "Please type a version", ProfileFocus::AppOlder},
        {ProfileFault::SystemFileEmpty, [](auto &s) { s.profile.system.file.clear(); }, "Firmware filename",
         "Please select a firmware file", ProfileFocus::None, true},
        {ProfileFault::SystemFileTooLong, [](auto &s) { s.profile.system.file = repeat("s", 191); },
         "Firmware filename", "The path to the Firmware file is too long", ProfileFocus::None, true},
        {ProfileFault::RuntimeFileEmpty, [](auto &s) { s.profile.runtime.flags |= UPL_SECTION_ENABLED; },
         "Firmware filename", "Please select a runtime-firmware file", ProfileFocus::None, true},
        {ProfileFault::RuntimeFileTooLong,
         [](auto &s) {
             // Turning the runtime section on is enough to require a file; the long path alone
             // only triggers the check while the section is on.
             s.profile.runtime.flags |= UPL_SECTION_ENABLED;
             s.profile.runtime.file = repeat("r", 191);
         },
         "Firmware filename", "The path to the Runtime-firmware file is too long", ProfileFocus::None, true},
        {ProfileFault::MonitorFileEmpty, [](auto &s) { s.profile.monitor.flags |= UPL_SECTION_ENABLED; },
         "Firmware filename", "Please select a monitor-firmware file", ProfileFocus::None, true},
        {ProfileFault::MonitorFileTooLong,
         [](auto &s) {
             s.profile.monitor.flags |= UPL_SECTION_ENABLED;
             s.profile.monitor.file = repeat("m", 191);
         },
         "Firmware filename", "The path to the Monitor-firmware file is too long", ProfileFocus::None, true},
        {ProfileFault::FirmwareLimit,
         [](auto &s) {
             // The newer-family system limit is refused when typed as "1.2.3", with the range
             // 1.00.00 to 255.99.99 in the message.
             s.profile.system.flags |= UPL_SECTION_ONLY_NEWER;
             s.texts.limits[1].newer = QStringLiteral("1.2.3");
         },
         "System-firmware - Only newer than", "The system version must be\nbetween 1.00.00 and 255.99.99",
         ProfileFocus::None, true},
        {ProfileFault::OlderFirmwareLimit,
         [](auto &s) {
             // appProfile has no target and so uses the two-number form; 0.50 is below its lowest
             // value of 1.00, so the fault is the single "Firmware" one.
             s.profile.system.flags |= UPL_SECTION_ONLY_OLDER;
             s.texts.limits[1].older = QStringLiteral("0.50");
         },
         "Firmware", "The version must be\nbetween 1.00 and 299.99"},
        {ProfileFault::FileSourceEmpty, [](auto &s) { s.options.fileTransfer = true; }, "Filename",
         "Please select a file"},
        {ProfileFault::FileNameNot83,
         [](auto &s) {
             // Turning on the file transfer makes the source path required; "config.json" has four
             // characters after the dot.
             s.options.fileTransfer = true;
             s.profile.fileSource = QStringLiteral("\\data\\config.json");
         },
         "Filename", "The selected file must\nfollow the 8.3 format."},
        {ProfileFault::FileSourceTooLong,
         [](auto &s) {
             s.options.fileTransfer = true;
             // 185 'd' plus "\a.cfg" make 191 bytes. The name a.cfg follows 8.3, so only the path
             // length is refused.
             s.profile.fileSource = repeat("d", 185) + u8("\\a.cfg");
         },
         "filename", "The path to the selected file is too long"},
        {ProfileFault::FolderEmpty, [](auto &s) { s.profile.folderFlags |= UPL_SECTION_ENABLED; }, "Folder",
         "Please select a folder"},
        {ProfileFault::FolderTooLong,
         [](auto &s) {
             // A folder that is synchronised but has no source path hits FolderEmpty, so a path is
             // set here to reach the length check instead.
             s.profile.folderFlags |= UPL_SECTION_ENABLED;
             s.profile.folderSource = repeat("d", 191);
         },
         "Folder", "The path to the selected folder is too long"},
        {ProfileFault::NoTransfer, [](auto &s) { s.profile.appFlags &= ~UPL_SECTION_ENABLED; }, "Profile",
         "The profile must contain either:\n   an application transfer\n   a firmware transfer\n   a file transfer\n"
         "   or a directory synch!"},
        {ProfileFault::TimeWindowTooShort,
         [](auto &s) {
             // 600 and 604 minutes are 4 minutes apart, one short of the 5 required.
             s.options.timeInterval = true;
             s.options.startMinutes = 600;
             s.options.stopMinutes = 604;
         },
         "Profile", "The start and stop time must be at least 5 minutes apart!"},
        {ProfileFault::TargetDefaultTaken, [](auto &s) { s.options.targetDefault = true; }, "Profile default target",
         "A profile is already default for this target", ProfileFocus::None, true},
        {ProfileFault::PasswordTooLong, [](auto &s) { s.texts.password = repeat("p", 21); }, "Password",
         "The Password is too long"},
    };
    // Collects the fault each row actually got; the size check at the end shows that the rows
    // reach different checks, with no two rows landing on the same fault.
    std::set<ProfileFault> reached;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.fault));
        Editor e(row.firmware ? firmwareProfile() : appProfile());
        row.change(e.current);
        // The profile named "Taken" is the only other profile, so NameTaken and TargetDefaultTaken
        // come only from it.
        const ProfileCheck c = e.check({other});
        EXPECT_EQ(c.fault, row.fault);
        EXPECT_EQ(c.message.caption.toStdString(), row.caption);
        EXPECT_EQ(c.message.text.toStdString(), row.text);
        EXPECT_EQ(c.focus, row.focus);
        // A refused check never also asks the closing question.
        EXPECT_EQ(c.question, ProfileQuestion::None);
        reached.insert(c.fault);
    }
    EXPECT_EQ(reached.size(), std::size(rows));
}

TEST(ProfileCheck, ApplicationVersionWhenTheTransferIsOff)
{
    // The row's value field is only compared when the row expects no fault.
    struct Row {
        const char *name;
        bool enabled;
        bool fromFile;
        const char *version;
        ProfileFault fault;
        VersionError error;
        quint32 value;  // without fault
    };
    // With the transfer off, an empty text keeps the opened 166, but "abc" is still refused.
    // "2.05" becomes 205 hundredths. With the transfer on, an empty text or an extra dot is
    // refused. When the information comes from the file, the text is ignored and 166 stays.
    const Row rows[] = {
        {"off, empty", false, false, "", ProfileFault::None, VersionError::None, 166},
        {"off, abc", false, false, "abc", ProfileFault::AppVersion, VersionError::IllegalCharacter, 0},
        {"off, 2.05", false, false, "2.05", ProfileFault::None, VersionError::None, 205},
        {"on, empty", true, false, "", ProfileFault::AppVersion, VersionError::Empty, 0},
        {"on, 1.6.6", true, false, "1.6.6", ProfileFault::AppVersion, VersionError::ExtraDot, 0},
        {"on, taken from the file", true, true, "garbage", ProfileFault::None, VersionError::None, 166},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tdefProfile p = appProfile();
        if (!row.enabled) {  // a file transfer keeps the profile transferring something
            // Setting only the file flag turns the application transfer off; report.c is a valid
            // 8.3 name, so the file transfer passes its checks.
            p.flags = UPL_PROFILE_FLAG_FILE;
            p.fileSource = QStringLiteral("\\data\\report.c");
        }
        Editor e(p);
        // Set after opening, so each row controls this option itself instead of taking it from the
        // profile.
        e.current.options.appInfoFromFile = row.fromFile;
        e.current.texts.appVersion = u8(row.version);
        // versionError carries the parse reason next to the fault, so rows can tell Empty,
        // IllegalCharacter and ExtraDot apart.
        const ProfileCheck c = e.check();
        EXPECT_EQ(c.fault, row.fault);
        EXPECT_EQ(c.versionError, row.error);
        if (row.fault == ProfileFault::None) {
            EXPECT_EQ(c.profile.appVersion, row.value);
        }
    }
}

// A limit that does not parse is refused only while its option is on;
// otherwise it goes back to the value and text the editor opened with.
TEST(ProfileCheck, LimitsRestoredWhileTheirOptionIsOff)
{
    // input says which limit text to spoil, and optionBit is the section flag that makes that
    // limit count.
    struct Row {
        const char *name;
        bool firmware;
        LimitInputId input;
        quint32 optionBit;  // section flag that makes the limit apply
        const char *text;
        ProfileFault fault;  // with the option on
        const char *caption;
    };
    using S = LimitSection;
    using F = LimitField;
    // All the texts here are refused once their option is on: "abc" and "x" do not parse, "1.6"
    // has one decimal, "0.99" and "0.10.00" are below the lowest value, "1.23" has two numbers
    // where the newer family expects three, and "" is empty. Each firmware row expects the "Only
    // newer than" caption of its section.
    const Row rows[] = {
        {"application newer",
         false,
         {S::Application, F::Newer},
         UPL_SECTION_ONLY_NEWER,
         "abc",
         ProfileFault::AppNewer,
         "Application - Only newer than"},
        {"application older",
         false,
         {S::Application, F::Older},
         UPL_SECTION_ONLY_OLDER,
         "1.6",
         ProfileFault::AppOlder,
         "Application - Only older than"},
        {"older family newer",
         false,
         {S::System, F::Newer},
         UPL_SECTION_ONLY_NEWER,
         "0.99",
         ProfileFault::OlderFirmwareLimit,
         "Firmware"},
        {"older family older",
         false,
         {S::System, F::Older},
         UPL_SECTION_ONLY_OLDER,
         "",
         ProfileFault::OlderFirmwareLimit,
         "Firmware"},
        {"system newer runtime",
         true,
         {S::System, F::NewerRuntime},
         UPL_SECTION_ONLY_NEWER,
         "1.23",
         ProfileFault::FirmwareLimit,
         "System-firmware - Only newer than"},
        {"runtime older runtime",
         true,
         {S::Runtime, F::OlderRuntime},
         UPL_SECTION_ONLY_OLDER,
         "0.10.00",
         ProfileFault::FirmwareLimit,
         "Runtime-firmware - Only newer than"},
        {"monitor older",
         true,
         {S::Monitor, F::Older},
         UPL_SECTION_ONLY_OLDER,
         "x",
         ProfileFault::FirmwareLimit,
         "Monitor-firmware - Only newer than"},
    };
    // Returns a reference, so the test can switch a section's option on in place; the return after
    // the switch gives a result even for a value outside the enum.
    const auto flagsOf = [](ProfileEditorState &s, S section) -> quint32 & {
        switch (section) {
        case S::Application: return s.profile.appFlags;
        case S::System: return s.profile.system.flags;
        case S::Runtime: return s.profile.runtime.flags;
        case S::Monitor: return s.profile.monitor.flags;
        }
        return s.profile.appFlags;
    };
    // The limits array is indexed by the section's enum value, so limits[0] holds the application
    // texts and limits[1] the system texts, matching the other tests.
    const auto textOf = [](ProfileEditorState &s, LimitInputId id) -> QString & {
        LimitTexts &t = s.texts.limits[std::size_t(id.section)];
        switch (id.field) {
        case F::Newer: return t.newer;
        case F::Older: return t.older;
        case F::NewerRuntime: return t.newerRuntime;
        case F::OlderRuntime: return t.olderRuntime;
        }
        return t.newer;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Editor e(row.firmware ? firmwareProfile() : appProfile());
        // Taken before the text is edited, so it is the text the input should be restored to.
        const QString openedText = textOf(e.opened, row.input);
        textOf(e.current, row.input) = u8(row.text);

        // Off: accepted with the opening value, and the input shows its opening text.
        ProfileCheck c = e.check();
        // With the option off, the bad text is not refused, and exactly that one input is reported
        // as restored.
        ASSERT_EQ(c.fault, ProfileFault::None);
        ASSERT_EQ(c.restored.size(), 1u);
        EXPECT_EQ(c.restored[0].input, row.input);
        EXPECT_EQ(c.restored[0].text, openedText);
        // The bad text leaves no trace: composing gives the same profile as composing the opened
        // state.
        EXPECT_EQ(c.profile, composeProfile(e.opened)) << "the composed profile holds the opening values";
        ProfileEditorState restored = e.current;
        // Writing the reported texts back makes the edited state equal to the opened one, so the
        // editor no longer counts as changed.
        applyRestoredLimits(restored, e.opened, c);
        EXPECT_FALSE(profileEditorChanged(e.opened, restored));

        // On: refused with that input's message.
        flagsOf(e.current, row.input.section) |= row.optionBit;
        c = e.check();
        EXPECT_EQ(c.fault, row.fault);
        EXPECT_EQ(c.message.caption.toStdString(), row.caption);
        ASSERT_TRUE(c.limit.has_value());
        EXPECT_EQ(*c.limit, row.input);
        // Once the input is checked, it is refused with a parse reason and is no longer listed as
        // restored.
        EXPECT_NE(c.versionError, VersionError::None);
        EXPECT_TRUE(c.restored.empty());
    }
}

TEST(ProfileCheck, RestoredInputsAreReportedWhenALaterCheckRefuses)
{
    Editor e(appProfile());
    // appProfile opens without only-newer on, so this unreadable text will be restored, not
    // refused.
    e.current.texts.limits[0].newer = QStringLiteral("bad");
    e.current.profile.monitor.flags |= UPL_SECTION_ENABLED;  // step 13 refuses
    const ProfileCheck c = e.check();
    // The later monitor check refuses, yet the restore from the earlier step is still reported.
    EXPECT_EQ(c.fault, ProfileFault::MonitorFileEmpty);
    ASSERT_EQ(c.restored.size(), 1u);
    // "1.00" is the opened text of appNewer 100.
    EXPECT_EQ(c.restored[0].text, QStringLiteral("1.00"));
}

TEST(ProfileCheck, FirmwareLimitsOfTheTargetFamily)
{
    // Target 331 takes a system limit below 1.00.00 and names 0.49.00 as the lowest.
    tdefProfile p = firmwareProfile();
    p.system.target = 331;
    // The profile flag is needed as well, because opening rebuilds the system section's only-newer
    // from the profile flags.
    p.system.flags = UPL_SECTION_ENABLED | UPL_SECTION_ONLY_NEWER;
    p.flags |= UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER;
    Editor e(p);
    e.current.texts.limits[1].newer = QStringLiteral("0.49.00");
    ProfileCheck c = e.check();
    ASSERT_EQ(c.fault, ProfileFault::None);
    // Each of the three numbers takes one byte: 0, 0x31 = 49 and 0, so 0.49.00 becomes 0x003100.
    EXPECT_EQ(c.profile.system.newerSystem, 0x003100u);
    // "0.4.00" is refused, and the message names this target's lowest value, 0.49.00, instead of
    // 1.00.00.
    e.current.texts.limits[1].newer = QStringLiteral("0.4.00");
    c = e.check();
    EXPECT_EQ(c.fault, ProfileFault::FirmwareLimit);
    EXPECT_EQ(c.message.text, u8("The system version must be\nbetween 0.49.00 and 255.99.99"));

    // A two-number target checks only the system section's two limits as "Firmware".
    p = firmwareProfile();
    // Target 100 uses two numbers, so the same raw limits are shown as hundredths.
    p.system.target = 100;
    Editor older(p);
    EXPECT_EQ(older.opened.texts.limits[1].newer, u8("655.36")) << "1.00.00 as hundredths";
    older.current.texts.limits[1].newer = QStringLiteral("2.50");
    older.current.texts.limits[1].older = QStringLiteral("3.00");
    // This text belongs to the runtime section, which is not checked for this target; it is
    // neither refused nor restored, and the composed value stays 0x010000.
    older.current.texts.limits[2].olderRuntime = QStringLiteral("not read");
    c = older.check();
    ASSERT_EQ(c.fault, ProfileFault::None);
    // "2.50" and "3.00" become 250 and 300 hundredths.
    EXPECT_EQ(c.profile.system.newerSystem, 250u);
    EXPECT_EQ(c.profile.system.olderSystem, 300u);
    EXPECT_EQ(c.profile.runtime.olderRuntime, 0x010000u);
    EXPECT_TRUE(c.restored.empty());
}

TEST(ProfileCheck, SectionsWithoutFileLoseTheirFirmwareValues)
{
    tdefProfile p = firmwareProfile();
    // The runtime section gets a target and versions but no file, and it is not switched on.
    p.runtime.target = 250;
    p.runtime.systemVersion = 1;
    p.runtime.runtimeVersion = 2;
    p.runtime.monitorVersion = 3;
    Editor e(p);
    const ProfileCheck c = e.check();
    ASSERT_EQ(c.fault, ProfileFault::None);
    // A section without a file loses its target and all three versions when the profile is
    // composed.
    EXPECT_EQ(c.profile.runtime.target, 0u);
    EXPECT_EQ(c.profile.runtime.systemVersion + c.profile.runtime.runtimeVersion + c.profile.runtime.monitorVersion,
              0u);
    EXPECT_EQ(c.profile.runtime.newerSystem, 0x010000u) << "the limits stay";
    // The system section keeps its target because it has a file.
    EXPECT_EQ(c.profile.system.target, 250u);
}

TEST(ProfileCheck, TimeWindows)
{
    struct Row {
        // The rows hold minutes; isTimeWindowTooShort takes seconds, hence the factor of 60 below.
        int start;  // minutes
        int stop;
        bool refused;
    };
    // 600 to 600 is an empty window and is refused. 1439 to 0 is 60 s over midnight, refused. 0 to
    // 1439 is 23 h 59 min, accepted.
    const Row rows[] = {
        {23 * 60 + 58, 2, true},  // 86400 - 86280 + 120 = 240 s over midnight
        {8 * 60, 8 * 60 + 5, false},
        {8 * 60, 8 * 60 + 4, true},
        {600, 600, true},
        {23 * 60 + 57, 2, false},     // exactly 300 s over midnight
        {8 * 60 + 5, 8 * 60, false},  // the window wraps round almost the whole day
        {0, 1439, false},
        {1439, 0, true},
    };
    for (const Row &row : rows) {
        // The plain function and the full check must agree for every row.
        EXPECT_EQ(isTimeWindowTooShort(row.start * 60, row.stop * 60), row.refused) << row.start << "-" << row.stop;
        Editor e(appProfile());
        e.current.options.timeInterval = true;
        e.current.options.startMinutes = row.start;
        e.current.options.stopMinutes = row.stop;
        const ProfileCheck c = e.check();
        EXPECT_EQ(c.fault, row.refused ? ProfileFault::TimeWindowTooShort : ProfileFault::None)
            << row.start << "-" << row.stop;
        if (!row.refused) {
            // An accepted window is stored in seconds: 480 minutes becomes 28800.
            EXPECT_EQ(std::pair(c.profile.timeStart, c.profile.timeStop), std::pair(row.start * 60, row.stop * 60));
        }
    }
    // Without "Time interval" the spins do not matter and the window is -1, -1.
    Editor e(appProfile());
    // Both times are set, but the interval option stays off.
    e.current.options.startMinutes = e.current.options.stopMinutes = 30;
    const ProfileCheck c = e.check();
    ASSERT_EQ(c.fault, ProfileFault::None);
    // A profile without the interval option gets -1 for both start and stop.
    EXPECT_EQ(std::pair(c.profile.timeStart, c.profile.timeStop), std::pair(-1, -1));
}

TEST(ProfileCheck, EightDotThreeFileNames)
{
    struct Row {
        const char *path;
        bool accepted;
    };
    // A name with nothing before the dot (".cfg") or nothing after it ("report.") is accepted; a
    // name with no dot at all is refused.
    const Row rows[] = {
        {"\\data\\config.json", false},  // four characters after the "."
        {"\\data\\report.c", true},
        {"\\a\\longername.txt", false},  // the "." at position 10
        {"\\data\\abcdefgh.txt", true},  // the "." at position 8
        {"\\data\\abcdefghi.txt", false},
        {"\\data\\.cfg", true},
        {"\\data\\readme", false},
        {"\\data\\a.b.c", true},       // three characters after the first "."
        {"\\dir.ext\\readme", false},  // a "." in a folder does not count
        {"report.c", true},            // a file in the root
        {"\\data\\report.", true},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(isEightDotThreeName(u8(row.path)), row.accepted) << row.path;
        tdefProfile p = appProfile();
        // Adds the file transfer to the application transfer, so the check reaches the name test
        // while the rest of the profile still passes.
        p.flags |= UPL_PROFILE_FLAG_FILE;
        p.fileSource = u8(row.path);
        Editor e(p);
        EXPECT_EQ(e.check().fault, row.accepted ? ProfileFault::None : ProfileFault::FileNameNot83) << row.path;
    }
}

TEST(ProfileCheck, FolderOnlyProfileWithoutFolderFailsOnTheFolder)
{
    // An empty profile. The name is set first because a missing name would be refused before any
    // folder check.
    Editor e(tdefProfile{});
    e.current.texts.name = QStringLiteral("Sync");
    e.current.profile.folderFlags = UPL_SECTION_ENABLED;
    const ProfileCheck c = e.check();
    EXPECT_EQ(c.fault, ProfileFault::FolderEmpty);
    // The folder fault is step 19 in the order of the checks.
    EXPECT_EQ(profileCheckStep(c.fault), 19);

    e.current.profile.folderSource = QStringLiteral("\\sync\\north");
    EXPECT_EQ(e.check().fault, ProfileFault::None);
    e.current.profile.folderFlags = 0;  // a folder that is not synchronised transfers nothing
    EXPECT_EQ(e.check().fault, ProfileFault::NoTransfer);
}

// Another profile's name or default is refused; the edited profile's own is not.
TEST(ProfileCheck, OtherProfilesOnly)
{
    // self is the default for target 250, and other has the same target but is not a default yet.
    tdefProfile self = firmwareProfile();
    self.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT;
    tdefProfile other = firmwareProfile();
    other.id = 9;
    other.name = QStringLiteral("Other");
    Editor e(self);
    // The list holds self as well; its own name and default are not taken as a clash.
    EXPECT_EQ(e.check({self, other}).fault, ProfileFault::None);

    struct Row {
        const char *name;
        std::function<void(tdefProfile &)> otherChange;
        std::function<void(ProfileEditorState &)> change;
        ProfileFault fault;
    };
    // Name matching is case-sensitive. A deactivated default, or a default for another target,
    // does not block this profile. If this profile is deactivated, it claims no default. With the
    // system section off, the runtime section's target 260 is the one compared.
    const Row rows[] = {
        {"same name", [](auto &) {}, [](auto &s) { s.texts.name = QStringLiteral("Other"); }, ProfileFault::NameTaken},
        {"name differs in case", [](auto &) {}, [](auto &s) { s.texts.name = QStringLiteral("other"); },
         ProfileFault::None},
        {"other is default", [](auto &o) { o.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT; }, [](auto &) {},
         ProfileFault::TargetDefaultTaken},
        {"other is a deactivated default",
         [](auto &o) { o.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT | UPL_PROFILE_FLAG_DEACTIVATED; }, [](auto &) {},
         ProfileFault::None},
        {"other is default for another target",
         [](auto &o) {
             o.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT;
             o.system.target = 251;
         },
         [](auto &) {}, ProfileFault::None},
        {"this one deactivated", [](auto &o) { o.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT; },
         [](auto &s) { s.options.deactivate = true; }, ProfileFault::None},
        {"runtime target when the system firmware is off",
         [](auto &o) {
             o.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT;
             o.system.target = 260;
         },
         [](auto &s) {
             s.profile.system.flags &= ~UPL_SECTION_ENABLED;
             s.profile.runtime.flags |= UPL_SECTION_ENABLED;
             s.profile.runtime.file = QStringLiteral("\\fw\\r260.bin");
             s.profile.runtime.target = 260;
         },
         ProfileFault::TargetDefaultTaken},
    };
    for (const Row &row : rows) {
        tdefProfile o = other;
        row.otherChange(o);
        // Each row starts again from self, so a change made by one row is gone in the next.
        Editor edit(self);
        row.change(edit.current);
        EXPECT_EQ(edit.check({self, o}).fault, row.fault) << row.name;
    }
}

TEST(ProfileCheck, ClosingQuestion)
{
    struct Row {
        bool deactivate;
        bool targetDefault;
        ProfileQuestion question;
        const char *text;
    };
    // Unless the profile is deactivated, the question is always Activated. Deactivated and default
    // gives the disabled-default question. Deactivated without default asks nothing.
    const Row rows[] = {
        {false, false, ProfileQuestion::Activated, "The Profile is activated!\nDo you wish to continue?"},
        {false, true, ProfileQuestion::Activated, "The Profile is activated!\nDo you wish to continue?"},
        {true, true, ProfileQuestion::DisabledTargetDefault,
         "The Profile is disabled and\ncannot be used to auto-create devices!\nDo you wish to continue?"},
        {true, false, ProfileQuestion::None, ""},
    };
    for (const Row &row : rows) {
        Editor e(firmwareProfile());
        e.current.options.deactivate = row.deactivate;
        e.current.options.targetDefault = row.targetDefault;
        const ProfileCheck c = e.check();
        ASSERT_EQ(c.fault, ProfileFault::None);
        EXPECT_EQ(c.question, row.question) << row.deactivate << row.targetDefault;
        const ProfilePrompt prompt = profileQuestionPrompt(c.question);
        EXPECT_EQ(prompt.text.toStdString(), row.text);
        // Every question has the caption "Profile"; no question means an empty caption.
        EXPECT_EQ(prompt.caption, row.question == ProfileQuestion::None ? QString() : QStringLiteral("Profile"));
    }
}

// Opening rebuilds the section flags from the profile flags and "OK"
// composes them back: every combination of the editor's flags survives.
TEST(ProfileFlags, OpenAndComposeAreInverse)
{
    // 15 flags give 2^15 = 32768 combinations, and the loop below tries every one.
    const quint32 bits[] = {
        UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER,
        UPL_PROFILE_FLAG_SET_PASSWORD,
        UPL_PROFILE_FLAG_DEACTIVATED,
        UPL_PROFILE_FLAG_APP,
        UPL_PROFILE_FLAG_SYSTEM,
        UPL_PROFILE_FLAG_FORCE_HALT,
        UPL_PROFILE_FLAG_TARGET_DEFAULT,
        UPL_PROFILE_FLAG_FILE,
        UPL_PROFILE_FLAG_APP_NO_DOWNGRADE,
        UPL_PROFILE_FLAG_SYSTEM_NO_DOWNGRADE,
        UPL_PROFILE_FLAG_APP_ONLY_NEWER,
        UPL_PROFILE_FLAG_APP_ONLY_OLDER,
        UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER,
        UPL_PROFILE_FLAG_SYSTEM_ONLY_OLDER,
        UPL_PROFILE_FLAG_APP_FROM_FILE,
    };
    tdefProfile p = appProfile();
    // Each bit of mask selects one entry of bits.
    for (quint32 mask = 0; mask < (1u << std::size(bits)); ++mask) {
        p.flags = 0;
        for (std::size_t i = 0; i < std::size(bits); ++i)
            if (mask & (1u << i))
                p.flags |= bits[i];
        const ProfileEditorState s = openProfileEditor(p);
        // ASSERT stops at the first combination that fails, instead of reporting thousands of
        // them.
        ASSERT_EQ(composeProfile(s).flags, p.flags) << std::hex << "flags 0x" << p.flags;
    }
}

TEST(ProfileFlags, SectionFlagsRebuiltOnOpening)
{
    tdefProfile p = firmwareProfile();
    // The profile says application with only-older, and system with no-downgrade and only-newer;
    // the section flags below say otherwise on purpose.
    p.flags = UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_APP_ONLY_OLDER | UPL_PROFILE_FLAG_SYSTEM |
              UPL_PROFILE_FLAG_SYSTEM_NO_DOWNGRADE | UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER;
    p.appFlags = 0x100 | UPL_SECTION_ONLY_NEWER;  // an unknown bit stays, the known ones follow the profile
    p.system.flags = UPL_SECTION_ONLY_OLDER;
    p.runtime.flags = UPL_SECTION_ENABLED | UPL_SECTION_ONLY_OLDER;
    ProfileEditorState s = openProfileEditor(p);
    // ENABLED comes from APP, ALLOW_DOWNGRADE because APP_NO_DOWNGRADE is missing, ONLY_OLDER
    // comes from the profile, and the section's own ONLY_NEWER is dropped.
    EXPECT_EQ(s.profile.appFlags, 0x100 | UPL_SECTION_ENABLED | UPL_SECTION_ALLOW_DOWNGRADE | UPL_SECTION_ONLY_OLDER);
    // SYSTEM_NO_DOWNGRADE leaves ALLOW_DOWNGRADE off, and the section's ONLY_OLDER gives way to
    // the profile's ONLY_NEWER.
    EXPECT_EQ(s.profile.system.flags, UPL_SECTION_ENABLED | UPL_SECTION_ONLY_NEWER);
    // The runtime section is not rebuilt; its flags open exactly as stored.
    EXPECT_EQ(s.profile.runtime.flags, p.runtime.flags);

    // With a monitor version in the system section its only-newer and
    // only-older stay as the section holds them.
    p.system.monitorVersion = 0x010203;
    // With a monitor version present, the system section keeps its own ONLY_OLDER, while ENABLED
    // still follows the profile.
    s = openProfileEditor(p);
    EXPECT_EQ(s.profile.system.flags, UPL_SECTION_ENABLED | UPL_SECTION_ONLY_OLDER);
}

TEST(ProfileEditorOpening, NewAndExistingProfiles)
{
    // A new profile.
    ProfileEditorState s = openProfileEditor(tdefProfile{});
    EXPECT_EQ(profileEditorTitle(tdefProfile{}), QStringLiteral("Create Profile"));
    // A new profile opens with "information from file" on, no time window, destination "A:", empty
    // texts and no target.
    EXPECT_TRUE(s.options.appInfoFromFile);
    EXPECT_FALSE(s.options.timeInterval);
    EXPECT_EQ(s.options.startMinutes + s.options.stopMinutes, 0);
    EXPECT_EQ(s.profile.fileDest, u8("A:"));
    EXPECT_EQ(s.texts, ProfileEditorTexts{});
    EXPECT_EQ(s.target, 0u);

    // An existing profile of the older family.
    tdefProfile p = appProfile();
    // A non-ASCII password appears in its text unchanged.
    p.unitKey = u8("pässwort");
    p.fileDest = u8("B:");
    // 8:30 is 30600 s, shown as 510 minutes; 17:00 is 61200 s, shown as 1020.
    p.timeStart = 8 * 3600 + 30 * 60;
    p.timeStop = 17 * 3600;
    p.system.target = 100;
    p.system.file = u8("\\fw\\c100.bin");
    p.system.newerSystem = 150;
    p.system.olderSystem = 0;
    p.appNewer = 5;
    p.flags |= UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER | UPL_PROFILE_FLAG_FILE | UPL_PROFILE_FLAG_APP_FROM_FILE;
    EXPECT_EQ(profileEditorTitle(p), QStringLiteral("Edit Profile"));
    s = openProfileEditor(p);
    EXPECT_EQ(s.texts.name, p.name);
    EXPECT_EQ(s.texts.password, p.unitKey);
    EXPECT_EQ(s.texts.appName, p.appName);
    EXPECT_EQ(s.texts.appVersion, u8("1.66"));
    // appNewer 5 is shown as "0.05", and the system limit 150 as "1.50".
    EXPECT_EQ(s.texts.limits[0].newer, u8("0.05"));
    EXPECT_EQ(s.texts.limits[0].older, u8("2.00"));
    EXPECT_EQ(s.texts.limits[1].newer, u8("1.50"));
    EXPECT_EQ(s.texts.limits[1].older, QString()) << "0 in the target's format is empty";
    EXPECT_EQ(s.texts.limits[2], LimitTexts{}) << "the older family has one firmware entry";
    EXPECT_TRUE(s.options.timeInterval);
    EXPECT_EQ(s.options.startMinutes, 510);
    EXPECT_EQ(s.options.stopMinutes, 1020);
    EXPECT_TRUE(s.options.resetAfterTransfer && s.options.fileTransfer && s.options.appInfoFromFile);
    EXPECT_FALSE(s.options.deactivate || s.options.targetDefault || s.options.setPassword || s.options.forceHalt);
    EXPECT_EQ(s.target, 100u);
    EXPECT_EQ(s.profile.fileDest, u8("B:"));

    // The newer family shows all twelve limits with three numbers, 0 too.
    p = firmwareProfile();
    // With no system target, the target is taken from the runtime section, so 331 selects the
    // three-number form.
    p.system.target = 0;
    p.runtime.target = 331;
    p.monitor.olderRuntime = 0;
    s = openProfileEditor(p);
    EXPECT_EQ(s.target, 331u);
    // In the three-number form, 0 is shown as "0.00.00" instead of an empty text.
    EXPECT_EQ(s.texts.limits[3].olderRuntime, u8("0.00.00"));
    EXPECT_EQ(s.texts.limits[1].newerRuntime, u8("1.00.00"));
}

TEST(ProfileEditorOpening, TypedTakesEveryValueAlsoOfAProfileWithoutTransfer)
{
    // A profile with a name and values but no transfer flag at all.
    tdefProfile draft;
    draft.name = u8("Draft");
    draft.unitKey = u8("pw");
    draft.appVersion = 166;
    draft.timeStart = 600;
    draft.timeStop = 1200;
    draft.flags = UPL_PROFILE_FLAG_DEACTIVATED;
    // typedProfileEditor fills in every value even without a transfer, where openProfileEditor
    // treats such a profile as new.
    const ProfileEditorState s = typedProfileEditor(draft);
    EXPECT_EQ(s.texts.name, draft.name);
    EXPECT_EQ(s.texts.password, draft.unitKey);
    EXPECT_EQ(s.texts.appVersion, u8("1.66"));
    EXPECT_TRUE(s.options.timeInterval && s.options.deactivate);
    // Without APP_FROM_FILE this option is off, unlike the new-profile default.
    EXPECT_FALSE(s.options.appInfoFromFile);
    // A timeStart of 600 s is shown as 10 minutes.
    EXPECT_EQ(s.options.startMinutes, 10);
    EXPECT_EQ(s.profile.fileDest, u8("A:"));
    // The editor opens it empty, as a new profile.
    EXPECT_EQ(openProfileEditor(draft).texts, ProfileEditorTexts{});
    // Checked, it is refused for its missing transfer, not for a name.
    EXPECT_EQ(checkProfile(openProfileEditor(tdefProfile{}), s, {}).fault, ProfileFault::NoTransfer);
    // An existing profile opens as typed.
    EXPECT_EQ(typedProfileEditor(appProfile()), openProfileEditor(appProfile()));
    // For profiles that have a transfer, both ways of opening give equal states.
    EXPECT_EQ(typedProfileEditor(firmwareProfile()), openProfileEditor(firmwareProfile()));
}

TEST(ProfileEditorResult, ChangedOnlyInWhatARequestCarries)
{
    tdefProfile p = appProfile();
    p.system.target = 100;  // without firmware file: a request carries no target
    p.system.systemVersion = 0x20;
    // The profile's own text slots are set here to show they are not part of a request.
    p.texts[0] = u8("North");
    const ProfileEditorState opened = openProfileEditor(p);
    tdefProfile result = composeProfile(opened);
    // Composing the opened state unchanged counts as no change.
    EXPECT_FALSE(profileRequestChanged(opened, result));
    result.system.target = 0;
    result.system.systemVersion = 0;
    result.texts = {};
    // The target, the system version and the text slots may differ without counting as a change to
    // the request.
    EXPECT_FALSE(profileRequestChanged(opened, result));
    result.unitKey = u8("other");
    // The password is carried by a request, so changing it counts.
    EXPECT_TRUE(profileRequestChanged(opened, result));
    result = composeProfile(opened);
    // A firmware file is carried as well, even though this profile opened without one.
    result.system.file = u8("\\fw\\c100.bin");
    EXPECT_TRUE(profileRequestChanged(opened, result));
}

TEST(ProfileEditorOk, EnabledByChangesWhileLoggedOn)
{
    struct Row {
        const char *name;
        std::function<void(ProfileEditorState &)> change;
        bool changed;
    };
    // Time spins count as a change only while the interval is on. Limit texts are compared as
    // typed, so "01.00" is a change, while typing back "1.00" is not.
    const Row rows[] = {
        {"nothing", [](auto &) {}, false},
        {"name", [](auto &s) { s.texts.name += u'!'; }, true},
        {"password", [](auto &s) { s.texts.password.clear(); }, true},
        {"option", [](auto &s) { s.options.setPassword = true; }, true},
        {"section flag", [](auto &s) { s.profile.appFlags |= UPL_SECTION_ONLY_NEWER; }, true},
        {"runtime section flag", [](auto &s) { s.profile.runtime.flags |= UPL_SECTION_ONLY_NEWER; }, true},
        {"destination", [](auto &s) { s.profile.fileDest = QStringLiteral("B:"); }, true},
        {"folder media", [](auto &s) { s.profile.folderMedia = 1; }, true},
        {"time interval on", [](auto &s) { s.options.timeInterval = true; }, true},
        {"spins while the interval is off", [](auto &s) { s.options.startMinutes = 90; }, false},
        // The same version in another spelling is a change: the text is compared.
        {"newer text respelled", [](auto &s) { s.texts.limits[0].newer = QStringLiteral("01.00"); }, true},
        {"newer text typed back", [](auto &s) { s.texts.limits[0].newer = QStringLiteral("1.00"); }, false},
        {"firmware limit text", [](auto &s) { s.texts.limits[3].olderRuntime = QStringLiteral("1"); }, true},
        {"version text", [](auto &s) { s.texts.appVersion = QStringLiteral("1.67"); }, true},
    };
    for (const Row &row : rows) {
        Editor e(appProfile());
        row.change(e.current);
        EXPECT_EQ(profileEditorChanged(e.opened, e.current), row.changed) << row.name;
        // With 4 as the third argument, OK follows the change; with 3 it stays off for every row,
        // changed or not.
        EXPECT_EQ(profileEditorOkEnabled(e.opened, e.current, 4), row.changed) << row.name;
        EXPECT_FALSE(profileEditorOkEnabled(e.opened, e.current, 3)) << row.name;
    }

    // Time spins matter while the interval is on.
    tdefProfile p = appProfile();
    // These times open with the interval on, from 0 to 60 minutes.
    p.timeStart = 0;
    p.timeStop = 3600;
    Editor e(p);
    EXPECT_FALSE(profileEditorChanged(e.opened, e.current));
    // 61 minutes differs from the opened 60, so the spins now count as a change.
    e.current.options.stopMinutes = 61;
    EXPECT_TRUE(profileEditorChanged(e.opened, e.current));
}

TEST(ProfileCheck, ComposedProfile)
{
    Editor e(appProfile());
    ProfileEditorState &s = e.current;
    s.texts.name = u8("Zürich – Ünïcødé");
    s.texts.password = u8("geheim");
    s.texts.appName = u8("süd");
    s.texts.appVersion = QStringLiteral("2.05");
    s.texts.limits[0].newer = QStringLiteral("1.50");
    // The options are cleared first, so only the options named below reach the composed flags.
    s.options = {};
    s.options.setPassword = true;
    s.options.resetAfterTransfer = true;
    s.options.forceHalt = true;
    s.options.timeInterval = true;
    s.options.startMinutes = 60;
    s.options.stopMinutes = 120;
    // Only-newer is on, so "1.50" is applied as 150; the older limit stays at the opened 200.
    s.profile.appFlags = UPL_SECTION_ENABLED | UPL_SECTION_ONLY_NEWER;
    const ProfileCheck c = e.check();
    ASSERT_EQ(c.fault, ProfileFault::None);
    const tdefProfile &p = c.profile;
    EXPECT_EQ(p.id, 7u);
    EXPECT_EQ(p.name, s.texts.name);
    EXPECT_EQ(p.unitKey, s.texts.password);
    EXPECT_EQ(p.appName, s.texts.appName);
    // "2.05" becomes 205 hundredths.
    EXPECT_EQ(p.appVersion, 205u);
    EXPECT_EQ(p.appNewer, 150u);
    EXPECT_EQ(p.appOlder, 200u);
    // APP_NO_DOWNGRADE appears because the section flags lack ALLOW_DOWNGRADE; this is the reverse
    // of how opening fills that bit in.
    EXPECT_EQ(p.flags, UPL_PROFILE_FLAG_SET_PASSWORD | UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER |
                           UPL_PROFILE_FLAG_FORCE_HALT | UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_APP_NO_DOWNGRADE |
                           UPL_PROFILE_FLAG_APP_ONLY_NEWER);
    // 60 and 120 minutes are stored as 3600 and 7200 s.
    EXPECT_EQ(p.timeStart, 3600);
    EXPECT_EQ(p.timeStop, 7200);
    // The profile is not deactivated, so closing asks the Activated question.
    EXPECT_EQ(c.question, ProfileQuestion::Activated);
}

}  // namespace
}  // namespace upl::model
