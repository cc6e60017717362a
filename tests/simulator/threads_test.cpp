// The simulator while several threads use it: the console's RESET against a worker's running
// enrollment (RESET waits for the worker's exchange to end), callers reading and changing the
// module while it serves, and stopping it while the host waits. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands.h"
#include "line_collector.h"
#include "serial_port.h"
#include "sim_link.h"

namespace orlin::test {
namespace {

using ThreadsTest = SimLinkTest;

// The console's RESET, pressed while a worker's exchange (BusyFlag up, outside the console's
// operations) is on the link.
class ResetTest : public ThreadsTest {
 protected:
  ops::Outcome Reset() {
    log.Clear();
    return ops::Reset(log);
  }
  ops::LineCollector log;
};

TEST_F(ResetTest, ResetBreaksOffAWorkersSingleShotEnrollment) {
  Module().SetTiming(30000, 40);
  std::atomic<int> outcome{1};
  std::thread worker([&] {
    BusyFlag = 1;
    outcome = RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 60, nullptr, nullptr);
    BusyFlag = 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return Module().Busy(); }, 10000));
  const ops::Outcome reset = Reset();
  worker.join();
  EXPECT_EQ(outcome.load(), SDK_ERR_TIMEOUT);
  EXPECT_EQ(reset.code, 0);
  EXPECT_EQ(log.Lines(), std::vector<std::wstring>{L"OK"});
  EXPECT_FALSE(Module().Busy());
  EXPECT_TRUE(Module().Users().empty());
  EXPECT_EQ(Status().data, Bytes{0x00});
}

TEST_F(ResetTest, AFiveDirectionRunStartsAfreshAfterAReset) {
  std::atomic<int> outcome{1};
  Module().SetTiming(30000, 40);
  std::thread worker([&] {
    BusyFlag = 1;
    outcome = RunEnroll(CMD_ENROLL, false, "Bob", 60, nullptr, nullptr);
    BusyFlag = 0;
    EnrollDirection = 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return Module().Busy(); }, 10000));
  ASSERT_EQ(Reset().code, 0);
  worker.join();
  EXPECT_EQ(outcome.load(), SDK_ERR_TIMEOUT);

  Module().SetTiming(40, 40);
  uint16_t id = 0;
  uint8_t mask = 0;
  ASSERT_EQ(RunEnroll(CMD_ENROLL, false, "Bob", 5, &id, &mask), 0);
  EXPECT_EQ(mask, 0x1F);
  EXPECT_EQ(Module().Users().size(), 1u);
}

TEST_F(ThreadsTest, CallersUseTheModuleWhileItServes) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    while (!done) {
      Module().Users();
      Module().Busy();
      Module().ReceivedFrames();
      Module().SnapshotJpeg();
      Module().SetDuplicatesAllowed(true);
      Module().SetFaceStates({1, 0});
      Module().SetDataFrameSize(2000);
      Module().SetFaults({});
    }
  });
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(Status().Code(), 0);
    EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 5, nullptr, nullptr), 0);
    EXPECT_EQ(Ask(CMD_GET_ALL_USER_ID, {0x00}, 2048, 1100).Code(), 0);
  }
  Bytes image;
  EXPECT_EQ(FetchSnapshot(image), 0);
  done = true;
  caller.join();
  EXPECT_EQ(image, Module().SnapshotJpeg());
  EXPECT_EQ(Module().Users().size(), 5u);
}

TEST_F(ThreadsTest, StoppingWhileTheHostWaitsEndsBothPromptly) {
  Module().SetTiming(30000, 40);
  std::atomic<int> outcome{1};
  std::thread worker(
      [&] { outcome = RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 60, nullptr, nullptr); });
  ASSERT_TRUE(WaitUntil([&] { return Module().Busy(); }, 10000));
  Simulator().Stop();
  // The pty is gone: the host's read fails instead of waiting for the minute.
  worker.join();
  EXPECT_EQ(outcome.load(), SDK_ERR_IO);
  EXPECT_FALSE(Simulator().Serving());
}

TEST_F(ThreadsTest, WaitForFramesWakesWhenTheyArrive) {
  std::atomic<bool> seen{false};
  std::thread waiter([&] { seen = Module().WaitForFrames(3, 10000); });
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Status().Code(), 0);
  waiter.join();
  EXPECT_TRUE(seen.load());
  EXPECT_FALSE(Module().WaitForFrames(4, 50));
}

}  // namespace
}  // namespace orlin::test
