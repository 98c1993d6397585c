#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace upl::model {

// The text of a hub's state in the hub status list.
inline QString hubStateText(bool connected)
{
    return connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
}

// One request for the state of the server's hubs. The server answers with
// the number of items it will push; the items arrive later on the library's
// receiver thread. The user-interface thread polls state() from its timer
// instead of waiting, so the window keeps running meanwhile.
class HubQuery {
public:
    struct Item {
        QString name;
        bool connected = false;
    };

    enum class State {
        Running,   // the items are still coming
        Complete,  // exactly the announced number of items came, and no more after a pause
        Failed,    // the request was refused or not answered
        GivenUp,   // the items did not all come in time, or the logon ended
    };

    State state() const;
    bool ended() const { return state() != State::Running; }
    bool complete() const { return state() == State::Complete; }
    std::vector<Item> items() const;

private:
    friend class HubQueries;
    using Clock = std::chrono::steady_clock;

    // All under HubQueries::mutex().
    int expected_ = -1;
    bool answered_ = false;                 // expected_ holds the library's answer
    mutable State final_ = State::Running;  // how it ended, once it ended (found out by readers)
    Clock::time_point started_;
    Clock::time_point lastItem_;  // when the last item came
    std::vector<Item> items_;
};

// The one owner of hub-status requests in the program. The library has a
// single slot for the item callback and its context, so there is one request
// at a time: whoever asks while a request runs shares it, and a new request
// starts only once the previous one ended.
//
// The library's context is this object, which is never destroyed, so an item
// that comes late (after its request was given up on, or after the program's
// windows are gone) never reaches freed memory: it lands in the request it
// was sent for, which this object keeps until the next request replaces it.
class HubQueries {
public:
    // A request whose items have not all come by then is given up.
    static constexpr std::chrono::milliseconds kTimeLimit{5000};
    // The items of one message come in one burst, with no sign of its end:
    // a request counts as complete only when no further item came for this
    // long after the announced number arrived, so that a message with more
    // items than announced is never taken as complete halfway through.
    static constexpr std::chrono::milliseconds kQuietAfterLastItem{100};

    static HubQueries &instance();

    // The running request, or a new one when none runs. Sends the request
    // (a blocking exchange) only when it starts one.
    std::shared_ptr<const HubQuery> ask();
    // Ends the request if it still runs (the logon ended: no item can come).
    void giveUp(const std::shared_ptr<const HubQuery> &query);
    // Ends whichever request runs: the logon it was sent in ended, so the
    // next logon must not wait for it.
    void logonEnded();

    static void itemCallback(void *context, const char *name, unsigned int value);

private:
    HubQueries() = default;
    friend class HubQuery;

    static std::mutex &mutex();
    static HubQuery::State stateLocked(const HubQuery &query);

    std::shared_ptr<HubQuery> current_;  // under mutex()
};

}  // namespace upl::model
