/*
 * Implements the frame codec around one table of body layouts, kLayouts. Each entry gives a type's
 * fixed byte count, whether a u16-prefixed payload follows, and the payload ceiling. encode sizes
 * a frame from that entry, writes the length, type and fields through Writer and BodyWriter, then
 * checks the byte count it produced. decodeBody validates the body length and the declared payload
 * length against the same entry before Reader parses the fields. Decoder keeps an append-only
 * buffer with a consumed offset start_; next passes each whole frame to decodeBody and latches
 * failed_ on the first bad one.
 */
#include "frame.h"

#include <cstring>

namespace hublink::wire {
namespace {

// The layout of each body: the fixed bytes before an optional trailing payload
// whose u16 length is the last fixed field, and the largest payload allowed.
struct Layout {
  Type type;
  std::size_t fixed;
  bool payload;
  std::size_t maxPayload;
};

// Searched by type, so the order of entries does not matter. The fixed sizes must match BodyWriter
// and decodeBody field by field. Example: Transact's 13 fixed bytes are exchange, channel,
// service, opcode and the payload length, so a 10-byte request gives a length field of 1+13+10 =
// 24.
constexpr Layout kLayouts[] = {
    {Type::Hello, 2 + 2 + kNonceSize, false, 0},
    {Type::Auth, 2 + kProofSize, false, 0},
    {Type::AuthOk, 0, false, 0},
    {Type::AuthFail, 0, false, 0},
    {Type::Transact, 4 + 1 + 4 + 2 + 2, true, 0xFFFF},
    {Type::Result, 4 + 2 + 2 + 2, true, 0xFFFF},
    {Type::Push, 4 + 4 + 1 + 2 + 2, true, kMaxPushLength},
    {Type::Reply, 4 + 4 + 2 + 2, true, 0xFFFF},
    {Type::Ping, 0, false, 0},
    {Type::Pong, 0, false, 0},
};

// Linear search; nullptr for a byte with no entry is how unknown types are refused.
const Layout *layoutOf(uint8_t type) {
  for (const Layout &l : kLayouts)
    if (static_cast<uint8_t>(l.type) == type) return &l;
  return nullptr;
}

// Bounds-checked little-endian reader over the body; callers check the
// layout's length first, so a read past the end only flags failure.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  template <std::size_t N>
  void bytes(std::array<uint8_t, N> &out) {
    // On overrun only ok_ changes; out keeps its previous contents.
    if (pos_ + N > b_.size()) { ok_ = false; return; }
    std::memcpy(out.data(), b_.data() + pos_, N);
    pos_ += N;
  }
  std::vector<uint8_t> rest() {
    // Takes everything after pos_; for payload types decodeBody has already matched this to the
    // declared length.
    std::vector<uint8_t> v(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.end());
    pos_ = b_.size();
    return v;
  }
  bool ok() const { return ok_; }

