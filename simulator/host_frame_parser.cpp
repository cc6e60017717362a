#include "host_frame_parser.h"

#include "frame_codec.h"

namespace orlin::sim {

std::vector<ParsedFrame> HostFrameParser::Feed(const uint8_t* data, size_t count,
                                                Clock::time_point now) {
  std::vector<ParsedFrame> done;
  if (count == 0) return done;
  if (MidFrame() && now - lastByte_ > std::chrono::milliseconds(gapResetMs_)) {
    // Only a sync byte seen is not yet a frame worth counting.
    if (state_ != State::kHuntSecond) ++abandonedFrames_;
    state_ = State::kHuntFirst;
  }
  lastByte_ = now;

  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = data[i];
    switch (state_) {
      case State::kHuntFirst:
        if (byte == kSyncFirst)
          state_ = State::kHuntSecond;
        else
          ++skippedBytes_;
        break;
      case State::kHuntSecond:
        if (byte == kSyncSecond) {
          state_ = State::kId;
        } else if (byte != kSyncFirst) {
          skippedBytes_ += 2;
          state_ = State::kHuntFirst;
        } else {
          ++skippedBytes_;  // the earlier EF; this one may start the frame
        }
        break;
      case State::kId:
        current_ = ParsedFrame{};
        current_.frame.id = byte;
        state_ = State::kLengthHigh;
        break;
      case State::kLengthHigh:
        length_ = static_cast<uint16_t>(byte << 8);
        state_ = State::kLengthLow;
        break;
      case State::kLengthLow:
        length_ = static_cast<uint16_t>(length_ | byte);
        current_.frame.payload.reserve(length_);
        state_ = length_ == 0 ? State::kCheck : State::kPayload;
        break;
      case State::kPayload: {
        const size_t want = length_ - current_.frame.payload.size();
        const size_t take = want < count - i ? want : count - i;
        current_.frame.payload.insert(current_.frame.payload.end(), data + i, data + i + take);
        i += take - 1;
        if (current_.frame.payload.size() == length_) state_ = State::kCheck;
        break;
      }
      case State::kCheck:
        current_.check = byte;
        current_.checkOk = byte == FrameCheckByte(current_.frame.id, current_.frame.payload.data(),
                                                  length_);
        done.push_back(std::move(current_));
        current_ = ParsedFrame{};
        state_ = State::kHuntFirst;
        break;
    }
  }
  return done;
}

}  // namespace orlin::sim
