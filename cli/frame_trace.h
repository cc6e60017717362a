// The --trace lines: every frame the host sends and receives, in hex, one line per frame.
//
// The frame link writes a frame in two or three calls (header, payload, check byte) and reads
// it in pieces; FrameTrace puts the pieces back together by the length in the header, for
// display only (the link does its own reading). Lines look like
//   send EF AA 11 00 00 11
//   recv EF AA 00 00 03 11 00 00 12
// with " (bad check)" after a received frame whose check byte is wrong, received bytes outside
// any frame as "recv ... (stray)", and what is left of a cut-off frame as "... (incomplete)".
//
// Threads: not thread-safe; the tool's one exchange thread calls it through the hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_parser.h"

namespace orlin::cli {

class FrameTrace {
 public:
  using LineSink = std::function<void(const std::string& line)>;
  explicit FrameTrace(LineSink sink) : sink_(std::move(sink)) {}

  // One write call of the link: the bytes asked for and the hook's result (the count, a short
  // count or negative).
  void Sent(const uint8_t* data, int count, int result);
  // Bytes that a read call brought.
  void Received(const uint8_t* data, size_t count);
  // Writes out whatever is still pending (a frame cut off, stray bytes).
  void Flush();

 private:
  void Emit(std::string_view direction, const std::vector<uint8_t>& bytes, std::string_view note);
  void EmitSentFrames();
  void FlushStray();
  void ReceiveByte(uint8_t byte);

  LineSink sink_;
  std::vector<uint8_t> sent_;
  FrameParser received_;        // the link's own hunt over the received bytes
  std::vector<uint8_t> stray_;  // received bytes outside any frame
};

}  // namespace orlin::cli
