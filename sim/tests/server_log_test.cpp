/*
 * Checks the server log's storage and its wire encoding. add stores a line with its time and a
 * text that is normalized first: time 0 is raised to 1, the text ends at a NUL, and it is cut to
 * kMaxText bytes without splitting a UTF-8 character. The log keeps only the newest kMaxLines
 * lines. encode packs whole lines, each written as u32 time, text and NUL, into messages of at
 * most kMessageSize bytes.
 */
#include "sim/server_log.h"

#include <gtest/gtest.h>

namespace upl::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Lines are u32 time (little-endian), text, NUL: bytes written by hand.
TEST(ServerLog, EncodesLinesAsTimeTextNul) {
  ServerLog log;
  log.add(0x5F5E1001, "ab");
  log.add(2, "");
  auto messages = ServerLog::encode(log.lines());
  ASSERT_EQ(messages.size(), 1u);
  // 0x5F5E1001 in little-endian order is 01 10 5E 5F, followed by 'a', 'b' and the NUL. The second
  // line, at time 2, has empty text, so it is only its time bytes and its NUL. That makes 7 + 5 =
  // 12 bytes in one message.
  EXPECT_EQ(messages[0], (Bytes{0x01, 0x10, 0x5E, 0x5F, 'a', 'b', 0, 0x02, 0, 0, 0, 0}));
}

TEST(ServerLog, StoresLinesThatFitAMessage) {
  // kMaxText - 1 ASCII bytes plus a two-byte character make kMaxText + 1 bytes. A cut at kMaxText
  // would keep only the character's first byte, so the whole character goes and the 'a's remain.
  const std::string utf8Tail = std::string(ServerLog::kMaxText - 1, 'a') + "\xC3\xA9";  // 'é' would straddle the cut
  // A run of 0x80 bytes has no character boundary to fall back to, so the expected cut is exactly
  // at kMaxText.
  const std::string notUtf8(5000, '\x80');
  struct Case {
    const char *name;
    uint32_t time;
    std::string text;
    uint32_t storedTime;
    std::string stored;
  } cases[] = {
      {"time 0 would end a message, stored as 1", 0, "x", 1, "x"},
      {"a NUL ends the text", 7, std::string("ab\0cd", 5), 7, "ab"},
      {"longest text kept whole", 7, std::string(ServerLog::kMaxText, 'z'), 7, std::string(ServerLog::kMaxText, 'z')},
      {"too long: cut", 7, std::string(5000, 'z'), 7, std::string(ServerLog::kMaxText, 'z')},
      {"cut before a split UTF-8 character", 7, utf8Tail, 7, std::string(ServerLog::kMaxText - 1, 'a')},
      {"not UTF-8: cut at the limit", 7, notUtf8, 7, notUtf8.substr(0, ServerLog::kMaxText)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerLog log;
    const LogLine &line = log.add(c.time, c.text);
    EXPECT_EQ(line.time, c.storedTime);
    EXPECT_EQ(line.text, c.stored);
    // Whatever was stored, including a cut text, must still encode into a single message no larger
    // than kMessageSize.
    auto messages = ServerLog::encode(log.lines());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_LE(messages[0].size(), ServerLog::kMessageSize);
  }
}

TEST(ServerLog, PacksWholeLinesUpTo4096Bytes) {
  // Two lines of 4 + 2043 + 1 = 2048 bytes fill one message exactly; one more
  // text byte pushes the second line into a message of its own.
  struct Case {
    const char *name;
    std::size_t first, second;
    // sizes lists the expected message lengths in order. A line of kMaxText text fills a message
    // on its own (4 + kMaxText + 1 = 4096), so an empty second line, 4 + 0 + 1 = 5 bytes, starts a
    // new one.
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"exactly 4096", 2043, 2043, {4096}},
      {"one byte over", 2043, 2044, {2048, 2049}},
      {"longest line alone", ServerLog::kMaxText, 0, {4096, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerLog log;
    log.add(1, std::string(c.first, 'a'));
    log.add(2, std::string(c.second, 'b'));
    auto messages = ServerLog::encode(log.lines());
    std::vector<std::size_t> sizes;
    for (auto &m : messages) sizes.push_back(m.size());
    EXPECT_EQ(sizes, c.sizes);
    // The second message (if any) starts with the second line's time.
    if (messages.size() == 2) {
      // 2, 0, 0, 0 is time 2 in little-endian order, which shows the split fell exactly at a line
      // boundary.
      EXPECT_EQ(Bytes(messages[1].begin(), messages[1].begin() + 4), (Bytes{2, 0, 0, 0}));
    }
  }
  // An empty log encodes to no messages at all, not to one empty message.
  EXPECT_TRUE(ServerLog::encode(ServerLog().lines()).empty());
}

TEST(ServerLog, KeepsTheNewestLines) {
  ServerLog log;
  // This adds kMaxLines + 1 lines, "0" through kMaxLines. Only the oldest, "0", is dropped, so the
  // front becomes "1".
  for (std::size_t i = 0; i <= ServerLog::kMaxLines; ++i) log.add(1, std::to_string(i));
  ASSERT_EQ(log.lines().size(), ServerLog::kMaxLines);
  EXPECT_EQ(log.lines().front().text, "1");
  EXPECT_EQ(log.lines().back().text, std::to_string(ServerLog::kMaxLines));
}

}  // namespace
}  // namespace upl::sim
