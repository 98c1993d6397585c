// The connection: uplConnect, uplDisconnect and the monitor thread that
// brings the connection up, logs on, keeps the logon alive and logs on again
// after a refusal or a loss.
#include <string.h>

#include <algorithm>
#include <cstring>

#include "hublink.h"
#include "state.h"
#include "transact.h"

namespace upl {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kOpSelf = 4;
constexpr std::uint16_t kOpLogon = 5;
constexpr std::uint16_t kOpLogoff = 2;
constexpr std::uint16_t kOpFrameQuery = 11;

constexpr std::uint8_t kLogonMarker = 6;
constexpr std::size_t kLogonRequestSize = 22;

// Counted in monitor ticks. At the default 100 ms tick, the self transaction runs every 15 s and a
// logon is retried 5 s after entering kRetryWait.
constexpr std::uint16_t kSelfTicks = 150;
constexpr std::uint16_t kRetryTicks = 50;

constexpr int kDefaultFrame = 480;
constexpr int kFrameWhenZero = 512;

// The numbers match the trace texts. kBlocked is left only through the checks at the top of tick:
// a withdrawn connect request or a hub link that is down.
enum MonitorState { kIdle = 0, kWaitHub = 1, kLogon = 2, kOnline = 3, kBlocked = 4, kRetryWait = 5 };

// Runs only on the monitor thread, so state_ and counter_ are its own. It shares status, loggedOn,
// connectRequested and the tick count with other threads through State.
class Monitor {
 public:
  explicit Monitor(State &s) : s_(s) {}

  // sleepFor returns false on stop, which ends the loop; the tick length is read anew each round.
  void run() {
    while (s_.sleepFor(tickLength())) tick();
  }

 private:
  // The checks before the switch go in priority order: a withdrawn request comes before a lost hub
  // link, which comes before a lost logon. The switch then acts on the state they set, in the same
  // tick.
  void tick() {
    s_.monitorTicks.fetch_add(1);
    if (state_ != kIdle && !s_.connectRequested.load()) {
      s_.trace.write("Monitor: Disconnected! Going to state 0.\n");
      s_.status.store(UPL_STATUS_NOT_CONNECTED);
      state_ = kIdle;
    } else if (state_ > kWaitHub && hublinkState() == HUBLINK_STATE_DOWN) {
      s_.trace.write("Monitor: MUX connection lost! Going to state 1.\n");
      s_.status.store(UPL_STATUS_CONNECTING);
      state_ = kWaitHub;
    } else if (state_ == kOnline && !s_.loggedOn.load()) {
      s_.trace.write("Monitor: Logged off UPL! Going to state 5.\n");
      s_.status.store(UPL_STATUS_HUB_CONNECTED);
      counter_ = 0;
      state_ = kRetryWait;
    }

    switch (state_) {
      case kIdle:
        if (s_.connectRequested.load()) enter(UPL_STATUS_CONNECTING, kWaitHub);
        break;
      case kWaitHub:
        if (hublinkState() == HUBLINK_STATE_UP) enter(UPL_STATUS_LOGGING_ON, kLogon);
        break;
      case kLogon:
        logon();
        break;
      case kOnline:
        // counter_ is reset when kOnline is entered and before each self transaction, so the first
        // one runs 150 ticks after logon.
        if (++counter_ >= kSelfTicks) selfTransaction();
        break;
      case kBlocked:
        break;
      case kRetryWait:
        // Entered with counter_ at 0, this gives a new logon attempt on the 50th tick.
        if (++counter_ >= kRetryTicks) enter(UPL_STATUS_LOGGING_ON, kLogon);
        break;
    }
  }

  void enter(int status, MonitorState next) {
    s_.status.store(status);
    counter_ = 0;
    state_ = next;
  }

