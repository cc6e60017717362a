// The hooks with a second thread: bytes that arrive during a read, and a close that overtakes
// blocked or running calls.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "serial_port.h"
#include "pty_pair.h"

namespace orlin::test {
namespace {

constexpr double kPromptMs = 2000;

class SerialThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal";
    ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  }
  void TearDown() override { SerialClose(); }

  // Writes bytes to the master end delayMs after it is called, on a thread of its own.
  std::thread ArriveLater(Bytes bytes, int delayMs) {
    return std::thread([this, bytes, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      EXPECT_TRUE(pty_.Write(bytes));
    });
  }

  // Writes bytes to the master end on a thread of its own once thread `reader` waits in poll,
  // so that they arrive during the read's wait however the threads are scheduled.
  std::thread ArriveWhileWaiting(Bytes bytes, pid_t reader) {
    return std::thread([this, bytes, reader] {
      const std::string path = "/proc/self/task/" + std::to_string(reader) + "/syscall";
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool waiting = false;
      while (!waiting && std::chrono::steady_clock::now() < deadline) {
        std::ifstream state(path);
        long call = -1;
        waiting = (state >> call) && (call == SYS_poll || call == SYS_ppoll);
        if (!waiting) std::this_thread::yield();
      }
      EXPECT_TRUE(waiting) << "the read never waited";
      EXPECT_TRUE(pty_.Write(bytes));
    });
  }

  PtyPair pty_;
};

TEST_F(SerialThreadTest, ReadReturnsWithTheFirstBytesThatComeDuringItsWait) {
  // Fewer bytes than the read asks for come while it waits: it returns with them, not at its
  // bound (which is far longer than any loaded machine takes to hand bytes over).
  constexpr int kTimeoutMs = 60000;
  const std::pair<Bytes, int> cases[] = {{{0xA1, 0xB2}, 3}, {{0x5A}, 16384}};
  for (const auto& [bytes, maximum] : cases) {
    SCOPED_TRACE(maximum);
    Bytes buffer(static_cast<size_t>(maximum));
    const Clock::time_point start = Clock::now();
    std::thread peer = ArriveWhileWaiting(bytes, static_cast<pid_t>(::syscall(SYS_gettid)));
    const int n = SerialRead(buffer.data(), maximum, kTimeoutMs);
    const double elapsed = ElapsedMs(start);
    peer.join();
    ASSERT_EQ(n, static_cast<int>(bytes.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), bytes);
    EXPECT_LT(elapsed, kTimeoutMs / 2) << "the read waited for the rest of its maximum";
  }
}

TEST_F(SerialThreadTest, FullCountReturnsBeforeTheTimeout) {
  uint8_t buffer[3] = {};
  const Clock::time_point start = Clock::now();
  std::thread peer = ArriveLater({1, 2, 3}, 30);
  const int n = SerialRead(buffer, 3, 20000);
  const double elapsed = ElapsedMs(start);
  peer.join();
  EXPECT_EQ(n, 3);
  EXPECT_LT(elapsed, 10000);
}

TEST_F(SerialThreadTest, LargeWriteIsTakenWhole) {
  // Far more than the pseudo-terminal buffers: the write waits for the reader again and again.
  const Bytes data = Pattern(1 << 20, 3);
  std::future<Bytes> drained =
      std::async(std::launch::async, [this, &data] { return pty_.Read(data.size(), 60000); });
  EXPECT_EQ(SerialWrite(data.data(), static_cast<int>(data.size()), 100),
            static_cast<int>(data.size()));
  EXPECT_TRUE(drained.get() == data);
}

// Runs call on a thread of its own and tells its thread id.
struct BlockedCall {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::future<int> result;

  template <typename Call>
  explicit BlockedCall(Call call) {
    result = std::async(std::launch::async, [this, call] {
      tid.store(CurrentThreadId());
      const int n = call();
      done.store(true);
      return n;
    });
  }

  // Waits until the call has begun and sleeps in the kernel. Tests go on either way: a close
  // that comes before the call must fail it just the same.
  void WaitUntilBlocked() {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (tid.load() == 0 && Clock::now() < deadline) std::this_thread::yield();
    if (tid.load() != 0) WaitUntilSleeping(tid.load());
  }
};

TEST_F(SerialThreadTest, CloseDuringBlockedReadFailsTheRead) {
  BlockedCall reader([] {
    uint8_t buffer[16];
    return SerialRead(buffer, sizeof buffer, 60000);
  });
  reader.WaitUntilBlocked();
  const Clock::time_point start = Clock::now();
  SerialClose();
  EXPECT_TRUE(reader.done.load()) << "close returned while the read was still inside";
  EXPECT_EQ(reader.result.get(), -1);
  EXPECT_LT(ElapsedMs(start), 10000) << "the read waited for its time-out";
  EXPECT_FALSE(SerialIsOpen());
}

TEST_F(SerialThreadTest, CloseDuringBlockedWriteFailsTheWrite) {
  // Nobody reads the master end, so the write fills the buffers and blocks.
  const Bytes data = Pattern(1 << 20);
  BlockedCall writer(
      [&data] { return SerialWrite(data.data(), static_cast<int>(data.size()), 100); });
  writer.WaitUntilBlocked();
  SerialClose();
  EXPECT_TRUE(writer.done.load()) << "close returned while the write was still inside";
  EXPECT_EQ(writer.result.get(), -1);
}

TEST_F(SerialThreadTest, ReadOvertakenByCloseLeavesReusedDescriptorAlone) {
  const int portFd = g_hComm.load();
  BlockedCall reader([] {
    uint8_t buffer[16];
    return SerialRead(buffer, sizeof buffer, 60000);
  });
  reader.WaitUntilBlocked();
  SerialClose();
  // The lowest free number is likely the port's old one; put a byte behind it.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "X", 1), 1);
  EXPECT_EQ(reader.result.get(), -1);
  for (int fd : pipeEnds) {
    int waiting = -1;
    if (fd == pipeEnds[0]) {
      ASSERT_EQ(ioctl(fd, FIONREAD, &waiting), 0);
      EXPECT_EQ(waiting, 1) << "the byte behind fd " << fd << " (port was " << portFd
                            << ") was taken";
    }
    close(fd);
  }
}

TEST_F(SerialThreadTest, OpenAndCloseWhileOtherThreadsUseTheHooks) {
  std::atomic<bool> stop{false};
  std::atomic<int> badResults{0};
  auto worker = [&](bool reads) {
    uint8_t buffer[32] = {};
    while (!stop.load()) {
      const int n =
          reads ? SerialRead(buffer, sizeof buffer, 5) : SerialWrite(buffer, sizeof buffer, 100);
      if (n < -1 || n > static_cast<int>(sizeof buffer)) badResults.fetch_add(1);
      if (n < 0) std::this_thread::yield();
    }
  };
  // Someone drains the master so writes keep moving.
  std::thread drain([&] {
    while (!stop.load()) pty_.Read(4096, 5);
  });
  std::thread reader(worker, true);
  std::thread writer(worker, false);
  for (int round = 0; round < 25; ++round) {
    SerialClose();
    ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate))
        << "round " << round << ": " << SerialLastError();
    ASSERT_TRUE(pty_.Write(Pattern(64, static_cast<uint8_t>(round))));
  }
  SerialClose();
  stop.store(true);
  reader.join();
  writer.join();
  drain.join();
  EXPECT_EQ(badResults.load(), 0);
}

}  // namespace
}  // namespace orlin::test
