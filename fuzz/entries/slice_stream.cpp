#include "fuzz/entries/slice_stream.h"

#include <cstring>

namespace orlin::fuzz {
namespace {
constexpr uint8_t kSilentSlice = 0xFE;
constexpr uint8_t kErrorSlice = 0xFF;
constexpr uint8_t kLastShortSlice = 0x7F;
}  // namespace

int SliceStream::Read(uint8_t* buffer, int maximum) {
  if (sliceLeft_ == 0) {
    if (pos_ >= size_) return 0;
    const uint8_t control = data_[pos_++];
    if (control == kSilentSlice) return 0;
    if (control == kErrorSlice) return -1;
    const size_t announced = control <= kLastShortSlice ? control + 1u : (control - kLastShortSlice) * 128u;
    sliceLeft_ = announced < size_ - pos_ ? announced : size_ - pos_;
    if (sliceLeft_ == 0) return 0;
  }
  const size_t n = sliceLeft_ < static_cast<size_t>(maximum) ? sliceLeft_ : static_cast<size_t>(maximum);
  std::memcpy(buffer, data_ + pos_, n);
  pos_ += n;
  sliceLeft_ -= n;
  return static_cast<int>(n);
}

}  // namespace orlin::fuzz
