#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace upl::shell {

// One request for the state of the server's hubs. The server answers with
// the number of items it will push; the items arrive later on the library's
// receiver thread. The user-interface thread polls complete() from its
// timer instead of waiting, so the window keeps running meanwhile.
//
// The library keeps the context pointer of a request until its items came
// or the next request replaced it; a request whose items never came
// therefore stays alive (in a process-wide pool) after its owner gave up on
// it, so that a late item never reaches freed memory. The pool keeps the
// newest kKeptRequests of them: an older one was replaced in the library
// long ago, so nothing can reach it any more.
class HubQuery {
public:
    struct Item {
        QString name;
        bool connected = false;
    };

    // Sends the request. A negative result of the library leaves the request
    // failed(); a result of 0 makes it complete at once.
    static std::shared_ptr<HubQuery> start();
    // The owner is done with the request (complete or given up).
    static void finish(const std::shared_ptr<HubQuery> &query);
    // Requests kept alive for late items (given up on, or still running).
    static std::size_t kept();
    static constexpr std::size_t kKeptRequests = 64;

    int expected() const { return expected_; }
    bool failed() const { return expected_ < 0; }
    bool complete() const;
    std::vector<Item> items() const;

    static void itemCallback(void *context, const char *name, unsigned int value);

private:
    int expected_ = -1;
    mutable std::mutex mutex_;
    std::vector<Item> items_;
};

}  // namespace upl::shell
