// The document used as the manager uses it: the library's threads call back
// while the user-interface thread reads, filters, sorts, bookmarks and
// clears. Run under ThreadSanitizer, this also checks the lock order
// (device before profile, clear all: device, profile, log).
#include "model/document.h"
#include "model/window_messages.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace upl::model {
namespace {

using test::makeProfile;
using test::makeUnit;

// Hands the document's callbacks to a registrar that keeps none of them: the
// document then stores device messages through its device queue.
void startDeviceQueue(CUPLManagerDoc &doc)
{
    LibraryRegistrar registrar;
    registrar.registerUnit = [](void *, uplUnitCallback, uplUnitRemovedCallback) {};
    doc.registerCallbacks(registrar);
}

// The library's device thread delivers far more messages than the queue
// holds while the window thread reads: the callbacks wait for room, and in
// the end every device holds its last message, removals included.
TEST(DocumentThreads, DeviceQueueKeepsArrivalOrder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    CUPLManagerDoc doc(home.path());
    startDeviceQueue(doc);

    constexpr quint32 kFirst = 200000000;
    constexpr int kSerials = 500;
    constexpr int kMessages = 40000;  // several queues full
    std::vector<int> last(kSerials, -1);  // status of the last update, -1 removed
    std::thread library([&] {
        std::mt19937 rng(7);
        for (int i = 0; i < kMessages; ++i) {
            const int k = int(rng() % kSerials);
            if (rng() % 6 == 0) {
                CUPLManagerDoc::queuedUnitRemovedCallback(&doc, kFirst + quint32(k));
                last[std::size_t(k)] = -1;
                continue;
            }
            const quint16 status = quint16(rng() % 12);
            const uplUnit u = makeUnit({.serial = kFirst + quint32(k), .status = status});
            CUPLManagerDoc::queuedUnitCallback(&doc, &u);
            last[std::size_t(k)] = status;
        }
    });
    std::size_t reads = 0;
    while (doc.deviceCount() < std::size_t(kSerials / 2) && reads < 100000000)
        reads += doc.visibleSerials(0, 40).size() + 1;
    library.join();
    doc.flushDevices();
    for (int k = 0; k < kSerials; ++k) {
        qint32 status = -1;
        const int found = doc.deviceStatusBySerial(kFirst + quint32(k), status);
        if (last[std::size_t(k)] < 0)
            EXPECT_EQ(found, lookup_result::Unknown) << "serial " << kFirst + k;
        else
            EXPECT_EQ(status, last[std::size_t(k)]) << "serial " << kFirst + k;
    }
}

// Messages still queued when the connection is lost belong to it: after
// clearAll() they are dropped, and later ones are stored again.
TEST(DocumentThreads, ClearAllDropsQueuedDevices)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    CUPLManagerDoc doc(home.path());
    startDeviceQueue(doc);
    std::atomic<bool> stop{false};
    std::thread library([&] {
        for (quint32 i = 0; !stop.load(); i = (i + 1) % 5000) {
            const uplUnit u = makeUnit({.serial = 300000000 + i});
            CUPLManagerDoc::queuedUnitCallback(&doc, &u);
        }
    });
    while (doc.deviceCount() < 100)
        std::this_thread::yield();
    stop = true;
    library.join();
    doc.clearAll();
    doc.flushDevices();
    EXPECT_EQ(doc.deviceCount(), 0u);
    const uplUnit u = makeUnit({.serial = 123456789});
    CUPLManagerDoc::queuedUnitCallback(&doc, &u);
    doc.flushDevices();
    EXPECT_EQ(doc.deviceCount(), 1u);
}

