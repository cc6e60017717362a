// The line watch over a pseudo-terminal: a hang-up of the master end is reported once, a stop
// or a close ends the watch silently, and while nothing happens its thread waits with no
// time-out.
#include "line_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "pty_pair.h"
#include "serial_port.h"

namespace orlin::test {
namespace {

using orlin::serial::LineWatch;

// The port's descriptor, the port's close wake-up and the watch's stop pipe.
constexpr int kWatchedDescriptors = 3;

// Counts the callback's calls and lets the test wait for the first.
struct LostCalls {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  std::function<void()> Callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex);
      ++count;
      changed.notify_all();
    };
  }
  bool WaitForOne() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return count > 0; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
};

class LineWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal";
    ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  }
  void TearDown() override {
    watch_.Stop();
    SerialClose();
  }

  PtyPair pty_;
  LostCalls lost_;
  LineWatch watch_;
};

TEST_F(LineWatchTest, HangUpCallsBackOnce) {
  ASSERT_TRUE(watch_.Start(lost_.Callback()));
  ASSERT_NE(WaitForEndlessPoll(kWatchedDescriptors), 0);
  pty_.CloseMaster();
  ASSERT_TRUE(lost_.WaitForOne());
  watch_.Stop();
  EXPECT_EQ(lost_.Count(), 1);
  EXPECT_TRUE(SerialLineLost());
}

TEST_F(LineWatchTest, HangUpBeforeTheWatchStillCallsBack) {
  pty_.CloseMaster();
  ASSERT_TRUE(watch_.Start(lost_.Callback()));
  ASSERT_TRUE(lost_.WaitForOne());
  watch_.Stop();
  EXPECT_EQ(lost_.Count(), 1);
}

TEST_F(LineWatchTest, IdleWatchWaitsWithoutTimeOut) {
  ASSERT_TRUE(watch_.Start(lost_.Callback()));
  // Blocked in poll with no time-out: only an event can wake the thread.
  EXPECT_NE(WaitForEndlessPoll(kWatchedDescriptors), 0);
  // Traffic on the line is no loss, and the watch leaves the bytes to the reads.
  ASSERT_TRUE(pty_.Write({1, 2, 3}));
  uint8_t got[3] = {};
  EXPECT_EQ(SerialRead(got, 3, 5000), 3);
  const uint8_t reply[2] = {4, 5};
  EXPECT_EQ(SerialWrite(reply, 2, 100), 2);
  EXPECT_EQ(pty_.Read(2, 5000), (Bytes{4, 5}));
  EXPECT_NE(WaitForEndlessPoll(kWatchedDescriptors), 0);
  watch_.Stop();
  EXPECT_EQ(lost_.Count(), 0);
}

TEST_F(LineWatchTest, StopWithoutHangUpCallsNothing) {
  ASSERT_TRUE(watch_.Start(lost_.Callback()));
  ASSERT_NE(WaitForEndlessPoll(kWatchedDescriptors), 0);
  watch_.Stop();
  watch_.Stop();  // twice is harmless
  pty_.CloseMaster();
  EXPECT_EQ(lost_.Count(), 0);
}

TEST_F(LineWatchTest, CloseEndsTheWatchAndFreesThePort) {
  ASSERT_TRUE(watch_.Start(lost_.Callback()));
  ASSERT_NE(WaitForEndlessPoll(kWatchedDescriptors), 0);
  SerialClose();  // returns although the watch is waiting
  // The port's lock went with the close: the port opens again.
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  pty_.CloseMaster();
  watch_.Stop();
  EXPECT_EQ(lost_.Count(), 0);
}

TEST_F(LineWatchTest, RestartWatchesTheNewPort) {
  ASSERT_TRUE(watch_.Start(lost_.Callback()));
  SerialClose();
  EXPECT_FALSE(watch_.Start(lost_.Callback()));  // nothing open
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  ASSERT_TRUE(watch_.Start(lost_.Callback()));
  pty_.CloseMaster();
  ASSERT_TRUE(lost_.WaitForOne());
  watch_.Stop();
  EXPECT_EQ(lost_.Count(), 1);
}

}  // namespace
}  // namespace orlin::test
