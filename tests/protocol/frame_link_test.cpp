#include <functional>

#include <gtest/gtest.h>

#include "protocol.h"
#include "read_ahead.h"
#include "scripted_transport.h"

namespace orlin::test {
namespace {

// One ReceiveFrame call: its result, the ID it stored (0xFF, which no test expects, when it
// stored none) and the payload it took (empty unless it succeeded).
struct Received {
  int rc = 0;
  uint8_t id = 0xFF;
  Bytes payload;
};

Received Receive(uint16_t capacity = 64, int timeoutMs = 300) {
  Received r;
  r.payload.resize(capacity);
  uint16_t length = capacity;
  r.rc = ReceiveFrame(r.id, r.payload.data(), length, timeoutMs);
  r.payload.resize(r.rc == 0 ? length : 0);
  return r;
}

TEST(SendFrame, WritesHeaderPayloadAndCheckAsSeparateCalls) {
  ScriptedTransport t;
  const uint8_t payload[] = {0x11, 0x00, 0x00};
  ASSERT_EQ(SendFrame(0x00, payload, 3, 300), 0);
  ASSERT_EQ(t.Writes().size(), 3u);
  EXPECT_EQ(t.Writes()[0], (Bytes{0xEF, 0xAA, 0x00, 0x00, 0x03}));
  EXPECT_EQ(t.Writes()[1], (Bytes{0x11, 0x00, 0x00}));
  EXPECT_EQ(t.Writes()[2], (Bytes{0x12}));
}

TEST(SendFrame, EmptyPayloadIsTwoCallsWithCheckEqualToId) {
  ScriptedTransport t;
  ASSERT_EQ(SendFrame(CMD_GET_STATUS, nullptr, 0, 300), 0);
  ASSERT_EQ(t.Writes().size(), 2u);
  EXPECT_EQ(t.Written(), (Bytes{0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11}));
}

TEST(SendFrame, LargestPayloadCarriesFFFF) {
  ScriptedTransport t;
  Bytes payload(65535, 0x5A);
  ASSERT_EQ(SendFrame(0x02, payload.data(), 65535, 300), 0);
  EXPECT_EQ(t.Writes()[0], (Bytes{0xEF, 0xAA, 0x02, 0xFF, 0xFF}));
  EXPECT_EQ(t.Writes()[1].size(), 65535u);
  // 65535 equal bytes XOR to the byte itself; ID and both length bytes cancel to 0x02.
  EXPECT_EQ(t.Writes()[2], (Bytes{static_cast<uint8_t>(0x02 ^ 0x5A)}));
}

TEST(SendFrame, AnyWriteOtherThanItsCountFailsAndStops) {
  struct Case {
    std::initializer_list<int> results;
    size_t callsMade;
  };
  const Case cases[] = {
      {{4}, 1},        // short header
      {{0}, 1},        // nothing taken
      {{-1}, 1},       // error
      {{5, 2}, 2},     // short payload
      {{5, 3, 0}, 3},  // check byte refused
  };
  for (const Case& c : cases) {
    ScriptedTransport t;
    t.WriteResults(c.results);
    const uint8_t payload[] = {1, 2, 3};
    EXPECT_EQ(SendFrame(0x20, payload, 3, 200), SDK_ERR_IO);
    EXPECT_EQ(t.Writes().size(), c.callsMade);
  }
}

TEST(SendFrame, WithoutWriteHookFails) {
  ScriptedTransport t;
  WriteHook = nullptr;
  EXPECT_EQ(SendFrame(0x11, nullptr, 0, 300), SDK_ERR_IO);
}

TEST(SendFrame, LengthWithoutPayloadWritesNothing) {
  ScriptedTransport t;
  EXPECT_EQ(SendFrame(0x20, nullptr, 3, 200), SDK_ERR_IO);
  EXPECT_TRUE(t.Writes().empty());
}

TEST(ReceiveFrame, ReadsStatusReply) {
  ScriptedTransport t;
  t.Arrive({0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12});
  const Received r = Receive();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.id, MSG_REPLY);
  EXPECT_EQ(r.payload, (Bytes{0x11, 0x00, 0x00}));
}

TEST(ReceiveFrame, HuntSkipsStrayBytesAndTakesSecondEfAsSync) {
  ScriptedTransport t;
  t.Arrive(Concat({{0x01, 0xEF, 0x00, 0xEF}, Frame(0x02, {0x42})}));
  const Received r = Receive();
  EXPECT_EQ(r.payload, (Bytes{0x42}));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.id, 0x02);
  EXPECT_TRUE(t.ScriptSpent());
}

TEST(ReceiveFrame, SyncHuntWorksOneByteAtATime) {
  ScriptedTransport t;
  t.Trickle(Concat({{0xEF, 0xEF, 0xEF}, Frame(0x00, {0x11, 0x00})}));
  const Received r = Receive();
  EXPECT_EQ(r.payload, (Bytes{0x11, 0x00}));
  EXPECT_EQ(r.rc, 0);
}

