// The read-ahead buffer under the frame link: what each read asks for, frames split across
// fills, large payloads straight into the caller's buffer, and the buffer emptied on a drop.
#include <algorithm>

#include <gtest/gtest.h>

#include "protocol.h"
#include "read_ahead.h"
#include "scripted_transport.h"

namespace orlin::test {
namespace {

Bytes Receive(int& rc, uint16_t capacity = 512, int timeoutMs = 300) {
  Bytes buffer(capacity);
  uint16_t length = capacity;
  uint8_t id = 0;
  rc = ReceiveFrame(id, buffer.data(), length, timeoutMs);
  buffer.resize(rc == 0 ? length : 0);
  return buffer;
}

// Puts the link's own capacity back after each test.
class ReadAhead : public ::testing::Test {
 protected:
  void TearDown() override { SetReadAheadCapacityForTesting(kReadAheadCapacity); }
};

TEST_F(ReadAhead, AFillAsksForAllItsRoomAndTakesWhatIsWaiting) {
  // {payload length, capacity}: every fill asks for the whole buffer; what waits past the frame
  // in progress stays buffered for the next receive, and a frame that is the last to come is
  // returned without a read that waits for more.
  const std::pair<size_t, int> cases[] = {
      {0, kReadAheadCapacity}, {1, kReadAheadCapacity}, {300, kReadAheadCapacity}, {10, 9}};
  for (const auto& [size, capacity] : cases) {
    SCOPED_TRACE(testing::Message() << "payload " << size << ", capacity " << capacity);
    ScriptedTransport t;
    SetReadAheadCapacityForTesting(capacity);
    const Bytes first = Frame(MSG_DATA, Bytes(size, 7));
    const Bytes second = Frame(MSG_REPLY, {0x11, 0x00});
    t.Arrive(Concat({first, second}));
    int rc = 0;
    EXPECT_EQ(Receive(rc).size(), size);
    EXPECT_EQ(rc, 0);
    const int fills = static_cast<int>((first.size() + capacity - 1) / capacity);
    EXPECT_EQ(t.ReadMaxima(), std::vector<int>(static_cast<size_t>(fills), capacity));
    const int taken =
        std::min<int>(fills * capacity, static_cast<int>(first.size() + second.size()));
    EXPECT_EQ(ReadAheadBuffered(), taken - static_cast<int>(first.size()));
    EXPECT_EQ(Receive(rc), (Bytes{0x11, 0x00}));
    EXPECT_EQ(t.SilentReads(), 0) << "no read waited past the last frame";
  }
}

TEST_F(ReadAhead, FramesSplitAcrossFillsAtAnyPointAndAnyCapacity) {
  const Bytes first = Frame(MSG_DATA, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const Bytes second = Frame(MSG_REPLY, {0x11, 0x00, 0x42});
  const Bytes stream = Concat({{0x01, 0xEF}, first, second});
  for (int capacity : {1, 2, 5, 6, 7, 11, 16, kReadAheadCapacity}) {
    for (size_t split = 1; split < stream.size(); ++split) {
      SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", split " << split);
      ScriptedTransport t;
      SetReadAheadCapacityForTesting(capacity);
      t.Arrive(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(split)))
          .Silence()
          .Arrive(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(split), stream.end()));
      int rc = 0;
      EXPECT_EQ(Receive(rc), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
      EXPECT_EQ(Receive(rc), (Bytes{0x11, 0x00, 0x42}));
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(ReadAheadBuffered(), 0);
      EXPECT_TRUE(t.ScriptSpent());
    }
  }
}

// The hunt passes over buffered noise in one step: the frame after it is found wherever the
// noise's first sync bytes lie, with no read beyond those a byte-by-byte hunt would make.
TEST_F(ReadAhead, TheHuntPassesOverNoiseWithTheSameReads) {
  const Bytes frame = Frame(MSG_REPLY, {0x11, 0x00, 0x42});
  const Bytes noises[] = {
      Bytes(300, 0x55),
      {0x01, 0xEF, 0x02, 0xEF},              // a first sync byte without its second
      {0xEF, 0xEF, 0xEF, 0x00, 0xAA, 0x13},  // sync bytes out of order
      Concat({Bytes(40, 0xAA), {0xEF}, Bytes(40, 0x00)}),
  };
  for (const Bytes& noise : noises) {
    for (int capacity : {1, 3, 4, 16, kReadAheadCapacity}) {
      SCOPED_TRACE(testing::Message() << "noise " << noise.size() << ", capacity " << capacity);
      ScriptedTransport t;
      SetReadAheadCapacityForTesting(capacity);
      t.Arrive(Concat({noise, frame}));
      int rc = 0;
      EXPECT_EQ(Receive(rc), (Bytes{0x11, 0x00, 0x42}));
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(ReadAheadBuffered(), 0);
      // Every field is shorter than these buffers, so every read is a whole fill.
      if (capacity <= 3) continue;
      const size_t bytes = noise.size() + frame.size();
      EXPECT_EQ(static_cast<size_t>(t.ReadCalls()), (bytes + capacity - 1) / capacity);
    }
  }
}

TEST_F(ReadAhead, LargePayloadGoesStraightIntoTheCallersBuffer) {
  ScriptedTransport t;
  SetReadAheadCapacityForTesting(16);
  Bytes payload(100);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  t.Arrive(Frame(MSG_DATA, payload));
  int rc = 0;
  EXPECT_EQ(Receive(rc), payload);
  // The header and 11 payload bytes fill the buffer; the 89 bytes still missing are at least
  // the capacity, so they go straight to the caller; then a fill brings the check byte.
  EXPECT_EQ(t.ReadMaxima(), (std::vector<int>{16, 89, 16}));
}

TEST_F(ReadAhead, TimeOutsCountOnlyReadsThatBringNothing) {
  // The whole header waits in the buffer; the payload then fails after three empty reads.
  ScriptedTransport t;
  t.Arrive({0xEF, 0xAA, MSG_DATA, 0x00, 0x04, 1}).Silence(2).Arrive({2}).Silence(5);
  int rc = 0;
  Receive(rc, 64, 300);
  EXPECT_EQ(rc, SDK_ERR_TIMEOUT);
  EXPECT_EQ(t.SilentReads(), 3);
}

TEST_F(ReadAhead, CancelStopsAReceiveEvenWithTheFrameBuffered) {
  ScriptedTransport t;
  SetReadAheadCapacityForTesting(64);
  // A refused frame leaves its body buffered; a frame follows in the same fill.
  t.Arrive(Concat({Frame(MSG_DATA, {9, 9, 9, 9}), Frame(MSG_REPLY, {0x11, 0x00})}));
  int rc = 0;
  Receive(rc, 2);
  ASSERT_EQ(rc, SDK_ERR_FRAME);
  ASSERT_EQ(ReadAheadBuffered(), 5 + 8);
  CancelFlag = 1;
  Receive(rc);
  EXPECT_EQ(rc, SDK_ERR_TIMEOUT);
  EXPECT_EQ(t.ReadCalls(), 1);
  EXPECT_EQ(ReadAheadBuffered(), 5 + 8) << "nothing is taken once cancelled";
  CancelFlag = 0;
  EXPECT_EQ(Receive(rc), (Bytes{0x11, 0x00})) << "the hunt skips the refused frame's body";
}

TEST_F(ReadAhead, ACancelledReceiveLeavesItsBytesBufferedUntilADrop) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "kept");
    ScriptedTransport t;
    t.Arrive(Frame(MSG_REPLY, {0x11, 0x00})).Arrive(Frame(MSG_REPLY, {0x24, 0x00}));
    t.OnRead([](int call) {
      if (call == 1) CancelFlag = 1;
    });
    int rc = 0;
    Receive(rc);
    ASSERT_EQ(rc, SDK_ERR_TIMEOUT);
    ASSERT_EQ(ReadAheadBuffered(), 8) << "the whole first frame came in the one read";
    CancelFlag = 0;
    if (drop) DropReadAhead();
    EXPECT_EQ(ReadAheadBuffered(), drop ? 0 : 8);
    // Kept, the bytes wait as they would have in the transport; dropped, the hunt starts on
    // the transport's next bytes.
    EXPECT_EQ(Receive(rc), drop ? (Bytes{0x24, 0x00}) : (Bytes{0x11, 0x00}));
  }
}

}  // namespace
}  // namespace orlin::test