  // The request is a marker byte followed by the password, which is cut at its terminator or at
  // kPasswordMax, in 22 zeroed bytes.
  void logon() {
    s_.trace.write("Monitor: Logon to UPL...\n");
    std::uint8_t request[kLogonRequestSize] = {};
    request[0] = kLogonMarker;
    {
      std::lock_guard lock(s_.passwordLock);
      std::memcpy(request + 1, s_.password.data(), ::strnlen(s_.password.data(), kPasswordMax));
    }
    std::uint8_t response[4] = {};
    std::uint16_t responseLength = sizeof response;
    std::uint16_t result = 0;
    const std::uint16_t hub = hublinkTransact(kServerChannel, kServerService, kOpLogon, request,
                                              sizeof request, &result, response, &responseLength);
    ::explicit_bzero(request, sizeof request);

    // The server cannot be reached through the hub, so the monitor waits 50 ticks before trying
    // again.
    if (hub == HUBLINK_STATUS_UNREACHABLE) {
      s_.trace.write("Monitor: UPL is not connected to MUX.\n");
      enter(UPL_STATUS_SERVER_NOT_FOUND, kRetryWait);
      return;
    }
    if (hub != HUBLINK_STATUS_OK) return;  // no answer: sent again at the next tick
    switch (result) {
      case 0: {
        // Reads a signed 16-bit little-endian version (bytes 2C 01 give 300) and the protocol
        // byte. Both are stored before the check, so a blocked logon still reports them.
        const auto version = static_cast<std::int16_t>(response[0] | response[1] << 8);
        s_.serverVersion.store(version);
        s_.protocolVersion.store(response[2]);
        if (response[2] >= UPL_PROTOCOL_MIN) {
          accepted();
        } else {
          s_.trace.write("Monitor: Monitor is blocked.\n");
          enter(UPL_STATUS_REFUSED, kBlocked);
        }
        break;
      }
      // Results 1 and 5 block like a too-old protocol. Result 2 blocks on the password, and 3
      // (server full) is retried after 50 ticks.
      case 1:
      case 5:
        s_.trace.write("Monitor: Monitor is blocked.\n");
        enter(UPL_STATUS_REFUSED, kBlocked);
        break;
      case 2:
        s_.trace.write("Monitor: Incorrect UPL key.\n");
        enter(UPL_STATUS_WRONG_PASSWORD, kBlocked);
        break;
      case 3:
        s_.trace.write("Monitor: UPL server full.\n");
        enter(UPL_STATUS_SERVER_OCCUPIED, kRetryWait);
        break;
      default:
        break;  // sent again at the next tick
    }
  }

  void accepted() {
    s_.trace.write("Monitor: Connected to UPL server.\n");
    s_.trace.write("Monitor: Protocol version %d used.\n", s_.protocolVersion.load());
    int frame = kDefaultFrame;
    // Without the query the frame stays 480. With it, the service is sent as four little-endian
    // bytes.
    if (hublinkHasFrameQuery() != 0) {
      const std::uint8_t service[4] = {kServerService & 0xFF, (kServerService >> 8) & 0xFF,
                                       (kServerService >> 16) & 0xFF, kServerService >> 24};
      // The hub writes its limit over the preset, or leaves it.
      std::uint8_t size[2] = {kDefaultFrame & 0xFF, kDefaultFrame >> 8};
      std::uint16_t sizeLength = sizeof size;
      std::uint16_t result = 0;
      const std::uint16_t hub = hublinkTransact(0, 0, kOpFrameQuery, service, sizeof service,
                                                &result, size, &sizeLength);
      // The size is read whatever the transaction returned; only a successful 0 becomes 512.
      frame = size[0] | size[1] << 8;
      if (hub == HUBLINK_STATUS_OK && frame == 0) frame = kFrameWhenZero;
    }
    // No request may be longer than what the hub link was told it will carry.
    frame = std::min<int>(frame, kLargestFrame);
    s_.maxFrameSize.store(frame);
    s_.trace.write("Monitor: Maximum frame size %d bytes.\n", frame);
    s_.status.store(UPL_STATUS_LOGGED_ON);
    counter_ = 0;
    s_.loggedOn.store(true);
    state_ = kOnline;
  }

  // counter_ is reset first, so every outcome waits another 150 ticks, and a lost logon starts
  // kRetryWait from 0.
  void selfTransaction() {
    s_.trace.write("Monitor: Performing self transaction...\n");
    counter_ = 0;
    const std::uint8_t request[1] = {0xFF};
    std::uint8_t response[16] = {};
    std::uint16_t responseLength = sizeof response;
    std::uint16_t result = 0;
    const std::uint16_t hub = hublinkTransact(kServerChannel, kServerService, kOpSelf, request,
                                              sizeof request, &result, response, &responseLength);
    // The result is traced as 0 whenever the hub call did not succeed.
    if (hub != HUBLINK_STATUS_OK) result = 0;
    s_.trace.write("Monitor: Self transaction rc=%d rrc=%d\n", int(hub), int(result));

    // No answer this time: still logged on.
    if (hub == HUBLINK_STATUS_NO_LINK || hub == HUBLINK_STATUS_TIMEOUT) return;
    if (hub != HUBLINK_STATUS_OK) {
      s_.trace.write("Monitor: UPL server lost\n");
      loseLogon(UPL_STATUS_SERVER_NOT_FOUND);
    } else if (result == 2) {
      s_.trace.write("Monitor: UPL server, logedoff\n");
      loseLogon(UPL_STATUS_SERVER_OCCUPIED);
    } else if (result == 1) {
      s_.trace.write("Monitor: UPL server, denied\n");
      loseLogon(UPL_STATUS_HUB_CONNECTED);
    } else if (!(responseLength == 1 && response[0] == 0xFF)) {
      s_.trace.write("Monitor: Invalid self transaction\n");
      loseLogon(UPL_STATUS_SERVER_NOT_FOUND);
    }
  }

