/*
 * Tests the wire codec: encode turns each kind of Frame into bytes, and a Decoder fed any stream
 * of bytes hands back whole frames one at a time through next, which reports Frame or Error. The
 * cases check hand-written byte layouts in both directions and the payload sizes at which encode
 * returns an empty vector. They also cover streams the decoder must refuse with a non-empty error
 * text, and frames split at any byte boundary across two feed calls.
 */
#include "frame.h"

#include <gtest/gtest.h>

using namespace hublink::wire;
using Bytes = std::vector<uint8_t>;

namespace {

// Fails the test unless the bytes hold exactly one frame; a second frame or stray trailing bytes
// would leave buffered() above zero.
Frame decodeAll(const Bytes &bytes) {
  Decoder d;
  d.feed(bytes);
  Frame f;
  EXPECT_EQ(d.next(f), Decoder::Status::Frame);
  EXPECT_EQ(d.buffered(), 0u);
  return f;
}

}  // namespace

// Byte vectors written by hand from the frame tables of the protocol.
TEST(Frame, EncodesTheTableLayouts) {
  Hello hello;
  hello.features = 1;
  for (int i = 0; i < 16; ++i) hello.nonce[i] = uint8_t(0xA0 + i);
  Transact tr{0x01020304, 1, 0xA98671, 5, {6, 'Q', 'Z', 'X'}};
  Result res{0x01020304, 10, 0x0203, {0xFF}};
  Push push{7, 8, 1, 49, {1, 2}};
  Reply reply{7, 8, 1, {}};

  struct Case {
    const char *name;
    Frame frame;
    Bytes bytes;
  } cases[] = {
      {"hello", hello, {21, 0, 0, 0, 0x01, 1, 0, 1, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
                        0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}},
      {"auth-ok", AuthOk{}, {1, 0, 0, 0, 0x03}},
      {"auth-fail", AuthFail{}, {1, 0, 0, 0, 0x04}},
      {"transact", tr, {18, 0, 0, 0, 0x10, 4, 3, 2, 1, 1, 0x71, 0x86, 0xA9, 0, 5, 0, 4, 0, 6, 'Q', 'Z', 'X'}},
      {"result", res, {12, 0, 0, 0, 0x11, 4, 3, 2, 1, 10, 0, 3, 2, 1, 0, 0xFF}},
      {"push", push, {16, 0, 0, 0, 0x20, 7, 0, 0, 0, 8, 0, 0, 0, 1, 49, 0, 2, 0, 1, 2}},
      {"reply", reply, {13, 0, 0, 0, 0x21, 7, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0}},
      {"ping", Ping{}, {1, 0, 0, 0, 0x30}},
      {"pong", Pong{}, {1, 0, 0, 0, 0x31}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.frame), c.bytes);
    Frame back = decodeAll(c.bytes);
    // A decoded frame is checked by its variant alternative and by encoding it again, so every
    // field round-trips through the expected bytes.
    EXPECT_EQ(back.index(), c.frame.index());
    EXPECT_EQ(encode(back), c.bytes);
  }
}

TEST(Frame, RefusesOversizedPayloads) {
  // Each pair of calls brackets a limit. The Push with 4096 payload bytes encodes to 4 + 1 + 13 +
  // 4096 = 4114 bytes; with one byte more, encode returns an empty vector instead of a frame.
  EXPECT_TRUE(encode(Push{1, 1, 1, 17, Bytes(4096)}).size() == 4 + 1 + 13 + 4096);
  EXPECT_TRUE(encode(Push{1, 1, 1, 17, Bytes(4097)}).empty());
  EXPECT_TRUE(encode(Transact{1, 1, 1, 1, Bytes(65536)}).empty());
  // The whole frame after the length field may hold 65536 bytes, no more.
  EXPECT_FALSE(encode(Result{1, 0, 0, Bytes(65536 - 11)}).empty());
  // One payload byte more than the line above puts the Result over the limit, so the empty result
  // marks the exact boundary.
  EXPECT_TRUE(encode(Result{1, 0, 0, Bytes(65536 - 10)}).empty());
}

TEST(Frame, DecoderRejectsMalformedStreams) {
  struct Case {
    const char *name;
    Bytes bytes;
  } cases[] = {
      {"zero length", {0, 0, 0, 0}},
      {"too long", {1, 0, 1, 0, 0x30}},
      {"unknown type", {1, 0, 0, 0, 0x7F}},
      {"ping with a body", {2, 0, 0, 0, 0x30, 0}},
      {"short hello", {5, 0, 0, 0, 0x01, 1, 0, 1, 0}},
      {"payload length too big", {13, 0, 0, 0, 0x21, 7, 0, 0, 0, 8, 0, 0, 0, 1, 0, 1, 0}},
      {"payload length too small", {14, 0, 0, 0, 0x21, 7, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    d.feed(c.bytes);
    Frame f;
    // Each case is fed whole to a fresh decoder, so an Error here comes from the bytes themselves
    // and not from state left by another case.
    EXPECT_EQ(d.next(f), Decoder::Status::Error);
    EXPECT_FALSE(d.error().empty());
  }
  Bytes bigPush = {0x0E, 0x10, 0, 0, 0x20, 1, 0, 0, 0, 1, 0, 0, 0, 1, 17, 0, 0x01, 0x10};
  // The stream is padded with zeros to 4 + 0x100E bytes before feeding, and next must still refuse
  // this Push rather than return it.
  bigPush.resize(4 + 0x100E);
  Decoder d;
  d.feed(bigPush);
  Frame f;
  EXPECT_EQ(d.next(f), Decoder::Status::Error);
}

TEST(Frame, DecoderAssemblesFramesSplitAnywhere) {
  Bytes stream;
  // The two-argument encode is called three times on one buffer, and three frames are expected
  // back, so it appends to stream.
  encode(Ping{}, stream);
  encode(Transact{9, 1, 0xA98671, 18, Bytes(8, 0xFF)}, stream);
  encode(Pong{}, stream);
  // Every cut from 0 to the full size is tried. Cut 0 feeds nothing first, and cut == size feeds
  // nothing second, so both empty feeds are covered along with every split inside a frame.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    Decoder d;
    std::vector<Frame> got;
    Frame f;
    d.feed(std::span(stream).first(cut));
    while (d.next(f) == Decoder::Status::Frame) got.push_back(f);
    // Frames completed by the first part have already been drained; a partial frame must stay
    // buffered across this second feed.
    d.feed(std::span(stream).subspan(cut));
    while (d.next(f) == Decoder::Status::Frame) got.push_back(f);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(typeOf(got[1]), Type::Transact);
    EXPECT_EQ(std::get<Transact>(got[1]).request, Bytes(8, 0xFF));
    EXPECT_EQ(d.buffered(), 0u);
  }
}
