#pragma once

#include "model/hub_query.h"
#include "model/settings.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>

// The logon and loading sequence that the manager's main window and the
// command-line client share: watching the library's connection status,
// loading the server's data once logged on and dropping it when the logon
// ends. No widgets; the owner calls tick() (the main window every 100 ms).
namespace upl::model {

class CUPLManagerDoc;

// No status code: the first tick always counts as a change.
inline constexpr int kNoStatus = 114;

// The text of a connection status as the status bar shows it; status 15
// names the server version that was refused.
QString connectionStatusText(int status, int serverVersion);

// Whether a status ends the attempt to log on for someone who cannot wait
// for the library's retries: a refused logon (wrong password, refused, too
// old) and a server that is not found or occupied.
bool logonFailed(int status);

// Whether the server answers a request now: asks for its hub states (the
// program's one hub-status request, shared with whoever asked already) and
// waits for the answer. False when there is no link or the hub cannot reach
// the server, whose pushes then wait too.
bool serverAnswers();

// Starts a new connection with these values (an open one is closed first).
// Returns uplConnect's result.
int connectWith(const ConnectionSettings &values);

class LogonSession {
public:
    // What one tick found.
    struct Step {
        bool statusChanged = false;
        bool loggedOn = false;           // the logon completed at this tick: loading started
        bool loggedOff = false;          // the logon ended at this tick: the document was cleared
        bool devicesRequested = false;   // uplUnitLoad was called at this tick
    };

    explicit LogonSession(CUPLManagerDoc &doc);
    ~LogonSession();
    LogonSession(const LogonSession &) = delete;
    LogonSession &operator=(const LogonSession &) = delete;

    // Reads the status, follows the loading and reports what changed.
    //
    // On logon: the expected profile count, then the profiles, the log and
    // the hub names are asked for. The devices wait until every profile
    // counted at logon came and the hub names ended (arrived, refused or
    // given up), so that each device arrives with its profile's name and its
    // hub's. When the logon ends, whatever was loaded is dropped.
    Step tick();

    int status() const { return lastStatus_; }
    bool loggedOn() const;
    // The server version reported with the current status (for status 15
    // the refused one); -1 before any logon answer.
    int serverVersion() const { return serverVersion_; }
    QString statusText() const;

    // Whether the devices are asked for once the profiles are in (they are
    // unless told otherwise before the logon).
    void setDevicesWanted(bool wanted) { devicesWanted_ = wanted; }
    // Logged on, every profile counted at logon came and the hub names ended.
    bool profilesLoaded() const { return loggedOn() && !profilesLoading_ && !hubQuery_; }

    int expectedProfiles() const { return expectedProfiles_; }
    bool profilesLoading() const { return profilesLoading_; }
    // Whether the hub names of the current logon are still being collected.
    bool hubNamesPending() const { return hubQuery_ != nullptr; }
    // Whether the devices were asked for in the current logon.
    bool devicesRequested() const { return devicesRequested_; }

private:
    void startLoading();
    void pollHubNames();

    CUPLManagerDoc &doc_;
    int lastStatus_ = kNoStatus;
    int serverVersion_ = -1;
    int expectedProfiles_ = 0;
    bool profilesLoading_ = false;
    bool devicesRequested_ = false;
    bool devicesWanted_ = true;
    std::shared_ptr<const HubQuery> hubQuery_;  // the hub names of this logon, while they come
};

// The end of the device load. The server does not mark it: it sends every
// device once, one message at a time, each only after the previous one was
// answered, and then goes on with the changes of devices already sent. So
// the load is taken as ended when the number of devices held stopped
// growing for a quiet time: at least `floor`, and at least `factor` times
// the longest pause between two growths seen in this load, so that a
// server or link that is slow throughout never has its load cut short.
// Changes of known devices do not count as growth, which keeps a busy fleet
// from holding the end off for ever. Before the first device the same wait
// applies from the request (a server without devices sends nothing). A
// quiet time while the server cannot be reached (its pushes wait for it) is
// no end: see serverAnswers().
class DeviceLoadEnd {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultFloor{1000};
    static constexpr int kDefaultFactor = 10;

    explicit DeviceLoadEnd(std::chrono::milliseconds floor = kDefaultFloor, int factor = kDefaultFactor);

    // The load was asked for at `now`, with `count` devices held.
    void start(std::size_t count, Clock::time_point now);
    // The number of devices held now; true once the load has ended.
    bool ended(std::size_t count, Clock::time_point now);
    // The quiet time starts again at `now` (the pace seen so far stays).
    void quietAgain(Clock::time_point now) { lastGrowth_ = now; }
    // The quiet time the load must show now.
    std::chrono::nanoseconds quietNeeded() const;

private:
    std::chrono::milliseconds floor_;
    int factor_;
    std::size_t highest_ = 0;
    Clock::time_point lastGrowth_{};
    Clock::duration longestPause_{};
    bool grown_ = false;
};

}  // namespace upl::model