 private:
  uint64_t take(std::size_t n) {
    // A failed read returns 0 without moving pos_; only ok_ records the failure.
    if (pos_ + n > b_.size()) { ok_ = false; return 0; }
    uint64_t v = 0;
    // Lowest byte first: 34 12 reads as 0x1234. The narrowing casts in the callers are exact
    // because n is at most 4.
    for (std::size_t i = 0; i < n; ++i) v |= uint64_t(b_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  std::span<const uint8_t> b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

class Writer {
 public:
  explicit Writer(std::vector<uint8_t> &out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  template <std::size_t N>
  void bytes(const std::array<uint8_t, N> &a) { out_.insert(out_.end(), a.begin(), a.end()); }
  void payload(const std::vector<uint8_t> &p) {
    // encode rejects payloads above maxPayload beforehand, so the 16-bit cast never drops size
    // bits there.
    u16(static_cast<uint16_t>(p.size()));
    out_.insert(out_.end(), p.begin(), p.end());
  }

 private:
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> &out_;
};

struct BodyWriter {
  Writer &w;
  // The write order here is the wire order that decodeBody reads back.
  void operator()(const Hello &f) { w.u16(f.version); w.u16(f.features); w.bytes(f.nonce); }
  void operator()(const Auth &f) { w.u16(f.version); w.bytes(f.proof); }
  void operator()(const AuthOk &) {}
  void operator()(const AuthFail &) {}
  void operator()(const Transact &f) {
    w.u32(f.exchange); w.u8(f.channel); w.u32(f.service); w.u16(f.opcode); w.payload(f.request);
  }
  void operator()(const Result &f) {
    w.u32(f.exchange); w.u16(f.hubStatus); w.u16(f.serverResult); w.payload(f.response);
  }
  void operator()(const Push &f) {
    w.u32(f.sender); w.u32(f.exchange); w.u8(f.channel); w.u16(f.messageType); w.payload(f.data);
  }
  void operator()(const Reply &f) {
    w.u32(f.sender); w.u32(f.exchange); w.u16(f.status); w.payload(f.data);
  }
  void operator()(const Ping &) {}
  void operator()(const Pong &) {}
};

// Only the four payload-carrying types contribute; the rest have no payload.
std::size_t payloadSize(const Frame &f) {
  if (auto *t = std::get_if<Transact>(&f)) return t->request.size();
  if (auto *r = std::get_if<Result>(&f)) return r->response.size();
  if (auto *p = std::get_if<Push>(&f)) return p->data.size();
  if (auto *r = std::get_if<Reply>(&f)) return r->data.size();
  return 0;
}

}  // namespace

Type typeOf(const Frame &frame) {
  static constexpr Type kTypes[] = {Type::Hello,    Type::Auth,   Type::AuthOk, Type::AuthFail,
                                    Type::Transact, Type::Result, Type::Push,   Type::Reply,
                                    Type::Ping,     Type::Pong};
  // Relies on kTypes listing the types in the same order as the Frame variant's alternatives.
  return kTypes[frame.index()];
}

bool encode(const Frame &frame, std::vector<uint8_t> &out) {
  // Every Type has an entry in kLayouts, so layout is not null here.
  const Layout *layout = layoutOf(static_cast<uint8_t>(typeOf(frame)));
  const std::size_t payload = payloadSize(frame);
  // Push is capped at kMaxPushLength; the other payload types at 0xFFFF.
  if (payload > layout->maxPayload) return false;
  const std::size_t length = 1 + layout->fixed + payload;
  // Transact with 13 fixed bytes can carry at most 65536-1-13 = 65522 payload bytes, even though
  // its u16 field allows more.
  if (length > kMaxFrameLength) return false;
  const std::size_t start = out.size();
  out.reserve(start + 4 + length);
  Writer w(out);
  w.u32(static_cast<uint32_t>(length));
  w.u8(static_cast<uint8_t>(typeOf(frame)));
  std::visit(BodyWriter{w}, frame);
  // Compares the bytes appended with the computed length, so BodyWriter disagreeing with the table
  // is reported as failure.
  return out.size() - start == 4 + length;
}

std::vector<uint8_t> encode(const Frame &frame) {
  std::vector<uint8_t> out;
  // Callers such as HubConn::send treat the empty result as failure.
  if (!encode(frame, out)) out.clear();
  return out;
}

std::optional<Frame> decodeBody(uint8_t type, std::span<const uint8_t> body) {
  const Layout *layout = layoutOf(type);
  // Refuses an unknown type and a body shorter than its fixed part.
  if (!layout || body.size() < layout->fixed) return std::nullopt;
  // Types without a payload need an exact size; Hello's body is 2+2+16 = 20 bytes.
  if (!layout->payload && body.size() != layout->fixed) return std::nullopt;
  if (layout->payload) {
    // The payload length is the last fixed field and must match what is left.
    const std::size_t at = layout->fixed - 2;
    // For Result, fixed is 10 and at is 8. A 13-byte body whose bytes 8 and 9 are 03 00 declares
    // 3, which matches 13-10.
    const std::size_t declared = std::size_t(body[at]) | (std::size_t(body[at + 1]) << 8);
    if (declared != body.size() - layout->fixed || declared > layout->maxPayload) return std::nullopt;
  }
  Reader r(body);
  Frame frame;
  switch (layout->type) {
    case Type::Hello: {
      Hello f;
      f.version = r.u16(); f.features = r.u16(); r.bytes(f.nonce);
      frame = f;
      break;
    }
    case Type::Auth: {
      Auth f;
      f.version = r.u16(); r.bytes(f.proof);
      frame = f;
      break;
    }
    case Type::AuthOk: frame = AuthOk{}; break;
    case Type::AuthFail: frame = AuthFail{}; break;
    case Type::Transact: {
      Transact f;
      f.exchange = r.u32(); f.channel = r.u8(); f.service = r.u32(); f.opcode = r.u16();
      // Skips the payload length that was already checked above.
      r.u16();
      f.request = r.rest();
      frame = std::move(f);
      break;
    }
    case Type::Result: {
      Result f;
      f.exchange = r.u32(); f.hubStatus = r.u16(); f.serverResult = r.u16();
      r.u16();
      f.response = r.rest();
      frame = std::move(f);
      break;
    }
    case Type::Push: {
      Push f;
      f.sender = r.u32(); f.exchange = r.u32(); f.channel = r.u8(); f.messageType = r.u16();
      r.u16();
      f.data = r.rest();
      frame = std::move(f);
      break;
    }
    case Type::Reply: {
      Reply f;
      f.sender = r.u32(); f.exchange = r.u32(); f.status = r.u16();
      r.u16();
      f.data = r.rest();
      frame = std::move(f);
      break;
    }
    case Type::Ping: frame = Ping{}; break;
    case Type::Pong: frame = Pong{}; break;
  }
  // The length checks above keep the reads in range, so this catches only a table that disagrees
  // with these reads.
  if (!r.ok()) return std::nullopt;
  return frame;
}

void Decoder::feed(std::span<const uint8_t> bytes) {
  // Once failed, further input is ignored.
  if (failed_) return;
  // Drop consumed bytes before growing, so the buffer stays one frame deep.
  if (start_ > 0 && start_ == buffer_.size()) {
    // Everything has been consumed: reset without moving any bytes.
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 65536) {
    // Otherwise consumed bytes stay until more than 65536 pile up, so the cost of erase is spread
    // over many frames.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

Decoder::Status Decoder::next(Frame &out) {
  if (failed_) return Status::Error;
  const std::size_t avail = buffer_.size() - start_;
  if (avail < 4) return Status::NeedMore;
  const uint8_t *p = buffer_.data() + start_;
  const uint32_t length = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                          (uint32_t(p[3]) << 24);
  // Zero cannot hold the type byte; larger than kMaxFrameLength is refused before any body is
  // buffered.
  if (length == 0 || length > kMaxFrameLength) {
    failed_ = true;
    error_ = "frame length " + std::to_string(length) + " out of range";
    return Status::Error;
  }
  // The type is known from the first byte: refuse an unknown one at once.
  if (avail >= 5 && !layoutOf(p[4])) {
    failed_ = true;
    error_ = "unknown frame type " + std::to_string(p[4]);
    return Status::Error;
  }
  // Waits for the whole frame: a length of 24 needs 28 bytes from start_.
  if (avail < 4 + std::size_t(length)) return Status::NeedMore;
  // p+5 skips the length field and the type byte, so the body is length-1 bytes.
  auto frame = decodeBody(p[4], std::span<const uint8_t>(p + 5, length - 1));
  if (!frame) {
    failed_ = true;
    error_ = "malformed frame of type " + std::to_string(p[4]);
    return Status::Error;
  }
  // start_ advances only on success; after an error it stays on the bad frame.
  start_ += 4 + length;
  out = std::move(*frame);
  return Status::Frame;
}

}  // namespace hublink::wire
