/*
 * Checks the tracer that turns the bytes going over a link into one line of text per frame, handed
 * to a callback. The tests feed bytes through Sent and Received in various pieces and compare the
 * lines collected by the fixture. Each direction gathers its own unfinished frame, which Flush
 * brings out with a note.
 */
#include "frame_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_text.h"

namespace orlin::cli {
namespace {

using Bytes = std::vector<uint8_t>;

// The order of the members matters: the callback appends to lines, so lines must be built before
// trace and destroyed after it.
struct TraceFixture : ::testing::Test {
  std::vector<std::string> lines;
  FrameTrace trace{[this](const std::string& line) { lines.push_back(line); }};

  // As SendFrame writes: header, payload (if any), check byte, each one call.
  void SendLikeTheLink(const Bytes& frame) {
    // The frame needs at least six bytes: five of header and the check byte. EF AA 20 00 03 00 05
    // 00 26 splits into EF AA 20 00 03, then 00 05 00, then 26.
    const Bytes header(frame.begin(), frame.begin() + 5);
    const Bytes payload(frame.begin() + 5, frame.end() - 1);
    // The second number is the count asked for and the third is what the write returned; equal
    // numbers mean a full write.
    trace.Sent(header.data(), 5, 5);
    if (!payload.empty())
      trace.Sent(payload.data(), static_cast<int>(payload.size()),
                 static_cast<int>(payload.size()));
    trace.Sent(&frame.back(), 1, 1);
  }
  void Receive(const Bytes& bytes) { trace.Received(bytes.data(), bytes.size()); }
};

TEST(HexBytes, UpperCaseSpaced) {
  const Bytes b{0xEF, 0xAA, 0x0A, 0x00};
  EXPECT_EQ(HexBytes(b.data(), b.size()), "EF AA 0A 00");
  EXPECT_EQ(HexBytes(b.data(), 0), "");
}

TEST_F(TraceFixture, SentFrameInItsPiecesIsOneLine) {
  SendLikeTheLink({0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11});
  // The line must appear as soon as the check byte is in, without waiting for the next frame.
  EXPECT_TRUE(lines.size() == 1);
  SendLikeTheLink({0xEF, 0xAA, 0x20, 0x00, 0x03, 0x00, 0x05, 0x00, 0x26});
  EXPECT_EQ(lines, (std::vector<std::string>{"send EF AA 11 00 00 11",
                                             "send EF AA 20 00 03 00 05 00 26"}));
}

// The length 00 02 makes EF AA payload; a tracer that looked for the start bytes would split the
// frame here.
TEST_F(TraceFixture, PayloadThatLooksLikeAHeaderStaysInItsFrame) {
  SendLikeTheLink({0xEF, 0xAA, 0xA0, 0x00, 0x02, 0xEF, 0xAA, 0x0F});
  EXPECT_EQ(lines, (std::vector<std::string>{"send EF AA A0 00 02 EF AA 0F"}));
}

// A result of -1 leaves no bytes to show, while 3 of 5 shows the three that went out. Either one
// closes the frame, so the next write starts a new line.
TEST_F(TraceFixture, FailedWriteEndsTheFrameWithANote) {
  const Bytes header{0xEF, 0xAA, 0x11, 0x00, 0x00};
  trace.Sent(header.data(), 5, -1);
  trace.Sent(header.data(), 5, 3);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"send (write failed)", "send EF AA 11 (short write)"}));
}

TEST_F(TraceFixture, ReceivedBytesInAnyPiecesMakeFrames) {
  // Both check bytes are the XOR of what follows EF AA: 03 ^ 11 = 12, and 01 ^ 02 ^ 03 ^ 07 = 07.
  const Bytes stream{0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12,
                     0xEF, 0xAA, 0x01, 0x00, 0x02, 0x03, 0x07, 0x07};
  for (uint8_t b : stream) Receive({b});
  EXPECT_EQ(lines, (std::vector<std::string>{"recv EF AA 00 00 03 11 00 00 12",
                                             "recv EF AA 01 00 02 03 07 07"}));
  lines.clear();
  // The same bytes in a single call must still come apart into two frames.
  Receive(stream);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(TraceFixture, StrayBytesBadCheckAndTheHuntOfTheLink) {
  // 01 skipped, EF 00 dropped, the second EF of EF EF starts the frame; its check is wrong.
  Receive({0x01, 0xEF, 0x00, 0xEF, 0xEF, 0xAA, 0x00, 0x00, 0x02, 0x11, 0x00, 0x99});
  // The length 00 02 covers 11 00, so the check should be 02 ^ 11 = 13 and 99 earns the note. The
  // stray bytes share one line, which comes before the frame's.
  EXPECT_EQ(lines, (std::vector<std::string>{"recv 01 EF 00 EF (stray)",
                                             "recv EF AA 00 00 02 11 00 99 (bad check)"}));
}

TEST_F(TraceFixture, FlushShowsWhatIsLeft) {
  // The length 0F A0 announces 4000 payload bytes and only two arrive; the header sent below
  // announces eight and gets none. Both frames stay open until Flush, which shows the sent one
  // first.
  Receive({0xEF, 0xAA, 0x02, 0x0F, 0xA0, 0x01, 0x02});
  const Bytes header{0xEF, 0xAA, 0x18, 0x00, 0x08};
  trace.Sent(header.data(), 5, 5);
  EXPECT_TRUE(lines.empty());
  trace.Flush();
  EXPECT_EQ(lines, (std::vector<std::string>{"send EF AA 18 00 08 (incomplete)",
                                             "recv EF AA 02 0F A0 01 02 (incomplete)"}));
  lines.clear();
  // The last EF might have started a frame, but without an AA after it Flush counts it as stray,
  // not as incomplete.
  Receive({0x55, 0xEF});
  trace.Flush();
  EXPECT_EQ(lines, (std::vector<std::string>{"recv 55 EF (stray)"}));
}

}  // namespace
}  // namespace orlin::cli
