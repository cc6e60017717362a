// Takes the parameters of one fuzz run from the front of its input.
//
// Every read succeeds: an input that is too short reads as zeros, so that any byte string is a
// valid run and the fuzzer never wastes inputs on a parser of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlin::fuzz {

class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() {
    const uint8_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }
  // Up to count bytes; fewer when the input ends first.
  std::vector<uint8_t> Take(size_t count) {
    const size_t n = count < size_ - pos_ ? count : size_ - pos_;
    std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }
  // What is left, e.g. for the byte stream of the transport.
  const uint8_t* Rest() const { return data_ + pos_; }
  size_t RestSize() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace orlin::fuzz
