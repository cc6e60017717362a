// The simulated module's side of the line, read without blocking, and the hang-ups of a
// pseudo-terminal.
//
// On a pty master, end of file or EIO only means that no terminal side is open: the reader
// then reports a hang-up and the line is looked at again later; on a device or a socket the
// same means the peer went away, and reading has failed for good.
//
// At a set baud rate the host's bytes are paced as an 8N1 line carries them: each byte is
// handed on with the time its last bit is through, and reading pauses while more than a
// driver's buffer of bytes is still on its way, so that a host writing faster than the line
// is held back as by a real one.
// Not thread-safe: the serving thread alone uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "line_clock.h"

namespace orlin::sim {

struct ModuleState;

enum class LineKind {
  kDevice,     // a serial device or a socket: a hangup ends serving
  kPtyMaster,  // the master side of a pseudo-terminal: a hangup (no terminal side open) is waited
               // out
};

class LineReader {
 public:
  using Clock = std::chrono::steady_clock;
  // arrivedAt: when the last of these bytes is through the line.
  using Sink = std::function<void(const uint8_t* data, size_t count, Clock::time_point arrivedAt)>;

  LineReader(int fd, LineKind kind, const ModuleState& state)
      : fd_(fd), kind_(kind), state_(state) {}

  // Hands what is waiting on the line to sink, at a set baud rate only until reading must wait
  // (see ReadableAt); also finds out whether a terminal side is open again after a hang-up.
  void ReadAvailable(const Sink& sink);
  // Until then reading waits for the bytes read so far to get through the paced line; the
  // past when the line is not paced.
  Clock::time_point ReadableAt() const;
  // Set by a write that found no terminal side.
  void MarkHungUp() { hungUp_ = true; }
  bool HungUp() const { return hungUp_; }
  bool Failed() const { return failed_; }

 private:
  void Reopened();

  const int fd_;
  const LineKind kind_;
  const ModuleState& state_;
  LineClock clock_;
  int baud_ = 0;  // of the bytes read last
  bool hungUp_ = false;
  bool failed_ = false;
};

}  // namespace orlin::sim
