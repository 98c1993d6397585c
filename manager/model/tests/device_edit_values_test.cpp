// The device editor's values when it edits a selection of devices, and the
// edit request each device gets from its final values.
#include "model/device_edit_values.h"

#include "model/document.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <ostream>
#include <vector>

namespace upl::model {

// gtest finds this overload by argument-dependent lookup in the same namespace, so a failed
// EXPECT_EQ prints the fields instead of raw bytes. Only the number of serials is printed, not the
// serials. std::dec after the hex flags puts the stream back, so the numbers printed after them
// are decimal again.
void PrintTo(const DeviceEditValues &v, std::ostream *os)
{
    *os << "{serials " << v.serials.size() << ", profile " << v.profileId << ", flags 0x" << std::hex << v.flags
        << std::dec << ", password " << v.password.toStdString() << ", comment " << v.comment.toStdString() << '}';
}

// The same printer for DeviceEdit, so mismatches inside the std::optional and std::vector
// comparisons below are readable.
void PrintTo(const DeviceEdit &e, std::ostream *os)
{
    *os << '{' << e.serial << ", profile " << e.profileId << ", flags 0x" << std::hex << e.flags << std::dec
        << ", password " << e.password.toStdString() << ", comment " << e.comment.toStdString() << '}';
}

namespace {

// The text that merged values carry for a password or comment that is not the same on every
// selected device; the rows compare against it literally.
const QString kVarious = QStringLiteral("[Various]");

// Sets status and appName to fixed values on every device, so rows differ only in serial, profile,
// flags, password and comment, the fields the editor handles.
tdefUnitInfo dev(quint32 serial, quint32 profile, quint32 flags, const char *password, const char *comment)
{
    tdefUnitInfo d;
    d.serial = serial;
    d.profileId = profile;
    d.flags = flags;
    d.password = QString::fromUtf8(password);
    d.comment = QString::fromUtf8(comment);
    d.status = 2;
    d.appName = QStringLiteral("app");
    return d;
}

// The arguments follow the aggregate order of DeviceEditValues, so the expected values in the rows
// read in field order.
DeviceEditValues values(std::vector<quint32> serials, quint32 profile, quint32 flags, const QString &password,
                        const QString &comment)
{
    return {std::move(serials), profile, flags, password, comment};
}

// A field that is equal on every device keeps its value. A differing field becomes kKeepProfile,
// kKeepFlags or kVarious. The serials keep the selection's order and duplicates: the row {a, a, …}
// yields 100000001 twice. An empty selection yields all four placeholders.
TEST(DeviceEditValues, MergeOfASelection)
{
    // a is reused so that rows can repeat one device exactly, including its serial.
    const tdefUnitInfo a = dev(100000001, 7, 0, "pw", "north");
    struct Row {
        const char *name;
        std::vector<tdefUnitInfo> devices;
        DeviceEditValues expected;
    };
    const Row rows[] = {
        {"one device", {a}, values({100000001}, 7, 0, "pw", "north")},
        {"one deactivated device without texts",
         {dev(100000009, 3, 0x10000, "", "")},
         values({100000009}, 3, 0x10000, "", "")},
        {"all equal",
         {a, dev(100000002, 7, 0, "pw", "north"), dev(100000003, 7, 0, "pw", "north")},
         values({100000001, 100000002, 100000003}, 7, 0, "pw", "north")},
        {"profiles differ",
         {a, dev(100000002, 8, 0, "pw", "north")},
         values({100000001, 100000002}, kKeepProfile, 0, "pw", "north")},
        {"flags differ",
         {a, dev(100000002, 7, 0x10000, "pw", "north")},
         values({100000001, 100000002}, 7, kKeepFlags, "pw", "north")},
        {"passwords differ",
         {a, dev(100000002, 7, 0, "PW", "north")},
         values({100000001, 100000002}, 7, 0, kVarious, "north")},
        {"comments differ",
         {a, dev(100000002, 7, 0, "pw", "")},
         values({100000001, 100000002}, 7, 0, "pw", kVarious)},
        {"only the last differs, in everything",
         {a, a, dev(100000003, 9, 0x10000, "x", "south")},
         values({100000001, 100000001, 100000003}, kKeepProfile, kKeepFlags, kVarious, kVarious)},
        {"differs and then equals the first again",
         {a, dev(100000002, 8, 0x10000, "x", "y"), a},
         values({100000001, 100000002, 100000001}, kKeepProfile, kKeepFlags, kVarious, kVarious)},
        {"no device", {}, values({}, kKeepProfile, kKeepFlags, kVarious, kVarious)},
    };
    for (const Row &row : rows) {
        // Tags any failure inside this iteration with the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mergeEditValues(row.devices), row.expected);
    }
}

// The document holds 100000003 and 100000001, while 100000002 and 100000004 are unknown. The merge
// keeps the known serials in request order (3 before 1) and drops the unknown ones. The comments
// north and south differ, so only the comment becomes kVarious.
TEST(DeviceEditValues, MergeReadsTheDocumentAndLeavesOutUnknownSerials)
{
    // A fresh home folder for the document, removed when the test ends.
    QTemporaryDir home;
    CUPLManagerDoc doc(home.path());
    // Devices arrive through the static unitCallback with the document as its context, rather than
    // through updateDevice.
    const auto add = [&](const test::UnitFields &f) {
        const uplUnit u = test::makeUnit(f);
        CUPLManagerDoc::unitCallback(&doc, &u);
    };
    add({.serial = 100000003, .profile = 5, .flags = 0x10000, .password = "pw", .comment = "north"});
    add({.serial = 100000001, .profile = 5, .flags = 0x10000, .password = "pw", .comment = "south"});

    EXPECT_EQ(mergeEditValues(doc, {100000003, 100000002, 100000001, 100000004}),
              values({100000003, 100000001}, 5, 0x10000, "pw", kVarious));
    // A selection made only of unknown serials merges exactly like an empty selection.
    EXPECT_EQ(mergeEditValues(doc, {100000002}), values({}, kKeepProfile, kKeepFlags, kVarious, kVarious));
}

// d has profile 7, flags 0, "pw" and "north". Placeholders keep d's own value. Final values equal
// to d's own still count as a change for editChangesAnything, yet deviceEdit sends d nothing. An
// empty password is a real value that clears the password. Comment comparison is case-sensitive:
// "North" is a change.
TEST(DeviceEditValues, WhatTheFinalValuesChange)
{
    const tdefUnitInfo d = dev(100000001, 7, 0, "pw", "north");
    struct Row {
        const char *name;
        DeviceEditValues final;
        bool changesAnything;
        std::optional<DeviceEdit> expected;
    };
    const Row rows[] = {
        {"everything kept", values({}, kKeepProfile, kKeepFlags, kVarious, kVarious), false, std::nullopt},
        {"the device's own values", values({}, 7, 0, "pw", "north"), true, std::nullopt},
        {"new profile", values({}, 8, kKeepFlags, kVarious, kVarious), true,
         DeviceEdit{100000001, 8, 0, "pw", "north"}},
        {"deactivated", values({}, kKeepProfile, 0x10000, kVarious, kVarious), true,
         DeviceEdit{100000001, 7, 0x10000, "pw", "north"}},
        {"new password", values({}, kKeepProfile, kKeepFlags, "new", kVarious), true,
         DeviceEdit{100000001, 7, 0, "new", "north"}},
        {"password cleared", values({}, kKeepProfile, kKeepFlags, "", kVarious), true,
         DeviceEdit{100000001, 7, 0, "", "north"}},
        {"new comment", values({}, kKeepProfile, kKeepFlags, kVarious, "south"), true,
         DeviceEdit{100000001, 7, 0, "pw", "south"}},
        {"comment differs only in case", values({}, kKeepProfile, kKeepFlags, kVarious, "North"), true,
         DeviceEdit{100000001, 7, 0, "pw", "North"}},
        {"everything new", values({}, 9, 0x10000, "a", "b"), true, DeviceEdit{100000001, 9, 0x10000, "a", "b"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(editChangesAnything(row.final), row.changesAnything);
        EXPECT_EQ(deviceEdit(d, row.final), row.expected);
    }

    // An explicit 0 is a value, unlike kKeepFlags, so it clears the flags of a device whose flags
    // are set. The device's other fields stay as they are.
    const tdefUnitInfo deactivated = dev(100000002, 7, 0x10000, "pw", "north");
    EXPECT_EQ(deviceEdit(deactivated, values({}, kKeepProfile, 0, kVarious, kVarious)),
              (DeviceEdit{100000002, 7, 0, "pw", "north"}));
}

// Three devices with different comments: "[Various]" left as it is sends
// nothing; a new comment is sent only to the devices whose comment differs,
// each keeping its own other values.
TEST(DeviceEditValues, EditingThreeDevicesWithDifferentComments)
{
    // The three devices differ in profile, flags and comment but share "pw", so only the password
    // survives the merge.
    const std::vector<tdefUnitInfo> devices = {dev(100000001, 7, 0, "pw", "a"), dev(100000002, 8, 0, "pw", "b"),
                                               dev(100000003, 7, 0x10000, "pw", "c")};
    DeviceEditValues v = mergeEditValues(devices);
    ASSERT_EQ(v, values({100000001, 100000002, 100000003}, kKeepProfile, kKeepFlags, "pw", kVarious));

    // The merged values unchanged produce no request for any device, because every field is either
    // a placeholder or equal to that device's own value.
    for (const tdefUnitInfo &d : devices)
        EXPECT_EQ(deviceEdit(d, v), std::nullopt) << d.serial;

    // Device 2 already has comment "b" and gets nothing. Devices 1 and 3 each get a request that
    // keeps their own profile 7 and flags.
    v.comment = QStringLiteral("b");
    std::vector<DeviceEdit> sent;
    for (const tdefUnitInfo &d : devices)
        if (const auto e = deviceEdit(d, v))
            sent.push_back(*e);
    EXPECT_EQ(sent, (std::vector<DeviceEdit>{{100000001, 7, 0, "pw", "b"}, {100000003, 7, 0x10000, "pw", "b"}}));
}

}  // namespace
}  // namespace upl::model
