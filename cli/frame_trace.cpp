#include "frame_trace.h"

#include "big_endian.h"
#include "frame_codec.h"
#include "hex_text.h"

namespace orlin::cli {

namespace {

// Bytes of the whole frame whose header is at the start of bytes (header already complete).
size_t FrameSize(const std::vector<uint8_t>& bytes) {
  return kFrameOverhead + Be16(bytes.data() + 3);
}

}  // namespace

void FrameTrace::Emit(std::string_view direction, const std::vector<uint8_t>& bytes,
                      std::string_view note) {
  std::string line(direction);
  if (!bytes.empty()) {
    line.push_back(' ');
    line += HexBytes(bytes.data(), bytes.size());
  }
  if (!note.empty()) {
    line += " (";
    line += note;
    line.push_back(')');
  }
  sink_(line);
}

void FrameTrace::Sent(const uint8_t* data, int count, int result) {
  if (count <= 0 || data == nullptr) return;
  // A frame is given up only after a failed write, which ends its line here; so the pieces
  // that follow always belong to the frame in progress.
  const int written = result < 0 ? 0 : (result < count ? result : count);
  sent_.insert(sent_.end(), data, data + written);
  if (result != count) {
    Emit("send", sent_, result < 0 ? "write failed" : "short write");
    sent_.clear();
    return;
  }
  EmitSentFrames();
}

void FrameTrace::EmitSentFrames() {
  while (!sent_.empty()) {
    if (sent_[0] != kSyncFirst || (sent_.size() >= 2 && sent_[1] != kSyncSecond)) {
      // Not a frame at all; show it as it went out.
      Emit("send", sent_, "no frame");
      sent_.clear();
      return;
    }
    if (sent_.size() < kFrameHeaderSize) return;
    const size_t size = FrameSize(sent_);
    if (sent_.size() < size) return;
    const std::vector<uint8_t> frame(sent_.begin(), sent_.begin() + static_cast<ptrdiff_t>(size));
    sent_.erase(sent_.begin(), sent_.begin() + static_cast<ptrdiff_t>(size));
    Emit("send", frame, "");
  }
}

void FrameTrace::Received(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) ReceiveByte(data[i]);
}

void FrameTrace::FlushStray() {
  if (stray_.empty()) return;
  Emit("recv", stray_, "stray");
  stray_.clear();
}

void FrameTrace::ReceiveByte(uint8_t byte) {
  const FrameParser::Step step = received_.Push(byte);
  stray_.insert(stray_.end(), step.skipped, step.skipped + step.skippedCount);
  if (step.frameStarted) FlushStray();
  if (step.frameDone) {
    const FrameParser::Frame frame = received_.TakeFrame();
    Emit("recv", FrameParser::WireBytes(frame), frame.checkOk ? "" : "bad check");
  }
}

void FrameTrace::Flush() {
  if (!sent_.empty()) {
    Emit("send", sent_, "incomplete");
    sent_.clear();
  }
  const std::vector<uint8_t> pending = received_.PendingBytes();
  const bool inFrame = received_.InFrame();
  received_.Restart();
  // A lone EF at the end is stray.
  if (!inFrame) stray_.insert(stray_.end(), pending.begin(), pending.end());
  FlushStray();
  if (inFrame) Emit("recv", pending, "incomplete");
}

}  // namespace orlin::cli
