// The simulated module's side of the line, read without blocking, and the hang-ups of a
// pseudo-terminal.
//
// On a pty master, end of file or EIO only means that no terminal side is open: the reader
// then reports a hang-up and the line is looked at again later; on a device or a socket the
// same means the peer went away, and reading has failed for good.
// Not thread-safe: the serving thread alone uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orlin::sim {

struct ModuleState;

enum class LineKind {
  kDevice,     // a serial device or a socket: a hangup ends serving
  kPtyMaster,  // the master side of a pseudo-terminal: a hangup (no terminal side open) is waited out
};

class LineReader {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t count)>;

  LineReader(int fd, LineKind kind, const ModuleState& state) : fd_(fd), kind_(kind), state_(state) {}

  // Hands everything waiting on the line to sink; also finds out whether a terminal side is
  // open again after a hang-up.
  void ReadAvailable(const Sink& sink);
  // Set by a write that found no terminal side.
  void MarkHungUp() { hungUp_ = true; }
  bool HungUp() const { return hungUp_; }
  bool Failed() const { return failed_; }

 private:
  void Reopened();

  const int fd_;
  const LineKind kind_;
  const ModuleState& state_;
  bool hungUp_ = false;
  bool failed_ = false;
};

}  // namespace orlin::sim
