// The frame link over the serial hooks on a pseudo-terminal, with a small peer on the master
// end in place of the module.
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "frame_codec.h"
#include "protocol.h"
#include "read_ahead.h"
#include "serial_link_hooks.h"
#include "serial_port.h"
#include "pty_pair.h"

namespace orlin::test {
namespace {

Bytes EncodedFrame(uint8_t messageId, const Bytes& payload) {
  Bytes frame(payload.size() + kFrameOverhead);
  EncodeFrame(messageId, payload.data(), static_cast<uint16_t>(payload.size()), frame.data());
  return frame;
}

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal";
    ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
    OpenLink(SerialLinkHooks());
  }
  void TearDown() override {
    SerialClose();
    CloseLink();
  }

  PtyPair pty_;
};

TEST_F(SerialLinkTest, StatusTransaction) {
  // The peer waits for the request, checks it byte for byte and answers.
  std::future<Bytes> request = std::async(std::launch::async, [this] {
    Bytes got = pty_.Read(6, 10000);
    EXPECT_TRUE(pty_.Write(EncodedFrame(MSG_REPLY, {CMD_GET_STATUS, 0x00, 0x02, 0x07})));
    return got;
  });
  uint8_t result = 0xFF;
  uint8_t reply[4] = {};
  uint16_t length = sizeof reply;
  EXPECT_EQ(Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 300), 0);
  EXPECT_EQ(request.get(), (Bytes{0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11}));
  EXPECT_EQ(result, 0);
  ASSERT_EQ(length, 2);
  EXPECT_EQ(reply[0], 0x02);
  EXPECT_EQ(reply[1], 0x07);
}

TEST_F(SerialLinkTest, DataFramesAfterNoiseArriveWhole) {
  const Bytes first = Pattern(4096, 1);
  const Bytes second = Pattern(4096, 2);
  std::thread peer([&] {
    Bytes stream = {0x01, 0xEF, 0x00, 0xEF};  // noise and a false start before the frames
    for (const Bytes* payload : {&first, &second}) {
      const Bytes frame = EncodedFrame(MSG_DATA, *payload);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(pty_.Write(stream));
  });
  for (const Bytes* expected : {&first, &second}) {
    Bytes buffer(4096);
    uint8_t type = 0xFF;
    uint16_t length = 4096;
    ASSERT_EQ(ReceiveFrame(type, buffer.data(), length, 5000), 0);
    EXPECT_EQ(type, MSG_DATA);
    EXPECT_EQ(length, 4096);
    EXPECT_TRUE(buffer == *expected);
  }
  peer.join();
}

TEST_F(SerialLinkTest, LargestFrameGoesOutIntact) {
  const Bytes payload = Pattern(65535, 9);
  std::future<Bytes> received = std::async(std::launch::async, [this, &payload] {
    return pty_.Read(payload.size() + kFrameOverhead, 60000);
  });
  EXPECT_EQ(SendFrame(CMD_TEMPLATE_DOWNLOAD, payload.data(), 65535, 5000), 0);
  EXPECT_TRUE(received.get() == EncodedFrame(CMD_TEMPLATE_DOWNLOAD, payload));
}

TEST_F(SerialLinkTest, SilentLineTimesOutAfterItsSlices) {
  // Three empty 100 ms slices for 300 ms: each read waits out its slice.
  uint8_t type = 0;
  uint8_t buffer[4];
  uint16_t length = sizeof buffer;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(ReceiveFrame(type, buffer, length, 300), SDK_ERR_TIMEOUT);
  const double elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 300 + 5000);
}

TEST_F(SerialLinkTest, ClosedPortFailsTheExchange) {
  SerialClose();
  uint8_t type = 0;
  uint8_t buffer[4];
  uint16_t length = sizeof buffer;
  EXPECT_EQ(SendFrame(CMD_GET_STATUS, nullptr, 0, 300), SDK_ERR_IO);
  EXPECT_EQ(ReceiveFrame(type, buffer, length, 300), SDK_ERR_IO);
}

TEST_F(SerialLinkTest, CloseDuringReceiveEndsItWithIoError) {
  std::promise<void> started;
  std::future<int> receive = std::async(std::launch::async, [&started] {
    uint8_t type = 0;
    uint8_t buffer[16];
    uint16_t length = sizeof buffer;
    started.set_value();
    return ReceiveFrame(type, buffer, length, 60000);
  });
  started.get_future().wait();
  SerialClose();
  EXPECT_EQ(receive.get(), SDK_ERR_IO);
}

