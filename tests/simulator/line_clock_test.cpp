#include "line_clock.h"

#include <gtest/gtest.h>

namespace orlin::sim {
namespace {

using Clock = LineClock::Clock;
using std::chrono::nanoseconds;

const Clock::time_point kT0 = Clock::time_point{} + std::chrono::seconds(100);

TEST(LineClock, BytesFollowOneAnotherAtTenBitsEach) {
  LineClock clock;
  // 10 bytes at 10000 baud: 10 ms; given while busy, they queue behind.
  EXPECT_EQ(clock.Carry(10, kT0, 10000), kT0 + std::chrono::milliseconds(10));
  EXPECT_EQ(clock.Carry(5, kT0 + std::chrono::milliseconds(1), 10000),
            kT0 + std::chrono::milliseconds(15));
  EXPECT_EQ(clock.FreeAtLeaving(5), kT0 + std::chrono::milliseconds(10));
  EXPECT_EQ(clock.FreeAtLeaving(100), kT0);
}

TEST(LineClock, AnIdleLineStartsAgainWhenGivenBytes) {
  LineClock clock;
  clock.Carry(10, kT0, 10000);
  const Clock::time_point later = kT0 + std::chrono::seconds(1);
  EXPECT_EQ(clock.Carry(1, later, 10000), later + std::chrono::milliseconds(1));
}

TEST(LineClock, RoundingDoesNotAddUp) {
  LineClock clock;
  // At 921600 baud a byte takes 10850.69 ns; a million of them take 10.85069 s, not 10.85 s.
  Clock::time_point end{};
  for (int i = 0; i < 1'000'000; ++i) end = clock.Carry(1, kT0, 921600);
  EXPECT_EQ(end, kT0 + nanoseconds(10'850'694'444));
}

TEST(LineClock, ANewRateCountsFromWhereTheOldOneEnded) {
  LineClock clock;
  clock.Carry(10, kT0, 10000);  // through at +10 ms
  EXPECT_EQ(clock.Carry(10, kT0, 100000), kT0 + std::chrono::milliseconds(11));
  EXPECT_EQ(clock.Carry(10, kT0, 0), kT0);  // unpaced: at once
}

TEST(LineClock, LongRunsStayExact) {
  LineClock clock;
  // Past the point where the count is folded into the base.
  const Clock::time_point end = clock.Carry(uint64_t{40} << 20, kT0, 1'000'000);
  EXPECT_EQ(end, kT0 + nanoseconds((uint64_t{40} << 20) * 10'000));
}

}  // namespace
}  // namespace orlin::sim
