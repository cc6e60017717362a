// The hook contracts on one thread: bytes already waiting, silence, and the arguments refused.
#include <sys/ioctl.h>

#include <climits>

#include <gtest/gtest.h>

#include "serial_port.h"
#include "pty_pair.h"

namespace orlin::test {
namespace {

// Far above anything a loaded machine needs for a call that returns at once, far below the
// time-outs that such calls are given, so "at once" and "after the time-out" cannot be mixed up.
constexpr double kPromptMs = 2000;
constexpr int kLongTimeoutMs = 10000;

class SerialReadWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal";
    ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  }
  void TearDown() override { SerialClose(); }

  // Returns once the bytes are queued on the port's side, so a read that follows finds them all
  // instead of racing their delivery. A failed ASSERT here leaves only this helper; the calling
  // test goes on.
  void Arrive(const Bytes& bytes) {
    ASSERT_TRUE(pty_.Write(bytes));
    ASSERT_TRUE(WaitUntilWaiting(g_hComm.load(), static_cast<int>(bytes.size())));
  }

  PtyPair pty_;
};

// The reads must add up to the five bytes the test sends. With a maximum of 3 the first read
// returns 3 and the second the remaining 2, without waiting for a third.
struct WaitingCase {
  int maximum;
  std::vector<int> reads;  // the result of each read in turn
};

class SerialWaitingBytesTest : public SerialReadWriteTest,
                               public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(SerialWaitingBytesTest, ReturnedAtOnceAndCappedAtMaximum) {
  const Bytes sent = {0x10, 0x21, 0x32, 0x43, 0x54};
  Arrive(sent);
  Bytes received;
  for (int expected : GetParam().reads) {
    // Holds the largest maximum in the cases, 64; a case with a larger one needs a larger buffer.
    uint8_t buffer[64] = {};
    const Clock::time_point start = Clock::now();
    const int n = SerialRead(buffer, GetParam().maximum, kLongTimeoutMs);
    EXPECT_LT(ElapsedMs(start), kPromptMs);
    // Must stop the test here: with n at -1 the insert below would be given a range that ends
    // before it begins.
    ASSERT_EQ(n, expected);
    received.insert(received.end(), buffer, buffer + n);
  }
  EXPECT_EQ(received, sent);
}

INSTANTIATE_TEST_SUITE_P(Maxima, SerialWaitingBytesTest,
                         ::testing::Values(WaitingCase{1, {1, 1, 1, 1, 1}}, WaitingCase{3, {3, 2}},
                                           WaitingCase{5, {5}}, WaitingCase{64, {5}}),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) {
                           return "AtMost" + std::to_string(info.param.maximum);
                         });

// "Ms250", "MsMinus1": a test name of letters and digits only.
std::string TimeoutName(const ::testing::TestParamInfo<int>& info) {
  // Widened before the sign is changed, because -INT_MIN overflows an int. INT_MIN becomes
  // "MsMinus2147483648".
  const long long ms = info.param;
  return ms < 0 ? "MsMinus" + std::to_string(-ms) : "Ms" + std::to_string(ms);
}

class SerialSilenceTest : public SerialReadWriteTest, public ::testing::WithParamInterface<int> {};

TEST_P(SerialSilenceTest, ReturnsZeroAfterTheTimeout) {
  const int timeoutMs = GetParam();
  uint8_t buffer[4];
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(SerialRead(buffer, sizeof buffer, timeoutMs), 0);
  const double elapsed = ElapsedMs(start);
  // The lower bound has no tolerance, so a read that gives up early fails. For 250 ms the accepted
  // range is 250 up to, but not including, 2250 ms.
  EXPECT_GE(elapsed, timeoutMs);
  EXPECT_LT(elapsed, timeoutMs + kPromptMs);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, SerialSilenceTest, ::testing::Values(100, 250), TimeoutName);

class SerialNonPositiveTimeoutTest : public SerialReadWriteTest,
                                     public ::testing::WithParamInterface<int> {};

