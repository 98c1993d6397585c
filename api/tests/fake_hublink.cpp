/*
 * Implements the hublink C calls on one process-wide scripted Link. Every transaction is recorded
 * and answered by the test's handler or by defaultAnswer. Pushed messages wait in a queue until
 * hublinkReceive takes them in order, and every reply is recorded. One mutex guards all state. The
 * handler and the close hook are copied under it and run after it is released, so they may block
 * or call back into the Link, as handlers that push messages do.
 */
#include "fake_hublink.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "hublink.h"

namespace fake {

namespace {
// The sender reported with every pushed message. hublinkReply receives it back, so a test can
// match replies to this fake.
constexpr std::uint32_t kSender = 0x5E4D;
}

Answer defaultAnswer(const Exchange &e) {
  // Only the frame query is tied to channel 0; the other opcodes get their answer on any channel.
  // 0x78, 0x05 read low byte first is 1400.
  if (e.channel == 0 && e.opcode == 11) return {HUBLINK_STATUS_OK, 0, {0x78, 0x05}};  // 1400
  switch (e.opcode) {
    case 5:
      // 0x36, 0x01 read low byte first is 310. Protocol version 6 and a zero byte follow.
      return {HUBLINK_STATUS_OK, 0, {0x36, 0x01, 6, 0}};  // 310, protocol 6
    case 4:
      // Echoes the request bytes back unchanged.
      return {HUBLINK_STATUS_OK, 0, e.request};
    default:
      return {HUBLINK_STATUS_OK, 0, {}};
  }
}

// A function-local static, so the C entry points and the tests share one instance, built on first
// use.
Link &Link::get() {
  static Link link;
  return link;
}

// nextExchange_ is left as it is, so exchange handles stay distinct across resets.
void Link::reset() {
  std::lock_guard lock(mutex_);
  state_ = HUBLINK_STATE_DOWN;
  openState_ = HUBLINK_STATE_UP;
  closeState_ = HUBLINK_STATE_DOWN;
  frameQuery_ = true;
  handler_ = nullptr;
  closeHook_ = nullptr;
  queue_.clear();
  exchanges_.clear();
  replies_.clear();
  opens_ = closes_ = 0;
  address_.clear();
  key_.clear();
  port_ = 0;
  maxFrames_.clear();
}

void Link::setCloseHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  closeHook_ = std::move(hook);
}

void Link::setState(std::uint16_t state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

void Link::setOpenState(std::uint16_t state) {
  std::lock_guard lock(mutex_);
  openState_ = state;
}

void Link::setCloseState(std::uint16_t state) {
  std::lock_guard lock(mutex_);
  closeState_ = state;
}

void Link::setFrameQuery(bool available) {
  std::lock_guard lock(mutex_);
  frameQuery_ = available;
}

void Link::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// The handle is taken and the message queued under the lock. The notify comes after the lock is
// released, so a woken receive can take the lock at once.
std::uint32_t Link::push(std::uint16_t type, const Bytes &data) {
  std::uint32_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextExchange_++;
    queue_.push_back({id, type, data});
  }
  pushed_.notify_all();
  return id;
}

std::vector<Exchange> Link::exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

// Only channel-1 exchanges count here. Channel-0 ones, such as the frame query, show only in
// exchanges().
std::vector<Exchange> Link::exchanges(std::uint16_t opcode) const {
  std::lock_guard lock(mutex_);
  std::vector<Exchange> out;
  for (const Exchange &e : exchanges_)
    if (e.opcode == opcode && e.channel == 1) out.push_back(e);
  return out;
}

std::vector<Reply> Link::replies() const {
  std::lock_guard lock(mutex_);
  return replies_;
}

std::size_t Link::pushedLeft() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

int Link::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int Link::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

std::string Link::openedAddress() const {
  std::lock_guard lock(mutex_);
  return address_;
}

std::string Link::openedKey() const {
  std::lock_guard lock(mutex_);
  return key_;
}

std::uint16_t Link::openedPort() const {
  std::lock_guard lock(mutex_);
  return port_;
}

std::vector<std::uint16_t> Link::maxFrames() const {
  std::lock_guard lock(mutex_);
  return maxFrames_;
}

// Checks pred again after each 1 ms sleep. It fails only when pred is still false after the limit
// has passed, and it takes no lock of its own.
bool Link::waitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Link::setMaxFrame(std::uint16_t largest) {
  std::lock_guard lock(mutex_);
  maxFrames_.push_back(largest);
}

