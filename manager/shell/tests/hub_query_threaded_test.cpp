// The program's hub-status requests with the library's receiver thread
// delivering items while the window thread asks, polls and gives up: run
// under ThreadSanitizer too.
#include "model/hub_query.h"

#include "sim/simulator.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace upl::model {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The control command that pushes `count` hubs named H0, H1, ... in one message.
std::string pushHubs(int count)
{
    std::string hex = "push 6 ";
    const auto byte = [&hex](unsigned value) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[(value >> 4) & 0xF];
        hex += digits[value & 0xF];
    };
    byte(unsigned(count));
    for (int i = 0; i < count; ++i) {
        const std::string name = "H" + std::to_string(i);
        byte(unsigned(name.size()));
        for (const char c : name)
            byte(unsigned(static_cast<unsigned char>(c)));
        byte(i % 2);
    }
    return hex;
}

// How many hub-status messages the library has answered: it answers each
// after delivering its last item.
std::size_t hubReplies(const sim::Simulator &sim)
{
    std::size_t n = 0;
    for (const sim::PushReply &reply : sim.replies())
        n += reply.messageType == sim::message::kHubStatus;
    return n;
}

// Logged on to a simulator with three hubs that pushes no hub items of its
// own: the tests push them, or deliver them as the receiver thread would.
class HubQueryThreads : public testing::Test {
protected:
    void SetUp() override
    {
        sim::Options options;
        options.port = 0;
        options.churn = 0;
        options.hubNames = {"A", "B", "C"};
        sim_ = std::make_unique<sim::Simulator>(options);
        sim_->start();
        ASSERT_EQ(sim_->command("hub-items withhold").rfind("ok", 0), 0u);
        ASSERT_EQ(uplConnect("127.0.0.1", sim_->port(), "5E17C0A9", "QZX"), UPL_CONNECT_STARTED);
        ASSERT_TRUE(waitFor([] { return uplGetStatus() == UPL_STATUS_LOGGED_ON; }));
    }
    void TearDown() override { uplDisconnect(); }

    std::unique_ptr<sim::Simulator> sim_;
    HubQueries &queries = HubQueries::instance();
};

TEST_F(HubQueryThreads, ItemsFromTheReceiverThreadReachOnlyTheRunningRequest)
{
    sim::Simulator &sim = *sim_;

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Three announced. Odd rounds: the items come while this thread polls;
        // even rounds: too many come, and the request is given up.
        const auto query = queries.ask();
        EXPECT_EQ(queries.ask(), query);  // a second asker shares it
        ASSERT_EQ(query->state(), HubQuery::State::Running);
        const std::size_t answered = hubReplies(sim);
        ASSERT_EQ(sim.command(pushHubs(round % 2 ? 3 : 4)).rfind("ok", 0), 0u);
        if (round % 2) {
            ASSERT_TRUE(waitFor([&] { return query->ended(); }));
            ASSERT_EQ(query->state(), HubQuery::State::Complete);
            const auto items = query->items();
            ASSERT_EQ(items.size(), 3u);
            EXPECT_EQ(items[2].name, "H2");
            EXPECT_FALSE(items[0].connected);
            EXPECT_TRUE(items[1].connected);
        } else {
            // Polled while the items come; once the message was answered
            // (all four delivered) it still waits, until the logon ends.
            while (hubReplies(sim) == answered) {
                query->items();
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_EQ(query->state(), HubQuery::State::Running);
            queries.logonEnded();
            EXPECT_EQ(query->state(), HubQuery::State::GivenUp);
            EXPECT_TRUE(query->items().empty());
        }
        // A late message for the ended request changes nothing.
        const HubQuery::State ended = query->state();
        const std::size_t before = hubReplies(sim);
        ASSERT_EQ(sim.command(pushHubs(3)).rfind("ok", 0), 0u);
        ASSERT_TRUE(waitFor([&] { return hubReplies(sim) > before; }));
        EXPECT_EQ(query->state(), ended);
        EXPECT_EQ(query->items().size(), ended == HubQuery::State::Complete ? 3u : 0u);
    }
}

// The items of a message come one by one with no sign of the message's end:
// a request that has its announced number is not complete while a further
// item of the same message may still come.
TEST_F(HubQueryThreads, AnnouncedNumberCompletesOnlyWhenNoFurtherItemFollows)
{

    for (const int count : {4, 3}) {
        SCOPED_TRACE(count);
        const auto query = queries.ask();
        ASSERT_EQ(query->state(), HubQuery::State::Running);
        // As the receiver thread delivers them, read between the third and
        // the fourth item.
        for (int i = 0; i < 3; ++i)
            HubQueries::itemCallback(&queries, ("H" + std::to_string(i)).c_str(), 1);
        EXPECT_EQ(query->state(), HubQuery::State::Running);
        if (count == 4) {
            HubQueries::itemCallback(&queries, "H3", 1);
            std::this_thread::sleep_for(HubQueries::kQuietAfterLastItem * 2);
            EXPECT_EQ(query->state(), HubQuery::State::Running);  // too many: no answer to the request
            queries.logonEnded();
            EXPECT_EQ(query->state(), HubQuery::State::GivenUp);
        } else {
            ASSERT_TRUE(waitFor([&] { return query->ended(); }));
            EXPECT_EQ(query->state(), HubQuery::State::Complete);
            EXPECT_EQ(query->items().size(), 3u);
        }
    }
}

}  // namespace
}  // namespace upl::model
