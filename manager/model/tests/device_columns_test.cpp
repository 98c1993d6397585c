/*
 * Checks how a device record turns into list cells and a state image, how columns are looked up by
 * name, and how column filters reach the document. Fleet feeds each unit through updateDevice and
 * reads it back with deviceBySerial. Every assertion therefore sees the document's stored record
 * rather than the raw unit.
 */
#include "model/device_columns.h"

#include "model/texts.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace upl::model {
namespace {

using test::makeProfile;
using test::makeUnit;
using test::UnitFields;

constexpr quint32 kDeactivatedDevice = 0x10000;
constexpr quint32 kDeactivateProfile = 0x4;

// dir is declared before doc so the directory exists when doc is built with its path, since
// members are initialised in declaration order.
struct Fleet {
    QTemporaryDir dir;
    CUPLManagerDoc doc{dir.path()};
    // On a failed lookup the test records a failure and goes on with a default-constructed record.
    tdefUnitInfo get(const UnitFields &fields)
    {
        doc.updateDevice(makeUnit(fields));
        tdefUnitInfo info;
        EXPECT_EQ(doc.deviceBySerial(fields.serial, info), lookup_result::Found);
        return info;
    }
};

// Only the transferring device and the one with status 0 show progress. Status 2 at 100 and either
// kind of deactivation leave it empty, and both deactivations give state image 2.
TEST(DeviceColumns, ProgressIsShownOnlyWhileAnActiveDeviceIsNotUpToDate)
{
    Fleet fleet;
    fleet.doc.updateProfile(makeProfile(7, "Off", kDeactivateProfile));
    struct Row {
        const char *name;
        UnitFields fields;
        QString progress;
        int state;
    } rows[] = {
        {"transferring", {.serial = 100000001, .status = 5, .progress = 40}, "40", 3},
        {"up to date", {.serial = 100000002, .status = 2, .progress = 100}, "", 4},
        {"device deactivated", {.serial = 100000003, .status = 5, .progress = 40, .flags = kDeactivatedDevice}, "", 2},
        {"profile deactivated", {.serial = 100000004, .profile = 7, .status = 5, .progress = 40}, "", 2},
        {"nothing yet", {.serial = 100000005, .status = 0, .progress = 0}, "0", 3},
    };
    for (const Row &row : rows) {
        const tdefUnitInfo device = fleet.get(row.fields);
        EXPECT_EQ(deviceCellText(device, device_column::Progress), row.progress) << row.name;
        EXPECT_EQ(deviceStateImage(device), row.state) << row.name;
    }
}

// The image columns, Count and the column -1 give empty text, and application version 166 is shown
// as "1.66".
TEST(DeviceColumns, CellsShowTheWindowsTextsAndTheImageColumnsNone)
{
    Fleet fleet;
    fleet.doc.updateProfile(makeProfile(3, "Route 12"));
    const tdefUnitInfo device = fleet.get({.serial = 123456789, .profile = 3, .appName = "Fare", .appVersion = 166,
                                           .target = 201, .system = 0x010203, .status = 5, .time = 1700000000,
                                           .comment = "Depot"});
    struct Row {
        int column;
        QString text;
    } rows[] = {
        {device_column::Bookmark, ""},
        {device_column::State, ""},
        {device_column::Serial, "123456789"},
        {device_column::Profile, "Route 12"},
        {device_column::AppName, "Fare"},
        {device_column::AppVersion, "1.66"},
        {device_column::System, versionText(201, 0x010203)},
        // The window shows the time with every status, not only "up to date".
        {device_column::Status, statusText(StatusVariant::Window, 5, 1700000000)},
        {device_column::Comment, "Depot"},
        {device_column::Count, ""},
        {-1, ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(deviceCellText(device, row.column), row.text) << "column " << row.column;
    // The same status and time render differently for the window variant and the document variant.
    EXPECT_NE(statusText(StatusVariant::Window, 5, 1700000000), statusText(StatusVariant::Document, 5, 1700000000));
}

TEST(DeviceColumns, NamesFindTheirColumnsAndFiltersReachTheDocument)
{
    for (const DeviceColumnInfo &info : kDeviceColumns)
        EXPECT_EQ(deviceColumnByName(QString::fromLatin1(info.name)), info.column) << info.name;
    // "Serial" matches no name in the column table, so the lookup yields nothing, just as for an
    // empty name.
    EXPECT_EQ(deviceColumnByName(u"Serial"), std::nullopt);
    EXPECT_EQ(deviceColumnByName(u""), std::nullopt);

    Fleet fleet;
    fleet.get({.serial = 100000001, .appName = "Fare", .status = 31});
    fleet.get({.serial = 100000002, .appName = "fare", .status = 2});
    // The application name filters by the entry's text, letter case counting.
    EXPECT_TRUE(applyDeviceColumnFilter(fleet.doc, device_column::AppName, 0, "Fare"));
    EXPECT_EQ(fleet.doc.visibleCount(), 1u);
    EXPECT_TRUE(applyDeviceColumnFilter(fleet.doc, device_column::AppName, -1, "- All -"));
    // After "- All -" clears the name filter, filtering the status by "- Any Error -" leaves only
    // the device with status 31.
    EXPECT_TRUE(applyDeviceColumnFilter(fleet.doc, device_column::Status, -2, "- Any Error -"));
    EXPECT_EQ(fleet.doc.visibleSerials(0, 5), std::vector<quint32>{100000001});
    // Columns without a filter and columns out of range change nothing.
    EXPECT_FALSE(applyDeviceColumnFilter(fleet.doc, device_column::Comment, 5, "x"));
    EXPECT_FALSE(applyDeviceColumnFilter(fleet.doc, 14, 5, "x"));
    EXPECT_FALSE(applyDeviceColumnFilter(fleet.doc, -1, 5, "x"));
}

}  // namespace
}  // namespace upl::model
