// The receiver thread's routing of pushed messages, the delivery queues and
// the device buffer, and detach with a callback still running.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "api_fixture.h"
#include "wire_bytes.h"

namespace apitest {
namespace {

using upl::testing::Stream;
using wiretest::B;

constexpr std::uint32_t kFakeSender = 0x5E4D;

// The pushed message types that wait in a queue for their delivery thread.
struct QueuedStream {
  const char *name;
  std::uint16_t type;
  Stream stream;
  std::size_t upl::testing::Pending::*queue;
};
constexpr QueuedStream kQueuedStreams[] = {
    {"log", 17, Stream::log, &upl::testing::Pending::log},
    {"profile", 33, Stream::profile, &upl::testing::Pending::profile},
    {"file list", 81, Stream::fileList, &upl::testing::Pending::fileList},
};

// Records every buffer the delivery threads take; can hold a stream's thread
// inside its delivery (a slow callback) until released.
class Deliveries {
 public:
  void probe(Stream stream, const std::uint8_t *data, std::size_t length) {
    std::vector<std::uint32_t> answered;
    for (const auto &r : fake::Link::get().replies()) answered.push_back(r.exchange);
    std::unique_lock lock(mutex_);
    seen_.emplace_back(stream, Bytes(data, data + length));
    answeredAt_.push_back(std::move(answered));
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_.count(stream); });
  }
  void hold(Stream stream) {
    std::lock_guard lock(mutex_);
    held_.insert(stream);
  }
  void release(Stream stream) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(stream);
    }
    changed_.notify_all();
  }
  std::vector<Bytes> of(Stream stream) {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (const auto &[s, bytes] : seen_)
      if (s == stream) out.push_back(bytes);
    return out;
  }
  // Exchanges answered when the n-th buffer of a stream was taken.
  std::vector<std::uint32_t> answeredAt(Stream stream, std::size_t n) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < seen_.size(); ++i)
      if (seen_[i].first == stream && n-- == 0) return answeredAt_[i];
    return {};
  }
  bool total() {
    std::lock_guard lock(mutex_);
    return !seen_.empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<Stream, Bytes>> seen_;
  std::vector<std::vector<std::uint32_t>> answeredAt_;
  std::set<Stream> held_;
};

class Receiver : public Api {
 protected:
  void SetUp() override {
    Api::SetUp();
    installProbe();
  }
  void TearDown() override {
    // Let any held delivery finish so that detach finds every thread ended.
    for (Stream s : {Stream::log, Stream::profile, Stream::fileList, Stream::device})
      deliveries_->release(s);
    Api::TearDown();
  }
  void installProbe() {
    upl::testing::setDeliveryProbe(
        [d = deliveries_](Stream s, const std::uint8_t *data, std::size_t n) { d->probe(s, data, n); });
  }
  std::vector<fake::Reply> repliesTo(std::uint32_t exchange) {
    std::vector<fake::Reply> out;
    for (const auto &r : link().replies())
      if (r.exchange == exchange) out.push_back(r);
    return out;
  }
  bool replied(std::uint32_t exchange) { return !repliesTo(exchange).empty(); }
  std::size_t delivered(Stream s) { return deliveries_->of(s).size(); }

  std::shared_ptr<Deliveries> deliveries_ = std::make_shared<Deliveries>();
};

TEST_F(Receiver, EveryMessageTypeIsAnswered) {
  constexpr int kNone = -1, kHandled = HUBLINK_REPLY_HANDLED, kUnknown = HUBLINK_REPLY_UNKNOWN_TYPE;
  // Not logged on: queued data is dropped, nothing is delivered.
  struct Case {
    const char *name;
    std::uint16_t type;
    int reply;  // kNone: the receiver does not answer
  } cases[] = {
      {"status items", 6, kHandled},
      {"log cleared", 16, kHandled},
      {"log data", 17, kHandled},
      {"profile data", 33, kHandled},
      {"profile removed", 34, kHandled},
      {"device data", 49, kNone},
      {"device removed", 50, kHandled},
      {"file-list data", 81, kHandled},
      {"file list, first form", 82, kHandled},
      {"unknown 0", 0, kUnknown},
      {"unknown 18", 18, kUnknown},
      {"unknown 65535", 65535, kUnknown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t id = link().push(c.type, {1, 0, 0, 0, 7});
    // A message pushed after it has been answered means this one was routed.
    const std::uint32_t marker = link().push(999, {});
    ASSERT_TRUE(waitFor([&] { return replied(marker); }));
    const auto replies = repliesTo(id);
    if (c.reply < 0) {
      EXPECT_TRUE(replies.empty());
      continue;
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].sender, kFakeSender);
    EXPECT_EQ(replies[0].status, c.reply);
  }
  ASSERT_TRUE(waitFor([] {
    const auto p = upl::testing::pending();
    return p.log == 0 && p.profile == 0 && p.fileList == 0 && !p.device;
  }));
  EXPECT_FALSE(deliveries_->total());
}

