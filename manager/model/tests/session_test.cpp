// The logon sequence with the real libuplapi.so against the in-process
// simulator, and the rule that ends a device load.
#include "model/session.h"

#include "model/document.h"
#include "model/uplapi_registrar.h"

#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

namespace upl::model {
namespace {

using namespace std::chrono_literals;
using Clock = DeviceLoadEnd::Clock;

// Growths at these times (ms after the request), then the check times
// with what they must find.
TEST(DeviceLoadEnd, EndsOnlyAfterAQuietTimeThatFollowsTheLoadsPace)
{
    // A moment in ms after the request, and whether the load must have ended by then.
    struct Check {
        int at;
        bool ended;
    };
    struct Case {
        const char *name;
        std::vector<int> growths;
        std::vector<Check> checks;
    };
    // Worked with a 1000 ms floor and a factor of 10. With no growth, the end comes 1000 ms after
    // the request. Pauses of 2 ms give 20 ms, below the floor, so the end is 16 + 1000 = 1016.
    // Pauses of 200 and 300 ms give 3000 ms, so 600 + 3000 = 3600. The 900 ms wait before the
    // first device is not a pause, so the 1 ms pace leaves the floor: 901 + 1000 = 1901.
    const Case cases[] = {
        {"nothing comes: the floor from the request", {}, {{999, false}, {1000, true}}},
        {"a quick load: the floor after the last device", {10, 12, 14, 16}, {{1015, false}, {1016, true}}},
        {"a slow load: ten times its longest pause",
         {100, 300, 600},  // pauses 200 and 300 ms
         {{1600, false}, {3599, false}, {3600, true}}},
        {"the first wait holds the server's start, not the pace", {900, 901}, {{1900, false}, {1901, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Times are passed in explicitly, so the cases run instantly from a fixed zero time point
        // instead of the real clock.
        const Clock::time_point t0{};
        DeviceLoadEnd end(1000ms, 10);
        // The count at the request is 5, so each growth below is one more than the count before
        // it.
        end.start(5, t0);
        std::size_t count = 5;
        // A growth never ends the load at the moment it is seen.
        for (const int g : c.growths)
            EXPECT_FALSE(end.ended(++count, t0 + std::chrono::milliseconds(g)));
        for (const Check &check : c.checks)
            EXPECT_EQ(end.ended(count, t0 + std::chrono::milliseconds(check.at)), check.ended) << "at " << check.at;
    }
}

TEST(DeviceLoadEnd, ChangesAndRemovalsAreNoGrowth)
{
    const Clock::time_point t0{};
    DeviceLoadEnd end(1000ms, 10);
    end.start(0, t0);
    // 100 at 10 ms is a growth. The drop to 99 and the return to 100 do not restart the quiet
    // time, which still runs from 10 ms and ends at 1010 ms.
    EXPECT_FALSE(end.ended(100, t0 + 10ms));
    EXPECT_FALSE(end.ended(99, t0 + 500ms));  // a removal
    EXPECT_FALSE(end.ended(100, t0 + 900ms));  // back to what it held
    EXPECT_TRUE(end.ended(100, t0 + 1010ms));
}

// Ticks the session every 5 ms of real time until done accepts a step or the limit passes;
// returning false lets the caller's ASSERT fail instead of the test hanging.
bool tickUntil(LogonSession &session, const std::function<bool(const LogonSession::Step &)> &done,
               std::chrono::seconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done(session.tick()))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class SessionEndToEnd : public testing::Test {};

TEST_F(SessionEndToEnd, LoadsProfilesHubsThenDevicesAndDropsThemWithTheLink)
{
    sim::Options options;
    // Port 0 lets the simulator pick a free port, read back later with server.port().
    options.port = 0;
    options.devices = 2000;
    // With no churn the device count stays at 2000, so the wait below can match it exactly.
    options.churn = 0;
    options.hubNames = {"NORTH", "SOUTH", "EAST"};
    sim::Simulator server(options);
    server.start();

    // The document's home is a fresh temporary directory, removed when the test ends.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    CUPLManagerDoc doc(home.path());
    LibraryCallbacksRelease callbacksBack;
    doc.registerCallbacks(uplapiRegistrar());
    LogonSession session(doc);

    // The first tick reports a status, also "not connected".
    const LogonSession::Step first = session.tick();
    EXPECT_TRUE(first.statusChanged);
    EXPECT_EQ(session.statusText(), "Not connected");

    ConnectionSettings values;
    values.address = QStringLiteral("127.0.0.1");
    values.port = server.port();
    ASSERT_EQ(connectWith(values), 0);

    bool loggedOn = false;
    std::size_t profilesWhenDevicesAsked = 0;
    bool hubsPendingWhenDevicesAsked = true;
    // At the step that asks for devices, the profile count and the hub names' pending state are
    // recorded for the checks after the wait.
    ASSERT_TRUE(tickUntil(session, [&](const LogonSession::Step &step) {
        loggedOn = loggedOn || step.loggedOn;
        if (step.devicesRequested) {
            profilesWhenDevicesAsked = doc.profileCount();
            hubsPendingWhenDevicesAsked = session.hubNamesPending();
        }
        return session.devicesRequested() && doc.deviceCount() == 2000;
    }));
    EXPECT_TRUE(loggedOn);
    EXPECT_EQ(session.statusText(), "Connected to UPL");
    // The devices were asked for only once every profile and the hub names were in.
    EXPECT_EQ(profilesWhenDevicesAsked, server.profiles().size());
    EXPECT_EQ(int(profilesWhenDevicesAsked), session.expectedProfiles());
    EXPECT_FALSE(hubsPendingWhenDevicesAsked);
    EXPECT_EQ(doc.hubName(0), "NORTH");
    EXPECT_EQ(doc.hubName(2), "EAST");

    // The link drops: the document is emptied at the tick that sees it.
    ASSERT_EQ(server.command("drop").rfind("ok", 0), 0u);
    bool loggedOff = false;
    ASSERT_TRUE(tickUntil(session, [&](const LogonSession::Step &step) {
        if (step.loggedOff) {
            loggedOff = true;
            // flushDevices is called at the logoff step, before the counts are checked.
            doc.flushDevices();
            EXPECT_EQ(doc.deviceCount(), 0u);
            EXPECT_EQ(doc.profileCount(), 0u);
            EXPECT_EQ(doc.hubName(0), "");
            EXPECT_FALSE(session.devicesRequested());
        }
        return loggedOff;
    }));
}

TEST_F(SessionEndToEnd, WithoutDevicesWantedOnlyTheProfilesLoad)
{
    sim::Options options;
    options.port = 0;
    options.devices = 500;
    options.churn = 0;
    sim::Simulator server(options);
    server.start();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    CUPLManagerDoc doc(home.path());
    LibraryCallbacksRelease callbacksBack;
    doc.registerCallbacks(uplapiRegistrar());
    LogonSession session(doc);
    // Set before connecting, so no step of this session should ask for devices.
    session.setDevicesWanted(false);
    ConnectionSettings values;
    values.address = QStringLiteral("127.0.0.1");
    values.port = server.port();
    ASSERT_EQ(connectWith(values), 0);
    ASSERT_TRUE(tickUntil(session, [&](const LogonSession::Step &) { return session.profilesLoaded(); }));
    EXPECT_EQ(doc.profileCount(), server.profiles().size());
    // Thirty more ticks, run back to back after the profiles are in, must still not request
    // devices.
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(session.tick().devicesRequested);
    EXPECT_FALSE(session.devicesRequested());
}

}  // namespace
}  // namespace upl::model
