// SHA-256 (FIPS 180-4), for the checksums of backup files.
//
// Threads: one object per thread; the one-shot function is pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orlin::ops {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  // Any number of calls, in pieces of any size.
  void Update(const uint8_t* data, size_t size);
  // The digest of everything given; the object must not be updated afterwards.
  Digest Finish();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes
};

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);
std::string HexDigits(const Sha256::Digest& digest);
// Two lower-case hexadecimal digits per byte.
std::string LowerHex(const uint8_t* data, size_t size);

}  // namespace orlin::ops
