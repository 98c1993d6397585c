// A scripted hub link for the API library's tests: implements the hublink*
// calls and lets the test set the link state, answer every exchange, push
// messages and look at every exchange and reply.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hublink.h"

namespace fake {

using Bytes = std::vector<std::uint8_t>;

struct Exchange {
  std::uint8_t channel = 0;
  std::uint32_t service = 0;
  std::uint16_t opcode = 0;
  Bytes request;
  bool wantsResponse = false;
  std::uint16_t capacity = 0;
};

struct Answer {
  std::uint16_t hubStatus = 0;
  std::uint16_t serverResult = 0;
  Bytes response;
};

struct Reply {
  std::uint32_t sender = 0;
  std::uint32_t exchange = 0;
  std::uint16_t status = 0;
};

using Handler = std::function<Answer(const Exchange &)>;

// The hub link's answers when no handler is set: logon accepted with server
// version 3.10 and protocol version 6, self transaction echoed, frame query
// answered 1400, every other request answered with result 0.
Answer defaultAnswer(const Exchange &e);

class Link {
 public:
  static Link &get();

  // Back to a closed link (state 2) with the default answers and no records.
  void reset();

  // State reported by hublinkState; hublinkOpen sets openState, hublinkClose
  // closeState (2 unless set).
  void setState(std::uint16_t state);
  void setOpenState(std::uint16_t state);
  void setCloseState(std::uint16_t state);
  void setFrameQuery(bool available);
  // Called outside the fake's lock; may block.
  void setHandler(Handler handler);
  // Runs inside hublinkClose before the state becomes 2; may block.
  void setCloseHook(std::function<void()> hook);

  // Queues a message for hublinkReceive; returns its exchange handle.
  std::uint32_t push(std::uint16_t type, const Bytes &data);

  std::vector<Exchange> exchanges() const;
  std::vector<Exchange> exchanges(std::uint16_t opcode) const;
  std::vector<Reply> replies() const;
  std::size_t pushedLeft() const;
  int opens() const;
  int closes() const;
  std::string openedAddress() const;
  std::string openedKey() const;
  std::uint16_t openedPort() const;
  std::vector<std::uint16_t> maxFrames() const;

  // Polls pred until it holds or the limit passes.
  static bool waitFor(const std::function<bool()> &pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The hublink* calls forward here.
  void setMaxFrame(std::uint16_t largest);
  void open(const char *addr, std::uint16_t port, const char *key);
  void close();
  std::uint16_t state() const;
  std::uint16_t transact(std::uint8_t channel, std::uint32_t service, std::uint16_t opcode,
                         const void *request, std::uint16_t requestLength,
                         std::uint16_t *serverResult, void *response,
                         std::uint16_t *responseLength);
  std::uint16_t receive(std::uint32_t *sender, std::uint32_t *exchange, std::uint16_t *type,
                        void *buffer, std::uint16_t *length, std::uint32_t timeoutMs);
  void reply(std::uint32_t sender, std::uint32_t exchange, std::uint16_t status);
  bool frameQuery() const;

 private:
  struct Pushed {
    std::uint32_t exchange;
    std::uint16_t type;
    Bytes data;
  };
  mutable std::mutex mutex_;
  std::condition_variable pushed_;
  std::uint16_t state_ = HUBLINK_STATE_DOWN;
  std::uint16_t openState_ = HUBLINK_STATE_UP;
  std::uint16_t closeState_ = HUBLINK_STATE_DOWN;
  bool frameQuery_ = true;
  Handler handler_;
  std::function<void()> closeHook_;
  std::deque<Pushed> queue_;
  std::uint32_t nextExchange_ = 1;
  std::vector<Exchange> exchanges_;
  std::vector<Reply> replies_;
  int opens_ = 0;
  int closes_ = 0;
  std::string address_;
  std::string key_;
  std::uint16_t port_ = 0;
  std::vector<std::uint16_t> maxFrames_;
};

}  // namespace fake