TEST_F(Receiver, QueuedMessagesKeepExactlyTheBytesReceived) {
  logOn();
  const Bytes full(4096, 0xAA);
  const Bytes shorter = {1, 0, 0, 0, 'a', 'b', 0};
  for (const QueuedStream &c : kQueuedStreams) {
    SCOPED_TRACE(c.name);
    // A long message, then a short one: the short one keeps its own length
    // with nothing of the long one after it.
    link().push(c.type, full);
    link().push(c.type, shorter);
    ASSERT_TRUE(waitFor([&] { return delivered(c.stream) == 2; }));
    EXPECT_EQ(deliveries_->of(c.stream), (std::vector<Bytes>{full, shorter}));
  }
}

// A slow callback holds its stream; the receiver then stops taking pushes once
// the queue is full, so that the hub link holds the server back, and every
// message is delivered in order once the callback goes on.
TEST_F(Receiver, FullQueueStopsTheIntakeAndLosesNothing) {
  constexpr std::size_t kLimit = 4;
  constexpr int kMessages = 20;
  upl::testing::setQueueLimit(kLimit);
  for (const QueuedStream &c : kQueuedStreams) {
    SCOPED_TRACE(c.name);
    restart();
    deliveries_ = std::make_shared<Deliveries>();
    installProbe();
    logOn();
    deliveries_->hold(c.stream);
    for (int i = 0; i < kMessages; ++i) link().push(c.type, {std::uint8_t(i), 0});
    // One message in delivery, a full queue, one in the receiver's hand; the
    // rest stays with the hub link.
    ASSERT_TRUE(waitFor([&] { return upl::testing::pending().*c.queue == kLimit; }));
    ASSERT_TRUE(waitFor([&] { return link().pushedLeft() == kMessages - kLimit - 2; }));
    // The delivery thread took the first message off the queue before the
    // receiver could fill it; it reaches the probe a moment later.
    ASSERT_TRUE(waitFor([&] { return delivered(c.stream) == 1; }));

    deliveries_->release(c.stream);
    ASSERT_TRUE(waitFor([&] { return delivered(c.stream) == kMessages; }));
    const auto got = deliveries_->of(c.stream);
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(got[i], (Bytes{std::uint8_t(i), 0})) << i;
  }

  // A full queue while the status leaves 4 is dropped as the status says, and
  // the receiver takes pushes again.
  deliveries_->hold(Stream::log);
  for (int i = 0; i < kMessages; ++i) link().push(17, {std::uint8_t(i), 0});
  ASSERT_TRUE(waitFor([&] { return upl::testing::pending().log == kLimit; }));
  link().setState(HUBLINK_STATE_DOWN);
  ASSERT_TRUE(waitStatus(UPL_STATUS_CONNECTING));
  ASSERT_TRUE(waitFor([&] { return link().pushedLeft() == 0; }));
  deliveries_->release(Stream::log);
  ASSERT_TRUE(waitFor([&] { return upl::testing::pending().log == 0; }));
}

TEST_F(Receiver, LogMessagesWaitWithTheirLengthAndAClearingDropsThem) {
  struct Context {
    std::atomic<int> cleared{0};
    std::atomic<bool> onOtherThread{false};
    std::thread::id test = std::this_thread::get_id();
  } context;
  upl::setLogCallbacks(&context, nullptr, [](void *c) {
    auto *ctx = static_cast<Context *>(c);
    ctx->onOtherThread = std::this_thread::get_id() != ctx->test;
    ++ctx->cleared;
  });
  logOn();
  deliveries_->hold(Stream::log);
  link().push(17, {1, 0, 0, 0, 'A', 0});
  ASSERT_TRUE(waitFor([&] { return delivered(Stream::log) == 1; }));
  link().push(17, {HUBLINK_STATUS_NO_LINK, 0, 0, 0, 'B', 0});
  link().push(17, {3, 0, 0, 0, 'C', 'C', 0});
  ASSERT_TRUE(waitFor([] { return upl::testing::pending().log == 2; }));
  EXPECT_EQ(upl::testing::logQueue(),
            (std::vector<Bytes>{{2, 0, 0, 0, 'B', 0}, {3, 0, 0, 0, 'C', 'C', 0}}));

  const std::uint32_t clearing = link().push(16, {});
  ASSERT_TRUE(waitFor([&] { return context.cleared == 1; }));
  EXPECT_TRUE(context.onOtherThread);
  EXPECT_TRUE(replied(clearing));
  EXPECT_TRUE(upl::testing::logQueue().empty());

  deliveries_->release(Stream::log);
  link().push(17, {4, 0, 0, 0, 'D', 0});
  ASSERT_TRUE(waitFor([&] { return delivered(Stream::log) == 2; }));
  EXPECT_EQ(deliveries_->of(Stream::log)[1], (Bytes{4, 0, 0, 0, 'D', 0}));
  upl::setLogCallbacks(nullptr, nullptr, nullptr);
}

