// The pace of the simulated module's output, on its own clock: Flush is called at chosen
// times and the bytes that reached the host's end of a pipe are counted against the byte
// times of an 8N1 line. No time passes for real, so the checks are exact on any machine.
#include "line_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "codes.h"
#include "frame_codec.h"
#include "module_state.h"

namespace orlin::sim {
namespace {

using Clock = LineWriter::Clock;
using std::chrono::microseconds;

// 100000 baud: a byte every 100 us, slices of 10 bytes (1 ms).
constexpr int kBaud = 100000;
constexpr microseconds kByteTime{100};
const Clock::time_point kT0 = Clock::time_point{} + std::chrono::seconds(1000);

SimOptions Paced() {
  SimOptions options;
  options.baud = kBaud;
  return options;
}

class LineWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0);
    writer_.emplace(fds_[1], LineKind::kDevice, state_);
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }

  // A data frame whose wire form is size bytes long.
  void Queue(size_t size) {
    writer_->SendFrame(MSG_DATA, std::vector<uint8_t>(size - kFrameOverhead, 0x5A));
  }
  // Flushes at now and counts what the host's end has received since the start.
  uint64_t FlushAt(Clock::time_point now) {
    EXPECT_EQ(writer_->Flush(now), LineWriter::FlushEnd::kWritten);
    uint8_t buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) received_ += static_cast<uint64_t>(n);
    return received_;
  }
  // The bytes a line that started at start has carried in full by now.
  static uint64_t Due(Clock::time_point start, Clock::time_point now) {
    return now < start ? 0 : static_cast<uint64_t>((now - start) / kByteTime);
  }

  int fds_[2] = {-1, -1};
  ModuleState state_{Paced()};
  std::optional<LineWriter> writer_;
  uint64_t received_ = 0;
};

TEST_F(LineWriterTest, SlicesAreAMillisecondOfTheLine) {
  EXPECT_EQ(LineWriter::SliceBytes(100000), 10u);
  EXPECT_EQ(LineWriter::SliceBytes(921600), 92u);
  EXPECT_EQ(LineWriter::SliceBytes(9600), 1u);  // never less than a byte
}

// Flushed whenever it asks, the writer gives the host every byte no earlier than the line
// carries it, at most a slice later, and the frame's last byte exactly on time.
TEST_F(LineWriterTest, NeverAheadOfTheLineAndAtMostASliceBehind) {
  constexpr uint64_t kFrame = 1006;
  Queue(kFrame);
  Clock::time_point now = kT0;
  int flushes = 0;
  for (;;) {
    const uint64_t got = FlushAt(now);
    const uint64_t due = std::min(kFrame, Due(kT0, now));
    ASSERT_LE(got, due) << "ahead of the line at +" << (now - kT0) / kByteTime << " byte times";
    ASSERT_GE(got + LineWriter::SliceBytes(kBaud), due + 1) << "more than a slice behind";
    if (!writer_->Wake()) break;
    ASSERT_GT(*writer_->Wake(), now);
    now = *writer_->Wake();
    ASSERT_LT(++flushes, 1000);
  }
  EXPECT_EQ(received_, kFrame);
  EXPECT_EQ(now, kT0 + kFrame * kByteTime);                 // the last byte, on the dot
  EXPECT_EQ(flushes, static_cast<int>((kFrame + 9) / 10));  // one wake-up per slice
}

// A late Flush (a loaded machine) delays only what it writes: the bytes after it keep their
// times, so lateness does not add up into a slower line.
TEST_F(LineWriterTest, LateFlushesDoNotSlowTheLine) {
  constexpr uint64_t kFrame = 2006;
  Queue(kFrame);
  FlushAt(kT0);
  Clock::time_point now = kT0;
  // Every look 3.7 ms after the wake-up asked for: far behind, again and again.
  while (writer_->Wake()) {
    now = *writer_->Wake() + microseconds(3700);
    const uint64_t got = FlushAt(now);
    const uint64_t due = Due(kT0, now);
    ASSERT_LE(got, std::min(kFrame, due));
    // Caught up with the line at each look: every slice that is through has gone.
    ASSERT_EQ(got, due >= kFrame ? kFrame : due / 10 * 10);
  }
  EXPECT_EQ(received_, kFrame);
  // The last byte left at the first look after its time, not 3.7 ms per slice later.
  EXPECT_LE(now, kT0 + kFrame * kByteTime + microseconds(3700));
}

// Frames queued while others are on their way follow them without a gap; a frame queued on
// an idle line starts when it is queued.
TEST_F(LineWriterTest, QueuedFramesFollowWithoutAGapAndAnIdleLineStartsAgain) {
  Queue(56);
  FlushAt(kT0);
  // Queued 2 ms in, while the first frame has 3.6 ms to go: it follows at +5.6 ms.
  const Clock::time_point second = kT0 + std::chrono::milliseconds(2);
  FlushAt(second);
  Queue(100);
  Clock::time_point now = second;
  for (int i = 0; i < 100 && writer_->Wake(); ++i) {
    now = *writer_->Wake();
    ASSERT_LE(FlushAt(now), Due(kT0, now));
  }
  EXPECT_EQ(received_, 156u);
  EXPECT_EQ(now, kT0 + 156 * kByteTime);

  // Idle for a second, then a frame: counted from its own queueing, not from the old schedule.
  const Clock::time_point later = now + std::chrono::seconds(1);
  Queue(20);
  EXPECT_EQ(FlushAt(later), 156u);
  ASSERT_TRUE(writer_->Wake());
  EXPECT_EQ(*writer_->Wake(), later + 10 * kByteTime);
  while (writer_->Wake()) {
    now = *writer_->Wake();
    FlushAt(now);
  }
  EXPECT_EQ(received_, 176u);
  EXPECT_EQ(now, later + 20 * kByteTime);
}

// Without a baud rate the frame goes out at once.
TEST_F(LineWriterTest, AnUnpacedLineWritesAtOnce) {
  state_.options.baud = 0;
  Queue(3000);
  EXPECT_EQ(FlushAt(kT0), 3000u);
  EXPECT_FALSE(writer_->Wake());
}

}  // namespace
}  // namespace orlin::sim