  // Unlike enter, this leaves counter_ alone; selfTransaction has already set it to 0.
  void loseLogon(int status) {
    s_.status.store(status);
    s_.loggedOn.store(false);
    state_ = kRetryWait;
  }

  State &s_;
  MonitorState state_ = kIdle;
  std::uint16_t counter_ = 0;
};

bool empty(const char *text) { return text == nullptr || *text == '\0'; }

}  // namespace

void monitorThread(State &s) { Monitor(s).run(); }

}  // namespace upl

extern "C" {

// Only prepares the connection and returns; the monitor connects and logs on in later ticks. The
// trace shows neither the key nor the password.
int uplConnect(const char *addr, uint16_t port, const char *key, const char *password) {
  if (upl::empty(addr) || upl::empty(key) || upl::empty(password)) return UPL_CONNECT_BAD_ARGUMENT;
  const auto s = upl::current();
  if (s == nullptr) return UPL_CONNECT_ALREADY_OPEN;  // not loaded: no connection can be started
  std::lock_guard lock(s->connectLock);
  // connectionOpen, guarded by connectLock, makes a second uplConnect fail until uplDisconnect
  // clears it.
  if (s->connectionOpen) return UPL_CONNECT_ALREADY_OPEN;
  s->connectionOpen = true;
  s->trace.write("uplConnect:\n-addr= [%s]\n-port= %d\n-key=  [%s]\n-upl=  [%s]\n", addr,
                 int(port), upl::kHiddenSecret, upl::kHiddenSecret);
  hublinkSetMaxFrame(upl::kLargestFrame);
  hublinkOpen(0, addr, port, key);
  // Stored before connectRequested is set, so the monitor's first logon reads this password.
  s->setPassword(password);
  s->connectRequested.store(true);
  return UPL_CONNECT_STARTED;
}

void uplDisconnect(void) {
  const auto s = upl::current();
  if (s == nullptr) return;
  std::lock_guard lock(s->connectLock);
  if (!s->connectionOpen) return;
  s->connectionOpen = false;
  s->trace.write("Logoff - 1\n");
  uint16_t result = 0;
  const uint16_t hub = hublinkTransact(upl::kServerChannel, upl::kServerService,
                                       upl::kOpLogoff, nullptr, 0, &result, nullptr, nullptr);
  s->trace.write("Logoff - 2\n");
  // Only a logoff that got through resets the version and loggedOn. Otherwise the monitor still
  // goes to kIdle once it sees connectRequested false.
  if (hub == HUBLINK_STATUS_OK) {
    s->serverVersion.store(-1);
    s->loggedOn.store(false);
  }
  hublinkClose();
  s->connectRequested.store(false);
  // The password serves only the logons of this connection.
  s->wipePassword();
  // Polls every 100 ms with no bound of its own, until the link is no longer up or the library
  // stops.
  while (hublinkState() == HUBLINK_STATE_UP && s->sleepFor(std::chrono::milliseconds(100))) {
  }
  // The monitor leaves a refused state only at its next tick. A uplConnect
  // made before that tick would find it still refused, with a new link that
  // is not down, and it would never log on again: wait (a few ticks at most)
  // until the monitor has seen the withdrawn request.
  const auto until = std::chrono::steady_clock::now() + 5 * upl::tickLength() +
                     std::chrono::milliseconds(100);
  // At the default 100 ms tick this waits at most 600 ms, polling every 5 ms, and ends early on
  // stop.
  while (s->status.load() != UPL_STATUS_NOT_CONNECTED && std::chrono::steady_clock::now() < until &&
         s->sleepFor(std::chrono::milliseconds(5))) {
  }
}

}  // extern "C"
