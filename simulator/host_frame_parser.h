// Streaming reader of the frames that the host sends, fed with bytes as they arrive.
//
// The frames are read by the protocol's push-style FrameParser. A partial frame that has seen
// no byte for gapResetMs is given up, so that a cut-off frame cannot swallow the next one.
// Not thread-safe: one serving thread feeds it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_parser.h"

namespace orlin::sim {

struct HostFrame {
  uint8_t id = 0;
  std::vector<uint8_t> payload;
};

struct ParsedFrame {
  HostFrame frame;
  uint8_t check = 0;     // the check byte as received
  bool checkOk = false;  // frames with a wrong check byte are reported but not carried out
};

class HostFrameParser {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HostFrameParser(int gapResetMs = 1000) : gapResetMs_(gapResetMs) {}

  // Takes bytes that arrived at `now`; returns the frames they complete, in order.
  std::vector<ParsedFrame> Feed(const uint8_t* data, size_t count, Clock::time_point now);

  size_t SkippedBytes() const { return skippedBytes_; }
  size_t AbandonedFrames() const { return abandonedFrames_; }
  bool MidFrame() const { return parser_.MidFrame(); }

 private:
  int gapResetMs_;
  FrameParser parser_;
  Clock::time_point lastByte_{};
  size_t skippedBytes_ = 0;
  size_t abandonedFrames_ = 0;
};

}  // namespace orlin::sim