TEST_F(Receiver, QueuesAreDroppedWhileNotLoggedOn) {
  for (const QueuedStream &c : kQueuedStreams) {
    SCOPED_TRACE(c.name);
    restart();
    deliveries_ = std::make_shared<Deliveries>();
    installProbe();
    const auto waiting = [&] { return upl::testing::pending().*c.queue; };

    // Never logged on: answered, then dropped.
    const std::uint32_t early = link().push(c.type, {1});
    ASSERT_TRUE(waitFor([&] { return replied(early); }));
    ASSERT_TRUE(waitFor([&] { return waiting() == 0; }));

    // Logged on, the thread busy with one entry, a second one waiting: the
    // status leaves 4 and the waiting entry is dropped.
    logOn();
    deliveries_->hold(c.stream);
    link().push(c.type, {2});
    ASSERT_TRUE(waitFor([&] { return delivered(c.stream) == 1; }));
    link().push(c.type, {3});
    ASSERT_TRUE(waitFor([&] { return waiting() == 1; }));
    link().setState(HUBLINK_STATE_DOWN);
    ASSERT_TRUE(waitStatus(UPL_STATUS_CONNECTING));
    deliveries_->release(c.stream);
    ASSERT_TRUE(waitFor([&] { return waiting() == 0; }));

    // Logged on again, the next entry is the next delivered.
    link().setState(HUBLINK_STATE_UP);
    ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
    link().push(c.type, {4});
    ASSERT_TRUE(waitFor([&] { return delivered(c.stream) == 2; }));
    const auto got = deliveries_->of(c.stream);
    EXPECT_EQ(got[0][0], 2);
    EXPECT_EQ(got[1][0], 4);
  }
}

TEST_F(Receiver, DeviceMessageIsAnsweredAfterItsDelivery) {
  logOn();
  Bytes message(300, 0);
  message[0] = 2;
  message[299] = 0x99;
  const std::uint32_t first = link().push(49, message);
  ASSERT_TRUE(waitFor([&] { return replied(first); }));
  const auto answered = deliveries_->answeredAt(Stream::device, 0);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), first), 0) << "answered before delivery";
  const auto got = deliveries_->of(Stream::device);
  ASSERT_EQ(got.size(), 1u);
  Bytes expected(4096, 0);
  std::copy(message.begin(), message.end(), expected.begin());
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(repliesTo(first).at(0).status, HUBLINK_REPLY_HANDLED);

  // A message whose count byte is 0 is answered as well.
  const std::uint32_t empty = link().push(49, {0});
  ASSERT_TRUE(waitFor([&] { return replied(empty); }));
}

TEST_F(Receiver, DeviceMessageIsDroppedWithoutAnswerWhenTheStatusLeaves4) {
  logOn();
  deliveries_->hold(Stream::device);
  const std::uint32_t a = link().push(49, {1, 0xA});
  ASSERT_TRUE(waitFor([&] { return delivered(Stream::device) == 1; }));
  const std::uint32_t b = link().push(49, {1, 0xB});
  ASSERT_TRUE(waitFor([] { return upl::testing::pending().device; }));
  link().setState(HUBLINK_STATE_DOWN);
  ASSERT_TRUE(waitStatus(UPL_STATUS_CONNECTING));
  deliveries_->release(Stream::device);
  ASSERT_TRUE(waitFor([&] { return replied(a); }));  // its delivery had begun
  ASSERT_TRUE(waitFor([] { return !upl::testing::pending().device; }));

  link().setState(HUBLINK_STATE_UP);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  const std::uint32_t c = link().push(49, {1, 0xC});
  ASSERT_TRUE(waitFor([&] { return replied(c); }));
  EXPECT_FALSE(replied(b));
  const auto got = deliveries_->of(Stream::device);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1][1], 0xC);
}

