// The simulated module's frames on their way to the host: the fault framing (stray bytes, a
// wrong check byte every Nth frame, frames split into delayed pieces), the pacing of an 8N1
// line at the set baud rate, and the fault that closes the line after N bytes.
//
// Frames are queued by SendFrame and written by Flush as far as the pacing, the host's reading
// and the faults allow; Wake says when Flush has more to do.
//
// Pacing: the line clock gives every byte the time its last bit is through, counted from when
// its frame was handed over (the Flush after SendFrame) or from the bytes before it; a byte is
// written to the host only once that time has come, in slices of about kSliceMs of line time,
// so the host never gets a byte early and a late Flush only makes its slice late, not the
// bytes after it.
// Not thread-safe: the serving thread alone uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "line_clock.h"
#include "line_reader.h"
#include "sim_options.h"

namespace orlin::sim {

struct ModuleState;

class LineWriter {
 public:
  using Clock = std::chrono::steady_clock;

  LineWriter(int fd, LineKind kind, ModuleState& state) : fd_(fd), kind_(kind), state_(state) {}

  // The fault switches now in force; when they were changed since the last look, the counts
  // of frames and bytes they refer to start again.
  FaultSwitches CurrentFaults();
  // Queues one frame as the fault switches frame it.
  void SendFrame(uint8_t type, const std::vector<uint8_t>& payload);

  enum class FlushEnd { kWritten, kHungUp };
  // Writes what is due at now; kHungUp when a pty master found no terminal side.
  FlushEnd Flush(Clock::time_point now);
  static constexpr int kSliceMs = 1;
  // The bytes of one slice at a baud rate: at least one.
  static size_t SliceBytes(int baud);
  // When Flush has more to write: the next piece's delay or the paced line being free.
  std::optional<Clock::time_point> Wake() const { return wake_; }
  // The host stopped reading: poll for the line becoming writable before Flush can go on.
  bool WaitsForWritable() const { return waitsForWritable_; }
  void Writable() { waitsForWritable_ = false; }
  bool Closed() const { return closed_; }  // by the close-after-N-bytes fault
  bool Failed() const { return failed_; }

 private:
  // With the state's lock held: a new set of switches restarts the counts and ends the delays
  // of pieces still queued.
  void RestartCountsIfChanged();

  struct Segment {
    std::vector<uint8_t> bytes;
    int delayMs = 0;  // after the previous segment has gone out
    bool started = false;
    Clock::time_point queuedAt{};  // the Flush that first saw it
    Clock::time_point readyAt{};
  };
  void Queue(Segment segment);

  const int fd_;
  const LineKind kind_;
  ModuleState& state_;
  std::deque<Segment> out_;
  size_t outPos_ = 0;
  size_t unstamped_ = 0;  // segments at the back of out_ not yet seen by Flush
  LineClock clock_;
  size_t onLine_ = 0;              // bytes of the front segment given to the clock, not yet written
  Clock::time_point throughAt_{};  // when they are through
  bool restart_ = false;           // the host held the line up: the next slice starts anew
  Clock::time_point lastSegmentEnd_{};
  std::optional<Clock::time_point> wake_;
  bool waitsForWritable_ = false;
  bool closed_ = false;
  bool failed_ = false;
  uint64_t faultEpoch_ = 0;
  uint64_t framesSinceFaults_ = 0;
  uint64_t bytesSinceFaults_ = 0;
};

}  // namespace orlin::sim
