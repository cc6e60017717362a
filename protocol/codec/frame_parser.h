// A push-style frame reader: bytes go in one at a time as they arrive, and each says what it did.
//
// The hunt is the frame link's: EF AA starts a frame and an EF after EF counts as a new first
// sync byte; bytes outside any frame are skipped. Then come the message ID, the big-endian
// length, the payload and the check byte. A frame with a wrong check byte is still handed out,
// marked. Not thread-safe: one thread feeds it.
#pragma once

#include <cstdint>
#include <vector>

class FrameParser {
 public:
  struct Frame {
    uint8_t id = 0;
    std::vector<uint8_t> payload;
    uint8_t check = 0;     // as received
    bool checkOk = false;  // the check byte matches ID, length and payload
  };

  // What one byte did.
  struct Step {
    // The bytes this one showed to lie outside any frame, in the order they came: the byte
    // itself, an earlier EF, or an earlier EF and then the byte.
    uint8_t skipped[2] = {};
    uint8_t skippedCount = 0;
    bool frameStarted = false;  // the byte was the AA after EF
    bool frameDone = false;     // the byte was a check byte; TakeFrame() hands out the frame
  };

  Step Push(uint8_t byte);

  // The frame that the last step finished.
  Frame TakeFrame();

  // From a first sync byte (a lone EF included) until a frame ends.
  bool MidFrame() const { return state_ != State::kHuntFirst; }
  // From EF AA until the frame ends.
  bool InFrame() const { return MidFrame() && state_ != State::kHuntSecond; }
  // The bytes of the unfinished frame as they came, sync bytes included; empty when none.
  std::vector<uint8_t> PendingBytes() const;
  // Gives up the unfinished frame; the next byte starts a new hunt.
  void Restart();

  // A frame's bytes on the line: header, payload and its check byte as received.
  static std::vector<uint8_t> WireBytes(const Frame& frame);

 private:
  enum class State { kHuntFirst, kHuntSecond, kId, kLengthHigh, kLengthLow, kPayload, kCheck };

  State state_ = State::kHuntFirst;
  uint8_t lengthBytes_[2] = {};
  uint16_t length_ = 0;
  Frame current_;
  Frame done_;
};
