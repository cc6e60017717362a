/*
 * Turns input bytes into a stream that arrives in slices, driven by control bytes. When no slice
 * is open, Read takes one control byte: it announces raw bytes, has OpenFrame build a frame with a
 * correct check byte, or stands for silence or a failure. An open slice is served over as many
 * Read calls as its size and the caller's maximum need, and sliceLeft_ carries it from call to
 * call.
 */
#include "slice_stream.h"

#include <algorithm>
#include <cstring>

namespace orlin::fuzz {
namespace {
constexpr uint8_t kLastShortSlice = 0x7F;
constexpr uint8_t kLastLongSlice = 0xFB;
constexpr uint8_t kFrameWideLength = 0xFC;
constexpr uint8_t kFrameShortLength = 0xFD;
constexpr uint8_t kSilentSlice = 0xFE;
}  // namespace

void SliceStream::OpenFrame(bool wideLength) {
  // Past the end of the input the header fields read as 0, so a cut-off frame still opens.
  auto next = [this]() -> uint8_t { return pos_ < size_ ? data_[pos_++] : 0; };
  const uint8_t messageId = next();
  size_t length = next();
  if (wideLength) length = length << 8 | next();
  // Cut before the header and check byte are made, so the frame stays consistent: 200 announced
  // with 10 bytes left becomes a frame of length 10.
  if (length > size_ - pos_) length = size_ - pos_;
  frameHead_[0] = 0xEF;
  frameHead_[1] = 0xAA;
  frameHead_[2] = messageId;
  frameHead_[3] = static_cast<uint8_t>(length >> 8);
  frameHead_[4] = static_cast<uint8_t>(length & 0xFF);
  uint8_t check = static_cast<uint8_t>(messageId ^ (length >> 8) ^ (length & 0xFF));
  for (size_t i = 0; i < length; ++i) check ^= data_[pos_ + i];
  framePayload_ = pos_;
  frameLength_ = length;
  frameCheck_ = check;
  pos_ += length;
  inFrame_ = true;
  frameTaken_ = 0;
  // Five header bytes and the check byte, so even a frame without payload is not an empty slice.
  sliceLeft_ = length + 6;
}

// The next n bytes of the open frame: header, payload from the input, check byte.
void SliceStream::CopyFrame(uint8_t* out, size_t n) {
  constexpr size_t kHead = sizeof frameHead_;
  while (n > 0) {
    size_t part;
    if (frameTaken_ < kHead) {
      part = std::min(n, kHead - frameTaken_);
      std::memcpy(out, frameHead_ + frameTaken_, part);
    } else if (frameTaken_ < kHead + frameLength_) {
      part = std::min(n, kHead + frameLength_ - frameTaken_);
      std::memcpy(out, data_ + framePayload_ + (frameTaken_ - kHead), part);
    } else {
      part = 1;
      *out = frameCheck_;
    }
    out += part;
    n -= part;
    frameTaken_ += part;
  }
}

int SliceStream::Read(uint8_t* buffer, int maximum) {
  if (sliceLeft_ == 0) {
    // The end of the input reads as silence, not as a failure, however often it is asked.
    if (pos_ >= size_) return 0;
    const uint8_t control = data_[pos_++];
    if (control == kSilentSlice) return 0;
    if (control > kSilentSlice) return -1;
    if (control == kFrameWideLength || control == kFrameShortLength) {
      OpenFrame(control == kFrameWideLength);
    } else {
      inFrame_ = false;
      // Short controls give 1 to 128 bytes, long ones multiples of 128: 0x7F and 0x80 both give
      // 128, 0xFB gives 124 * 128 = 15872.
      const size_t announced =
          control <= kLastShortSlice ? control + 1u : (control - kLastShortSlice) * 128u;
      static_assert(kLastLongSlice + 1 == kFrameWideLength);
      sliceLeft_ = announced < size_ - pos_ ? announced : size_ - pos_;
      // A control byte at the very end of the input has nothing to serve and counts as silence.
      if (sliceLeft_ == 0) return 0;
    }
  }
  const size_t n =
      sliceLeft_ < static_cast<size_t>(maximum) ? sliceLeft_ : static_cast<size_t>(maximum);
  if (inFrame_) {
    CopyFrame(buffer, n);
  } else {
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
  }
  sliceLeft_ -= n;
  return static_cast<int>(n);
}

}  // namespace orlin::fuzz
