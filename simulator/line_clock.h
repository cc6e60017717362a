// The time an 8N1 line at a baud rate needs for the bytes given to it: ten bits a byte, one
// byte after another. A line that has fallen idle starts again at the time it is given bytes.
// Not thread-safe: one direction of one served line owns it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orlin::sim {

class LineClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes count bytes handed to the line at now; returns when the last of them is through.
  // A baud rate of 0 or less carries them at once.
  Clock::time_point Carry(size_t count, Clock::time_point now, int baud) {
    if (baud <= 0) return now;
    if (baud != baud_ || now >= FreeAt()) {
      base_ = std::max(now, FreeAt());  // a new rate counts from where the old one ended
      bytes_ = 0;
      baud_ = baud;
    }
    bytes_ += count;
    if (bytes_ > kFoldBytes) {  // keeps the product in ByteTimes far from overflowing
      base_ += ByteTimes(kFoldBytes);
      bytes_ -= kFoldBytes;
    }
    return FreeAt();
  }
  // When everything carried so far is through.
  Clock::time_point FreeAt() const { return baud_ <= 0 ? base_ : base_ + ByteTimes(bytes_); }
  // When no more than count bytes are left on their way.
  Clock::time_point FreeAtLeaving(size_t count) const {
    return bytes_ <= count ? base_ : base_ + ByteTimes(bytes_ - count);
  }

 private:
  static constexpr uint64_t kFoldBytes = uint64_t{1} << 24;

  // Counted from a base, so rounding does not add up over long runs.
  std::chrono::nanoseconds ByteTimes(uint64_t bytes) const {
    return std::chrono::nanoseconds(
        static_cast<int64_t>(bytes * 10'000'000'000ULL / static_cast<uint64_t>(baud_)));
  }

  Clock::time_point base_{};
  uint64_t bytes_ = 0;
  int baud_ = 0;
};

}  // namespace orlin::sim
