// Bytes as upper-case hexadecimal text, for log lines and traces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Two digits: 0x0F gives "0F".
inline void AppendHexByte(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

inline std::string HexByte(uint8_t byte) {
  std::string out;
  AppendHexByte(out, byte);
  return out;
}

// One space between bytes: "EF AA 11".
inline std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string out;
  out.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) out.push_back(' ');
    AppendHexByte(out, bytes[i]);
  }
  return out;
}