TEST(ReceiveFrame, LengthEqualToCapacityIsAccepted) {
  ScriptedTransport t;
  t.Arrive(Frame(0x02, Bytes(8, 7)));
  const Received r = Receive(8);
  EXPECT_EQ(r.payload.size(), 8u);
  EXPECT_EQ(r.rc, 0);
}

TEST(ReceiveFrame, OversizeFrameFailsAndNextHuntSkipsItsBody) {
  ScriptedTransport t;
  t.Arrive(Concat({Frame(0x02, {1, 2, 3, 4, 5, 6}), Frame(0x00, {0x11, 0x00})}));
  Bytes buffer(5);
  uint16_t length = 5;
  uint8_t id = 0xFF;
  EXPECT_EQ(ReceiveFrame(id, buffer.data(), length, 300), SDK_ERR_FRAME);
  EXPECT_EQ(id, 0x02) << "the ID is stored before the length is judged";
  EXPECT_EQ(length, 5) << "the caller's length keeps the capacity";
  // One read took all that was waiting; the body and the next frame wait in the buffer.
  EXPECT_EQ(t.ReadCalls(), 1);
  EXPECT_EQ(ReadAheadBuffered(), 7 + 8) << "the body is not consumed";
  ASSERT_EQ(ReceiveFrame(id, buffer.data(), length, 300), 0);
  EXPECT_EQ(id, 0x00);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), (Bytes{0x11, 0x00}));
}

TEST(ReceiveFrame, BadCheckByteIsDroppedSilentlyAndNextFrameReturned) {
  ScriptedTransport t;
  Bytes bad = Frame(0x00, {0x24, 0x00});
  bad.back() ^= 0xFF;
  t.Arrive(bad).Silence(2).Arrive(Frame(0x00, {0x11, 0x05}));
  const Received r = Receive();
  EXPECT_EQ(r.payload, (Bytes{0x11, 0x05}));
  EXPECT_EQ(r.rc, 0);
}

TEST(ReceiveFrame, QueuedFrameArrivesInOneRead) {
  ScriptedTransport t;
  t.Arrive(Frame(0x02, Bytes(4000, 1)));
  const Received r = Receive(4096);
  EXPECT_EQ(r.payload.size(), 4000u);
  // The read asks for the whole read-ahead buffer and takes the frame as it waits.
  EXPECT_EQ(t.ReadMaxima(), (std::vector<int>{kReadAheadCapacity}));
}

// Time-outs are budgets of empty 100 ms slices per field: ceil(timeout / 100), at least one.
TEST(ReceiveFrame, SilenceTimesOutAfterBudgetOfEmptySlices) {
  const std::pair<int, int> cases[] = {{300, 3}, {0, 1},     {100, 1},
                                       {101, 2}, {5000, 50}, {10100, 101}};
  for (auto [timeout, slices] : cases) {
    ScriptedTransport t;
    const Received r = Receive(64, timeout);
    EXPECT_EQ(r.rc, SDK_ERR_TIMEOUT) << timeout;
    EXPECT_EQ(t.SilentReads(), slices) << timeout;
  }
}

TEST(ReceiveFrame, EveryFieldStartsWithAFreshBudget) {
  ScriptedTransport t;
  const Bytes frame = Frame(0x02, {1, 2, 3});
  // The fields: first sync, second sync, ID and length, payload, check byte. Two empty slices
  // before each stay under a 300 ms budget every time, though ten pass in all.
  const std::pair<size_t, size_t> fields[] = {{0, 1}, {1, 2}, {2, 5}, {5, 8}, {8, 9}};
  for (auto [begin, end] : fields)
    t.Silence(2).Arrive(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(begin),
                              frame.begin() + static_cast<std::ptrdiff_t>(end)));
  const Received r = Receive();
  EXPECT_EQ(r.payload, (Bytes{1, 2, 3}));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(t.SilentReads(), 10);
}

TEST(ReceiveFrame, BytesDoNotRenewTheBudgetWithinAField) {
  // Payload bytes in every other slice: the empty slices add up and the field fails.
  ScriptedTransport t;
  t.Arrive({0xEF, 0xAA, 0x02, 0x00, 0x05});
  for (int i = 0; i < 5; ++i) t.Silence().Arrive({static_cast<uint8_t>(i)});
  const Received r = Receive(64, 300);
  EXPECT_EQ(r.rc, SDK_ERR_TIMEOUT);
  EXPECT_EQ(t.SilentReads(), 3);
}

TEST(ReceiveFrame, ByteInEverySliceNeverTimesOut) {
  ScriptedTransport t;
  Bytes frame = Frame(0x02, Bytes(500, 3));
  t.Trickle(frame);
  const Received r = Receive(600, 100);
  EXPECT_EQ(r.payload.size(), 500u);
  EXPECT_EQ(r.rc, 0);
}

TEST(ReceiveFrame, CancelBeforeTheCallReadsNothing) {
  ScriptedTransport t;
  t.Arrive(Frame(0x00, {0x11, 0x00}));
  CancelFlag = 1;
  const Received r = Receive();
  EXPECT_EQ(r.rc, SDK_ERR_TIMEOUT);
  EXPECT_EQ(t.ReadCalls(), 0);
}