TEST(DocumentThreads, CallbacksAndWindowCallsRunTogether)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    CUPLManagerDoc doc(home.path());
    test::MessageRecorder profilesWindow;
    test::MessageRecorder devicesWindow;
    doc.setProfilesWindow(&profilesWindow);
    doc.setDevicesWindow(&devicesWindow);
    doc.addHubNames({"HUB1", "HUB2"});
    startDeviceQueue(doc);

    constexpr int kRounds = 3000;
    std::atomic<int> running{3};

    // The device thread: updates of a small fleet, with deletions.
    std::thread devices([&] {
        std::mt19937 rng(1);
        for (int i = 0; i < kRounds; ++i) {
            const quint32 serial = 100000000 + rng() % 200;
            if (rng() % 10 == 0) {
                CUPLManagerDoc::queuedUnitRemovedCallback(&doc, serial);
                continue;
            }
            const uplUnit u = makeUnit({.serial = serial, .profile = quint32(rng() % 4), .appVersion = quint16(rng() % 3),
                                        .target = quint16(rng() % 2 ? 250 : 102), .status = quint16(rng() % 6),
                                        .time = 1714564989, .hub = quint8(rng() % 3)});
            CUPLManagerDoc::queuedUnitCallback(&doc, &u);
        }
        --running;
    });
    // The profile thread: new profiles, renames (which take the device lock
    // after releasing the profile lock) and deletions.
    std::thread profiles([&] {
        std::mt19937 rng(2);
        for (int i = 0; i < kRounds / 3; ++i) {
            const quint32 id = 1 + rng() % 3;
            if (rng() % 8 == 0) {
                CUPLManagerDoc::profileDeletedCallback(&doc, id);
                continue;
            }
            const uplProfile1 p =
                makeProfile(id, "name " + std::to_string(rng() % 4), rng() % 2 ? UPL_PROFILE_FLAG_DEACTIVATED : 0);
            CUPLManagerDoc::profile1Callback(&doc, &p);
        }
        --running;
    });
    // The log thread, with the receiver's "log cleared" now and then.
    std::thread log([&] {
        for (int i = 0; i < kRounds; ++i) {
            CUPLManagerDoc::logLineCallback(&doc, 1714564989 + i, "line");
            if (i % 500 == 499)
                CUPLManagerDoc::logClearedCallback(&doc);
        }
        --running;
    });

    // The user-interface thread.
    std::mt19937 rng(3);
    int rounds = 0;
    while (running.load() > 0 || rounds < 50) {
        ++rounds;
        const std::size_t count = doc.visibleCount();
        const auto rows = doc.visibleDevices(0, 40);
        EXPECT_LE(rows.size(), std::max<std::size_t>(count, 41));
        doc.changedCheck(doc.visibleSerials(0, 40));
        DistinctValues values;
        doc.distinctValues(device_column::AppVersion, values);
        switch (rounds % 7) {
        case 0: doc.setSortColumn(int(rng() % 14)); break;
        case 1: doc.setFilter(DeviceFilter::Status, rng() % 2 ? -1 : 2); break;
        case 2: doc.setBookmark(100000000 + rng() % 200, rng() % 3, "note"); break;
        case 3: doc.logTexts(0, 20); break;
        case 4: {
            std::vector<quint32> out;
            const std::vector<qint64> id{1};
            doc.collectSerials(1, &id, out);
            break;
        }
        case 5: doc.allProfiles(); break;
        case 6:
            if (rounds % 35 == 6)
                doc.clearAll();
            break;
        }
        if (rounds % 20 == 0) {
            profilesWindow.take();
            devicesWindow.take();
        }
        std::this_thread::yield();
    }
    devices.join();
    profiles.join();
    log.join();
    doc.flushDevices();

    // Quiet again: the list is exactly the filtered and sorted cache.
    doc.setFilter(DeviceFilter::Status, -1);
    doc.setFilter(DeviceFilter::Bookmark, -1);
    while (doc.sortColumn() != device_column::Serial || doc.sortDirection() != 1)
        doc.setSortColumn(device_column::Serial);
    std::vector<quint32> all;
    for (quint32 serial = 100000000; serial < 100000200; ++serial) {
        tdefUnitInfo u;
        if (doc.deviceBySerial(serial, u) == lookup_result::Found)
            all.push_back(serial);
    }
    EXPECT_EQ(doc.visibleSerials(0, 1000), all);
    EXPECT_EQ(doc.visibleCount(), all.size());
    // Each device's state follows its profile's "Deactivate" flag as it is
    // now, however the profile and device updates interleaved.
    for (const quint32 serial : all) {
        tdefUnitInfo u;
        ASSERT_EQ(doc.deviceBySerial(serial, u), lookup_result::Found);
        quint32 profileFlags = 0;
        doc.profileFlagsById(u.profileId, profileFlags);
        const bool inactive = (u.flags & UPL_UNIT_FLAG_DEACTIVATED) || (profileFlags & UPL_PROFILE_FLAG_DEACTIVATED);
        EXPECT_EQ(u.stateClass, inactive ? 1 : u.status == 2 ? 3 : 2) << serial;
    }

    doc.setProfilesWindow(nullptr);
    doc.setDevicesWindow(nullptr);
    profilesWindow.take();
    devicesWindow.take();
}

TEST(WindowMessageThreads, ConcurrentRegistrationGivesOneTypePerName)
{
    std::vector<std::thread> threads;
    std::vector<int> types(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&types, i] { types[i] = registeredWindowMessage("GPRS_UPL_UWM_RACE"); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(std::set<int>(types.begin(), types.end()).size(), 1u);
}

}  // namespace
}  // namespace upl::model