struct Removed {
  std::mutex mutex;
  int calls = 0;
  std::uint32_t number = 0;
  std::vector<std::uint32_t> answered;  // exchanges answered when it was called
  std::thread::id thread;

  void note(std::uint32_t n) {
    std::vector<std::uint32_t> ids;
    for (const auto &r : fake::Link::get().replies()) ids.push_back(r.exchange);
    std::lock_guard lock(mutex);
    ++calls;
    number = n;
    answered = std::move(ids);
    thread = std::this_thread::get_id();
  }
  int callCount() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

TEST_F(Receiver, RemovedCallbacksGetTheNumberAfterTheAnswer) {
  struct Case {
    const char *name;
    std::uint16_t type;
  } cases[] = {{"profile removed", 34}, {"device removed", 50}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Removed removed;
    if (c.type == 34)
      upl::setProfileCallbacks(&removed, nullptr, [](const void *context, unsigned id) {
        static_cast<Removed *>(const_cast<void *>(context))->note(id);
      });
    else
      upl::setUnitCallbacks(&removed, nullptr, [](void *context, std::uint32_t serial) {
        static_cast<Removed *>(context)->note(serial);
      });
    const std::uint32_t id = link().push(c.type, {0x15, 0xCD, 0x5B, 0x07, 0xEE});
    ASSERT_TRUE(waitFor([&] { return removed.callCount() == 1; }));
    // Once a later message is answered the callback has returned.
    const std::uint32_t marker = link().push(999, {});
    ASSERT_TRUE(waitFor([&] { return replied(marker); }));
    upl::setProfileCallbacks(nullptr, nullptr, nullptr);
    upl::setUnitCallbacks(nullptr, nullptr, nullptr);
    std::lock_guard lock(removed.mutex);
    EXPECT_EQ(removed.number, 123456789u);
    EXPECT_EQ(std::count(removed.answered.begin(), removed.answered.end(), id), 1);
    EXPECT_NE(removed.thread, std::this_thread::get_id());
  }
}

// A callback that stays inside until the test opens the gate, and notes
// whether it had returned when the replacement of its registration did.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  bool returned = false;

  void pass() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    returned = true;  // the last thing the callback does with its context
  }
  void waitEntered() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
  }
  void letGo() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  bool hasReturned() {
    std::lock_guard lock(mutex);
    return returned;
  }
};

Gate *gate(const void *context) { return static_cast<Gate *>(const_cast<void *>(context)); }

// Each registration, with a callback held inside a delivery: the call that
// replaces it returns only after that delivery let go of it.
TEST_F(Receiver, ReplacingACallbackWaitsForTheDeliveryUsingIt) {
  struct Case {
    const char *name;
    void (*install)(Gate *);
    void (*replace)();
    std::uint16_t type;
    Bytes message;
  } cases[] = {
      {"log line",
       [](Gate *g) {
         uplRegisterLogNotification(g, [](void *c, std::uint64_t, const char *) { gate(c)->pass(); },
                                    nullptr);
       },
       [] { uplRegisterLogNotification(nullptr, nullptr, nullptr); }, 17, {1, 0, 0, 0, 'x', 0}},
      {"log cleared",
       [](Gate *g) { uplRegisterLogNotification(g, nullptr, [](void *c) { gate(c)->pass(); }); },
       [] { uplRegisterLogNotification(nullptr, nullptr, nullptr); }, 16, {}},
      {"profile",
       [](Gate *g) {
         uplRegisterProfileNotification(g, [](const void *c, const void *) { gate(c)->pass(); },
                                        nullptr);
       },
       [] { uplRegisterProfileNotification(nullptr, nullptr, nullptr); }, 33,
       B().u8(1).u16(15).u32(7).u32(0).u16(0xFFFF).u16(0xFFFF).str("P").str("").b},
      {"profile-1",
       [](Gate *g) {
         uplRegisterProfileNotification(g, nullptr, nullptr);
         uplRegisterProfile1Notification([](const void *c, const void *) { gate(c)->pass(); });
       },
       [] { uplRegisterProfile1Notification(nullptr); }, 33,
       B().u8(1).u16(15).u32(7).u32(0).u16(0xFFFF).u16(0xFFFF).str("P").str("").b},
      {"profile deleted",
       [](Gate *g) {
         uplRegisterProfileNotification(g, nullptr, [](const void *c, unsigned) { gate(c)->pass(); });
       },
       [] { uplRegisterProfileNotification(nullptr, nullptr, nullptr); }, 34, {7, 0, 0, 0}},
      {"device",
       [](Gate *g) {
         uplRegisterUnitNotification(g, [](void *c, const uplUnit *) { gate(c)->pass(); }, nullptr);
       },
       [] { uplRegisterUnitNotification(nullptr, nullptr, nullptr); }, 49,
       B().u8(1).u32(100000001).u32(0).u32(0).u16(0).u32(0).u32(0).u32(0).u16(0).u16(0).u8(0)
           .u8(0).u32(0).str("").str("").str("").b},
      {"device removed",
       [](Gate *g) {
         uplRegisterUnitNotification(g, nullptr, [](void *c, std::uint32_t) { gate(c)->pass(); });
       },
       [] { uplRegisterUnitNotification(nullptr, nullptr, nullptr); }, 50, {7, 0, 0, 0}},
      {"hub status item",
       [](Gate *g) {
         uplGetServerStatus(g, [](void *c, const char *, unsigned) { gate(c)->pass(); });
       },
       [] { uplGetServerStatus(nullptr, nullptr); }, 6, B().u8(1).str("HUB").u8(1).b},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    logOnAt(6);
    auto g = std::make_unique<Gate>();
    c.install(g.get());
    link().push(c.type, c.message);
    g->waitEntered();

    std::atomic<bool> replaced{false};
    bool returnedFirst = false;
    std::thread replacing([&] {
      c.replace();
      returnedFirst = g->hasReturned();
      replaced = true;
    });
    ASSERT_TRUE(waitFor([] { return upl::testing::replacementsWaiting() == 1; }));
    EXPECT_FALSE(replaced);
    g->letGo();
    replacing.join();
    EXPECT_TRUE(returnedFirst) << "the replacement returned while the old callback ran";
    g.reset();  // the caller may now free the context
    // Later messages go nowhere.
    const std::uint32_t later = link().push(c.type, c.message);
    ASSERT_TRUE(waitFor([&] { return replied(later); }));
  }
}