TEST(ReceiveFrame, CancelDuringAFieldStopsBeforeTheNextRead) {
  ScriptedTransport t;
  t.Arrive({0xEF, 0xAA, 0x02, 0x00, 0x05, 1, 2});
  t.OnRead([](int call) {
    if (call == 5) CancelFlag = 1;
  });
  const Received r = Receive(64, 60000);
  EXPECT_EQ(r.rc, SDK_ERR_TIMEOUT);
  EXPECT_EQ(t.ReadCalls(), 5);
}

TEST(ReceiveFrame, ReadErrorAndMissingHookAreIoFailures) {
  {
    ScriptedTransport t;
    t.Arrive({0xEF, 0xAA}).ReadError();
    const Received r = Receive();
    EXPECT_EQ(r.rc, SDK_ERR_IO);
  }
  {
    ScriptedTransport t;
    ReadHook = nullptr;
    const Received r = Receive();
    EXPECT_EQ(r.rc, SDK_ERR_IO);
  }
}

TEST(ReceiveExact, CountZeroOrLessReturnsAtOnce) {
  ScriptedTransport t;
  uint8_t b = 0;
  EXPECT_EQ(ReceiveExact(&b, 0, 300), 0);
  EXPECT_EQ(ReceiveExact(&b, -3, 300), 0);
  EXPECT_EQ(t.ReadCalls(), 0);
}

TEST(ReceiveExact, GathersPiecesUntilCountReached) {
  ScriptedTransport t;
  t.Arrive({1, 2}).Silence().Arrive({3}).Arrive({4, 5, 6});
  uint8_t buffer[4] = {};
  EXPECT_EQ(ReceiveExact(buffer, 4, 300), 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(t.ReadMaxima(), std::vector<int>(4, kReadAheadCapacity));
  EXPECT_EQ(ReadAheadBuffered(), 2) << "the bytes past the count wait for the next read";
}

// Leaves the second of two queued replies in the read-ahead buffer, taken by the one read.
void BufferAReply(ScriptedTransport& t) {
  t.Arrive(Concat({Reply(0x11, 0x00), Reply(0x24, 0x00)}));
  ASSERT_EQ(Receive().payload, (Bytes{0x11, 0x00}));
  ASSERT_EQ(ReadAheadBuffered(), 8);
  ASSERT_EQ(t.ReadCalls(), 1);
}

int g_discards = 0;
int g_bufferedAtDiscard = -1;
void CountingDiscard() {
  ++g_discards;
  g_bufferedAtDiscard = ReadAheadBuffered();
}

TEST(DiscardInput, WithADiscardHookCallsItOnceAndReadsNothing) {
  // Dropping cannot wait, so a raised cancel does not keep it from the transport.
  for (int cancel : {0, 1}) {
    SCOPED_TRACE(cancel ? "cancel up" : "no cancel");
    ScriptedTransport t;
    BufferAReply(t);
    t.Arrive(Reply(0x30, 0x00));
    DiscardHook = &CountingDiscard;
    g_discards = 0;
    g_bufferedAtDiscard = -1;
    CancelFlag = cancel;
    DiscardInput();
    EXPECT_EQ(g_discards, 1);
    EXPECT_EQ(g_bufferedAtDiscard, 0) << "the buffer is emptied before the transport";
    EXPECT_EQ(ReadAheadBuffered(), 0);
    EXPECT_EQ(t.ReadCalls(), 1) << "no read beyond the one that filled the buffer";
    CancelFlag = 0;
    EXPECT_EQ(Receive().payload, (Bytes{0x30, 0x00})) << "the next receive starts on new bytes";
  }
}

TEST(DiscardInput, WithoutADiscardHookReadsUntilAReadBringsNothing) {
  struct Case {
    const char* name;
    std::function<void(ScriptedTransport&)> script;
    int cancel;
    int reads;  // after the one that filled the buffer
    bool spent;
  };
  const Case cases[] = {
      {"waiting bytes, then silence",
       [](ScriptedTransport& t) {
         t.Arrive(Bytes(5000, 1)).Arrive({2, 3});
       },
       0, 4, true},
      {"a read error stops it", [](ScriptedTransport& t) { t.Arrive({1}).ReadError().Arrive({2}); },
       0, 2, false},
      {"a line that never stops, at most 256 reads",
       [](ScriptedTransport& t) { t.Trickle(Bytes(300, 1)); }, 0, 256, false},
      {"nothing while a cancel is up", [](ScriptedTransport& t) { t.Arrive({1}); }, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport t;
    BufferAReply(t);
    c.script(t);
    CancelFlag = c.cancel;
    DiscardInput();
    EXPECT_EQ(ReadAheadBuffered(), 0);
    EXPECT_EQ(t.ReadCalls() - 1, c.reads);
    EXPECT_EQ(t.ScriptSpent(), c.spent);
  }
  ScriptedTransport t;
  BufferAReply(t);
  ReadHook = nullptr;
  DiscardInput();
  EXPECT_EQ(ReadAheadBuffered(), 0) << "no read hook";
}

}  // namespace
}  // namespace orlin::test
