// Buffers of an exact size for the code under test, without an allocation per run.
//
// The bytes stand at the end of one block kept from run to run, so that an access past them
// runs off the block, which AddressSanitizer guards. Where it runs, a guard of the block's bytes
// just before them is poisoned as well, so that an access just before them is caught too (all
// but the guard's last few bytes, by the sanitizer's granule). Their contents are left as the
// last run left them. One buffer per call site; single-threaded, like every entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlin::fuzz {

class ExactBuffer {
 public:
  // most: the largest size ever asked for.
  explicit ExactBuffer(size_t most);
  ~ExactBuffer();
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;

  // size (at most `most`) bytes, nullptr for 0; valid until the next call.
  uint8_t* Get(size_t size);

 private:
  size_t most_;
  uint8_t* block_;
  size_t guardStart_ = 0;  // the poisoned guard: [guardStart_, guardStart_ + guardSize_)
  size_t guardSize_ = 0;
};

}  // namespace orlin::fuzz
