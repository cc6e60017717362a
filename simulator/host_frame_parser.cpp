#include "host_frame_parser.h"

namespace orlin::sim {

std::vector<ParsedFrame> HostFrameParser::Feed(const uint8_t* data, size_t count,
                                               Clock::time_point now) {
  std::vector<ParsedFrame> done;
  if (count == 0) return done;
  if (parser_.MidFrame() && now - lastByte_ > std::chrono::milliseconds(gapResetMs_)) {
    // Only a sync byte seen is not yet a frame worth counting.
    if (parser_.InFrame()) ++abandonedFrames_;
    parser_.Restart();
  }
  lastByte_ = now;

  for (size_t i = 0; i < count; ++i) {
    const FrameParser::Step step = parser_.Push(data[i]);
    skippedBytes_ += step.skippedCount;
    if (!step.frameDone) continue;
    FrameParser::Frame frame = parser_.TakeFrame();
    done.push_back(
        ParsedFrame{HostFrame{frame.id, std::move(frame.payload)}, frame.check, frame.checkOk});
  }
  return done;
}

}  // namespace orlin::sim
