#include "slice_stream.h"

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
  auto next = [this]() -> uint8_t { return pos_ < size_ ? data_[pos_++] : 0; };
  const uint8_t messageId = next();
  size_t length = next();
  if (wideLength) length = length << 8 | next();
  if (length > size_ - pos_) length = size_ - pos_;
  frame_ = {0xEF, 0xAA, messageId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
  uint8_t check = static_cast<uint8_t>(messageId ^ (length >> 8) ^ (length & 0xFF));
  for (size_t i = 0; i < length; ++i) {
    frame_.push_back(data_[pos_ + i]);
    check ^= data_[pos_ + i];
  }
  pos_ += length;
  frame_.push_back(check);
  frameTaken_ = 0;
  sliceLeft_ = frame_.size();
}

int SliceStream::Read(uint8_t* buffer, int maximum) {
  if (sliceLeft_ == 0) {
    if (pos_ >= size_) return 0;
    const uint8_t control = data_[pos_++];
    if (control == kSilentSlice) return 0;
    if (control > kSilentSlice) return -1;
    if (control == kFrameWideLength || control == kFrameShortLength) {
      OpenFrame(control == kFrameWideLength);
    } else {
      frame_.clear();
      const size_t announced = control <= kLastShortSlice ? control + 1u : (control - kLastShortSlice) * 128u;
      static_assert(kLastLongSlice + 1 == kFrameWideLength);
      sliceLeft_ = announced < size_ - pos_ ? announced : size_ - pos_;
      if (sliceLeft_ == 0) return 0;
    }
  }
  const size_t n = sliceLeft_ < static_cast<size_t>(maximum) ? sliceLeft_ : static_cast<size_t>(maximum);
  if (!frame_.empty()) {
    std::memcpy(buffer, frame_.data() + frameTaken_, n);
    frameTaken_ += n;
  } else {
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
  }
  sliceLeft_ -= n;
  return static_cast<int>(n);
}

}  // namespace orlin::fuzz