TEST_F(SerialLinkTest, CancelEndsAReceiveThatWaitsOnASilentLine) {
  const uint32_t cancelledBefore = ReceivesCancelled.load();
  std::atomic<pid_t> tid{0};
  std::future<int> receive = std::async(std::launch::async, [&tid] {
    tid.store(CurrentThreadId());
    uint8_t type = 0;
    uint8_t buffer[16];
    uint16_t length = sizeof buffer;
    return ReceiveFrame(type, buffer, length, 60000);
  });
  while (tid.load() == 0) std::this_thread::yield();
  WaitUntilSleeping(tid.load());  // in a read's wait for its first byte
  const Clock::time_point start = Clock::now();
  CancelFlag = 1;
  const int rc = receive.get();
  CancelFlag = 0;
  EXPECT_EQ(rc, SDK_ERR_TIMEOUT);
  EXPECT_LT(ElapsedMs(start), 30000) << "the receive waited for its time-out";
  EXPECT_EQ(ReceivesCancelled.load(), cancelledBefore + 1);
}

// A read hook that always brings the header of a 3-byte data frame and its first payload byte.
int HeaderRead(uint8_t* buffer, int maximum, int) {
  const uint8_t bytes[] = {0xEF, 0xAA, MSG_DATA, 0x00, 0x03, 0x01};
  const int n = std::min<int>(maximum, sizeof bytes);
  std::copy(bytes, bytes + n, buffer);
  return n;
}

// Leaves one byte in the read-ahead buffer: a frame too long for the capacity is refused after
// its header, and the byte read with the header waits there.
void BufferOneByte() {
  ReadHook.store(HeaderRead);
  uint8_t type = 0;
  uint8_t buffer[2];
  uint16_t length = sizeof buffer;
  ASSERT_EQ(ReceiveFrame(type, buffer, length, 300), SDK_ERR_FRAME);
  ASSERT_EQ(ReadAheadBuffered(), 1);
  ReadHook.store(SerialRead);
}

TEST_F(SerialLinkTest, CloseAndOpenEmptyTheReadAheadBuffer) {
  BufferOneByte();
  SerialClose();
  EXPECT_EQ(ReadAheadBuffered(), 0) << "close";
  BufferOneByte();
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  EXPECT_EQ(ReadAheadBuffered(), 0) << "open";
}

std::atomic<int> g_reads{0};
int CountedRead(uint8_t* buffer, int maximum, int timeoutMs) {
  g_reads.fetch_add(1);
  return SerialRead(buffer, maximum, timeoutMs);
}

TEST_F(SerialLinkTest, DiscardInputDropsWhatWaitsWithoutAReadAndTheNextFrameComesWhole) {
  OpenLink({&SerialWrite, &CountedRead, nullptr, &SerialDiscardInput});
  // A late reply and the start of a data frame, as a broken-off transfer leaves them.
  Bytes stale = EncodedFrame(MSG_REPLY, {CMD_GET_STATUS, 0x00, 0x00, 0x00});
  const Bytes cut = EncodedFrame(MSG_DATA, Pattern(4000, 5));
  stale.insert(stale.end(), cut.begin(), cut.begin() + 100);
  ASSERT_TRUE(pty_.Write(stale));
  ASSERT_TRUE(WaitUntilWaiting(g_hComm.load(), static_cast<int>(stale.size())));
  g_reads = 0;
  DiscardInput();
  EXPECT_EQ(g_reads.load(), 0);
  int waiting = -1;
  ASSERT_EQ(ioctl(g_hComm.load(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);

  const Bytes payload = Pattern(4000, 6);
  ASSERT_TRUE(pty_.Write(EncodedFrame(MSG_DATA, payload)));
  Bytes buffer(4096);
  uint8_t type = 0xFF;
  uint16_t length = 4096;
  ASSERT_EQ(ReceiveFrame(type, buffer.data(), length, 5000), 0);
  EXPECT_EQ(type, MSG_DATA);
  ASSERT_EQ(length, payload.size());
  buffer.resize(length);
  EXPECT_TRUE(buffer == payload);
}

}  // namespace
}  // namespace orlin::test
