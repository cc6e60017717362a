#include "frame_trace.h"

namespace orlin::cli {

namespace {

constexpr uint8_t kSync1 = 0xEF;
constexpr uint8_t kSync2 = 0xAA;
constexpr size_t kHeaderSize = 5;  // sync, sync, message ID, length high, length low

// Bytes of the whole frame whose header is at the start of bytes (header already complete).
size_t FrameSize(const std::vector<uint8_t>& bytes) {
  return kHeaderSize + ((static_cast<size_t>(bytes[3]) << 8) | bytes[4]) + 1;
}

bool CheckByteMatches(const std::vector<uint8_t>& frame) {
  uint8_t x = 0;
  for (size_t i = 2; i + 1 < frame.size(); ++i) x ^= frame[i];
  return x == frame.back();
}

}  // namespace

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    if (i) out.push_back(' ');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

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
    if (sent_[0] != kSync1 || (sent_.size() >= 2 && sent_[1] != kSync2)) {
      // Not a frame at all; show it as it went out.
      Emit("send", sent_, "no frame");
      sent_.clear();
      return;
    }
    if (sent_.size() < kHeaderSize) return;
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

// The link's hunt: EF AA starts a frame; an EF after EF is a new first sync byte.
void FrameTrace::ReceiveByte(uint8_t byte) {
  switch (state_) {
    case State::kHuntFirst:
      if (byte == kSync1) {
        frame_.assign(1, byte);
        state_ = State::kHuntSecond;
      } else {
        stray_.push_back(byte);
      }
      return;
    case State::kHuntSecond:
      if (byte == kSync2) {
        FlushStray();
        frame_.push_back(byte);
        state_ = State::kHeader;
      } else if (byte == kSync1) {
        stray_.push_back(frame_[0]);
      } else {
        stray_.push_back(frame_[0]);
        stray_.push_back(byte);
        frame_.clear();
        state_ = State::kHuntFirst;
      }
      return;
    case State::kHeader:
      frame_.push_back(byte);
      if (frame_.size() == kHeaderSize) {
        payloadLength_ = FrameSize(frame_) - kHeaderSize - 1;
        state_ = payloadLength_ == 0 ? State::kCheck : State::kPayload;
      }
      return;
    case State::kPayload:
      frame_.push_back(byte);
      if (frame_.size() == kHeaderSize + payloadLength_) state_ = State::kCheck;
      return;
    case State::kCheck:
      frame_.push_back(byte);
      Emit("recv", frame_, CheckByteMatches(frame_) ? "" : "bad check");
      frame_.clear();
      state_ = State::kHuntFirst;
      return;
  }
}

void FrameTrace::Flush() {
  if (!sent_.empty()) {
    Emit("send", sent_, "incomplete");
    sent_.clear();
  }
  if (state_ == State::kHuntSecond) {
    // A lone EF at the end is stray.
    stray_.push_back(frame_[0]);
    frame_.clear();
    state_ = State::kHuntFirst;
  }
  FlushStray();
  if (!frame_.empty()) {
    Emit("recv", frame_, "incomplete");
    frame_.clear();
    state_ = State::kHuntFirst;
  }
}

}  // namespace orlin::cli