// Zero and negative time-outs count as 1 ms: the read neither returns without waiting nor waits
// for ever, as poll does when given a negative time-out.
TEST_P(SerialNonPositiveTimeoutTest, WaitsOneMillisecond) {
  uint8_t buffer[4];
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(SerialRead(buffer, sizeof buffer, GetParam()), 0);
  const double elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 1.0);
  EXPECT_LT(elapsed, kPromptMs);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, SerialNonPositiveTimeoutTest, ::testing::Values(0, -1, INT_MIN),
                         TimeoutName);

TEST_F(SerialReadWriteTest, WriteDeliversEveryByte) {
  // Nothing reads the master end until SerialWrite has returned, so the data must fit in the
  // pseudo-terminal's buffers. A much larger block would leave the write waiting on this one
  // thread.
  const Bytes data = Pattern(3000);
  EXPECT_EQ(SerialWrite(data.data(), static_cast<int>(data.size()), 100),
            static_cast<int>(data.size()));
  EXPECT_EQ(pty_.Read(data.size(), kLongTimeoutMs), data);
}

TEST_F(SerialReadWriteTest, BytesPassUnchanged) {
  // Every byte value, the ones a cooked terminal would act on included (CR, ^C, ^S, ^Q, DEL).
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  ASSERT_EQ(SerialWrite(all.data(), 256, 100), 256);
  EXPECT_EQ(pty_.Read(256, kLongTimeoutMs), all);

  Arrive(all);
  Bytes received(256);
  int got = 0;
  // A read may return fewer bytes than it was asked for, so the pieces are added up and each call
  // asks only for the space left. The ASSERT ends the loop on a time-out or failure, which would
  // otherwise never reach 256.
  while (got < 256) {
    const int n = SerialRead(received.data() + got, 256 - got, kLongTimeoutMs);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(received, all);
}

TEST_F(SerialReadWriteTest, RefusedArguments) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(SerialWrite(buffer, 0, 100), -1);
  EXPECT_EQ(SerialWrite(buffer, -3, 100), -1);
  EXPECT_EQ(SerialWrite(nullptr, 4, 100), -1);
  EXPECT_EQ(SerialRead(buffer, 0, 100), -1);
  EXPECT_EQ(SerialRead(buffer, -1, 100), -1);
  EXPECT_EQ(SerialRead(nullptr, 4, 100), -1);
  // Return values alone would not show a write that sent bytes and then reported failure, so the
  // master end is checked too.
  EXPECT_TRUE(pty_.Read(1, 50).empty()) << "a refused write sent something";
}

TEST_F(SerialReadWriteTest, DiscardDropsWhatIsWaitingAndKeepsWhatComesAfter) {
  Arrive(Pattern(3000, 1));
  SerialDiscardInput();
  // Starts at -1 so that the expected 0 can only have come from the ioctl.
  int waiting = -1;
  ASSERT_EQ(ioctl(g_hComm.load(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  const Bytes later = {0x5A, 0x6B};
  Arrive(later);
  uint8_t buffer[64] = {};
  ASSERT_EQ(SerialRead(buffer, sizeof buffer, kLongTimeoutMs), 2);
  EXPECT_EQ(Bytes(buffer, buffer + 2), later);
}

// Both hooks answer -1, which keeps a closed port distinct from a read that returns 0 after
// silence.
TEST_F(SerialReadWriteTest, ClosedPortFailsBothHooks) {
  SerialClose();
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(SerialWrite(buffer, 4, 100), -1);
  EXPECT_EQ(SerialRead(buffer, 4, 100), -1);
}

TEST_F(SerialReadWriteTest, HangUpFailsTheRead) {
  // Closing the master end hangs up the slave. The read must report that promptly as -1, not wait
  // out its ten seconds and return 0 as it does for silence.
  pty_.CloseMaster();
  uint8_t buffer[4];
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(SerialRead(buffer, sizeof buffer, kLongTimeoutMs), -1);
  EXPECT_LT(ElapsedMs(start), kPromptMs);
  EXPECT_EQ(SerialWrite(buffer, 4, 100), -1);
  EXPECT_TRUE(SerialIsOpen()) << "a failing line stays open until closed";
}

}  // namespace
}  // namespace orlin::test