// A null address or key is kept as an empty text, and the state switches to openState_ at once.
void Link::open(const char *addr, std::uint16_t port, const char *key) {
  std::lock_guard lock(mutex_);
  ++opens_;
  address_ = addr ? addr : "";
  key_ = key ? key : "";
  port_ = port;
  state_ = openState_;
}

// The hook is copied under the lock and run outside it, before the close is counted and the state
// set to closeState_.
void Link::close() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = closeHook_;
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  ++closes_;
  state_ = closeState_;
}

std::uint16_t Link::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool Link::frameQuery() const {
  std::lock_guard lock(mutex_);
  return frameQuery_;
}

std::uint16_t Link::transact(std::uint8_t channel, std::uint32_t service, std::uint16_t opcode,
                             const void *request, std::uint16_t requestLength,
                             std::uint16_t *serverResult, void *response,
                             std::uint16_t *responseLength) {
  Exchange e;
  e.channel = channel;
  e.service = service;
  e.opcode = opcode;
  const auto *bytes = static_cast<const std::uint8_t *>(request);
  if (requestLength > 0) e.request.assign(bytes, bytes + requestLength);
  // A response is wanted only when both the buffer and its length are given, and the length's
  // value is then the capacity.
  e.wantsResponse = response != nullptr && responseLength != nullptr;
  e.capacity = e.wantsResponse ? *responseLength : 0;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so the exchange is visible to the test even while a
    // handler blocks.
    exchanges_.push_back(e);
    handler = handler_;
  }
  // The handler copy is called after the lock is released, so it may push messages or wait.
  const Answer a = handler ? handler(e) : defaultAnswer(e);
  // Outputs are written only for HUBLINK_STATUS_OK, and serverResult must point to storage
  // whenever that is the status. Any other status leaves serverResult and the response untouched.
  if (a.hubStatus == HUBLINK_STATUS_OK) {
    *serverResult = a.serverResult;
    if (e.wantsResponse) {
      // The answer is cut to the capacity: 4 answer bytes into a capacity of 2 give 2 bytes and a
      // length of 2.
      const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(a.response.size(), e.capacity));
      if (n > 0) std::memcpy(response, a.response.data(), n);
      *responseLength = n;
    }
  }
  return a.hubStatus;
}

std::uint16_t Link::receive(std::uint32_t *sender, std::uint32_t *exchange, std::uint16_t *type,
                            void *buffer, std::uint16_t *length, std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  // Waits up to timeoutMs for a queued message. If none comes it returns 1 and writes no output.
  if (!pushed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queue_.empty(); }))
    return 1;
  Pushed p = std::move(queue_.front());
  queue_.pop_front();
  // At most 4096 bytes are copied, so buffer must hold that many. The length reports the copied
  // count.
  const std::size_t n = std::min<std::size_t>(p.data.size(), 4096);
  if (n > 0) std::memcpy(buffer, p.data.data(), n);
  *sender = kSender;
  *exchange = p.exchange;
  *type = p.type;
  *length = static_cast<std::uint16_t>(n);
  return 0;
}

// Only recorded; nothing is delivered back to the library.
void Link::reply(std::uint32_t sender, std::uint32_t exchange, std::uint16_t status) {
  std::lock_guard lock(mutex_);
  replies_.push_back({sender, exchange, status});
}

}  // namespace fake

extern "C" {

void hublinkSetMaxFrame(uint16_t largest) { fake::Link::get().setMaxFrame(largest); }

// The first argument of open, the channel of receive and the reply's data are ignored.
void hublinkOpen(int, const char *addr, uint16_t port, const char *key) {
  fake::Link::get().open(addr, port, key);
}

void hublinkClose(void) { fake::Link::get().close(); }

uint16_t hublinkState(void) { return fake::Link::get().state(); }

uint16_t hublinkTransact(uint8_t channel, uint32_t service, uint16_t opcode, const void *request,
                         uint16_t requestLength, uint16_t *serverResult, void *response,
                         uint16_t *responseLength) {
  return fake::Link::get().transact(channel, service, opcode, request, requestLength, serverResult,
                                    response, responseLength);
}

uint16_t hublinkReceive(uint8_t, uint32_t *sender, uint32_t *exchange, uint16_t *messageType,
                        void *buffer, uint16_t *length, uint32_t timeoutMs) {
  return fake::Link::get().receive(sender, exchange, messageType, buffer, length, timeoutMs);
}

void hublinkReply(uint32_t sender, uint32_t exchange, uint16_t status, const void *, uint16_t) {
  fake::Link::get().reply(sender, exchange, status);
}

int hublinkHasFrameQuery(void) { return fake::Link::get().frameQuery() ? 1 : 0; }

}  // extern "C"