// From inside a callback a registration only replaces the pointers: it never
// waits for its own delivery.
TEST_F(Receiver, ReplacingFromInsideACallbackDoesNotWait) {
  static std::atomic<int> units{0}, removals{0};
  units = removals = 0;
  static const uplUnitRemovedCallback removed = [](void *, std::uint32_t) {
    ++removals;
    uplRegisterUnitNotification(nullptr, nullptr, nullptr);
  };
  uplRegisterUnitNotification(
      nullptr,
      [](void *, const uplUnit *) {
        ++units;
        uplRegisterUnitNotification(nullptr, nullptr, removed);
        uplRegisterLogNotification(nullptr, nullptr, nullptr);
      },
      nullptr);
  logOnAt(6);
  Bytes two = B().u8(2).b;
  for (int i = 0; i < 2; ++i) {
    const Bytes entry = B().u32(100000001 + i).u32(0).u32(0).u16(0).u32(0).u32(0).u32(0).u16(0)
                            .u16(0).u8(0).u8(0).u32(0).str("").str("").str("").b;
    two.insert(two.end(), entry.begin(), entry.end());
  }
  const std::uint32_t id = link().push(49, two);
  ASSERT_TRUE(waitFor([&] { return replied(id); }));
  EXPECT_EQ(units, 2);  // the copy taken for this message serves all of it
  for (int i = 0; i < 2; ++i) {
    const std::uint32_t gone = link().push(50, {1, 0, 0, 0});
    ASSERT_TRUE(waitFor([&] { return replied(gone); }));
  }
  EXPECT_EQ(removals, 1);
}

TEST_F(Receiver, DetachReturnsWithACallbackStillRunning) {
  logOn();
  deliveries_->hold(Stream::log);
  link().push(17, {1, 0, 0, 0, 'x', 0});
  ASSERT_TRUE(waitFor([&] { return delivered(Stream::log) == 1; }));

  const auto started = std::chrono::steady_clock::now();
  upl::detach();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 400ms);
  EXPECT_LE(took, 1500ms);
  EXPECT_EQ(uplGetStatus(), UPL_STATUS_NOT_CONNECTED);
  expectTraceInOrder({"Closing threads\n", "UPLAPI.DLL stopped\n"});

  // The state stays with the running thread and goes when it ends.
  EXPECT_EQ(upl::testing::liveStates(), 1u);
  deliveries_->release(Stream::log);
  EXPECT_TRUE(waitFor([] { return upl::testing::liveStates() == 0; }));
}

}  // namespace
}  // namespace apitest
