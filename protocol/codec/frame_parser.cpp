#include "frame_parser.h"

#include <utility>

#include "big_endian.h"
#include "frame_codec.h"

FrameParser::Step FrameParser::Push(uint8_t byte) {
  Step step;
  switch (state_) {
    case State::kHuntFirst:
      if (byte == kSyncFirst) {
        state_ = State::kHuntSecond;
      } else {
        step.skipped[step.skippedCount++] = byte;
      }
      break;
    case State::kHuntSecond:
      // Whatever comes, the earlier EF starts no frame unless this is AA.
      if (byte == kSyncSecond) {
        step.frameStarted = true;
        state_ = State::kId;
      } else {
        step.skipped[step.skippedCount++] = kSyncFirst;
        if (byte != kSyncFirst) {
          step.skipped[step.skippedCount++] = byte;
          state_ = State::kHuntFirst;
        }
      }
      break;
    case State::kId:
      current_ = Frame{};
      current_.id = byte;
      state_ = State::kLengthHigh;
      break;
    case State::kLengthHigh:
      lengthBytes_[0] = byte;
      state_ = State::kLengthLow;
      break;
    case State::kLengthLow:
      lengthBytes_[1] = byte;
      length_ = Be16(lengthBytes_);
      current_.payload.reserve(length_);
      state_ = length_ == 0 ? State::kCheck : State::kPayload;
      break;
    case State::kPayload:
      current_.payload.push_back(byte);
      if (current_.payload.size() == length_) state_ = State::kCheck;
      break;
    case State::kCheck:
      current_.check = byte;
      current_.checkOk = byte == FrameCheckByte(current_.id, current_.payload.data(), length_);
      done_ = std::move(current_);
      current_ = Frame{};
      step.frameDone = true;
      state_ = State::kHuntFirst;
      break;
  }
  return step;
}

FrameParser::Frame FrameParser::TakeFrame() { return std::exchange(done_, Frame{}); }

std::vector<uint8_t> FrameParser::PendingBytes() const {
  std::vector<uint8_t> bytes;
  if (!MidFrame()) return bytes;
  bytes.push_back(kSyncFirst);
  if (state_ == State::kHuntSecond) return bytes;
  bytes.push_back(kSyncSecond);
  if (state_ == State::kId) return bytes;
  bytes.push_back(current_.id);
  if (state_ == State::kLengthHigh) return bytes;
  bytes.push_back(lengthBytes_[0]);
  if (state_ == State::kLengthLow) return bytes;
  bytes.push_back(lengthBytes_[1]);
  bytes.insert(bytes.end(), current_.payload.begin(), current_.payload.end());
  return bytes;
}

void FrameParser::Restart() {
  state_ = State::kHuntFirst;
  current_ = Frame{};
}

std::vector<uint8_t> FrameParser::WireBytes(const Frame& frame) {
  const uint16_t length = static_cast<uint16_t>(frame.payload.size());
  std::vector<uint8_t> bytes(kFrameHeaderSize);
  EncodeFrameHeader(frame.id, length, bytes.data());
  bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
  bytes.push_back(frame.check);
  return bytes;
}
